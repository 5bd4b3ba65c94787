// TFrmTip, the modal text window for long reports.
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;

namespace varnel {

class TFrmTip : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmTip(QWidget* owner);
  // Replaces the memo's whole text; lines end with "\r\n".
  void SetText(const std::string& text);
  QPlainTextEdit* Memo() const { return mmo1_; }

 private:
  QPlainTextEdit* mmo1_;
};

}  // namespace varnel
