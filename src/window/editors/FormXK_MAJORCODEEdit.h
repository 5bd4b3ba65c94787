// TFrmXK_MAJORCODEEdit, the editor of the discipline codes (T_XK_MAJORCODE): one grid whose
// cells are edited in place; a row is posted when the grid leaves it or on "保存".
#pragma once

#include "window/editors/CodeTableEdit.h"

class QLabel;
class QPushButton;

namespace varnel {

class TFrmXK_MAJORCODEEdit : public TCodeTableEdit {
  Q_OBJECT

 public:
  TFrmXK_MAJORCODEEdit();

  void RzBitBtn1Click();  // "增加"
  void RzBitBtn2Click();  // "删除"
  void RzBitBtn3Click();  // "保存": the row is posted, no field checks
  void RzBitBtn4Click();  // "退出"

  // Components.
  ui::RecordGrid* RzDBGrid2 = nullptr;
  QLabel* RzLabel38 = nullptr;
  QPushButton* RzBitBtn1 = nullptr;
  QPushButton* RzBitBtn2 = nullptr;
  QPushButton* RzBitBtn3 = nullptr;
  QPushButton* RzBitBtn4 = nullptr;

 protected:
  ui::RecordGrid* Grid() const override { return RzDBGrid2; }
};

}  // namespace varnel
