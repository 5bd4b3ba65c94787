// A copy of the shipped expert form and base database in a fresh folder, the form open in the
// word engine and the data module's store open on it, as the window has them while it is
// shown. Messages go to the scripted dialogs; the settle waits take no time.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/dialogs/Dialogs.h"
#include "platform/win/Wait.h"
#include "platform/word/Word.h"
#include "store/DataModule.h"
#include "support/TestSupport.h"

namespace window_test {

inline const std::string kExpertForm = "Tesmar计划评审专家推荐表.docx";

class ExpertForm : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  word::Document& Form();
  // The field's rule as the shipped base database has it: LL_WIDTH and LL_NULLVAILD.
  struct Rule {
    bool found = false;
    std::string width;
    bool required = false;
  };
  Rule RuleOf(const std::string& table, const std::string& field);

  testing_support::ScopedRegistry registry_;
  testing_support::TempDir dir_;
  ui::ScopedScriptedDialogs dialogs_;
  win::ImmediateWaits waits_;
  win::ScopedWaitService scopedWaits_{waits_};
  std::unique_ptr<varnel::DataModuleVisit> visit_;
};

// Types `text` into `editor` as an input method commits it (how Chinese text arrives).
void TypeText(QWidget* editor, const QString& text);

// A widget of `parent` by its object name, searched at any depth; fails the test when missing.
template <class Widget>
Widget* Find(const QObject* parent, const std::string& name) {
  auto* widget = parent->findChild<Widget*>(QString::fromStdString(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

}  // namespace window_test
