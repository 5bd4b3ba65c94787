// Every test program runs inside a Qt application; tests run offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "module/Windows.h"
#include "platform/dialogs/Dialogs.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  varnel::InstallWindowModule();  // the windows linked in, not loaded
  // A message box nobody expected is recorded, never left waiting for a click.
  ui::SetDialogBackend(std::make_shared<ui::ScriptedDialogs>());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
