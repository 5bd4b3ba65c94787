#include "platform/dialogs/Dialogs.h"

#include <iostream>

#include "platform/dialogs/WindowModule.h"

namespace ui {
namespace {

std::shared_ptr<DialogBackend>& Current() {
  static std::shared_ptr<DialogBackend> current;
  return current;
}

}  // namespace

DialogBackend& Dialogs() {
  auto& current = Current();
  if (!current) {
    if (WindowModule* windows = RunningWindowModule(); windows && windows->HasApplication())
      current = windows->QtDialogs();
    else
      current = std::make_shared<ConsoleDialogs>(false, std::cout, std::cerr);
  }
  return *current;
}

void SetDialogBackend(std::shared_ptr<DialogBackend> backend) {
  Current() = std::move(backend);
}

Answer DeferredQtDialogs::ShowMessage(const Message& message) {
  return Windows().QtDialogs()->ShowMessage(message);
}

int DeferredQtDialogs::ShowModal(const ModalWindow& window) {
  return Windows().QtDialogs()->ShowModal(window);
}

std::string BoxText(const Message& message) {
  return message.helpContext ? message.text + " " + std::to_string(*message.helpContext)
                             : message.text;
}

Answer ConsoleDialogs::ShowMessage(const Message& message) {
  // The component's captions end in a colon of their own ("提示：").
  const bool colon = message.caption.ends_with(":") || message.caption.ends_with("：");
  err_ << message.caption << (colon ? "" : ": ") << message.text;
  if (message.helpContext.value_or(0) != 0) err_ << " (" << *message.helpContext << ")";
  err_ << std::endl;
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
  shown_.push_back({false, message.owner.kind, message.owner.window, message.caption,
                    BoxText(message), message.buttons, message.icon, message.topMost});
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

}  // namespace ui
