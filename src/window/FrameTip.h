// TFramTip, the page of a section that is typed straight into the document: the section's
// instructions and a picture with the caption "进入word填写". A click on either sends the word
// processor to the section and closes the window. It holds no data: no band, no grid, no
// editing.
#pragma once

#include <QFrame>
#include <string>

#include "window/FrameList.h"

class QLabel;
class QPlainTextEdit;

namespace varnel {

class TFramTip : public QFrame {
  Q_OBJECT

 public:
  explicit TFramTip(QWidget* owner);

  // Shows the entry's tip text and keeps its bookmark; none leaves the page as it is.
  void SetItem(TFrameItem* item);
  // Moves the word processor's selection to the start of the section after the bookmark's and
  // closes the window; a failure is shown and the window stays open.
  void SwitchToWord();
  // Closes the window that holds the page; its close query still decides.
  void BtnExitClick();

  std::string BookMark;
  TFrameItem* Item = nullptr;

  // Components.
  QWidget* pnl1 = nullptr;
  QPlainTextEdit* MemoTip = nullptr;
  QLabel* imgWord = nullptr;
  QLabel* LabelWord = nullptr;

 signals:
  // The word processor was sent to the section; the window is closing.
  void SwitchedToWord();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace varnel
