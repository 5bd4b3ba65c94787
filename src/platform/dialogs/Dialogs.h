// The dialog service: every message box and modal window of the component goes through it.
// Backends: Qt (real windows, in platform/ui), console (standard error and output, answers from
// --yes/--no), scripted (tests queue answers and read back every message). Nothing here needs
// the toolkit: a process that shows no window never loads it.
#pragma once

#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace ui {

enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };
enum class Icon { None, Information, Warning, Error, Question };

// Who owns a box: nobody, the application (its active window), or one given window.
enum class OwnerKind { None, Application, Window };
struct Owner {
  OwnerKind kind = OwnerKind::Application;
  QWidget* window = nullptr;

  static Owner Nobody() { return {OwnerKind::None, nullptr}; }
  static Owner Application() { return {OwnerKind::Application, nullptr}; }
  static Owner Of(QWidget* window) { return {OwnerKind::Window, window}; }
};

struct Message {
  Owner owner;
  std::string caption;
  std::string text;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
  bool topMost = false;
  // The help context of an error the error display reports: a box shows it after the text, a
  // blank and the number, 0 included; a console only when it is not 0.
  std::optional<int> helpContext = std::nullopt;
};

// The text a message box shows: the text, and the help context when the message has one.
std::string BoxText(const Message& message);

// A modal window. `text` is what a console shows in its place; `run` builds and executes the
// real window (parent given) and returns its modal result. `window` is the window itself when
// the caller built it before showing it (a test's script may then work it).
struct ModalWindow {
  Owner owner;
  std::string caption;
  std::string text;
  std::function<int(QWidget* parent)> run;
  QWidget* window = nullptr;
};

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  virtual Answer ShowMessage(const Message& message) = 0;
  virtual int ShowModal(const ModalWindow& window) = 0;
  // True when real windows can be shown (the data-entry window needs them).
  virtual bool HasWindows() const { return false; }
};

// The backend in use. Until one is set: Qt when the process already runs a Qt application
// (the window module's backend), else the console answering No.
DialogBackend& Dialogs();
void SetDialogBackend(std::shared_ptr<DialogBackend> backend);

inline Answer ShowMessage(const Message& message) {
  return Dialogs().ShowMessage(message);
}
inline int ShowModal(const ModalWindow& window) {
  return Dialogs().ShowModal(window);
}

// Real windows, the toolkit loaded on first use: every call goes to the window module's Qt
// backend, which starts a Qt application when the process has none.
class DeferredQtDialogs : public DialogBackend {
 public:
  Answer ShowMessage(const Message& message) override;
  int ShowModal(const ModalWindow& window) override;
  bool HasWindows() const override { return true; }
};

// Prints "caption: text" to the error stream (no second colon after a caption that ends in one), a
// modal window's text to the output stream, and answers every question with the answer it was
// given.
class ConsoleDialogs : public DialogBackend {
 public:
  ConsoleDialogs(bool answerYes, std::ostream& out, std::ostream& err)
      : answerYes_(answerYes), out_(out), err_(err) {}
  Answer ShowMessage(const Message& message) override;
  int ShowModal(const ModalWindow& window) override;

 private:
  bool answerYes_;
  std::ostream& out_;
  std::ostream& err_;
};

// Records everything and answers from a queue (Ok, or No for a question, when it is empty).
// A modal window is never executed: a queued script works it instead (given the window, when
// the caller built it) and answers its modal result; without a script it answers 1.
class ScriptedDialogs : public DialogBackend {
 public:
  struct Shown {
    bool modal = false;  // a modal window rather than a message box
    OwnerKind owner = OwnerKind::Application;
    QWidget* ownerWindow = nullptr;
    std::string caption;
    std::string text;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    bool topMost = false;
  };

  void QueueAnswer(Answer answer) { answers_.push_back(answer); }
  void QueueModal(std::function<int(QWidget* window)> script) {
    scripts_.push_back(std::move(script));
  }
  Answer ShowMessage(const Message& message) override;
  int ShowModal(const ModalWindow& window) override;

  const std::vector<Shown>& All() const { return shown_; }
  std::size_t Count() const { return shown_.size(); }
  const Shown& Last() const { return shown_.back(); }
  void Clear() { shown_.clear(); }

 private:
  std::deque<Answer> answers_;
  std::deque<std::function<int(QWidget*)>> scripts_;
  std::vector<Shown> shown_;
};

// Installs a scripted backend for the life of the object (tests), restoring the previous one.
class ScopedScriptedDialogs {
 public:
  ScopedScriptedDialogs();
  ~ScopedScriptedDialogs();
  ScriptedDialogs& operator*() { return *scripted_; }
  ScriptedDialogs* operator->() { return scripted_.get(); }

 private:
  std::shared_ptr<ScriptedDialogs> scripted_;
  std::shared_ptr<DialogBackend> previous_;
};

}  // namespace ui
