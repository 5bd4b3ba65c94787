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
#include "form/CallContext.h"
#include "store/DataModule.h"
#include "window/WindowLook.h"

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

  MemoTip = new QPlainTextEdit(pnl1);
  MemoTip->setObjectName(QStringLiteral("MemoTip"));
  MemoTip->setReadOnly(true);
  MemoTip->setFrameShape(QFrame::NoFrame);
  MemoTip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // lines wrap
  MemoTip->setGeometry(16, 16, 729, 185);
  MemoTip->setFont(WindowFont(QStringLiteral("仿宋_GB2312"), 16, false, QFont::Serif));
  SetWidgetColor(MemoTip, QPalette::Text, MemoTip->palette().color(QPalette::Link));

  imgWord = new QLabel(pnl1);
  imgWord->setObjectName(QStringLiteral("imgWord"));
  imgWord->setGeometry(344, 200, 50, 58);
  imgWord->setPixmap(WordPicture(imgWord->size()));
  imgWord->setCursor(Qt::PointingHandCursor);

  // Made after the picture, so that it stands over the picture's lower edge.
  LabelWord = new QLabel(QStringLiteral("进入word填写"), pnl1);
  LabelWord->setObjectName(QStringLiteral("LabelWord"));
  LabelWord->setGeometry(330, 251, 105, 19);
  QFont bold = WindowFont(QStringLiteral("宋体"), 13, false, QFont::Serif);
  bold.setBold(true);
  LabelWord->setFont(bold);
  SetWidgetColor(LabelWord, QPalette::WindowText, QColor(2, 127, 194));
  LabelWord->setCursor(Qt::PointingHandCursor);

  imgWord->installEventFilter(this);
  LabelWord->installEventFilter(this);
  pnl1->installEventFilter(this);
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
      document.AttachDocument(TitlePrefix(CurrentAwardType), true);
      // The free-text section follows the one that holds the bookmark. Without the bookmark
      // this asks for section 0, which the word processor refuses.
      document.GoToSection(document.BookmarkSection(BookMark) + 1);
    }
    emit SwitchedToWord();
    BtnExitClick();
  });
}

void TFramTip::pnl1Resize() {
  const int margin = (pnl1->width() - imgWord->width()) / 2;
  const int left = margin > 10 ? margin : 0;
  imgWord->move(left, imgWord->y());
  LabelWord->move(margin > 10 ? left - 20 : 0, LabelWord->y());
}

void TFramTip::BtnExitClick() {
  window()->close();
}

bool TFramTip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pnl1 && event->type() == QEvent::Resize) {
    pnl1Resize();
  } else if ((watched == imgWord || watched == LabelWord) &&
             event->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    SwitchToWord();  // shows its own failures
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace varnel
