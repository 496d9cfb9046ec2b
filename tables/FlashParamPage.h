#pragma once
// The flash parameter page the GDP image reads from the flash (its
// GetFlashParam command, parameters 0, 0): an ONFI page starts with "ONFI",
// a JEDEC page with "JESD"; both carry the 20-character device model at
// bytes 44-63.
#include <array>
#include <cstdint>
#include <span>

enum class FlashParamKind { None, Onfi, Jesd };

inline constexpr size_t kFlashModelBytes = 20;

struct FlashParamModel {
  FlashParamKind kind = FlashParamKind::None;
  // The device model as the page holds it; all zero for a page of neither
  // kind (or one too short to hold the model).
  std::array<char, kFlashModelBytes> model{};
};

FlashParamModel ReadFlashParamModel(std::span<const uint8_t> page);
