// What the three maintenance dialogs share: a fixed-size modal window that the main window
// creates for one command, the Changed mark it reads once the dialog has closed, the looks of
// their labels, edits and buttons, and the one way they are shown.
#pragma once

#include <QDialog>
#include <QStyle>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace varnel {

class TEditorDialog : public QDialog {
  Q_OBJECT

 public:
  // Set once the user confirmed a save; not before (nor after "退出").
  bool Changed = false;

 protected:
  // A window of the given client size with a dialog border, not resizable, owned by nobody.
  TEditorDialog(const char* caption, int width, int height);

  // A button that runs `handler` when clicked; a failure inside is shown and the dialog goes on.
  QPushButton* Button(QWidget* parent, const char* name, const char* caption,
                      QStyle::StandardPixmap glyph, const QRect& geometry,
                      std::function<void()> handler);
  // A field caption in the editors' blue.
  QLabel* Caption(QWidget* parent, const char* name, const char* text, const QRect& geometry);
  // Marks the dialog changed and closes it.
  void CloseChanged();
};

// Unbinds every data-aware control below `dialog` from its data source. A dialog that owns the
// query its controls show calls it first in its destructor: the controls go only with the
// window, after the query.
void UnbindDataControls(QWidget* dialog);

// Shows the dialog modally over `owner` through the dialog service; its modal result.
int ShowEditor(TEditorDialog& dialog, QWidget* owner);

}  // namespace varnel
