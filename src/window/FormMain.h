// TFrmMain, the modeless data-entry window beside the document: the section tree on the left,
// one section frame at a time on the right under a toolbar, the code trees the current
// field's rule fills, and the prompt pane.
//
// Invariants:
//  1. At most one window: FrmMain holds it from creation until its destruction steps run.
//  2. The destruction steps run exactly once, whether the window is closed or deleted: every
//     modified section is written, the store is closed with saving, the visit (and with it the
//     data module DM points at) is freed and the form protected again. Nothing touches the data
//     store afterwards.
//  5. The window's visit is made once, from the exports' call record, as the window opens:
//     everything it writes goes down with that visit's context.
//  3. Every frame lives from creation to destruction; ShowSection only changes which one is in
//     front. A frame keeps its editing state while another section is shown.
//  4. No exception leaves an event handler: a failure is shown and the state stays as it was.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "form/FormContext.h"
#include "platform/ui/DataControls.h"
#include "window/FrameList.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace varnel {

class DataModuleVisit;
class TDataCol;
class TFramBase;

class TFrmMain : public QWidget {
  Q_OBJECT

 public:
  // Runs the creation steps; a failing step is shown and ends the remaining ones, and the
  // window opens with what the completed steps built.
  explicit TFrmMain(QWidget* parent = nullptr);
  ~TFrmMain() override;

  // The one window, made when there is none, and shown. It deletes itself once closed.
  static TFrmMain& ShowOpen();

  void BuildSectionTree(QTreeWidget* tree);
  QWidget* CreateSectionFrame(TFrameItem& item);
  void ShowSection(const std::string& sectionKey);
  void UpdateToolbar(QWidget* frame);
  // 1 when the window may close; 0 after showing the first section still being edited.
  int CheckAllSaved();
  void ReadMaintenanceCode();

  // Handlers.
  void TreeTableClick();
  void BtnEditClick();
  void BtnSaveClick();
  void BtnInsertRecordClick();
  void BtnDeleteRecordClick();
  void btnPriorClick();
  void btnNextClick();
  void BtnExitClick();
  void RzTreeEditClick();
  void RzMemoEditClick();
  void tmr1Timer();
  void Timer1Timer();

  // The section frame in front, none for a tip frame or before the first section.
  TFramBase* CurrentSectionFrame() const;
  // The field last activated in the section frame in front, none without one.
  TDataCol* CurrentColumn() const;

  // Set when a tip frame sent the person to the word processor, until the next window opens:
  // a host without one in front opens the saved form there afterwards.
  static bool WordProcessorWanted;

  TFrameItems FrameItems;
  QWidget* CurrentFrame = nullptr;
  TFrameItem* CurrentItem = nullptr;

  // Components.
  QWidget* Panel2 = nullptr;
  QLabel* LabelAward = nullptr;
  QLabel* lblTableCaption = nullptr;
  QWidget* RzStatusBar1 = nullptr;
  QLabel* RzStatusPane1 = nullptr;
  QWidget* PanelLeft = nullptr;
  QWidget* PanelFrame = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QTreeWidget* TreeTable = nullptr;
  QWidget* PanelCode = nullptr;
  QWidget* pnl1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* RzTreeEdit = nullptr;
  ui::CodeTreeView* TreeCode = nullptr;
  ui::CheckTreeView* CheckTree = nullptr;
  QWidget* PanelRight = nullptr;
  QWidget* PanelToolBar = nullptr;
  QWidget* PanelEdit = nullptr;
  QWidget* PanelMemoTip = nullptr;
  QWidget* Panel3 = nullptr;
  QPushButton* RzMemoEdit = nullptr;
  QPlainTextEdit* MemoTip = nullptr;
  QToolButton* BtnEdit = nullptr;
  QToolButton* BtnSave = nullptr;
  QToolButton* BtnInsertRecord = nullptr;
  QToolButton* BtnDeleteRecord = nullptr;
  QToolButton* BtnExit = nullptr;
  QToolButton* btnPrior = nullptr;
  QToolButton* btnNext = nullptr;
  QTimer* tmr1 = nullptr;
  QTimer* Timer1 = nullptr;
  // What the person must know of the form's file (it cannot be saved), shown above the frames.
  QLabel* LabelFileState = nullptr;
  // Puts off writing the recovery file a moment after the first unsaved keystroke.
  QTimer* RecoveryTimer = nullptr;

  // Keeping the form, when the host keeps it. Saves the form's file with the data confirmed so
  // far; the reason when it could not.
  std::optional<std::string> SaveFormFile();
  // Writes what is on the screen and not yet confirmed to the recovery file, or removes the
  // file when everything is confirmed. A failure is shown in the window.
  void WriteRecoveryNow();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Painted behind the banner's texts; made at the first paint, with the window's life.
  void PaintBanner();
  QPixmap bannerPicture_, bannerFiller_;
  void BuildComponents();
  void FormCreate();
  void FormDestroy();
  void BringToFront();
  // Detaches the section frame in front from the shared trees and prompt pane.
  void DetachCurrentFrame();
  void AttachFrame(TFramBase* frame);
  // A toolbar button; the record moves may shrink to their icons on a narrow toolbar.
  QToolButton* ToolButton(const char* name, const char* caption, int glyph,
                          bool mayShrinkToIcon = false);

  // After a successful save command: the form's file saved, the recovery file brought along.
  void KeepConfirmed();
  void ScheduleRecovery();
  // At creation, with the store open: offers back what a visit that did not end left typed.
  void OfferRecovery();
  // At creation: says in the window when the form's file cannot be saved.
  void CheckFormFile();
  // At destruction, after the store closed: the form's file written a last time; a failure
  // offers to retry or to save a copy elsewhere, and the recovery file stays until it is saved.
  void SaveFormAtClose();
  std::string Snapshot(bool typed) const;
  void ShowFileState(const std::string& text);

  FormContext form_;  // the window's visit's context, as the visit was made
  std::unique_ptr<DataModuleVisit> visit_;
  bool destroyed_ = false;
  std::string confirmedBlock_;  // the data block the form's file holds
  bool recoveryFailed_ = false;
  bool recovered_ = false;  // the tables hold what the recovery file gave back
};

// The open data-entry window: set from its creation until its destruction steps run.
extern TFrmMain* FrmMain;

}  // namespace varnel
