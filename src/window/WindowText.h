// The data-entry window's message boxes.
#pragma once

#include <string>

class QWidget;

namespace varnel {

// A plain message with an OK button, owned by the window that holds `from`.
void ShowPlainMessage(QWidget* from, const std::string& text);

}  // namespace varnel
