// A person's session in the data-entry window, played in a process of its own so that a test
// can kill it anywhere (tests/crash/KilledWindowTest.cpp). The window is the real one, on the
// offscreen platform, kept as `varnel open` keeps it: saved at every save command, unsaved
// typing in the recovery file. What the person has seen happen is written, one line each, to
// file descriptor 3 (a pipe, which the kill shim does not count):
//   typed FIELD VALUE       the value is typed and the recovery file has been brought up to date
//   confirmed FIELD VALUE   the save command for it returned without a message
//   closed                  the window closed cleanly
// With "recover" the window opens on the form, accepts what it offers back, reports
//   offered 0|1
//   recovered FIELD VALUE   (for each field of the session)
// and closes.
#include <unistd.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <string>

#include "form/CallContext.h"
#include "module/Windows.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ui/DataControls.h"
#include "platform/win/Gbk.h"
#include "platform/win/Wait.h"
#include "store/DataModule.h"
#include "varnel.h"
#include "varnel_host.h"
#include "window/FormMain.h"
#include "window/WindowVisit.h"

namespace {

using varnel::FrmMain;

const char* const kFields[] = {"ZJ_STUDYEXP", "ZJ_STUDYCHIEF"};

void Tell(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(3, text.data(), text.size());
}

void LetTimersRun() {
  QApplication::processEvents();
  QApplication::processEvents();
}

void ShowSection(int index) {
  QTreeWidgetItem* node = FrmMain->TreeTable->topLevelItem(index);
  FrmMain->TreeTable->setCurrentItem(node);
  QTest::mouseClick(FrmMain->TreeTable->viewport(), Qt::LeftButton, {},
                    FrmMain->TreeTable->visualItemRect(node).center());
}

// Section `index` into editing, its memo replaced by `text` as an input method types it.
void Type(int index, const char* field, const std::string& text) {
  ShowSection(index);
  if (FrmMain->BtnEdit->text() == QStringLiteral("编辑"))
    QTest::mouseClick(FrmMain->BtnEdit, Qt::LeftButton);
  auto* memo = FrmMain->CurrentFrame->findChild<ui::DBMemo*>(
      QString::fromStdString("DB" + std::string(field)));
  memo->setFocus();
  memo->selectAll();
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromStdString(text));
  QApplication::sendEvent(memo, &commit);
  LetTimersRun();
  Tell("typed " + std::string(field) + " " + text);
}

void Save(const char* field, const std::string& text, ui::ScriptedDialogs& dialogs) {
  const std::size_t shown = dialogs.Count();
  QTest::mouseClick(FrmMain->BtnSave, Qt::LeftButton);
  if (dialogs.Count() == shown) Tell("confirmed " + std::string(field) + " " + text);
}

bool Open(const std::string& form) {
  if (VarnelHostOpenDocument(form.c_str()) != 0) return false;
  const std::string folder = gbk::FromUtf8(std::filesystem::path(form).parent_path().string());
  // The first window of a fresh registry sets the date formats and asks for a restart.
  for (int attempt = 0; attempt < 2 && !FrmMain; ++attempt) OpenMain(folder.c_str(), 9, 2026);
  return FrmMain != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  QApplication application(argc, argv);
  varnel::InstallWindowModule();
  ui::ScopedScriptedDialogs dialogs;
  win::ImmediateWaits waits;
  win::ScopedWaitService noWaits(waits);
  const std::string mode = argv[1];
  const std::string form = std::filesystem::absolute(argv[2]).string();
  VarnelHostKeepForm(form.c_str());

  if (mode == "recover") {
    dialogs->QueueAnswer(ui::Answer::Yes);
    if (!Open(form)) return 1;
    bool offered = false;
    for (const auto& shown : dialogs->All())
      offered = offered || shown.buttons == ui::Buttons::YesNo;
    Tell(std::string("offered ") + (offered ? "1" : "0"));
    for (const char* field : kFields)
      Tell("recovered " + std::string(field) + " " +
           varnel::DM->T_ZJ_SPECIALIST.FieldByName(field).AsString());
    QTest::mouseClick(FrmMain->BtnExit, Qt::LeftButton);
    QApplication::processEvents();
    return FrmMain ? 1 : 0;
  }
  if (mode != "session" || !Open(form)) return 1;
  // Research experience (section 2) and academic results (section 3): typed, saved, typed
  // again, saved again, the last typing saved only at the very end.
  Type(2, kFields[0], "经历一");
  Save(kFields[0], "经历一", *dialogs);
  Type(3, kFields[1], "成果一");
  Save(kFields[1], "成果一", *dialogs);
  Type(2, kFields[0], "经历二");
  Type(3, kFields[1], "成果二");
  Save(kFields[1], "成果二", *dialogs);
  Type(2, kFields[0], "经历三");
  Save(kFields[0], "经历三", *dialogs);
  QTest::mouseClick(FrmMain->BtnExit, Qt::LeftButton);
  QApplication::processEvents();
  if (FrmMain) return 1;
  Tell("closed");
  return 0;
}
