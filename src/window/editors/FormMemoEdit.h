// TFrmMemoEdit, the editor of one field's prompt (ll_prompt of its rule in tb_ll_collist).
#pragma once

#include <memory>
#include <string>

#include "platform/data/DataSet.h"
#include "platform/jet/Jet.h"
#include "platform/ui/DataControls.h"
#include "window/editors/EditorDialog.h"

class QPushButton;

namespace varnel {

class TFrmMemoEdit : public TEditorDialog {
  Q_OBJECT

  // First, so that it outlives the query over it.
  jet::Connection unconnected_;  // when no store is open: opening then fails

 public:
  TFrmMemoEdit();
  ~TFrmMemoEdit() override;

  // Opens the rule of `column` in `table`; nothing unless both are given.
  void OpenPrompt(const std::string& table, const std::string& column);

  // "保存": a single rule row is posted (a failure is not caught: the dialog stays); then the
  // dialog closes changed, also when there was no row or several.
  void RzBitBtn3Click();
  // "退出": the query is closed, which drops an unposted change.
  void RzBitBtn4Click();

  // Components.
  ui::DBMemo* cxDBMemo1 = nullptr;
  QPushButton* RzBitBtn3 = nullptr;
  QPushButton* RzBitBtn4 = nullptr;
  data::DataSource DataSource1;
  std::unique_ptr<jet::Query> qrycode;
};

}  // namespace varnel
