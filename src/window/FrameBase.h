// TFramBase, the base of every section frame: a record grid above a scrolling edit panel, the
// editing cycle behind the main window's toolbar (view, edit, add, delete, move, cancel,
// save), the section's row limit, the display of save errors, and the writing of the section
// into the document after every successful save and at the end of the visit.
//
// Invariants:
//  1. Editing on: DataTable writable, automatic edit of dsData on, band editable, grid
//     writable; Editing off: the reverse. The one exception: after the last record is
//     deleted in editing mode the controls stay locked until InsertRecord unlocks them.
//  2. Modified is set by StartEdit, DoDeleteRecord, DoSaveRecord and both moves, and cleared
//     only by a successful WriteToDocument.
//  3. Frames over the same table of DM share it, its read-only switch included.
#pragma once

#include <QFrame>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "columns/DataColBand.h"
#include "document/WriteBook.h"
#include "platform/data/DataSet.h"
#include "platform/ui/DataControls.h"
#include "window/FrameList.h"

class QScrollArea;

namespace varnel {

class TFramBase : public QFrame {
  Q_OBJECT

 public:
  // `dataTable` is the descendant's table of DM (it may be none when no store is open: the
  // frame then shows nothing and every command does nothing).
  TFramBase(QWidget* owner, data::DataSet* dataTable);
  ~TFramBase() override;

  // Virtual operations: greater than 0 for success.
  virtual int InsertRecord();
  virtual int AppendRecord();
  virtual int StartEdit();
  virtual int AfterStartEdit() { return 1; }
  virtual int StopEdit() { return DoStopEdit(); }
  virtual int DoStopEdit();
  virtual int DeleteRecord();
  virtual int DoDeleteRecord();
  virtual int SaveRecord();
  virtual int CanSaveRecord() { return 1; }
  virtual int DoSaveRecord();
  virtual void MoveRecordUp();
  virtual void MoveRecordDown();

  void SetItem(TFrameItem* item) { Item = item; }
  void SetEditing(bool editing);
  // True when the section is a list of records (the grid panel is shown).
  bool HasRecordGrid() const;
  // Writes the section into the document when Modified; a failure is shown and keeps it set.
  void WriteToDocument();
  // True, after a message, when the table already holds the section's most rows.
  bool MaxRowsReached();
  static void ShowSaveError(const std::string& message, int code);
  void FocusFirstControl();
  // The keyboard to the first editor that takes typing.
  void FocusFirstEditor();
  // Hands what is being typed in an editor to the table, as leaving the editor does; false
  // when an editor refused its value (it has said why).
  bool CommitEditors();
  // The part of the printed form this section's data goes into when it is saved; none for a
  // section the form prints nothing of (its save still puts the protection back).
  std::optional<PrintedSection> Printed;

  std::unique_ptr<TDataColBand> Band;
  std::string OrderField;
  bool Modified = false;
  bool Editing = false;
  TFrameItem* Item = nullptr;
  data::DataSet* DataTable = nullptr;

  // Components.
  QWidget* Panel2 = nullptr;  // the grid's panel, hidden by the one-record frames
  ui::RecordGrid* RzDBGrid1 = nullptr;
  QWidget* Panel4 = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  QWidget* pnlEdit = nullptr;  // holds the descendant's data-aware editors
  data::DataSource dsData;

 protected:
  // For the descendants' constructors, after the base's: the grid's columns, the one-record
  // layout, and the band's rules and bindings (SetDataSet, LoadColumns, BindControls).
  void SetGridColumns(std::vector<ui::GridColumn> columns);
  void HideRecordGrid();
  void LoadBand(const std::string& ruleTable);
  // The controls open (or locked) for writing, without changing Editing.
  void SetControlsWritable(bool writable);
};

}  // namespace varnel
