#include "window/FrameTip.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "document/CtrlDoc.h"
#include "form/AwardTables.h"
#include "store/DataModule.h"
#include "window/WindowLook.h"
#include "window/WindowVisit.h"

namespace varnel {
namespace {

// The word processor's document icon: a blue rounded square with a white "W", drawn in the
// upper part of the picture so that the caption can stand over its lower edge.
QPixmap WordPicture(const QSize& size) {
  QPixmap picture(size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const int side = std::min(size.width(), size.height()) - 8;
  const QRectF square((size.width() - side) / 2.0, 2, side, side);
  QLinearGradient blue(square.topLeft(), square.bottomLeft());
  blue.setColorAt(0, QColor(65, 135, 225));
  blue.setColorAt(1, QColor(30, 80, 160));
  QPainterPath rounded;
  rounded.addRoundedRect(square, side / 6.0, side / 6.0);
  painter.fillPath(rounded, blue);
  QFont font(QStringLiteral("sans-serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setBold(true);
  font.setPixelSize(side * 2 / 3);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(square, Qt::AlignCenter, QStringLiteral("W"));
  return picture;
}

}  // namespace

TFramTip::TFramTip(QWidget* owner) : QFrame(owner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pnl1 = new QWidget(this);
  pnl1->setObjectName(QStringLiteral("pnl1"));
  pnl1->setAutoFillBackground(true);
  SetWidgetColor(pnl1, QPalette::Window, Qt::white);
  layout->addWidget(pnl1);

  // The instructions at the top, and under them, centred, the picture with its caption.
  auto* column = new QVBoxLayout(pnl1);
  column->setContentsMargins(16, 16, 16, 8);
  column->setSpacing(0);
  MemoTip = new QPlainTextEdit(pnl1);
  MemoTip->setObjectName(QStringLiteral("MemoTip"));
  MemoTip->setReadOnly(true);
  MemoTip->setFrameShape(QFrame::NoFrame);
  MemoTip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // lines wrap
  MemoTip->setFont(WindowFont(QStringLiteral("仿宋_GB2312"), 16, false, QFont::Serif));
  SetWidgetColor(MemoTip, QPalette::Text, MemoTip->palette().color(QPalette::Link));
  column->addWidget(MemoTip);

  imgWord = new QLabel(pnl1);
  imgWord->setObjectName(QStringLiteral("imgWord"));
  imgWord->setFixedSize(50, 52);
  imgWord->setPixmap(WordPicture(imgWord->size()));
  imgWord->setCursor(Qt::PointingHandCursor);
  column->addWidget(imgWord, 0, Qt::AlignHCenter);

  LabelWord = new QLabel(QStringLiteral("进入word填写"), pnl1);
  LabelWord->setObjectName(QStringLiteral("LabelWord"));
  QFont bold = WindowFont(QStringLiteral("宋体"), 13, false, QFont::Serif);
  bold.setBold(true);
  LabelWord->setFont(bold);
  SetWidgetColor(LabelWord, QPalette::WindowText, QColor(2, 127, 194));
  LabelWord->setCursor(Qt::PointingHandCursor);
  column->addWidget(LabelWord, 0, Qt::AlignHCenter);
  // The instructions keep their height as designed, and give way on a short page (they
  // scroll); on a tall page the picture stays right under them.
  column->addStretch(1);

  imgWord->installEventFilter(this);
  LabelWord->installEventFilter(this);
}

void TFramTip::SetItem(TFrameItem* item) {
  Item = item;
  if (!item) return;
  MemoTip->setPlainText(QString::fromStdString(item->TipText));
  BookMark = item->BookMark;
}

void TFramTip::SwitchToWord() {
  // One handler for the whole step, closing included: nothing escapes into the event loop, and
  // a refused jump leaves the window open.
  ShowingErrors([this] {
    {
      TCtrlDoc document;
      document.AttachDocument(TitlePrefix(WindowForm().awardType), true);
      // The free-text section follows the one that holds the bookmark. Without the bookmark
      // this asks for section 0, which the word processor refuses.
      document.GoToSection(document.BookmarkSection(BookMark) + 1);
    }
    emit SwitchedToWord();
    BtnExitClick();
  });
}

void TFramTip::BtnExitClick() {
  window()->close();
}

bool TFramTip::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == imgWord || watched == LabelWord) && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    SwitchToWord();  // shows its own failures
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace varnel
