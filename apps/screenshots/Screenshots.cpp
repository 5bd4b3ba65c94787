// Renders the pictures of the data-entry window and its maintenance dialogs that the README
// shows: a real window on a real form (filled from docs/example-expert.xml), driven as a person
// would, grabbed to PNG files.
//
//   varnel_screenshots FORMS_DIR EXAMPLE_BLOCK OUT_DIR
//
// Runs on any Qt platform; the build runs it with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "form/CallContext.h"
#include "module/Windows.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ui/QtDialogs.h"
#include "platform/win/Gbk.h"
#include "platform/win/Locale.h"
#include "platform/win/Wait.h"
#include "platform/word/Word.h"
#include "varnel.h"
#include "varnel_host.h"
#include "window/FormMain.h"
#include "window/FrameBase.h"
#include "window/editors/FormBaseCodeEdit.h"
#include "window/editors/FormMemoEdit.h"
#include "window/editors/FormXK_MAJORCODEEdit.h"

namespace fs = std::filesystem;

namespace {

bool Save(QWidget& widget, const fs::path& file) {
  // Views lay out their scroll bars a pass after they were resized: let every pass run.
  for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  const bool saved = widget.grab().save(QString::fromStdString(file.string()), "PNG");
  if (saved) std::cout << file.string() << "\n";
  return saved;
}

void Show(varnel::TFrmMain& window, int node) {
  QTreeWidgetItem* item = window.TreeTable->topLevelItem(node);
  window.TreeTable->setCurrentItem(item);
  window.TreeTableClick();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: varnel_screenshots FORMS_DIR EXAMPLE_BLOCK OUT_DIR [SCALE]\n";
    return 2;
  }
  const fs::path forms = argv[1], example = argv[2], out = argv[3];
  // With a scale, only the window on a 1366x768 screen, at that scale: what a person with a
  // larger font setting sees.
  const std::string scale = argc == 5 ? argv[4] : "";
  if (!scale.empty()) ::setenv("QT_SCALE_FACTOR", scale.c_str(), 1);
  // A registry of its own, with the date formats the window wants, so that nothing of the
  // user's is read or changed.
  const fs::path work =
      fs::temp_directory_path() / ("varnel-screenshots-" + std::to_string(::getpid()));
  fs::create_directories(work);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{work};
  ::setenv("VARNEL_REGISTRY", (work / "registry.reg").c_str(), 1);
  win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE, "yyyy-MM-dd");
  win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SLONGDATE, "yyyy'年'M'月'd'日'");
  win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_STIMEFORMAT, "HH:mm:ss");

  QApplication app(argc, argv);
  varnel::InstallWindowModule();  // the windows linked in, not loaded
  ui::InstallToolkitTranslations();
  VarnelHostSetUi("console", 1);
  win::ImmediateWaits noWaits;
  win::ScopedWaitService waits(noWaits);

  const std::string formName = "Tesmar计划评审专家推荐表-张三.docx";
  fs::copy_file(forms / "Tesmar计划评审专家推荐表.docx", work / formName);
  fs::copy_file(forms / "base.orv", work / "base.orv");
  std::ifstream in(example, std::ios::binary);
  std::ostringstream block;
  block << in.rdbuf();
  if (VarnelHostOpenDocument((work / formName).c_str()) != 0 ||
      VarnelHostFillForm(work.c_str(), 9, 2026, block.str().c_str()) != 0) {
    std::cerr << "varnel_screenshots: " << VarnelHostLastError() << "\n";
    return 1;
  }

  OpenMain(gbk::FromUtf8(work.string()).c_str(), 9, 2026);
  if (!varnel::FrmMain) {
    std::cerr << "varnel_screenshots: the window did not open\n";
    return 1;
  }
  varnel::TFrmMain& window = *varnel::FrmMain;
  fs::create_directories(out);
  // A 1366x768 screen with a 40-pixel desktop panel, the title bar taken off: the window as it
  // opens there, the personal data and the positions with the level's code tree.
  {
    const double factor = scale.empty() ? 1.0 : std::stod(scale);
    window.resize(std::min(1000, static_cast<int>(1366 / factor)),
                  std::min(711, static_cast<int>((768 - 40) / factor) - 30));
    window.show();
    const std::string suffix = scale.empty() ? "" : "-scale" + scale;
    bool ok = Save(window, out / ("window-1366x768" + suffix + ".png"));
    Show(window, 1);
    window.BtnEditClick();
    if (auto* frame = window.CurrentSectionFrame())
      if (auto* level = frame->findChild<QWidget*>("DBRZ_LEVEL")) {
        level->setFocus();
        if (frame->Band)
          if (varnel::TDataCol* column = frame->Band->Columns.FindByControl(level))
            frame->Band->ColumnActivate(*column);
      }
    ok = Save(window, out / ("window-1366x768-positions" + suffix + ".png")) && ok;
    window.BtnEditClick();
    Show(window, 0);
    if (!scale.empty()) {
      delete varnel::FrmMain;
      return ok ? 0 : 1;
    }
    if (!ok) return 1;
  }
  window.resize(1000, 711);
  bool ok = Save(window, out / "window-personal-data.png");

  // The personal data in editing: the first discipline's tree, opened at the stored discipline
  // as F4 opens it, and the review experience's tree of check boxes with the stored ticks.
  window.BtnEditClick();
  if (auto* frame = window.CurrentSectionFrame(); frame && frame->Band) {
    if (auto* discipline = frame->findChild<QWidget*>("DBXK_MAJORNAME1"))
      if (varnel::TDataCol* column = frame->Band->Columns.FindByControl(discipline)) {
        discipline->setFocus();
        frame->Band->ColumnDropDown(*column);
        window.TreeCode->expand(window.TreeCode->currentIndex());
        ok = Save(window, out / "window-discipline-tree.png") && ok;
      }
    if (auto* review = frame->findChild<QWidget*>("DBZJ_EVEXPLIST"))
      if (varnel::TDataCol* column = frame->Band->Columns.FindByControl(review)) {
        review->setFocus();
        frame->Band->ColumnActivate(*column);
        window.CheckTree->expandAll();
        // Two entries ticked as a click on their boxes ticks them (left unsaved).
        ui::CodeTreeModel& tree = window.CheckTree->Model();
        for (int node : {1, 3})
          if (node < tree.Count())
            tree.setData(tree.IndexOf(node), Qt::Checked, Qt::CheckStateRole);
        ok = Save(window, out / "window-review-tree.png") && ok;
      }
  }
  window.BtnEditClick();  // cancel: the console answers Yes, the ticks are dropped

  // The positions in editing, the level field active: its code tree and prompt are shown.
  Show(window, 1);
  window.BtnEditClick();
  if (auto* frame = window.CurrentSectionFrame()) {
    if (auto* level = frame->findChild<QWidget*>("DBRZ_LEVEL")) {
      level->setFocus();
      if (frame->Band)
        if (varnel::TDataCol* column = frame->Band->Columns.FindByControl(level))
          frame->Band->ColumnActivate(*column);
    }
  }
  ok = Save(window, out / "window-positions.png") && ok;
  window.BtnEditClick();  // cancel: the console answers Yes

  // The other sections as they come in the tree.
  const std::pair<int, const char*> sections[] = {{2, "window-research.png"},
                                                  {3, "window-results.png"},
                                                  {4, "window-achievements.png"},
                                                  {5, "window-tip.png"}};
  for (const auto& [node, file] : sections) {
    Show(window, node);
    ok = Save(window, out / file) && ok;
  }

  // The maintenance dialogs, on the base database the window has open.
  {
    varnel::TFrmBaseCodeEdit codes;
    codes.OpenTable("T_ZC_TITLE");
    codes.show();
    codes.RzDBGrid1->selectRow(2);
    ok = Save(codes, out / "editor-base-codes.png") && ok;
  }
  {
    varnel::TFrmXK_MAJORCODEEdit disciplines;
    disciplines.OpenTable("T_XK_MAJORCODE");
    disciplines.show();
    disciplines.RzDBGrid2->selectRow(1);
    ok = Save(disciplines, out / "editor-disciplines.png") && ok;
  }
  {
    varnel::TFrmMemoEdit prompt;
    prompt.OpenPrompt("T_ZJ_SPECIALIST", "ZC_TITLENAME");
    prompt.show();
    ok = Save(prompt, out / "editor-prompt.png") && ok;
  }
  delete varnel::FrmMain;
  return ok ? 0 : 1;
}
