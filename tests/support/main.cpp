// Every test program runs inside a Qt application; tests run offscreen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "module/Windows.h"
#include "platform/dialogs/Dialogs.h"
#include "support/TestSupport.h"

namespace {

// Puts back, after every test, whatever of the process it changed and did not restore.
class RestoresProcessState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { guard_.emplace(); }
  void OnTestEnd(const ::testing::TestInfo&) override { guard_.reset(); }
  std::optional<testing_support::ProcessStateGuard> guard_;
};

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // What the component remembers for the user (and the processes the tests start) stays in a
  // folder of this run's own.
  const std::filesystem::path cache =
      std::filesystem::temp_directory_path() / ("varnel-test-cache-" + std::to_string(::getpid()));
  ::setenv("VARNEL_CACHE_DIR", cache.c_str(), 0);
  // And so does the registry: no test writes the user's own.
  const std::filesystem::path registry = cache / "registry.reg";
  ::setenv("VARNEL_REGISTRY", registry.c_str(), 0);
  // No test leaves a layout service behind: those that use one start it in a scope that ends
  // it (ScopedLayoutService); the others convert with soffice.
  ::setenv("VARNEL_LAYOUT_PROGRAM", "", 1);
  QApplication app(argc, argv);
  varnel::InstallWindowModule();  // the windows linked in, not loaded
  // A message box nobody expected is recorded, never left waiting for a click.
  ui::SetDialogBackend(std::make_shared<ui::ScriptedDialogs>());
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new RestoresProcessState);
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(cache, ignored);
  return status;
}
