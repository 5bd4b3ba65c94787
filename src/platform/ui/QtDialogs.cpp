#include "platform/ui/QtDialogs.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>
#include <memory>

namespace ui {
namespace {

QWidget* ParentOf(const Owner& owner) {
  switch (owner.kind) {
    case OwnerKind::None:
      return nullptr;
    case OwnerKind::Window:
      return owner.window;
    case OwnerKind::Application:
      return QApplication::activeWindow();
  }
  return nullptr;
}

}  // namespace

Answer QtDialogs::ShowMessage(const Message& message) {
  QMessageBox box(ParentOf(message.owner));
  box.setWindowTitle(QString::fromStdString(message.caption));
  box.setText(QString::fromStdString(BoxText(message)));
  switch (message.icon) {
    case Icon::None:
      box.setIcon(QMessageBox::NoIcon);
      break;
    case Icon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case Icon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case Icon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case Icon::Question:
      box.setIcon(QMessageBox::Question);
      break;
  }
  switch (message.buttons) {
    case Buttons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case Buttons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
  }
  if (message.topMost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Cancel:
      return Answer::Cancel;
    default:
      return message.buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
  }
}

int QtDialogs::ShowModal(const ModalWindow& window) {
  return window.run ? window.run(ParentOf(window.owner)) : 0;
}

bool InstallToolkitTranslations() {
  auto* app = QCoreApplication::instance();
  if (!app) return false;
  static QPointer<QTranslator> installed;  // gone with the application that owned it
  if (installed) return true;
  auto translator = std::make_unique<QTranslator>(app);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_", folder) ||
      !QCoreApplication::installTranslator(translator.get()))
    return false;
  installed = translator.release();
  return true;
}

}  // namespace ui
