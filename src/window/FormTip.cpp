/*
 * Builds a modal dialog whose only content is a read-only memo with red 16-pixel text, scroll bars
 * always shown and no wrapping, filling it edge to edge; the dialog is sized 402 by 284 and
 * centred on the primary screen, and SetText replaces the memo's whole text.
 */
#include "window/FormTip.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/support/Text.h"

namespace varnel {
TFrmTip::TFrmTip(QWidget* owner) : QDialog(owner), mmo1_(new QPlainTextEdit(this)) {
  setWindowTitle(QStringLiteral("提示"));
  mmo1_->setObjectName(QStringLiteral("mmo1"));
  mmo1_->setReadOnly(true);
  mmo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(16);
  mmo1_->setFont(font);
  QPalette palette = mmo1_->palette();
  palette.setColor(QPalette::Text, Qt::red);
  mmo1_->setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(mmo1_);

  resize(402, 284);
  // Without a primary screen the dialog keeps its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // A rectangle of the dialog's size is centred on the screen's free area, and its top-left
    // corner becomes the dialog's position.
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TFrmTip::SetText(const std::string& text) {
  mmo1_->setPlainText(QString::fromStdString(support::WithoutCarriageReturns(text)));
}

}  // namespace varnel
