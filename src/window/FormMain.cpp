#include "window/FormMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "document/CtrlDoc.h"
#include "document/WriteBook.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/support/Text.h"
#include "platform/win/Registry.h"
#include "store/DataModule.h"
#include "window/FrameBase.h"
#include "window/FrameTip.h"
#include "window/WindowLook.h"
#include "window/editors/FormBaseCodeEdit.h"
#include "window/editors/FormMemoEdit.h"
#include "window/editors/FormXK_MAJORCODEEdit.h"
#include "window/frames/Frame_AWARD.h"
#include "window/frames/Frame_AWARD1.h"
#include "window/frames/Frame_BASEINFO2.h"
#include "window/frames/Frame_BRIEF.h"
#include "window/frames/Frame_RECOMADV.h"

namespace varnel {
namespace {

const QColor kCaptionBlue(2, 127, 194);
constexpr const char* kMaintenanceKey = "HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr";
constexpr const char* kMaintenanceValue = "editpassword";
constexpr const char* kCreditLine = "Varnel 推荐书填写组件 · 填写的数据保存在推荐书文档之中";
// The heading of the applications part: shown in the tree, typed in the document itself.
constexpr const char* kApplicationsHeading = "五、应用情况、经济效益和社会效益";

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QFont Font(const char* family, int pixels, bool bold = false) {
  return WindowFont(QString::fromUtf8(family), pixels, bold);
}

void SetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  SetWidgetColor(widget, role, color);
}

QWidget* Panel(QWidget* parent, const char* name, const QColor& color = QColor()) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(name);
  if (color.isValid()) SetColor(panel, QPalette::Window, color);
  return panel;
}

// The banner: a wash of the form's blue fading to white, with a few soft arcs.
QPixmap BannerPicture(int width, int height, bool filler) {
  QPixmap picture(width, height);
  QPainter painter(&picture);
  QLinearGradient wash(0, 0, width, 0);
  wash.setColorAt(0, filler ? QColor(214, 238, 251) : QColor(238, 248, 254));
  wash.setColorAt(1, QColor(214, 238, 251));
  painter.fillRect(picture.rect(), wash);
  if (!filler) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(1, 165, 225, 60), 2));
    for (int i = 0; i < 4; ++i)
      painter.drawEllipse(QPointF(width - 120 + i * 18, height + 30), 90.0 + i * 16, 60.0 + i * 8);
  }
  painter.setPen(QColor(1, 165, 225));
  painter.drawLine(0, height - 1, width, height - 1);
  return picture;
}

// A small page with a folded corner, the section tree's node picture.
QIcon PageIcon(const QColor& color) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath page;
  page.moveTo(3, 1.5);
  page.lineTo(10, 1.5);
  page.lineTo(13, 4.5);
  page.lineTo(13, 14.5);
  page.lineTo(3, 14.5);
  page.closeSubpath();
  painter.setPen(QPen(color, 1));
  painter.setBrush(Qt::white);
  painter.drawPath(page);
  for (int y : {6, 8, 10, 12}) painter.drawLine(5, y, 11, y);
  return QIcon(picture);
}

QFrame* Spacer(QWidget* parent, const char* name, int left) {
  auto* line = new QFrame(parent);
  line->setObjectName(name);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(left, 4, 6, 27);
  return line;
}

QWidget* Header(QWidget* parent, const char* name, const char* labelName, const char* caption,
                QLabel** label) {
  auto* header = Panel(parent, name, QColor(229, 246, 253));
  header->setFixedHeight(32);
  auto* icon = new QLabel(header);
  icon->setPixmap(PageIcon(kCaptionBlue).pixmap(16, 16));
  icon->setGeometry(10, 8, 16, 16);
  *label = new QLabel(QString::fromUtf8(caption), header);
  (*label)->setObjectName(labelName);
  (*label)->setFont(Font("宋体", 13, true));
  SetColor(*label, QPalette::WindowText, kCaptionBlue);
  (*label)->setGeometry(32, 8, 80, 16);
  return header;
}

}  // namespace

bool TFrmMain::WordProcessorWanted = false;

TFrmMain::TFrmMain(QWidget* parent) : QWidget(parent) {
  WordProcessorWanted = false;
  setAttribute(Qt::WA_DeleteOnClose);
  InstallFaceSubstitutions();
  // A failure inside an editor's or a tree's handler reaches the common error display.
  ui::SetFailureDisplay(
      [](std::exception_ptr failure) { ShowingErrors([&] { std::rethrow_exception(failure); }); });
  BuildComponents();
  FrmMain = this;
  FormCreate();
}

TFrmMain::~TFrmMain() {
  // A window deleted without being closed still leaves the form written and protected.
  FormDestroy();
}

QToolButton* TFrmMain::ToolButton(const char* name, const char* caption, int left, int glyph) {
  auto* button = new QToolButton(PanelToolBar);
  button->setObjectName(name);
  button->setText(QString::fromUtf8(caption));
  button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(glyph)));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->setGeometry(left, 3, 80, 28);
  return button;
}

void TFrmMain::BuildComponents() {
  resize(1000, 711);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // The banner with the form's title and the current section's caption on it.
  Panel2 = Panel(this, "Panel2", Qt::white);
  Panel2->setFixedHeight(55);
  img1 = new QLabel(Panel2);
  img1->setObjectName("img1");
  img1->setPixmap(BannerPicture(724, 55, false));
  img1->setScaledContents(true);
  img1->setGeometry(0, 0, 724, 55);
  Image3 = new QLabel(Panel2);
  Image3->setObjectName("Image3");
  Image3->setPixmap(BannerPicture(64, 55, true));
  Image3->setScaledContents(true);
  LabelAward = new QLabel(Panel2);
  LabelAward->setObjectName("LabelAward");
  LabelAward->setFont(Font("黑体", 29, true));
  SetColor(LabelAward, QPalette::WindowText, QColor(1, 165, 225));
  LabelAward->setGeometry(16, 8, 561, 29);
  lblTableCaption = new QLabel(Panel2);
  lblTableCaption->setObjectName("lblTableCaption");
  lblTableCaption->setFont(Font("楷体_GB2312", 19, true));
  SetColor(lblTableCaption, QPalette::WindowText, kCaptionBlue);
  lblTableCaption->setAlignment(Qt::AlignCenter);
  lblTableCaption->setGeometry(408, 24, 433, 29);
  Panel2->installEventFilter(this);
  root->addWidget(Panel2);

  auto* body = new QSplitter(Qt::Horizontal, this);
  body->setObjectName("BodySplitter");
  body->setChildrenCollapsible(false);
  root->addWidget(body, 1);

  // Left: the section tree above the code trees.
  PanelLeft = Panel(body, "PanelLeft", QColor(254, 254, 254));
  auto* left = new QVBoxLayout(PanelLeft);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  PanelFrame = Panel(PanelLeft, "PanelFrame");
  PanelFrame->setFixedHeight(255);
  auto* frameLayout = new QVBoxLayout(PanelFrame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  frameLayout->setSpacing(0);
  Panel1 = Header(PanelFrame, "Panel1", "Label1", "填写内容", &Label1);
  frameLayout->addWidget(Panel1);
  TreeTable = new QTreeWidget(PanelFrame);
  TreeTable->setObjectName("TreeTable");
  TreeTable->setHeaderHidden(true);
  TreeTable->setRootIsDecorated(false);
  TreeTable->setFont(Font("宋体", 13));
  TreeTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  frameLayout->addWidget(TreeTable);
  left->addWidget(PanelFrame);

  PanelCode = Panel(PanelLeft, "PanelCode");
  auto* codeLayout = new QVBoxLayout(PanelCode);
  codeLayout->setContentsMargins(0, 0, 0, 0);
  codeLayout->setSpacing(0);
  pnl1 = Header(PanelCode, "pnl1", "Label2", "选择代码", &Label2);
  RzTreeEdit = new QPushButton(QStringLiteral("编辑"), pnl1);
  RzTreeEdit->setObjectName("RzTreeEdit");
  RzTreeEdit->setGeometry(116, 4, 57, 24);
  RzTreeEdit->hide();
  codeLayout->addWidget(pnl1);
  TreeCode = new ui::CodeTreeView(PanelCode);
  TreeCode->setObjectName("TreeCode");
  TreeCode->setHeaderHidden(true);
  TreeCode->setFont(Font("宋体", 13));
  TreeCode->setEditTriggers(QAbstractItemView::NoEditTriggers);
  codeLayout->addWidget(TreeCode);
  CheckTree = new ui::CheckTreeView(PanelCode);
  CheckTree->setObjectName("CheckTree");
  CheckTree->setHeaderHidden(true);
  CheckTree->setFont(Font("宋体", 13));
  CheckTree->hide();
  codeLayout->addWidget(CheckTree);
  left->addWidget(PanelCode, 1);

  // Right: the toolbar, the frames and the prompt pane.
  PanelRight = Panel(body, "PanelRight", Qt::white);
  auto* right = new QVBoxLayout(PanelRight);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  PanelToolBar = Panel(PanelRight, "PanelToolBar", QColor(229, 246, 253));
  PanelToolBar->setFixedHeight(35);
  BtnEdit = ToolButton("BtnEdit", "编辑", 4, QStyle::SP_FileDialogContentsView);
  BtnSave = ToolButton("BtnSave", "保存", 84, QStyle::SP_DialogSaveButton);
  Spacer(PanelToolBar, "RzSpacer2", 163);
  BtnInsertRecord = ToolButton("BtnInsertRecord", "增加", 170, QStyle::SP_FileDialogNewFolder);
  BtnDeleteRecord = ToolButton("BtnDeleteRecord", "删除", 250, QStyle::SP_TrashIcon);
  Spacer(PanelToolBar, "RzSpacer1", 329);
  BtnExit = ToolButton("BtnExit", "退出", 335, QStyle::SP_DialogCloseButton);
  btnPrior = ToolButton("btnPrior", "记录上移", 601, QStyle::SP_ArrowUp);
  btnPrior->setToolTip(QStringLiteral("记录上移"));
  btnNext = ToolButton("btnNext", "记录下移", 683, QStyle::SP_ArrowDown);
  btnNext->setToolTip(QStringLiteral("记录下移"));
  for (QToolButton* button : {BtnSave, BtnInsertRecord, BtnDeleteRecord, btnPrior, btnNext})
    button->setEnabled(false);
  PanelToolBar->installEventFilter(this);
  right->addWidget(PanelToolBar);

  auto* editSplitter = new QSplitter(Qt::Vertical, PanelRight);
  editSplitter->setObjectName("MemoSplitter");
  editSplitter->setChildrenCollapsible(false);
  editSplitter->setHandleWidth(7);
  PanelEdit = Panel(editSplitter, "PanelEdit", Qt::white);
  auto* stack = new QVBoxLayout(PanelEdit);  // every frame fills the area; one is in front
  stack->setContentsMargins(1, 1, 1, 1);
  PanelEdit->installEventFilter(this);
  PanelMemoTip = Panel(editSplitter, "PanelMemoTip", Qt::white);
  auto* memoLayout = new QHBoxLayout(PanelMemoTip);
  memoLayout->setContentsMargins(0, 0, 0, 0);
  memoLayout->setSpacing(0);
  Panel3 = Panel(PanelMemoTip, "Panel3", Qt::white);
  Panel3->setFixedWidth(53);
  auto* tipPicture = new QLabel(Panel3);
  tipPicture->setObjectName("Image2");
  tipPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
  tipPicture->setGeometry(14, 4, 24, 24);
  RzMemoEdit = new QPushButton(QStringLiteral("编辑"), Panel3);
  RzMemoEdit->setObjectName("RzMemoEdit");
  SetColor(RzMemoEdit, QPalette::ButtonText, Qt::red);
  RzMemoEdit->setGeometry(2, 32, 49, 24);
  RzMemoEdit->hide();
  memoLayout->addWidget(Panel3);
  MemoTip = new QPlainTextEdit(PanelMemoTip);
  MemoTip->setObjectName("MemoTip");
  MemoTip->setReadOnly(true);
  MemoTip->setFrameShape(QFrame::NoFrame);
  MemoTip->setFont(Font("宋体", 13));
  MemoTip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetColor(MemoTip, QPalette::Text, QColor(0, 138, 0));
  memoLayout->addWidget(MemoTip);
  editSplitter->setStretchFactor(0, 1);
  editSplitter->setSizes({711 - 55 - 19 - 35 - 61, 61});
  right->addWidget(editSplitter, 1);
  body->setStretchFactor(1, 1);
  body->setSizes({210, 790});

  RzStatusBar1 = Panel(this, "RzStatusBar1", Qt::white);
  RzStatusBar1->setFixedHeight(19);
  auto* status = new QHBoxLayout(RzStatusBar1);
  status->setContentsMargins(0, 0, 0, 0);
  RzStatusPane1 = new QLabel(RzStatusBar1);
  RzStatusPane1->setObjectName("RzStatusPane1");
  RzStatusPane1->setAlignment(Qt::AlignCenter);
  SetColor(RzStatusPane1, QPalette::WindowText, kCaptionBlue);
  status->addWidget(RzStatusPane1);
  root->addWidget(RzStatusBar1);

  tmr1 = new QTimer(this);
  tmr1->setObjectName("tmr1");
  tmr1->setInterval(1000);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);

  connect(TreeTable, &QTreeWidget::itemClicked, this, [this] { TreeTableClick(); });
  connect(BtnEdit, &QToolButton::clicked, this, [this] { BtnEditClick(); });
  connect(BtnSave, &QToolButton::clicked, this, [this] { BtnSaveClick(); });
  connect(BtnInsertRecord, &QToolButton::clicked, this, [this] { BtnInsertRecordClick(); });
  connect(BtnDeleteRecord, &QToolButton::clicked, this, [this] { BtnDeleteRecordClick(); });
  connect(btnPrior, &QToolButton::clicked, this, [this] { btnPriorClick(); });
  connect(btnNext, &QToolButton::clicked, this, [this] { btnNextClick(); });
  connect(BtnExit, &QToolButton::clicked, this, [this] { BtnExitClick(); });
  connect(RzTreeEdit, &QPushButton::clicked, this, [this] { RzTreeEditClick(); });
  connect(RzMemoEdit, &QPushButton::clicked, this, [this] { RzMemoEditClick(); });
  connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  // Centred on the screen at opening.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// ---- creation and destruction ----

void TFrmMain::FormCreate() {
  ShowingErrors([this] {
    visit_ = std::make_unique<DataModuleVisit>(/*saveOnClose=*/true);
    if (visit_->Open(CurrentDocumentPath)) DM->EnsurePersonGuid();
    BuildSectionTree(TreeTable);
    if (FrameItems.Count() > 0) ShowSection(FrameItems.Items(0).SectionKey);
    {
      TCtrlDoc doc;
      doc.AttachDocument(TitlePrefix(CurrentAwardType), true);
      doc.GoToSection(4);
    }
    setWindowTitle(Q(WindowCaption(CurrentAwardType)));
    RzStatusPane1->setText(QString::fromUtf8(kCreditLine));
    LabelAward->setText(Q(TitlePrefix(CurrentAwardType)));
    ReadMaintenanceCode();
    tmr1->start();
  });
}

void TFrmMain::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (FrmMain == this) FrmMain = nullptr;
  DetachCurrentFrame();
  CurrentFrame = nullptr;
  CurrentItem = nullptr;
  std::vector<QWidget*> frames;
  for (int i = 0; i < FrameItems.Count(); ++i) {
    QWidget* frame = FrameItems.Items(i).Frame;
    if (!frame) continue;
    frames.push_back(frame);
    if (auto* section = qobject_cast<TFramBase*>(frame))
      ShowingErrors([section] { section->WriteToDocument(); });
  }
  FrameItems.Clear();
  if (visit_) visit_->Close(/*save=*/true);
  // The frames are bound to the tables of DM: they go before it does, and with the store
  // closed they write nothing more.
  for (QWidget* frame : frames) delete frame;
  visit_.reset();
  ShowingErrors([] { TWriteBook::SetProtection(1, kProtectPassword); });
}

void TFrmMain::closeEvent(QCloseEvent* event) {
  if (destroyed_) return event->accept();
  if (CheckAllSaved() <= 0) {
    event->ignore();
    BringToFront();
    return;
  }
  event->accept();
  FormDestroy();
}

void TFrmMain::BringToFront() {
  raise();
  activateWindow();
}

// ---- sections ----

void TFrmMain::BuildSectionTree(QTreeWidget* tree) {
  if (!DM) return;
  jet::Query query(DM->conBase);
  query.Open("select * from TB_LL_TableLIST where JZ_AWORDLIST like '%" +
             std::to_string(CurrentAwardType) + "%' order by BL_Sort asc ");
  const QIcon nodeImage = PageIcon(kCaptionBlue);
  for (query.First(); !query.Eof(); query.Next()) {
    TFrameItem& item = FrameItems.Add();
    item.SectionKey = support::UpperAscii(query.FieldByName("BL_TNAME").AsString());
    item.Caption = query.FieldByName("BL_TCNAME").AsString();
    item.TableId = query.FieldByName("BL_TableID").AsString();
    item.TableName = query.FieldByName("BL_TNAME").AsString();
    item.TableCaption = item.Caption;
    item.MinRows = query.FieldByName("BL_MinRow").AsInteger();
    item.MaxRows = query.FieldByName("BL_MaxRow").AsInteger();
    item.SortOrder = query.FieldByName("BL_Sort").AsInteger();
    item.FrameClass = query.FieldByName("BL_Frame").AsString();
    item.Memo = query.FieldByName("Memo").AsString();
    item.TipText = query.FieldByName("TipText").AsString();
    item.BookMark = query.FieldByName("BookMark").AsString();
    item.Frame =
        support::Trim(item.Caption) == kApplicationsHeading ? nullptr : CreateSectionFrame(item);
    auto* node = new QTreeWidgetItem(tree, {Q(item.Caption)});
    node->setIcon(0, nodeImage);
    ui::SetNodeData(node, &item);
  }
}

QWidget* TFrmMain::CreateSectionFrame(TFrameItem& item) {
  const std::string kind = support::UpperAscii(item.FrameClass);
  TFramBase* section = nullptr;
  if (kind == "TFRAM_BASEINFO2")
    section = new TFram_BASEINFO2(PanelEdit);
  else if (kind == "TFRAM_AWARD")
    section = new TFram_AWARD(PanelEdit);
  else if (kind == "TFRAM_AWARD1")
    section = new TFram_AWARD1(PanelEdit);
  else if (kind == "TFRAM_RECOMADV")
    section = new TFram_RECOMADV(PanelEdit);
  else if (kind == "TFRAM_BRIEF")
    section = new TFram_BRIEF(PanelEdit);
  if (section) {
    PanelEdit->layout()->addWidget(section);
    section->SetItem(&item);
    return section;
  }
  if (kind == "TFRAMTIP") {
    auto* tip = new TFramTip(this);
    tip->setObjectName(
        QStringLiteral("TFRAMTIP%1").arg(PanelEdit->findChildren<QWidget*>().size()));
    tip->setParent(PanelEdit);
    PanelEdit->layout()->addWidget(tip);
    tip->SetItem(&item);
    connect(tip, &TFramTip::SwitchedToWord, this, [] { WordProcessorWanted = true; });
    return tip;
  }
  // No frame: an unknown kind, or one of the kinds of the other forms (TFRAM_BASEINFO1,
  // TFRAM_FINISHMAN2, ...) that this component has no frame for; both are told alike.
  if (ShowDiagnostics) ui::ShowMessage({ui::Owner::Of(this), "", "TFrmMain-没有" + kind});
  return nullptr;
}

TFramBase* TFrmMain::CurrentSectionFrame() const {
  return qobject_cast<TFramBase*>(CurrentFrame);
}

void TFrmMain::DetachCurrentFrame() {
  TFramBase* section = CurrentSectionFrame();
  if (!section || !section->Band) return;
  TDataColBand& band = *section->Band;
  band.ClearTrees();
  band.SetCodeTree(nullptr);
  band.SetCheckTree(nullptr);
  band.PromptControl = nullptr;
  band.MemoEditButton = nullptr;
  band.TreeEditButton = nullptr;
  MemoTip->clear();
}

void TFrmMain::AttachFrame(TFramBase* frame) {
  if (!frame->Band) return;
  TDataColBand& band = *frame->Band;
  band.SetCodeTree(TreeCode);
  band.SetCheckTree(CheckTree);
  band.PromptControl = MemoTip;
  band.MemoEditButton = RzMemoEdit;
  band.TreeEditButton = RzTreeEdit;
}

void TFrmMain::ShowSection(const std::string& sectionKey) {
  if (CurrentItem && CurrentItem->SectionKey == sectionKey) return;
  DetachCurrentFrame();
  const std::string key = support::UpperAscii(sectionKey);
  // Every entry of the key is brought up in turn: with two of one key the later one stays.
  for (int i = 0; i < FrameItems.Count(); ++i) {
    TFrameItem& item = FrameItems.Items(i);
    if (!item.Frame || support::UpperAscii(item.SectionKey) != key) continue;
    for (QWidget* other : PanelEdit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      other->setVisible(other == item.Frame);
    item.Frame->raise();
    CurrentFrame = item.Frame;
    CurrentItem = &item;
    if (auto* section = qobject_cast<TFramBase*>(item.Frame)) AttachFrame(section);
    UpdateToolbar(item.Frame);
  }
}

void TFrmMain::UpdateToolbar(QWidget* frame) {
  if (!frame) return;
  auto* section = qobject_cast<TFramBase*>(frame);
  TFrameItem* item = section ? section->Item : nullptr;
  if (auto* tip = qobject_cast<TFramTip*>(frame)) item = tip->Item;
  if (item) lblTableCaption->setText(Q(item->Caption));

  const bool editable = section != nullptr;
  const bool editing = section && section->Editing;
  const bool list = section && section->HasRecordGrid();
  BtnEdit->setEnabled(editable);
  BtnEdit->setText(editing ? QStringLiteral("取消") : QStringLiteral("编辑"));
  BtnSave->setEnabled(editing);
  for (QToolButton* button : {BtnInsertRecord, BtnDeleteRecord, btnPrior, btnNext})
    button->setEnabled(editing && list);
  btnPrior->setVisible(list);
  btnNext->setVisible(list);
  BtnExit->setEnabled(true);
}

int TFrmMain::CheckAllSaved() {
  for (int i = 0; i < FrameItems.Count(); ++i) {
    TFrameItem& item = FrameItems.Items(i);
    auto* section = qobject_cast<TFramBase*>(item.Frame);
    if (!section || !section->Editing) continue;
    ShowSection(item.SectionKey);
    ui::ShowMessage(
        {ui::Owner::Of(this), "提示：",
         item.TableCaption + "没有保存，请点击保存" + "\r\n" + "如果不保存，请点击取消"});
    return 0;
  }
  return 1;
}

void TFrmMain::ReadMaintenanceCode() {
  const win::Registry registry = win::Registry::Open();
  if (!registry.KeyExists(kMaintenanceKey)) return;
  MaintenanceCode = registry.ReadString(kMaintenanceKey, kMaintenanceValue).value_or("");
}

// ---- handlers ----

void TFrmMain::TreeTableClick() {
  ShowingErrors([this] {
    QTreeWidgetItem* node = TreeTable->currentItem();
    auto* item = node ? static_cast<TFrameItem*>(ui::NodeData(node)) : nullptr;
    if (item && item->Frame) ShowSection(item->SectionKey);
  });
}

void TFrmMain::BtnEditClick() {
  ShowingErrors([this] {
    TFramBase* section = CurrentSectionFrame();
    if (!section) return;
    if (!section->Editing) {
      section->SetEditing(true);
    } else {
      ui::Message box{ui::Owner::Of(this), "提示：", "取消后没有保存的数据将后丢失，是否取消？",
                      ui::Buttons::YesNo};
      if (ui::ShowMessage(box) == ui::Answer::Yes) section->StopEdit();
    }
  });
  UpdateToolbar(CurrentFrame);
}

void TFrmMain::BtnSaveClick() {
  // The value being typed reaches the table when its editor loses the focus.
  MemoTip->setFocus();
  if (QWidget* focused = QApplication::focusWidget(); focused && focused != MemoTip)
    focused->clearFocus();
  if (!CurrentFrame) return;
  if (TFramBase* section = CurrentSectionFrame()) {
    ShowingErrors([section] {
      if (section->Editing && section->CommitEditors() && section->SaveRecord() > 0)
        section->SetEditing(false);
    });
    UpdateToolbar(CurrentFrame);
  }
  Timer1->setInterval(500);
  Timer1->start();
}

void TFrmMain::BtnInsertRecordClick() {
  ShowingErrors([this] {
    if (TFramBase* section = CurrentSectionFrame()) section->InsertRecord();
  });
  BringToFront();
}

void TFrmMain::BtnDeleteRecordClick() {
  ShowingErrors([this] {
    if (TFramBase* section = CurrentSectionFrame()) section->DeleteRecord();
  });
  BringToFront();
}

void TFrmMain::btnPriorClick() {
  ShowingErrors([this] {
    if (TFramBase* section = CurrentSectionFrame()) section->MoveRecordUp();
  });
  BringToFront();
}

void TFrmMain::btnNextClick() {
  ShowingErrors([this] {
    if (TFramBase* section = CurrentSectionFrame()) section->MoveRecordDown();
  });
  BringToFront();
}

void TFrmMain::BtnExitClick() {
  close();
}

TDataCol* TFrmMain::CurrentColumn() const {
  TFramBase* section = CurrentSectionFrame();
  return section && section->Band ? section->Band->CurrentColumn : nullptr;
}

void TFrmMain::RzTreeEditClick() {
  ShowingErrors([this] {
    TDataCol* column = CurrentColumn();
    if (!column) return;
    const std::string table = column->LL_FKTABLE;
    std::unique_ptr<TCodeTableEdit> dialog;
    if (support::UpperAscii(table) == "T_XK_MAJORCODE")
      dialog = std::make_unique<TFrmXK_MAJORCODEEdit>();
    else
      dialog = std::make_unique<TFrmBaseCodeEdit>();
    dialog->OpenTable(table);
    ShowEditor(*dialog, this);
    if (dialog->Changed != "1") return;
    // The column activated again reopens its lookup and rebuilds its tree from the table.
    if (column->OnActivate)
      column->OnActivate(column->Control ? static_cast<void*>(column->Control->Widget())
                                         : static_cast<void*>(column));
    TreeCode->viewport()->update();
    CheckTree->viewport()->update();
  });
}

void TFrmMain::RzMemoEditClick() {
  ShowingErrors([this] {
    TDataCol* column = CurrentColumn();
    if (!column) return;
    TFrmMemoEdit dialog;
    dialog.OpenPrompt(column->BL_TNAME, column->LL_CNAME);
    ShowEditor(dialog, this);
    if (dialog.Changed != "1" || !DM) return;
    // The prompt as stored: shown at once and kept in the rule for the column's next activation.
    jet::Query query(DM->conBase);
    query.Open("select ll_prompt from tb_ll_collist where bl_tname=? and ll_cname=?",
               {column->BL_TNAME, column->LL_CNAME});
    column->LL_PROMPT = query.FieldByName("ll_prompt").AsString();
    MemoTip->setPlainText(Q(column->LL_PROMPT));
  });
}

void TFrmMain::tmr1Timer() {
  tmr1->stop();
  BringToFront();
}

void TFrmMain::Timer1Timer() {
  Timer1->stop();
  BringToFront();
}

void TFrmMain::FormResize() {
  const int width = PanelToolBar->width();
  btnPrior->move(width - 169, btnPrior->y());
  btnNext->move(width - 86, btnNext->y());
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == PanelToolBar) FormResize();
    // The filler picture takes the banner's width beyond the main picture.
    if (watched == Panel2) Image3->setGeometry(724, 0, std::max(0, Panel2->width() - 724), 55);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace varnel
