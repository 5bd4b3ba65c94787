// TDM, the data module: the form's memory tables, the base-database connection, the store
// cycle, and the component's common error display.
#pragma once

#include <string>

namespace varnel {

// Developer diagnostics (missing tables and columns in a data block, unknown frame classes)
// are always on.
inline constexpr bool ShowDiagnostics = true;

class TDM {
 public:
  // The common error display: the message, a blank and the help context in a box titled
  // "提示：". A duplicate-key failure from the database shows one fixed text instead.
  static void ShowError(const std::string& message, int helpContext);
};

}  // namespace varnel
