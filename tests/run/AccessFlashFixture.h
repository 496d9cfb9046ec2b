#pragma once
// A port with a simulated GDP image on the four-channel part, the page
// table an identity over the block's 16 pages, and the program folder in a
// scratch folder (for log\ and the pattern files).
#include "../TempFolder.h"
#include "../sim/DiagFixture.h"
#include "platform/ProgramFolder.h"

class AccessFlashPortTest : public DiagPortTest {
 protected:
  void SetUp() override {
    DiagPortTest::SetUp();
    platform::SetProgramFolder(folder_.path());
    AP_Flash.wPagesNum = 16;
    uint16_t pages[kPageRoles];
    for (size_t i = 0; i < kPageRoles; ++i) pages[i] = static_cast<uint16_t>(i % 16);
    SetPageNoTable(AP_Flash, pages);
    diag_ = PlugDiag();
  }
  void TearDown() override {
    platform::SetProgramFolder({});
    DiagPortTest::TearDown();
  }

  TempFolder folder_;
  std::shared_ptr<sim::DiagController> diag_;
};
