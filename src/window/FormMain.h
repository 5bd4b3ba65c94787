// TFrmMain, the modeless data-entry window beside the document.
#pragma once

#include <QMainWindow>
#include <string>

namespace varnel {

// The registry value read when the window was created; the maintenance editors are offered
// while it holds kMaintenanceCodeValue.
extern std::string MaintenanceCode;
inline constexpr const char* kMaintenanceCodeValue = "57169905";
inline bool InMaintenanceMode() {
  return MaintenanceCode == kMaintenanceCodeValue;
}

class TFrmMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFrmMain(QWidget* parent = nullptr) : QMainWindow(parent) {}
};

}  // namespace varnel
