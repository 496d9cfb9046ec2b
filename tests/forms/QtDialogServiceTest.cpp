// The Qt dialog service on a platform without a screen: every box is told on
// standard error and answered as a box closed with Escape, so a program run
// offscreen never waits for an answer no one can give.
#include <thread>

#include <gtest/gtest.h>

#include "MainFormFixture.h"
#include "forms/dialogs/QtDialogService.h"

namespace {

TEST(QtDialogServiceTest, OffscreenBoxesCloseUnansweredAndAreToldOnStandardError) {
  App();
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  QtDialogService dialogs;
  testing::internal::CaptureStderr();
  dialogs.ShowMessage(platform::MessageKind::Error, "Error", "The \"GDP.bin\" file cann't be found!");
  EXPECT_FALSE(dialogs.AskYesNo("Erase Search", "Do you want to Preformat by Erase Search ?"));
  EXPECT_EQ(dialogs.AskText("Password", "Enter the password", "", true), std::nullopt);
  EXPECT_EQ(dialogs.AskOpenFile("Load INI", "", "*.ini"), std::nullopt);
  EXPECT_EQ(dialogs.AskSaveFile("Save INI", "", "*.ini"), std::nullopt);
  EXPECT_EQ(dialogs.AskColour("Colour", 0x123456), std::nullopt);
  // A worker's question gets the same answer without the UI thread.
  bool workerAnswer = true;
  std::thread([&] { workerAnswer = dialogs.AskYesNo("Save Result?", "Do you want to save to TMC.ini?"); }).join();
  EXPECT_FALSE(workerAnswer);
  const std::string told = testing::internal::GetCapturedStderr();
  for (const char* text : {"The \"GDP.bin\" file cann't be found!", "Do you want to Preformat by Erase Search ?",
                           "Enter the password", "Do you want to save to TMC.ini?"})
    EXPECT_NE(told.find(text), std::string::npos) << told;
}

}  // namespace
