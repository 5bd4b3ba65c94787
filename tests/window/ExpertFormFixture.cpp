/*
 * Gives each test a fresh copy of the shipped forms in its temporary folder, opens the expert form
 * in the word engine, and opens a data module visit whose data becomes the global DM for the
 * test's frames. TearDown undoes this in reverse order: it clears DM, drops the visit, then shuts
 * the engine down. RuleOf reads one field's rule from the open base database, and TypeText
 * delivers text the way an input method commits it.
 */
#include "ExpertFormFixture.h"

#include <QApplication>
#include <QInputMethodEvent>

#include "form/CallContext.h"
#include "platform/jet/Jet.h"
#include "window/FormMain.h"
#include "window/WindowVisit.h"

namespace window_test {

namespace fs = std::filesystem;

void ExpertForm::SetUp() {
  // Starting from a shut-down engine means the form opened below is the only document, so Form()
  // returns it as the active document.
  word::Application::Shutdown();
  testing_support::SetShortDateFormat("yyyy-MM-dd");
  varnel::CurrentAwardType = 9;
  varnel::CurrentDocumentPath = dir_.Path().string();
  varnel::FrmMain = nullptr;
  const fs::path shipped = fs::path(VARNEL_BINARY_DIR) / "forms";
  fs::copy_file(shipped / "base.orv", dir_ / "base.orv");
  fs::copy_file(shipped / kExpertForm, dir_ / kExpertForm);
  word::Application::Connect()->Documents().Open(dir_ / kExpertForm);
  // The frames built here without a window work on this visit, as they would on the window's.
  visit_ = std::make_unique<varnel::DataModuleVisit>(varnel::RecordedFormContext());
  varnel::DM = &visit_->Data();
  ASSERT_TRUE(visit_->Open());
  varnel::DM->EnsurePersonGuid();
  // Opening the visit must raise no dialog; on failure the message shows the last dialog's text.
  ASSERT_EQ(dialogs_->Count(), 0u) << dialogs_->Last().text;
}

void ExpertForm::TearDown() {
  // DM is cleared only while it still points into this visit, so the global never outlives the
  // data that reset() destroys.
  if (visit_ && varnel::DM == &visit_->Data()) varnel::DM = nullptr;
  visit_.reset();
  word::Application::Shutdown();
}

word::Document& ExpertForm::Form() {
  return word::Application::Connect()->ActiveDocument();
}

ExpertForm::Rule ExpertForm::RuleOf(const std::string& table, const std::string& field) {
  jet::Query query(varnel::DM->conBase);
  query.Open(
      "select LL_WIDTH, LL_NULLVAILD from TB_LL_COLLIST where BL_TNAME=? and LL_CNAME=? and "
      "JZ_AWORDLIST like '%9%'",
      {table, field});
  Rule rule;
  // Eof right after Open means no row matched, and the default rule with found false is returned.
  if (query.Eof()) return rule;
  rule.found = true;
  rule.width = query.FieldByName("LL_WIDTH").AsString();
  // Only an exact "Y" counts as required; any other value, empty included, gives false.
  rule.required = query.FieldByName("LL_NULLVAILD").AsString() == "Y";
  return rule;
}

void TypeText(QWidget* editor, const QString& text) {
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(editor, &commit);
}

}  // namespace window_test
