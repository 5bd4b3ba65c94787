// TFrmTip, the modal text window for long reports.
#pragma once

#include <QDialog>
#include <string>

#include "platform/ui/Dialogs.h"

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

// Shows the text modally in a TFrmTip with the given owner; 1 once the window has closed.
int ShowTipWindow(ui::Owner owner, const std::string& text);

}  // namespace varnel
