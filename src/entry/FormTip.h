// The report window for long texts (the checks' findings).
#pragma once

#include <string>

#include "platform/dialogs/Dialogs.h"

namespace varnel {

// Shows the text modally in the report window with the given owner (a console prints it); 1
// once the window has closed.
int ShowTipWindow(ui::Owner owner, const std::string& text);

}  // namespace varnel
