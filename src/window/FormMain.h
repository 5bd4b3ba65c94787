// TFrmMain, the modeless data-entry window beside the document.
#pragma once

#include <QMainWindow>

namespace varnel {

class TFrmMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TFrmMain(QWidget* parent = nullptr) : QMainWindow(parent) {}
};

}  // namespace varnel
