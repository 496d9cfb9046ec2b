#pragma once
// What the targets that read a drive's replies through the reply stream
// share: port 0 behind the stream with a scratch program folder, the folder
// emptied between inputs, and a small part shaped by the input's head.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "QVLib/channel/DeviceContext.h"
#include "QVLib/channel/PortInstance.h"
#include "fuzz/support/ReplyStream.h"
#include "fuzz/support/Scratch.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace fuzzsupport {

// Once per process: the stream device, the scratch folder as the program
// folder, the ports' buffers.
inline std::filesystem::path AttachReplyStreamFolder(std::string_view target) {
  AttachReplyStream();
  auto folder = ScratchFolder(target);
  platform::SetProgramFolder(folder);
  AllocPortBuffers();
  return folder;
}

// What a reader left in the program folder goes before the next input.
inline void ClearFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    std::filesystem::remove_all(entry.path(), ec);
}

// Up to four channels of up to two CEs (head[1]: channels, CEs, planes and
// dies per CE), 2^`sectorShift` sectors a page, `blocks` blocks and `pages`
// pages a block, the identity page map, no firmware banks; the settings'
// channel and bank counts follow. The die map is the caller's.
inline void ShapeSmallPart(uint8_t shape, uint8_t sectorShift, uint16_t blocks, uint16_t pages) {
  AP_Flash.bMPChannel = uint8_t(1 + shape % 4);
  AP_Flash.bMPBank = uint8_t(1 + (shape >> 2) % 2);
  AP_Flash.ucPlanes = uint8_t(1u << ((shape >> 3) % 3));
  AP_Flash.ucDiePerCE = uint8_t(1 + (shape >> 5 & 1));
  AP_Flash.bPageSectors = uint8_t(1u << sectorShift);
  AP_Flash.wBlocks = AP_Flash.wICBlock = blocks;
  AP_Flash.wPlaneBlocks = uint16_t(AP_Flash.wBlocks / AP_Flash.ucPlanes);
  AP_Flash.wBlockPages = pages;
  AP_Flash.wExtendBlock = 0;
  uint16_t map[kPageRoles];
  for (size_t i = 0; i < kPageRoles; ++i) map[i] = static_cast<uint16_t>(i);
  SetPageNoTable(AP_Flash, map);
  std::memset(AP_Flash.abFwBankSet, 0, sizeof AP_Flash.abFwBankSet);
  AP_INIState.MPChannel = AP_Flash.bMPChannel;
  AP_INIState.MPBank = AP_Flash.bMPBank;
  AP_INIState.bMaxChNum = 4;
  AP_INIState.bMaxCENum = 2;
}

}  // namespace fuzzsupport
