#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>
#include <iostream>

namespace ui {
namespace {

std::shared_ptr<DialogBackend>& Current() {
  static std::shared_ptr<DialogBackend> current;
  return current;
}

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

DialogBackend& Dialogs() {
  auto& current = Current();
  if (!current) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
      current = std::make_shared<QtDialogs>();
    else
      current = std::make_shared<ConsoleDialogs>(false, std::cout, std::cerr);
  }
  return *current;
}

void SetDialogBackend(std::shared_ptr<DialogBackend> backend) {
  Current() = std::move(backend);
}

Answer QtDialogs::ShowMessage(const Message& message) {
  QMessageBox box(ParentOf(message.owner));
  box.setWindowTitle(QString::fromStdString(message.caption));
  box.setText(QString::fromStdString(message.text));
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

Answer ConsoleDialogs::ShowMessage(const Message& message) {
  err_ << message.caption << ": " << message.text << std::endl;
  switch (message.buttons) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::OkCancel:
      return answerYes_ ? Answer::Ok : Answer::Cancel;
    case Buttons::YesNo:
      return answerYes_ ? Answer::Yes : Answer::No;
  }
  return Answer::Ok;
}

int ConsoleDialogs::ShowModal(const ModalWindow& window) {
  out_ << window.text;
  if (!window.text.empty() && window.text.back() != '\n') out_ << '\n';
  out_.flush();
  return 1;
}

Answer ScriptedDialogs::ShowMessage(const Message& message) {
  shown_.push_back({false, message.owner.kind, message.owner.window, message.caption, message.text,
                    message.buttons, message.icon, message.topMost});
  if (!answers_.empty()) {
    const Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  switch (message.buttons) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::OkCancel:
      return Answer::Cancel;
    case Buttons::YesNo:
      return Answer::No;
  }
  return Answer::Ok;
}

int ScriptedDialogs::ShowModal(const ModalWindow& window) {
  shown_.push_back({true, window.owner.kind, window.owner.window, window.caption, window.text,
                    Buttons::Ok, Icon::None, false});
  if (scripts_.empty()) return 1;
  const auto script = std::move(scripts_.front());
  scripts_.pop_front();
  return script(window.window);
}

ScopedScriptedDialogs::ScopedScriptedDialogs()
    : scripted_(std::make_shared<ScriptedDialogs>()), previous_(Current()) {
  Current() = scripted_;
}

ScopedScriptedDialogs::~ScopedScriptedDialogs() {
  Current() = previous_;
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
