// The header of a firmware image kept in a code block for the one-click
// restarts: a header is taken only when its image fits the 491,520-byte
// buffer, the pages it names and the 128 page roles; an image is taken whole.
#include <gtest/gtest.h>

#include <vector>

#include "tables/PresetImage.h"

namespace {

using tables::PresetImage;

constexpr uint32_t kPage = 8192;

// The first four bytes hold the size, most significant byte first, followed by the first page role
// and the number of pages.
std::vector<uint8_t> SortingHeader(uint32_t size, uint8_t first, uint8_t pages) {
  return {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
          static_cast<uint8_t>(size), first, pages};
}

// The same big-endian size sits at offset 880 and the page count follows at 884, so the count is
// passed in the place of the first page.
std::vector<uint8_t> SystemHeader(uint32_t size, uint8_t pages) {
  std::vector<uint8_t> page(kPage, 0xFF);
  const auto head = SortingHeader(size, pages, 0);
  std::copy_n(head.begin(), 5, page.begin() + 880);
  return page;
}

// A sorting image must fit its named pages: 3 * 8192 + 1 bytes need a fourth page, and 491520
// bytes are exactly 60 pages. A system image has 4096 bytes in page 53 and continues from page 54,
// so 75 further pages would end at role 128, one past the last.
TEST(PresetImageTest, HeadersAreTakenOnlyWithinTheirBounds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> page;
    bool system;
    bool taken;
  } cases[] = {
      {"sorting: 4 pages from 12", SortingHeader(3 * kPage + 1, 12, 4), false, true},
      {"sorting: the size fills its pages", SortingHeader(4 * kPage, 12, 4), false, true},
      {"sorting: one byte past its pages", SortingHeader(4 * kPage + 1, 12, 4), false, false},
      {"sorting: the whole buffer", SortingHeader(491520, 12, 60), false, true},
      {"sorting: a byte over the buffer", SortingHeader(491521, 12, 61), false, false},
      {"sorting: empty image", SortingHeader(0, 12, 1), false, false},
      {"sorting: first page is the header page", SortingHeader(100, 11, 1), false, false},
      {"sorting: last page is role 127", SortingHeader(100, 127, 1), false, true},
      {"sorting: pages past role 127", SortingHeader(100, 127, 2), false, false},
      {"sorting: page cut short", {0, 0, 1, 0, 12}, false, false},
      {"system: within page 53 alone", SystemHeader(4096, 0), true, true},
      {"system: past page 53 with no page after it", SystemHeader(4097, 0), true, false},
      {"system: 4 KB and two pages", SystemHeader(4096 + 2 * kPage, 2), true, true},
      {"system: pages past role 127", SystemHeader(100, 75), true, false},
      {"system: page cut before its header", std::vector<uint8_t>(895, 0), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tables::PresetHeaderCheck check =
        c.system ? tables::ParseSysPresetHeader(c.page, kPage) : tables::ParseRdtPresetHeader(c.page, kPage);
    EXPECT_EQ(check.header.has_value(), c.taken) << check.problem;
    // The problem text is empty exactly when a header is returned, so a caller can rely on either
    // one.
    EXPECT_EQ(check.problem.empty(), c.taken);
  }
}

TEST(PresetImageTest, TheImageStaysWithinItsBufferAndIsTakenWhole) {
  PresetImage image;
  const std::vector<uint8_t> page(kPage, 0x11);
  // Sixty pages of 8192 bytes fill the buffer to the last byte, so even one more byte is refused.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(image.Append(page));
  EXPECT_FALSE(image.Append(std::vector<uint8_t>(1, 0x22))) << "the buffer is full";
  EXPECT_EQ(image.Assembled(), tables::kPresetImageCapacity);
  EXPECT_EQ(image.Take(100)->size(), 100u);
  // Asking for one byte more than was assembled gives no image, not a shorter one.
  EXPECT_FALSE(image.Take(491521).has_value());
}

}  // namespace
