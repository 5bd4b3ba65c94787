// TFrmBaseCodeEdit, the editor of a base code table (code, name and award-type list, for
// instance T_BM_RECOMDEPT): a grid of the table's rows beside edits of the current one.
#pragma once

#include "window/editors/CodeTableEdit.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace varnel {

class TFrmBaseCodeEdit : public TCodeTableEdit {
  Q_OBJECT

 public:
  TFrmBaseCodeEdit();

  void RzBitBtn1Click();  // "增加"
  void RzBitBtn2Click();  // "删除"
  // "确定": code, name and award-type list must not be empty; then the row is posted.
  void RzBitBtn3Click();
  void RzBitBtn4Click();  // "退出"

  // Components.
  QWidget* Panel1 = nullptr;
  ui::RecordGrid* RzDBGrid1 = nullptr;
  QGroupBox* RzGroupBox1 = nullptr;
  QLabel* RzLabel4 = nullptr;
  ui::DBTextEdit* DBJZ_AWORDLIST = nullptr;
  QLabel* RzLabel3 = nullptr;
  ui::DBTextEdit* DBSJ_XMNAME = nullptr;
  QLabel* RzLabel1 = nullptr;
  ui::DBTextEdit* DBSJ_DATE = nullptr;
  QPushButton* RzBitBtn1 = nullptr;
  QPushButton* RzBitBtn2 = nullptr;
  QPushButton* RzBitBtn3 = nullptr;
  QPushButton* RzBitBtn4 = nullptr;

 protected:
  ui::RecordGrid* Grid() const override { return RzDBGrid1; }
  bool CommitEditors() override;

 private:
  ui::DBTextEdit* Edit(const char* name, const char* field, int top);
};

}  // namespace varnel
