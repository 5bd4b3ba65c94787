/*
 * Edits one rule's prompt through a single memo bound to ll_prompt. The constructor only makes the
 * query over DM's base connection. OpenPrompt binds the data source and opens the rule, passing
 * the table and column names as parameters. 保存 commits the memo before it posts.
 */
#include "window/editors/FormMemoEdit.h"

#include <QPushButton>

#include "store/DataModule.h"
#include "window/WindowLook.h"
#include "window/WindowVisit.h"

namespace varnel {

TFrmMemoEdit::TFrmMemoEdit() : TEditorDialog("提示信息维护窗口：", 503, 188) {
  qrycode = std::make_unique<jet::Query>(DM ? DM->conBase : unconnected_);
  DataSource1.SetAutoEdit(true);
  cxDBMemo1 = new ui::DBMemo(this);
  cxDBMemo1->setObjectName("cxDBMemo1");
  cxDBMemo1->setGeometry(0, 0, 503, 151);
  cxDBMemo1->setFont(WindowFont(QStringLiteral("宋体"), 13));
  RzBitBtn3 = Button(this, "RzBitBtn3", "保存", QStyle::SP_DialogSaveButton, {327, 155, 84, 30},
                     [this] { RzBitBtn3Click(); });
  RzBitBtn4 = Button(this, "RzBitBtn4", "退出", QStyle::SP_DialogCloseButton, {415, 155, 84, 30},
                     [this] { RzBitBtn4Click(); });
}

TFrmMemoEdit::~TFrmMemoEdit() {
  UnbindDataControls(this);
}

void TFrmMemoEdit::OpenPrompt(const std::string& table, const std::string& column) {
  if (table.empty() || column.empty()) return;
  // The data source is bound only here, so until OpenPrompt runs with both names the memo shows no
  // record.
  DataSource1.SetDataSet(qrycode.get());
  cxDBMemo1->SetDataBinding(&DataSource1, "ll_prompt");
  qrycode->Open("select * from tb_ll_collist where bl_tname=? and ll_cname=?", {table, column});
}

void TFrmMemoEdit::RzBitBtn3Click() {
  if (!cxDBMemo1->Commit()) return;
  // A post happens only when exactly one rule matched, so when the pair matches no rule or
  // several, nothing is written.
  if (qrycode->Active() && qrycode->RecordCount() == 1) {
    qrycode->Edit();
    qrycode->Post();
  }
  CloseChanged();
}

void TFrmMemoEdit::RzBitBtn4Click() {
  qrycode->Close();
  reject();
}

}  // namespace varnel
