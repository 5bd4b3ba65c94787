#include "update/FormWait.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStyle>
#include <QWindow>
#include <climits>
#include <iostream>

#include "platform/dialogs/Dialogs.h"

namespace varnel {

namespace {

constexpr int kClientWidth = 362;
constexpr int kClientHeight = 146;
constexpr int kStripHeight = 24;

}  // namespace

TForm_Wait::TForm_Wait() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setFixedSize(kClientWidth, kClientHeight);

  img6_ = new QWidget(this);
  img6_->setObjectName("img6");
  img6_->setGeometry(0, 0, kClientWidth, kStripHeight);
  img6_->setAttribute(Qt::WA_StyledBackground);
  img6_->setStyleSheet(
      "#img6 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5b8fd6, "
      "stop:1 #2d5fa8); }");
  title_ = new QLabel(" 请等待...........", img6_);
  title_->setGeometry(4, 0, kClientWidth - 8, kStripHeight);
  title_->setStyleSheet("color: white; font-weight: bold;");
  // Presses on the caption text count as presses on the strip.
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  img6_->installEventFilter(this);

  picture_ = new QLabel(this);
  picture_->setGeometry(12, kStripHeight + 16, 48, 48);
  picture_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));

  cxLWait_ = new QLabel("正在导入数据，请等待：", this);
  cxLWait_->setObjectName("cxLWait");
  cxLWait_->setGeometry(72, kStripHeight + 12, kClientWidth - 84, 60);
  cxLWait_->setWordWrap(true);
  QFont font = cxLWait_->font();
  font.setPixelSize(16);
  cxLWait_->setFont(font);
  QPalette palette = cxLWait_->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  cxLWait_->setPalette(palette);

  cxProgressBar1_ = new QProgressBar(this);
  cxProgressBar1_->setObjectName("cxProgressBar1");
  cxProgressBar1_->setGeometry(12, kClientHeight - 34, kClientWidth - 24, 22);
  cxProgressBar1_->setRange(0, 0);
  cxProgressBar1_->setValue(0);
  cxProgressBar1_->setVisible(false);
}

void TForm_Wait::SetMessage(const std::string& text) {
  cxLWait_->setText(QString::fromStdString(text));
  repaint();
}

void TForm_Wait::ShowProgress() {
  cxProgressBar1_->setVisible(true);
  repaint();
}

void TForm_Wait::IdHTTP1WorkBegin(std::int64_t total) {
  scale_ = 1;
  while (total / scale_ > INT_MAX) scale_ *= 1024;
  cxProgressBar1_->setRange(0, static_cast<int>(total > 0 ? total / scale_ : 0));
  cxProgressBar1_->setValue(0);
}

void TForm_Wait::IdHTTP1Work(std::int64_t count) {
  const std::int64_t step = count / scale_;
  cxProgressBar1_->setValue(
      static_cast<int>(step > cxProgressBar1_->maximum() && cxProgressBar1_->maximum() > 0
                           ? cxProgressBar1_->maximum()
                           : step));
}

bool TForm_Wait::eventFilter(QObject* watched, QEvent* event) {
  if (watched == img6_) {
    if (event->type() == QEvent::MouseButtonPress) {
      img6MouseDown(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      return true;
    }
    if (event->type() == QEvent::MouseMove) {
      img6MouseMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      dragging_ = false;
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The window manager moves the window when it can; otherwise the strip follows the mouse.
void TForm_Wait::img6MouseDown(const QPoint& globalPos) {
  if (QWidget::mouseGrabber()) QWidget::mouseGrabber()->releaseMouse();
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  dragging_ = true;
  grabOffset_ = globalPos - frameGeometry().topLeft();
}

void TForm_Wait::img6MouseMove(const QPoint& globalPos) {
  if (dragging_) move(globalPos - grabOffset_);
}

TConsoleWait::~TConsoleWait() {
  EndProgressLine();
}

void TConsoleWait::SetMessage(const std::string& text) {
  EndProgressLine();
  err_ << text << "\n" << std::flush;
}

void TConsoleWait::ShowProgress() {
  progressShown_ = true;
}

void TConsoleWait::IdHTTP1WorkBegin(std::int64_t total) {
  total_ = total;
  lastPercent_ = -1;
  lastCount_ = -1;
}

void TConsoleWait::IdHTTP1Work(std::int64_t count) {
  if (!progressShown_) return;
  // One update per percent (or per MiB when the size is unknown) keeps the line readable.
  if (total_ > 0) {
    const int percent = static_cast<int>(count * 100 / total_);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    err_ << "\r已下载 " << count << " / " << total_ << " 字节 (" << percent << "%)";
  } else {
    if (lastCount_ >= 0 && count - lastCount_ < (1 << 20)) return;
    lastCount_ = count;
    err_ << "\r已下载 " << count << " 字节";
  }
  err_ << std::flush;
  lineOpen_ = true;
}

void TConsoleWait::EndProgressLine() {
  if (!lineOpen_) return;
  err_ << "\n" << std::flush;
  lineOpen_ = false;
}

std::unique_ptr<TWaitDisplay> ShowWaitDisplay() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) && ui::Dialogs().HasWindows()) {
    auto form = std::make_unique<TForm_Wait>();
    form->show();
    form->raise();
    form->repaint();
    return form;
  }
  return std::make_unique<TConsoleWait>(std::cerr);
}

}  // namespace varnel
