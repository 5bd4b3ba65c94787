// The data-aware editors on their own: the length limit and failures of the handlers they
// raise.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

#include "platform/Error.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/ui/DataControls.h"

namespace {

void Commit(QWidget* editor, const QString& text) {
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(editor, &commit);
}

// A limit refuses what would take the text past it and never cuts what is already there.
TEST(DataEditLimit, RefusesGrowthPastTheLimitAndKeepsWhatIsThere) {
  struct Case {
    std::string before;
    int cursor;
    std::function<void(QWidget*)> edit;
    std::string after;
  } cases[] = {
      {"ab", 2, [](QWidget* e) { QTest::keyClick(e, 'c'); }, "abc"},     // room left
      {"abcd", 0, [](QWidget* e) { QTest::keyClick(e, 'x'); }, "abcd"},  // full: refused
      {"abc", 3, [](QWidget* e) { Commit(e, "中"); }, "abc"},            // 2 units: no room
      {"abcdef", 6, [](QWidget* e) { QTest::keyClick(e, Qt::Key_Backspace); }, "abcde"},
      {"ab", 2, [](QWidget* e) { Commit(e, "中"); }, "ab中"},  // exactly full
  };
  for (const Case& c : cases) {
    ui::DBTextEdit single;
    ui::DBMemo memo;
    for (ui::DataEdit* editor :
         {static_cast<ui::DataEdit*>(&single), static_cast<ui::DataEdit*>(&memo)}) {
      editor->SetMaxLength(4);
      editor->SetText(c.before);  // as a record brings it, limit or not
      editor->Widget()->setFocus();
      editor->SetCursorPosition(c.cursor);
      c.edit(editor->Widget());
      EXPECT_EQ(editor->Text(), c.after) << c.before;
    }
  }
}

TEST(DataEditHandlers, AFailingHandlerIsShownAndGoesNoFurther) {
  ui::ScopedScriptedDialogs dialogs;
  ui::DBTextEdit editor;
  editor.Events.OnClick = [](QWidget*) { throw varnel::Error("坏了", 7); };
  QTest::mouseClick(&editor, Qt::LeftButton);
  ASSERT_EQ(dialogs->Count(), 1u);
  EXPECT_EQ(dialogs->Last().caption, "提示：");
  EXPECT_EQ(dialogs->Last().text, "坏了");

  // The system's own display takes over once installed.
  std::string seen;
  ui::SetFailureDisplay([&](std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const varnel::Error& e) {
      seen = e.Message() + " " + std::to_string(e.HelpContext());
    }
  });
  editor.Events.OnDblClick = [](QWidget*) { throw varnel::Error("又坏了", 8); };
  QTest::mouseDClick(&editor, Qt::LeftButton);
  EXPECT_EQ(seen, "又坏了 8");
  ui::SetFailureDisplay(nullptr);
}

}  // namespace
