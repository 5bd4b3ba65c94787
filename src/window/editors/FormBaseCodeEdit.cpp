/*
 * Builds the base code editor: a record grid on a 378-pixel panel at the left and, at the right, a
 * group box with three bound edits and four buttons. The edits and the grid share qrycode through
 * DataSource1 and the columns given to TCodeTableEdit. Before any post, CommitEditors hands each
 * edit's text to the record, then the grid's. 确定 also refuses an empty code, name or award-type
 * list before it posts and closes.
 */
#include "window/editors/FormBaseCodeEdit.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/dialogs/Dialogs.h"
#include "platform/support/Text.h"
#include "window/WindowLook.h"

namespace varnel {

TFrmBaseCodeEdit::TFrmBaseCodeEdit()
    : TCodeTableEdit(
          "基础代码维护窗口：", 641, 366, "ST_CODE",
          {{"ST_CODE", "代码", 52}, {"ST_CHDESCR", "名称", 210}, {"JZ_AWORDLIST", "奖种", 75}}) {
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 0, 378, 366);
  auto* panelLayout = new QVBoxLayout(Panel1);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  RzDBGrid1 = new ui::RecordGrid(Panel1);
  RzDBGrid1->setObjectName("RzDBGrid1");
  SetRecordGridLook(RzDBGrid1);
  panelLayout->addWidget(RzDBGrid1);
  // The grid is bound here because the base constructor has already made qrycode.
  RzDBGrid1->SetData(qrycode.get(), columns_);

  RzGroupBox1 = new QGroupBox(this);
  RzGroupBox1->setObjectName("RzGroupBox1");
  RzGroupBox1->setGeometry(378, 0, 263, 366);
  SetWidgetColor(RzGroupBox1, QPalette::Window, QColor(229, 246, 253));
  // Each edit sits 4 pixels above its caption, and the rows step down by 48 pixels (captions at
  // 44, 92 and 140, edits at 40, 88 and 136).
  RzLabel4 = Caption(RzGroupBox1, "RzLabel4", "奖种", {20, 44, 40, 20});
  DBJZ_AWORDLIST = Edit("DBJZ_AWORDLIST", "JZ_AWORDLIST", 40);
  RzLabel3 = Caption(RzGroupBox1, "RzLabel3", "代码", {20, 92, 40, 20});
  DBSJ_XMNAME = Edit("DBSJ_XMNAME", "ST_CODE", 88);
  RzLabel1 = Caption(RzGroupBox1, "RzLabel1", "名称", {20, 140, 40, 20});
  DBSJ_DATE = Edit("DBSJ_DATE", "ST_CHDESCR", 136);

  RzBitBtn1 = Button(RzGroupBox1, "RzBitBtn1", "增加", QStyle::SP_FileDialogNewFolder,
                     {36, 220, 88, 30}, [this] { RzBitBtn1Click(); });
  RzBitBtn2 = Button(RzGroupBox1, "RzBitBtn2", "删除", QStyle::SP_TrashIcon, {140, 220, 88, 30},
                     [this] { RzBitBtn2Click(); });
  RzBitBtn3 = Button(RzGroupBox1, "RzBitBtn3", "确定", QStyle::SP_DialogApplyButton,
                     {36, 270, 88, 30}, [this] { RzBitBtn3Click(); });
  RzBitBtn4 = Button(RzGroupBox1, "RzBitBtn4", "退出", QStyle::SP_DialogCloseButton,
                     {140, 270, 88, 30}, [this] { RzBitBtn4Click(); });
}

ui::DBTextEdit* TFrmBaseCodeEdit::Edit(const char* name, const char* field, int top) {
  auto* edit = new ui::DBTextEdit(RzGroupBox1);
  edit->setObjectName(name);
  edit->setGeometry(64, top, 176, 26);
  edit->setFont(WindowFont(QStringLiteral("宋体"), 16));
  edit->SetBorderless(true);
  edit->SetBackgroundColor(Qt::white);
  edit->SetDataBinding(&DataSource1, field);
  return edit;
}

bool TFrmBaseCodeEdit::CommitEditors() {
  for (ui::DBTextEdit* edit : {DBJZ_AWORDLIST, DBSJ_XMNAME, DBSJ_DATE})
    if (!edit->Commit()) return false;
  return TCodeTableEdit::CommitEditors();
}

void TFrmBaseCodeEdit::RzBitBtn1Click() {
  AppendRow();
  // Focus moves to the award-type edit, the top one, so the new row is typed from there.
  DBJZ_AWORDLIST->setFocus();
}

void TFrmBaseCodeEdit::RzBitBtn2Click() {
  DeleteRow();
}

void TFrmBaseCodeEdit::RzBitBtn3Click() {
  // The fields are checked in this order, so with all three empty only 代码不能为空 is shown. A text of
  // spaces counts as empty.
  const std::pair<ui::DBTextEdit*, const char*> required[] = {
      {DBSJ_XMNAME, "代码不能为空"}, {DBSJ_DATE, "名称不能为空"}, {DBJZ_AWORDLIST, "奖种不能为空"}};
  for (const auto& [edit, message] : required) {
    if (!support::Trim(edit->Text()).empty()) continue;
    ui::ShowMessage({ui::Owner::Of(this), "提示！", message});
    return;
  }
  PostAndClose();
}

void TFrmBaseCodeEdit::RzBitBtn4Click() {
  // reject leaves Changed false; rows already deleted stay deleted.
  reject();
}

}  // namespace varnel
