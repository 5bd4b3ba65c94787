/*
 * Shows a long text modally in a window captioned 提示; the window's own text drops carriage
 * returns, while the window module's run gets the text as given.
 */
#include "entry/FormTip.h"

#include "platform/dialogs/WindowModule.h"
#include "platform/support/Text.h"

namespace varnel {

int ShowTipWindow(ui::Owner owner, const std::string& text) {
  ui::ModalWindow window;
  window.owner = owner;
  window.caption = "提示";
  window.text = support::WithoutCarriageReturns(text);
  window.run = [&text](QWidget* parent) { return ui::Windows().RunTipWindow(parent, text); };
  ui::ShowModal(window);
  return 1;
}

}  // namespace varnel
