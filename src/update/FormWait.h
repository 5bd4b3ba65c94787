// The progress window of the code database update, and its console counterpart: what the user
// sees while the update talks to the server.
#pragma once

#include <QWidget>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;

namespace varnel {

// What the update shows while it works. The download drives the progress part.
class TWaitDisplay {
 public:
  virtual ~TWaitDisplay() = default;
  virtual void SetMessage(const std::string& text) = 0;
  // The download starts: the progress bar appears.
  virtual void ShowProgress() = 0;
  // The announced total byte count, and the bytes transferred so far.
  virtual void IdHTTP1WorkBegin(std::int64_t total) = 0;
  virtual void IdHTTP1Work(std::int64_t count) = 0;
};

// The borderless, always-on-top progress window. Its title strip drags the window.
class TForm_Wait : public QWidget, public TWaitDisplay {
 public:
  TForm_Wait();

  void SetMessage(const std::string& text) override;
  void ShowProgress() override;
  void IdHTTP1WorkBegin(std::int64_t total) override;
  void IdHTTP1Work(std::int64_t count) override;

  QWidget* img6() const { return img6_; }
  QLabel* cxLWait() const { return cxLWait_; }
  QProgressBar* cxProgressBar1() const { return cxProgressBar1_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void img6MouseDown(const QPoint& globalPos);
  void img6MouseMove(const QPoint& globalPos);

  QWidget* img6_;
  QLabel* title_;
  QLabel* picture_;
  QLabel* cxLWait_;
  QProgressBar* cxProgressBar1_;
  // Bytes per step of the bar: a bar counts in int, a download may not fit.
  std::int64_t scale_ = 1;
  // Where the strip was grabbed, for a platform that cannot move the window itself.
  QPoint grabOffset_;
  bool dragging_ = false;
};

// The same messages and a progress line on a text stream (standard error in the product).
class TConsoleWait : public TWaitDisplay {
 public:
  explicit TConsoleWait(std::ostream& err) : err_(err) {}
  ~TConsoleWait() override;

  void SetMessage(const std::string& text) override;
  void ShowProgress() override;
  void IdHTTP1WorkBegin(std::int64_t total) override;
  void IdHTTP1Work(std::int64_t count) override;

 private:
  void EndProgressLine();

  std::ostream& err_;
  bool progressShown_ = false;
  bool lineOpen_ = false;
  std::int64_t total_ = 0;
  int lastPercent_ = -1;
  std::int64_t lastCount_ = -1;
};

// The progress window when real windows can be shown (a widget application and a dialog
// backend with windows), else the console display on standard error. Shown at once.
std::unique_ptr<TWaitDisplay> ShowWaitDisplay();

}  // namespace varnel
