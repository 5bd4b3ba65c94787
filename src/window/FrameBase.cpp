#include "window/FrameBase.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "document/WriteBook.h"
#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/support/Text.h"
#include "store/DataModule.h"
#include "window/WindowLook.h"
#include "window/WindowVisit.h"

namespace varnel {

TFramBase::TFramBase(QWidget* owner, data::DataSet* dataTable)
    : QFrame(owner), DataTable(dataTable) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  // The list 150 pixels high as designed; on a low window it gives way to the edit panel.
  Panel2->setMinimumHeight(60);
  Panel2->setMaximumHeight(150);
  auto* gridLayout = new QVBoxLayout(Panel2);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  RzDBGrid1 = new ui::RecordGrid(Panel2);
  RzDBGrid1->setObjectName("RzDBGrid1");
  SetRecordGridLook(RzDBGrid1);
  gridLayout->addWidget(RzDBGrid1);
  layout->addWidget(Panel2);

  Panel4 = new QWidget(this);
  Panel4->setObjectName("Panel4");
  auto* scrollLayout = new QVBoxLayout(Panel4);
  scrollLayout->setContentsMargins(0, 0, 0, 0);
  ScrollBox1 = new QScrollArea(Panel4);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  // The edit panel on a canvas the size of the view: as wide as the view allows up to the
  // width the panel was designed for, centred, at the top. Narrower than its rows need, the
  // canvas scrolls.
  auto* canvas = new QWidget;
  canvas->setObjectName("ScrollCanvas");
  canvas->setAutoFillBackground(true);
  QPalette white = canvas->palette();
  white.setColor(QPalette::Window, Qt::white);
  canvas->setPalette(white);
  pnlEdit = new QWidget(canvas);
  pnlEdit->setObjectName("pnlEdit");
  pnlEdit->setAutoFillBackground(true);
  pnlEdit->setPalette(white);
  auto* centring = new QGridLayout(canvas);
  centring->setContentsMargins(0, 0, 0, 0);
  centring->setSpacing(0);
  centring->addWidget(pnlEdit, 0, 1);
  // The panel's column takes nearly all the room until the panel is at its widest; the
  // margins share the rest alike.
  centring->setColumnStretch(0, 1);
  centring->setColumnStretch(1, 10000);
  centring->setColumnStretch(2, 1);
  centring->setRowStretch(1, 1);
  ScrollBox1->setWidget(canvas);
  ScrollBox1->setWidgetResizable(true);
  scrollLayout->addWidget(ScrollBox1);
  layout->addWidget(Panel4, 1);

  Modified = false;
  Band = std::make_unique<TDataColBand>();
  Band->AwardType = WindowForm().awardType;
  Band->StartupShortDateFormat = SavedShortDateFormat;
  dsData.SetDataSet(DataTable);
  Band->SetDataSet(DataTable);
}

TFramBase::~TFramBase() {
  // The visit's end has written the section already; a write that failed then is not tried
  // again without the data store.
  if (DM) WriteToDocument();
  Band.reset();
}

void TFramBase::SetGridColumns(std::vector<ui::GridColumn> columns) {
  RzDBGrid1->SetData(DataTable, std::move(columns));
}

void TFramBase::HideRecordGrid() {
  Panel2->hide();
}

bool TFramBase::HasRecordGrid() const {
  return !Panel2->isHidden();
}

void TFramBase::LoadBand(const std::string& ruleTable) {
  // Every data-aware editor shows its field: "DB" + the field's name, or (for display-only
  // editors the rules must not bind) the field's name itself.
  for (QWidget* child : pnlEdit->findChildren<QWidget*>()) {
    auto* edit = dynamic_cast<ui::DataEdit*>(child);
    if (!edit) continue;
    std::string field = child->objectName().toStdString();
    if (support::UpperAscii(field.substr(0, 2)) == "DB") field.erase(0, 2);
    edit->SetDataBinding(&dsData, field);
  }
  Band->SetDataSet(DataTable);
  if (DM) Band->LoadColumns(ruleTable, DM->conBase);
  Band->BindControls(pnlEdit);
  SetControlsWritable(false);
}

void TFramBase::SetControlsWritable(bool writable) {
  dsData.SetAutoEdit(writable);
  Band->SetEditable(writable);
  RzDBGrid1->SetReadOnly(!writable);
  for (QWidget* child : pnlEdit->findChildren<QWidget*>())
    if (auto* edit = dynamic_cast<ui::DataEdit*>(child)) edit->RefreshReadOnly();
}

// ---- the editing cycle ----

int TFramBase::StartEdit() {
  if (DataTable) DataTable->SetReadOnly(false);
  SetControlsWritable(true);
  if (DataTable && DataTable->RecordCount() == 0) InsertRecord();
  Modified = true;
  Editing = true;
  if (!HasRecordGrid()) FocusFirstEditor();
  return AfterStartEdit();
}

void TFramBase::SetEditing(bool editing) {
  Editing = editing;
  if (editing) {
    StartEdit();
    return;
  }
  // The table is shared with the other sections over it: it stays writable while one of them
  // is still being edited, or what is typed there would go nowhere.
  bool othersEditing = false;
  if (QWidget* area = parentWidget())
    for (TFramBase* other : area->findChildren<TFramBase*>(Qt::FindDirectChildrenOnly))
      othersEditing =
          othersEditing || (other != this && other->DataTable == DataTable && other->Editing);
  if (DataTable && !othersEditing) DataTable->SetReadOnly(true);
  SetControlsWritable(false);
}

int TFramBase::InsertRecord() {
  if (DataTable && DataTable->GetState() == data::DataSet::State::Insert) DataTable->Post();
  FocusFirstControl();
  if (MaxRowsReached()) return 0;
  if (DataTable && DataTable->RecordCount() == 0 && Editing) SetControlsWritable(true);
  dsData.SetAutoEdit(true);
  const int appended = AppendRecord();
  // The new record is typed into: the keyboard goes to its first field.
  if (appended > 0) FocusFirstEditor();
  return appended;
}

void TFramBase::FocusFirstEditor() {
  for (QWidget* child : pnlEdit->findChildren<QWidget*>()) {
    auto* edit = dynamic_cast<ui::DataEdit*>(child);
    if (edit && !child->isHidden() && !edit->LayoutReadOnly()) {
      child->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

int TFramBase::AppendRecord() {
  if (!DataTable) return 0;
  DataTable->Append();
  return 1;
}

bool TFramBase::MaxRowsReached() {
  if (!Band || Band->TableName.empty() || !DataTable || !DM) return false;
  const int rows = DataTable->RecordCount();
  jet::Query query(DM->conBase);
  query.Open("select * from TB_LL_TableLIST  where BL_TName=? and JZ_AWORDLIST like '%" +
                 std::to_string(DM->Form().awardType) + "%'",
             {Band->TableName});
  if (query.IsEmpty()) return false;
  query.First();
  const int limit = query.FieldByName("BL_MaxRow").AsInteger();
  if (rows < limit) return false;
  ShowPlainMessage(this, "最多只允许填写 " + std::to_string(limit) + " 行");
  return true;
}

void TFramBase::FocusFirstControl() {
  if (HasRecordGrid() && RzDBGrid1->isVisible() && RzDBGrid1->isEnabled()) {
    RzDBGrid1->setFocus();
    return;
  }
  for (QWidget* child : pnlEdit->findChildren<QWidget*>()) {
    auto* edit = dynamic_cast<ui::DBTextEdit*>(child);
    if (edit && edit->isVisible()) {
      edit->setFocus();
      return;
    }
  }
}

bool TFramBase::CommitEditors() {
  for (QWidget* child : pnlEdit->findChildren<QWidget*>())
    if (auto* edit = dynamic_cast<ui::DataEdit*>(child); edit && edit->Modified())
      if (!edit->Commit()) {
        // The refused value is shown where it stands, for the person to correct.
        ScrollBox1->ensureWidgetVisible(child);
        child->setFocus();
        return false;
      }
  return true;
}

int TFramBase::DoStopEdit() {
  if (DataTable && (DataTable->GetState() == data::DataSet::State::Edit ||
                    DataTable->GetState() == data::DataSet::State::Insert))
    DataTable->Cancel();
  if (!DataTable || DataTable->RecordCount() == 0) {
    SetEditing(false);
    return 1;
  }
  if (const std::string message = Band->CheckAllRecords(); !message.empty()) {
    ShowPlainMessage(this, message);
    return 0;
  }
  SetEditing(false);
  return 1;
}

int TFramBase::DeleteRecord() {
  const int result = DoDeleteRecord();
  if (DataTable && DataTable->RecordCount() == 0) SetControlsWritable(false);
  return result;
}

int TFramBase::DoDeleteRecord() {
  if (!DataTable || DataTable->RecordCount() == 0) return 0;
  ui::Message box{ui::Owner::Of(window()), "提示：", "删除后数据不可恢复，是否删除？",
                  ui::Buttons::YesNo};
  if (ui::ShowMessage(box) != ui::Answer::Yes) return 0;
  DataTable->Delete();
  Modified = true;
  return 1;
}

int TFramBase::SaveRecord() {
  return CanSaveRecord() > 0 ? DoSaveRecord() : 0;
}

int TFramBase::DoSaveRecord() {
  if (!DataTable || !DataTable->Active()) return 0;
  const auto state = DataTable->GetState();
  const bool pending = state == data::DataSet::State::Edit || state == data::DataSet::State::Insert;
  if (DataTable->RecordCount() > 0 || state == data::DataSet::State::Insert) {
    if (const std::string message = Band->CheckRecord(); !message.empty()) {
      ShowPlainMessage(this, message);
      return 0;
    }
  }
  if (const std::string message = Band->CheckAllRecords(); !message.empty()) {
    ShowPlainMessage(this, message);
    return 0;
  }
  if (pending && (DataTable->GetState() == data::DataSet::State::Edit ||
                  DataTable->GetState() == data::DataSet::State::Insert)) {
    try {
      DataTable->Post();
    } catch (const Error& e) {
      ShowSaveError(e.Message(), e.HelpContext());
      return 0;
    } catch (const std::exception& e) {
      ShowSaveError(e.what(), 0);
      return 0;
    }
  }
  Modified = true;
  if (!OrderField.empty() && DM) DM->RenumberRecords(*DataTable, OrderField);
  WriteToDocument();
  return 1;
}

void TFramBase::MoveRecordUp() {
  if (!OrderField.empty() && DM && DataTable) DM->MoveRecord(*DataTable, OrderField, 0);
  Modified = true;
}

void TFramBase::MoveRecordDown() {
  if (!OrderField.empty() && DM && DataTable) DM->MoveRecord(*DataTable, OrderField, 1);
  Modified = true;
}

void TFramBase::WriteToDocument() {
  if (!Modified || !DM) return;
  try {
    TWriteBook book(DM->Form().awardType, DM->FormData());
    std::vector<PrintedSection> sections;
    if (Printed) sections.push_back(*Printed);
    book.WriteSections(sections);
    Modified = false;
  } catch (const AbortError&) {
    // Already told; the section is written again at the next save or at the end.
  } catch (const Error& e) {
    ShowSaveError(e.Message(), e.HelpContext());
  } catch (const std::exception& e) {
    ShowSaveError(e.what(), 0);
  }
}

void TFramBase::ShowSaveError(const std::string& message, int code) {
  TDM::ShowError(message, code);
}

}  // namespace varnel
