// The progress window and its console counterpart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <sstream>

#include "platform/dialogs/Dialogs.h"
#include "update/FormWait.h"

namespace {

using varnel::TConsoleWait;
using varnel::TForm_Wait;

// The window is 362 by 146, frameless and kept on top. Its title strip img6 sits at the top and
// holds exactly one label.
TEST(FormWait, IsABorderlessTopWindowOfTheFixedSize) {
  TForm_Wait form;
  EXPECT_EQ(form.size(), QSize(362, 146));
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(form.cxLWait()->text(), QString("正在导入数据，请等待："));
  EXPECT_EQ(form.cxLWait()->font().pixelSize(), 16);
  EXPECT_EQ(form.cxLWait()->palette().color(QPalette::WindowText), QColor(Qt::red));
  const auto titles = form.img6()->findChildren<QLabel*>();
  ASSERT_EQ(titles.size(), 1);
  EXPECT_EQ(titles.front()->text(), QString(" 请等待..........."));
  EXPECT_EQ(form.img6()->y(), 0);
}

TEST(FormWait, TheProgressBarAppearsWithTheDownloadAndFollowsIt) {
  TForm_Wait form;
  form.show();
  // The bar stays hidden until ShowProgress. After that, WorkBegin sets its maximum to the total
  // and Work sets its value to the bytes so far.
  EXPECT_FALSE(form.cxProgressBar1()->isVisible());
  form.SetMessage("正在下载数据，请等待.................");
  EXPECT_EQ(form.cxLWait()->text(), QString("正在下载数据，请等待................."));
  form.ShowProgress();
  EXPECT_TRUE(form.cxProgressBar1()->isVisible());
  form.IdHTTP1WorkBegin(5000);
  EXPECT_EQ(form.cxProgressBar1()->maximum(), 5000);
  form.IdHTTP1Work(1234);
  EXPECT_EQ(form.cxProgressBar1()->value(), 1234);
  form.IdHTTP1Work(5000);
  EXPECT_EQ(form.cxProgressBar1()->value(), 5000);
}

TEST(FormWait, SizesBeyondTheBarsRangeAreScaled) {
  TForm_Wait form;
  // 10 GB does not fit the bar's int range, so values are scaled: the maximum stays positive and
  // half the bytes lands within 1 of half the maximum.
  const std::int64_t total = 10'000'000'000;  // 10 GB
  form.IdHTTP1WorkBegin(total);
  EXPECT_GT(form.cxProgressBar1()->maximum(), 0);
  form.IdHTTP1Work(total / 2);
  EXPECT_NEAR(form.cxProgressBar1()->value(), form.cxProgressBar1()->maximum() / 2, 1);
}

TEST(FormWait, DraggingTheTitleStripMovesTheWindow) {
  TForm_Wait form;
  form.move(100, 100);
  form.show();
  const QPoint start = form.pos();
  const QPoint grab = start + QPoint(20, 10);
  // Pressing on the title strip and moving the pointer by (50, 40) moves the window by the same
  // amount; after the release, further moves leave it in place.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 10), QPointF(grab), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.img6(), &press);
  const QPoint to = grab + QPoint(50, 40);
  QMouseEvent move(QEvent::MouseMove, QPointF(20, 10), QPointF(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(form.img6(), &move);
  EXPECT_EQ(form.pos(), start + QPoint(50, 40));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 10), QPointF(to), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.img6(), &release);
  QMouseEvent after(QEvent::MouseMove, QPointF(20, 10), QPointF(to + QPoint(30, 30)), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.img6(), &after);
  EXPECT_EQ(form.pos(), start + QPoint(50, 40));
}

TEST(ConsoleWait, PrintsTheMessagesAndOneProgressLine) {
  std::ostringstream err;
  {
    TConsoleWait wait(err);
    wait.SetMessage("正在下载数据，请等待.................");
    wait.IdHTTP1Work(10);  // before the download starts: nothing
    wait.ShowProgress();
    wait.IdHTTP1WorkBegin(200);
    wait.IdHTTP1Work(100);
    wait.IdHTTP1Work(101);  // same percent: not repeated
    wait.IdHTTP1Work(200);
  }
  // Work before WorkBegin prints nothing. Each progress update redraws one line with \r, and only
  // when the percent changes (101 of 200 is still 50%), so one line ending in a newline remains.
  EXPECT_EQ(err.str(),
            "正在下载数据，请等待.................\n"
            "\r已下载 100 / 200 字节 (50%)\r已下载 200 / 200 字节 (100%)\n");
}

// A dialog service that can show windows, to see which display the update picks.
class WindowedDialogs : public ui::ScriptedDialogs {
 public:
  // Reporting windows makes ShowWaitDisplay choose the progress window instead of the console.
  bool HasWindows() const override { return true; }
};

TEST(WaitDisplay, TheWindowWhenWindowsCanBeShownElseTheConsole) {
  ui::ScopedScriptedDialogs scripted;
  // With the scripted backend alone, the console display is chosen.
  EXPECT_NE(dynamic_cast<TConsoleWait*>(varnel::ShowWaitDisplay().get()), nullptr);
  ui::SetDialogBackend(std::make_shared<WindowedDialogs>());
  const auto display = varnel::ShowWaitDisplay();
  auto* form = dynamic_cast<TForm_Wait*>(display.get());
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  // The window is shown, but its bar stays hidden until a download starts.
  EXPECT_FALSE(form->cxProgressBar1()->isVisible());
}

}  // namespace
