/*
 * Builds the parts the maintenance dialogs share and shows them. The constructor fixes the title
 * and size. Button and Caption make child widgets with the shared looks, and every button's
 * handler runs inside ShowingErrors. CloseChanged sets Changed before accept, so the caller can
 * read it once the modal run ends. ShowEditor centres the dialog on its owner and hands it to the
 * platform's modal service.
 */
#include "window/editors/EditorDialog.h"

#include <QLabel>
#include <QPushButton>

#include "platform/dialogs/Dialogs.h"
#include "platform/ui/DataControls.h"
#include "store/DataModule.h"
#include "window/WindowLook.h"

namespace varnel {

// The dialog has no parent, so its creator owns it; ShowEditor places it over the owner instead.
TEditorDialog::TEditorDialog(const char* caption, int width, int height) : QDialog(nullptr) {
  setWindowTitle(QString::fromUtf8(caption));
  setFixedSize(width, height);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
}

QPushButton* TEditorDialog::Button(QWidget* parent, const char* name, const char* caption,
                                   QStyle::StandardPixmap glyph, const QRect& geometry,
                                   std::function<void()> handler) {
  auto* button = new QPushButton(style()->standardIcon(glyph), QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  // With auto-default off, pressing Enter in an edit does not click the button that last had
  // focus.
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this,
          [handler = std::move(handler)] { ShowingErrors(handler); });
  return button;
}

QLabel* TEditorDialog::Caption(QWidget* parent, const char* name, const char* text,
                               const QRect& geometry) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(name);
  label->setFont(WindowFont(QStringLiteral("宋体"), 13));
  SetWidgetColor(label, QPalette::WindowText, QColor(4, 126, 193));
  label->setGeometry(geometry);
  return label;
}

void TEditorDialog::CloseChanged() {
  Changed = true;
  accept();
}

void UnbindDataControls(QWidget* dialog) {
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    // Each child is tested both as an edit and as a grid. A grid without a model is left as it is.
    if (auto* edit = dynamic_cast<ui::DataEdit*>(child)) edit->SetDataBinding(nullptr, {});
    if (auto* grid = qobject_cast<ui::RecordGrid*>(child); grid && grid->Model())
      grid->SetData(nullptr, grid->Model()->Columns());
  }
}

int ShowEditor(TEditorDialog& dialog, QWidget* owner) {
  ui::ModalWindow window;
  window.owner = ui::Owner::Of(owner);
  window.caption = dialog.windowTitle().toStdString();
  window.text = window.caption;
  window.window = &dialog;
  window.run = [&dialog](QWidget* parent) {
    // Nobody owns the dialog; it still opens over the window it was called from.
    if (parent) {
      QRect frame = dialog.frameGeometry();
      frame.moveCenter(parent->frameGeometry().center());
      dialog.move(frame.topLeft());
    }
    // exec runs the dialog's own event loop and returns its result code once the dialog closes.
    return dialog.exec();
  };
  return ui::ShowModal(window);
}

}  // namespace varnel
