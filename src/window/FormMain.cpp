#include "window/FormMain.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <initializer_list>

#include "document/CtrlDoc.h"
#include "document/WriteBook.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "form/FormKeeping.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/support/FileNames.h"
#include "platform/support/Text.h"
#include "platform/win/Gbk.h"
#include "platform/win/Registry.h"
#include "platform/win/Wait.h"
#include "platform/word/Word.h"
#include "store/DataModule.h"
#include "window/FrameBase.h"
#include "window/FrameTip.h"
#include "window/WindowLook.h"
#include "window/WindowVisit.h"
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

// A section tree node's role that holds the index of its section among FrameItems.
constexpr int kFrameIndexRole = Qt::UserRole;

const QColor kCaptionBlue(2, 127, 194);
constexpr const char* kMaintenanceKey = "HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr";
constexpr const char* kMaintenanceValue = "editpassword";
constexpr const char* kCreditLine = "Varnel 推荐书填写组件 · 填写的数据保存在推荐书文档之中";
// The heading of the applications part: shown in the tree, typed in the document itself.
constexpr const char* kApplicationsHeading = "五、应用情况、经济效益和社会效益";
// The banner's height as designed, and the width of its picture.
constexpr int kBannerHeight = 55;
constexpr int kBannerPictureWidth = 724;
// How long typing waits before it is kept in the recovery file.
constexpr int kRecoveryDelay = 2000;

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

QFrame* Spacer(QWidget* parent, const char* name) {
  auto* line = new QFrame(parent);
  line->setObjectName(name);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedSize(6, 27);
  return line;
}

// A toolbar button 80 by 28 as designed where the toolbar has room, down to its icon and text
// where it has not. One that may shrink to its icon shows only the icon (its tool tip names
// it) when even the text does not fit.
class CommandButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

  // Measures the button with its text and icon, and alone; call after both are set.
  void Measure(bool mayShrinkToIcon) {
    // A tool button keeps to its size hint unless told it may shrink.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    whole_ = QToolButton::sizeHint();
    if (mayShrinkToIcon) {
      setToolButtonStyle(Qt::ToolButtonIconOnly);
      least_ = QToolButton::sizeHint();
      setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
      least_ = whole_;
    }
  }
  QSize sizeHint() const override { return whole_.expandedTo(QSize(80, 28)); }
  QSize minimumSizeHint() const override { return least_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    if (least_ != whole_)
      setToolButtonStyle(width() < whole_.width() ? Qt::ToolButtonIconOnly
                                                  : Qt::ToolButtonTextBesideIcon);
    QToolButton::resizeEvent(event);
  }

 private:
  QSize whole_, least_;
};

// A caption bar over one of the left side's trees: the page picture, the caption and, when
// given, a button after it, in a row that grows with the caption's font.
QWidget* Header(QWidget* parent, const char* name, const char* labelName, const char* caption,
                QLabel** label, QWidget* button = nullptr) {
  auto* header = Panel(parent, name, QColor(229, 246, 253));
  header->setMinimumHeight(32);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(10, 4, 6, 4);
  row->setSpacing(6);
  auto* icon = new QLabel(header);
  icon->setPixmap(PageIcon(kCaptionBlue).pixmap(16, 16));
  row->addWidget(icon);
  *label = new QLabel(QString::fromUtf8(caption), header);
  (*label)->setObjectName(labelName);
  (*label)->setFont(Font("宋体", 13, true));
  SetColor(*label, QPalette::WindowText, kCaptionBlue);
  row->addWidget(*label);
  if (button) {
    button->setParent(header);
    row->addWidget(button);
  }
  row->addStretch(1);
  return header;
}

// Why the form's file cannot be replaced, or empty: a read-only medium, a file marked read-only
// (no write permission for anyone, as a word processor honours it), a folder that takes no
// new file.
std::string WhyNotWritable(const std::filesystem::path& form) {
  namespace fs = std::filesystem;
  const fs::path folder = form.parent_path();
  struct statvfs medium {};
  if (::statvfs(folder.c_str(), &medium) == 0 && (medium.f_flag & ST_RDONLY))
    return "表格文件在只读的介质上";
  std::error_code error;
  const fs::perms perms = fs::status(form, error).permissions();
  constexpr fs::perms kWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if (!error && (perms & kWrite) == fs::perms::none) return "表格文件是只读的";
  if (::access(folder.c_str(), W_OK) != 0) return "表格所在的文件夹不能写入";
  return {};
}

// Which other program has the form open, by the owner file a word processor leaves beside it;
// empty when none does.
std::string WhoElseHasIt(const std::filesystem::path& form) {
  const std::filesystem::path owner = support::WordProcessorOwnerFile(form);
  if (owner.empty()) return {};
  return "表格正由另一个程序打开（" + gbk::PathText(owner.filename()) + "）";
}

// Saves the open form at `form`, refusing one that cannot be written.
void SaveFormDocument(const std::filesystem::path& form) {
  if (const std::string problem = WhyNotWritable(form); !problem.empty()) throw Error(problem);
  word::Document* document = word::Application::Connect()->Documents().FindByPath(form);
  if (!document) throw Error("表格文档没有打开");
  document->Save();
}

}  // namespace

TFrmMain* FrmMain = nullptr;
TDM* DM = nullptr;

FormContext WindowForm() {
  return DM ? DM->Form() : RecordedFormContext();
}

bool TFrmMain::WordProcessorWanted = false;

TFrmMain& TFrmMain::ShowOpen() {
  if (!FrmMain) new TFrmMain();  // sets FrmMain
  FrmMain->show();
  return *FrmMain;
}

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
  // Typing anywhere in the window is kept in the recovery file a moment later.
  if (!KeptForm().recoveryFile.empty()) qApp->installEventFilter(this);
}

TFrmMain::~TFrmMain() {
  // A window deleted without being closed still leaves the form written and protected.
  FormDestroy();
}

QToolButton* TFrmMain::ToolButton(const char* name, const char* caption, int glyph,
                                  bool mayShrinkToIcon) {
  auto* button = new CommandButton(PanelToolBar);
  button->setObjectName(name);
  button->setText(QString::fromUtf8(caption));
  button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(glyph)));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  button->Measure(mayShrinkToIcon);
  return button;
}

void TFrmMain::BuildComponents() {
  resize(1000, 711);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // The banner: the form's title at the upper left, the current section's caption below it
  // towards the right, on a picture painted behind them (see PaintBanner). Each has a row of
  // its own, so that no font or width makes them overlap; the banner grows with them.
  Panel2 = Panel(this, "Panel2", Qt::white);
  Panel2->setMinimumHeight(kBannerHeight);
  auto* banner = new QGridLayout(Panel2);
  banner->setContentsMargins(16, 4, 16, 2);
  banner->setVerticalSpacing(0);
  LabelAward = new QLabel(Panel2);
  LabelAward->setObjectName("LabelAward");
  LabelAward->setFont(Font("黑体", 29, true));
  SetColor(LabelAward, QPalette::WindowText, QColor(1, 165, 225));
  banner->addWidget(LabelAward, 0, 0, 1, 3, Qt::AlignLeft | Qt::AlignTop);
  lblTableCaption = new QLabel(Panel2);
  lblTableCaption->setObjectName("lblTableCaption");
  lblTableCaption->setFont(Font("楷体_GB2312", 19, true));
  SetColor(lblTableCaption, QPalette::WindowText, kCaptionBlue);
  lblTableCaption->setAlignment(Qt::AlignCenter);
  // Centred a little right of the middle, over the frames rather than the trees.
  banner->addWidget(lblTableCaption, 1, 1, Qt::AlignCenter);
  banner->setColumnStretch(0, 2);
  banner->setColumnStretch(2, 1);
  banner->setRowStretch(1, 1);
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
  // The section tree above the code trees, 255 pixels at first; the bar between them moves,
  // and on a small screen both shrink rather than run off the window.
  auto* leftSplitter = new QSplitter(Qt::Vertical, PanelLeft);
  leftSplitter->setObjectName("LeftSplitter");
  leftSplitter->setChildrenCollapsible(false);
  PanelFrame = Panel(leftSplitter, "PanelFrame");
  PanelFrame->setMinimumHeight(80);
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
  leftSplitter->addWidget(PanelFrame);

  PanelCode = Panel(leftSplitter, "PanelCode");
  auto* codeLayout = new QVBoxLayout(PanelCode);
  codeLayout->setContentsMargins(0, 0, 0, 0);
  codeLayout->setSpacing(0);
  RzTreeEdit = new QPushButton(QStringLiteral("编辑"));
  RzTreeEdit->setObjectName("RzTreeEdit");
  RzTreeEdit->setMinimumSize(57, 24);
  pnl1 = Header(PanelCode, "pnl1", "Label2", "选择代码", &Label2, RzTreeEdit);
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
  PanelCode->setMinimumHeight(80);
  leftSplitter->addWidget(PanelCode);
  leftSplitter->setStretchFactor(1, 1);
  leftSplitter->setSizes({255, 711 - 55 - 19 - 255});
  left->addWidget(leftSplitter, 1);

  // Right: the toolbar, the frames and the prompt pane.
  PanelRight = Panel(body, "PanelRight", Qt::white);
  auto* right = new QVBoxLayout(PanelRight);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  PanelToolBar = Panel(PanelRight, "PanelToolBar", QColor(229, 246, 253));
  PanelToolBar->setMinimumHeight(35);
  // The commands from the left, the record moves at the right end, in a row that grows with
  // its buttons' texts.
  auto* tools = new QHBoxLayout(PanelToolBar);
  tools->setContentsMargins(4, 3, 6, 4);
  tools->setSpacing(0);
  BtnEdit = ToolButton("BtnEdit", "编辑", QStyle::SP_FileDialogContentsView);
  BtnSave = ToolButton("BtnSave", "保存", QStyle::SP_DialogSaveButton);
  BtnInsertRecord = ToolButton("BtnInsertRecord", "增加", QStyle::SP_FileDialogNewFolder);
  BtnDeleteRecord = ToolButton("BtnDeleteRecord", "删除", QStyle::SP_TrashIcon);
  BtnExit = ToolButton("BtnExit", "退出", QStyle::SP_DialogCloseButton);
  btnPrior = ToolButton("btnPrior", "记录上移", QStyle::SP_ArrowUp, true);
  btnPrior->setToolTip(QStringLiteral("记录上移"));
  btnNext = ToolButton("btnNext", "记录下移", QStyle::SP_ArrowDown, true);
  btnNext->setToolTip(QStringLiteral("记录下移"));
  for (QWidget* item : std::initializer_list<QWidget*>{
           BtnEdit, BtnSave, Spacer(PanelToolBar, "RzSpacer2"), BtnInsertRecord, BtnDeleteRecord,
           Spacer(PanelToolBar, "RzSpacer1"), BtnExit})
    tools->addWidget(item);
  tools->addStretch(1);
  tools->addWidget(btnPrior);
  tools->addSpacing(3);
  tools->addWidget(btnNext);
  for (QToolButton* button : {BtnSave, BtnInsertRecord, BtnDeleteRecord, btnPrior, btnNext})
    button->setEnabled(false);
  right->addWidget(PanelToolBar);
  LabelFileState = new QLabel(PanelRight);
  LabelFileState->setObjectName("LabelFileState");
  LabelFileState->setWordWrap(true);
  LabelFileState->setMargin(4);
  LabelFileState->setAutoFillBackground(true);
  SetColor(LabelFileState, QPalette::Window, QColor(255, 240, 230));
  SetColor(LabelFileState, QPalette::WindowText, QColor(192, 0, 0));
  LabelFileState->hide();
  right->addWidget(LabelFileState);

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
  // Beside the prompt: its picture, and under it the maintainers' button that edits it.
  Panel3 = Panel(PanelMemoTip, "Panel3", Qt::white);
  Panel3->setMinimumWidth(53);
  auto* tipSide = new QVBoxLayout(Panel3);
  tipSide->setContentsMargins(2, 4, 2, 2);
  tipSide->setSpacing(4);
  auto* tipPicture = new QLabel(Panel3);
  tipPicture->setObjectName("Image2");
  tipPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
  tipSide->addWidget(tipPicture, 0, Qt::AlignHCenter);
  RzMemoEdit = new QPushButton(QStringLiteral("编辑"), Panel3);
  RzMemoEdit->setObjectName("RzMemoEdit");
  SetColor(RzMemoEdit, QPalette::ButtonText, Qt::red);
  RzMemoEdit->setMinimumSize(49, 24);
  RzMemoEdit->hide();
  tipSide->addWidget(RzMemoEdit, 0, Qt::AlignHCenter);
  tipSide->addStretch(1);
  memoLayout->addWidget(Panel3);
  MemoTip = new QPlainTextEdit(PanelMemoTip);
  MemoTip->setObjectName("MemoTip");
  MemoTip->setReadOnly(true);
  MemoTip->setFrameShape(QFrame::NoFrame);
  MemoTip->setFont(Font("宋体", 13));
  MemoTip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoTip->setMinimumHeight(40);  // two lines on a low window; the rest scrolls
  SetColor(MemoTip, QPalette::Text, QColor(0, 138, 0));
  memoLayout->addWidget(MemoTip);
  editSplitter->setStretchFactor(0, 1);
  editSplitter->setSizes({711 - 55 - 19 - 35 - 61, 61});
  right->addWidget(editSplitter, 1);
  body->setStretchFactor(1, 1);
  body->setSizes({210, 790});

  RzStatusBar1 = Panel(this, "RzStatusBar1", Qt::white);
  RzStatusBar1->setMinimumHeight(19);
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
  RecoveryTimer = new QTimer(this);
  RecoveryTimer->setObjectName("RecoveryTimer");
  RecoveryTimer->setSingleShot(true);
  connect(RecoveryTimer, &QTimer::timeout, this, [this] { WriteRecoveryNow(); });

  connect(TreeTable, &QTreeWidget::itemClicked, this, [this] { TreeTableClick(); });
  // From the keyboard: the arrows choose a section, Enter shows it.
  connect(TreeTable, &QTreeWidget::itemActivated, this, [this] { TreeTableClick(); });
  // The toolbar's commands from the keyboard, as a desktop form has them.
  // A key clicks its button at once (a button's own shortcut clicks a moment later, for the
  // look of a press), and only when the button could be clicked.
  for (const auto& [keys, button] :
       {std::pair{QKeySequence(Qt::CTRL | Qt::Key_E), BtnEdit},
        std::pair{QKeySequence(QKeySequence::Save), BtnSave},
        std::pair{QKeySequence(Qt::CTRL | Qt::Key_N), BtnInsertRecord}}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, button, [button = button] {
      if (button->isEnabled() && button->isVisible()) button->click();
    });
  }
  BtnEdit->setToolTip(QStringLiteral("编辑／取消（Ctrl+E）"));
  BtnSave->setToolTip(QStringLiteral("保存（Ctrl+S）"));
  BtnInsertRecord->setToolTip(QStringLiteral("增加（Ctrl+N）"));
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

  // Centred on the screen at opening, and no larger than the screen leaves room for: a
  // 1366x768 screen with a desktop panel still shows the whole window, title bar included.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect room = screen->availableGeometry();
    constexpr int kTitleBar = 30;
    resize(std::min(width(), room.width()), std::min(height(), room.height() - kTitleBar));
    move(room.center() - rect().center());
  }
}

// ---- creation and destruction ----

void TFrmMain::FormCreate() {
  ShowingErrors([this] {
    form_ = RecordedFormContext();
    visit_ = std::make_unique<DataModuleVisit>(form_, /*saveOnClose=*/true);
    DM = &visit_->Data();
    if (visit_->Open()) {
      confirmedBlock_ = Snapshot(false);
      OfferRecovery();
      form_.personGuid = DM->EnsurePersonGuid();
    }
    CheckFormFile();
    BuildSectionTree(TreeTable);
    // Recovered values go into the printed form too, at the end of the visit.
    for (int i = 0; recovered_ && i < FrameItems.Count(); ++i)
      if (auto* section = qobject_cast<TFramBase*>(FrameItems.Items(i).Frame))
        section->Modified = true;
    if (FrameItems.Count() > 0) ShowSection(FrameItems.Items(0).SectionKey);
    {
      TCtrlDoc doc;
      doc.AttachDocument(TitlePrefix(form_.awardType), true);
      doc.GoToSection(4);
    }
    setWindowTitle(Q(WindowCaption(form_.awardType)));
    RzStatusPane1->setText(QString::fromUtf8(kCreditLine));
    LabelAward->setText(Q(TitlePrefix(form_.awardType)));
    ReadMaintenanceCode();
    TreeTable->setFocus();  // the keyboard starts at the sections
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
  // Until the form's file holds it, the work is kept in the recovery file.
  RecoveryTimer->stop();
  WriteRecoveryNow();
  FrameItems.Clear();
  if (visit_) visit_->Close(/*save=*/true);
  // The frames are bound to the tables of DM: they go before it does, and with the store
  // closed they write nothing more.
  for (QWidget* frame : frames) delete frame;
  if (visit_ && DM == &visit_->Data()) DM = nullptr;
  visit_.reset();
  ShowingErrors([this] { TWriteBook::SetProtection(true, kProtectPassword, form_.awardType); });
  SaveFormAtClose();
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
             std::to_string(DM->Form().awardType) + "%' order by BL_Sort asc ");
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
    node->setToolTip(0, Q(item.Caption));  // whole where a narrow tree cuts it short
    node->setIcon(0, nodeImage);
    node->setData(0, kFrameIndexRole, FrameItems.Count() - 1);  // the section it stands for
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
    // The tree marks the section in front, so that the arrows go on from there.
    for (int n = 0; n < TreeTable->topLevelItemCount(); ++n)
      if (TreeTable->topLevelItem(n)->data(0, kFrameIndexRole).toInt() == i)
        TreeTable->setCurrentItem(TreeTable->topLevelItem(n));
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
  if (registry.KeyExists(kMaintenanceKey))
    MaintenanceCode = registry.ReadString(kMaintenanceKey, kMaintenanceValue).value_or("");
  // The sections' bands offer the maintainers' buttons from now on.
  for (int k = 0; k < FrameItems.Count(); ++k)
    if (auto* section = qobject_cast<TFramBase*>(FrameItems.Items(k).Frame))
      if (section->Band) section->Band->MaintenanceMode = InMaintenanceMode();
}

// ---- handlers ----

void TFrmMain::TreeTableClick() {
  ShowingErrors([this] {
    QTreeWidgetItem* node = TreeTable->currentItem();
    if (!node) return;
    bool numbered = false;
    const int index = node->data(0, kFrameIndexRole).toInt(&numbered);
    if (!numbered || index < 0 || index >= FrameItems.Count()) return;
    const TFrameItem& item = FrameItems.Items(index);
    if (item.Frame) ShowSection(item.SectionKey);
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
    bool saved = false;
    ShowingErrors([section, &saved] {
      if (section->Editing && section->CommitEditors() && section->SaveRecord() > 0) {
        section->SetEditing(false);
        saved = true;
      }
    });
    UpdateToolbar(CurrentFrame);
    if (saved) KeepConfirmed();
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
    if (!dialog->Changed) return;
    // The column activated again reopens its lookup and rebuilds its tree from the table.
    if (column->OnActivate) column->OnActivate(*column);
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
    if (!dialog.Changed || !DM) return;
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

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      if (watched->isWidgetType() && isAncestorOf(static_cast<QWidget*>(watched)))
        ScheduleRecovery();
      break;
    default:
      break;
  }
  if (watched == Panel2 && event->type() == QEvent::Paint) PaintBanner();
  return QWidget::eventFilter(watched, event);
}

void TFrmMain::PaintBanner() {
  // The picture keeps its proportions at the left and is cut on a narrow window; the filler
  // takes the width beyond it. Both stretch to the banner's height.
  if (bannerPicture_.isNull()) {
    bannerPicture_ = BannerPicture(kBannerPictureWidth, kBannerHeight, false);
    bannerFiller_ = BannerPicture(64, kBannerHeight, true);
  }
  const QPixmap& picture = bannerPicture_;
  const QPixmap& filler = bannerFiller_;
  QPainter painter(Panel2);
  const int height = Panel2->height();
  painter.drawPixmap(QRect(0, 0, kBannerPictureWidth, height), picture);
  if (Panel2->width() > kBannerPictureWidth)
    painter.drawPixmap(QRect(kBannerPictureWidth, 0, Panel2->width() - kBannerPictureWidth, height),
                       filler);
}

// ---- keeping the form ----

std::string TFrmMain::Snapshot(bool typed) const {
  if (!DM) return {};
  if (!typed) return DM->SnapshotBlockText(nullptr);
  TDM::TypedValues values;
  for (int i = 0; i < FrameItems.Count(); ++i) {
    auto* section = qobject_cast<TFramBase*>(FrameItems.Items(i).Frame);
    if (!section || !section->Editing) continue;
    for (QWidget* child : section->pnlEdit->findChildren<QWidget*>()) {
      auto* edit = dynamic_cast<ui::DataEdit*>(child);
      data::Field* field = edit && edit->Modified() ? edit->BoundField() : nullptr;
      auto* table = field ? dynamic_cast<data::MemTable*>(&field->Owner()) : nullptr;
      if (table) values[table->Name()][support::UpperAscii(field->FieldName())] = edit->Text();
    }
  }
  return DM->SnapshotBlockText(&values);
}

void TFrmMain::ShowFileState(const std::string& text) {
  LabelFileState->setText(Q(text));
  LabelFileState->setVisible(!text.empty());
}

std::optional<std::string> TFrmMain::SaveFormFile() {
  const FormKeeping& keeping = KeptForm();
  if (!keeping.Keeps()) return std::nullopt;
  try {
    if (!DM) throw Error("表格的数据没有打开");
    const std::string block = Snapshot(false);
    // A block that was not read whole stays in the document as it is (said when it was read).
    if (!DM->SaveBlockToDocument(block) && !DM->XmlLoadFailed && !DM->BlockLoadLost)
      throw Error("数据没有写入表格文档");
    TWriteBook::SetProtection(true, kProtectPassword, form_.awardType);
    SaveFormDocument(keeping.form);
    confirmedBlock_ = block;
    return std::nullopt;
  } catch (const std::exception& e) {
    return e.what();
  }
}

void TFrmMain::KeepConfirmed() {
  if (!KeptForm().Keeps()) return;
  if (const std::optional<std::string> why = SaveFormFile()) {
    ui::ShowMessage({ui::Owner::Of(this), "提示：",
                     "已保存的内容未能写入表格文件 " + gbk::PathText(KeptForm().form) + "：\r\n" +
                         *why + "\r\n填写的内容仍在窗口中，并已存入恢复文件。"});
  }
  RecoveryTimer->stop();
  WriteRecoveryNow();
}

void TFrmMain::ScheduleRecovery() {
  if (KeptForm().recoveryFile.empty() || destroyed_ || RecoveryTimer->isActive()) return;
  RecoveryTimer->start(win::Deferral(kRecoveryDelay));
}

void TFrmMain::WriteRecoveryNow() {
  const FormKeeping& keeping = KeptForm();
  if (keeping.recoveryFile.empty() || !DM) return;
  try {
    const std::string snapshot = Snapshot(true);
    if (snapshot == confirmedBlock_)
      std::filesystem::remove(keeping.recoveryFile);
    else
      WriteRecovery(keeping.recoveryFile, {keeping.form, "", snapshot});
    if (recoveryFailed_) ShowFileState("");
    recoveryFailed_ = false;
  } catch (const std::exception& e) {
    if (!recoveryFailed_)
      ShowFileState("没有保存的内容未能存入恢复文件 " + gbk::PathText(keeping.recoveryFile) + "：" +
                    e.what() + "。请尽快点击“保存”。");
    recoveryFailed_ = true;
  }
}

void TFrmMain::OfferRecovery() {
  const FormKeeping& keeping = KeptForm();
  if (keeping.recoveryFile.empty() || !DM) return;
  const std::optional<Recovery> recovery = ReadRecovery(keeping.recoveryFile);
  if (!recovery) return;
  std::error_code ignored;
  if (recovery->block == confirmedBlock_) {
    std::filesystem::remove(keeping.recoveryFile, ignored);
    return;
  }
  ui::Message offer{ui::Owner::Application(), "提示：",
                    "上次填写这份表格时（" + recovery->written +
                        "），有填写的内容没有保存。\r\n是否恢复这些内容？\r\n"
                        "选“否”将丢弃这些内容。",
                    ui::Buttons::YesNo};
  if (ui::ShowMessage(offer) != ui::Answer::Yes) {
    std::filesystem::remove(keeping.recoveryFile, ignored);
    return;
  }
  const TDM::BlockReading reading = DM->LoadDataBlock(recovery->block);
  if (!reading.parsed) {
    // Not a block after all (shown): the form's own data comes back.
    DM->LoadFromDocument();
    return;
  }
  // What the tables cannot take of the recovered typing is said; the rest is kept and saved.
  DM->BlockLoadLost = false;
  recovered_ = true;
  std::string text = "已恢复上次没有保存的内容，关闭窗口时将写入表格。请检查后保存。";
  if (!reading.losses.empty()) {
    text += "\r\n以下内容未能恢复：\r\n";
    for (std::size_t i = 0; i < reading.losses.size() && i < 20; ++i) {
      const LoadLoss& loss = reading.losses[i];
      text += loss.table + " 第" + std::to_string(loss.row) + "行 " + loss.field + "：“" +
              loss.ShownValue() + "”\r\n";
    }
  }
  ui::ShowMessage({ui::Owner::Application(), "提示：", text});
}

void TFrmMain::CheckFormFile() {
  const FormKeeping& keeping = KeptForm();
  if (!keeping.Keeps()) return;
  std::string problem = WhyNotWritable(keeping.form);
  if (problem.empty()) problem = WhoElseHasIt(keeping.form);
  if (problem.empty()) return;
  const std::string text = problem + "，填写的内容不能保存到表格文件 " +
                           gbk::PathText(keeping.form) +
                           " 中。\r\n填写的内容会存入恢复文件，不会丢失；请关闭窗口，" +
                           "解决后再打开表格，恢复这些内容。";
  ShowFileState(text);
  ui::ShowMessage({ui::Owner::Application(), "提示：", text});
}

void TFrmMain::SaveFormAtClose() {
  const FormKeeping keeping = KeptForm();
  if (!keeping.Keeps()) return;
  namespace fs = std::filesystem;
  std::error_code ignored;
  for (;;) {
    std::string why;
    try {
      SaveFormDocument(keeping.form);
      if (!keeping.recoveryFile.empty()) fs::remove(keeping.recoveryFile, ignored);
      return;
    } catch (const std::exception& e) {
      why = e.what();
    }
    const fs::path copyFolder = keeping.recoveryFile.empty() ? keeping.form.parent_path()
                                                             : keeping.recoveryFile.parent_path();
    const fs::path copy =
        copyFolder / support::FitFileName(keeping.form.stem().string(),
                                          "-副本" + keeping.form.extension().string(),
                                          support::FileNameLimit(copyFolder));
    ui::Message ask{ui::Owner::Application(), "提示：",
                    "表格未能保存：" + why + "\r\n填写的内容没有丢失" +
                        (keeping.recoveryFile.empty()
                             ? std::string("。")
                             : "，已存入恢复文件 " + gbk::PathText(keeping.recoveryFile) + "。") +
                        "\r\n\r\n选“是”再试一次保存；选“否”将表格另存为 " + gbk::PathText(copy) +
                        "。",
                    ui::Buttons::YesNo};
    if (ui::ShowMessage(ask) == ui::Answer::Yes) continue;
    try {
      word::Document* document = word::Application::Connect()->Documents().FindByPath(keeping.form);
      if (!document) throw Error("表格文档没有打开");
      fs::create_directories(copy.parent_path());
      document->SaveCopyAs(copy);
      ui::ShowMessage(
          {ui::Owner::Application(), "提示：", "表格已另存为 " + gbk::PathText(copy) + "。"});
    } catch (const std::exception& e) {
      ui::ShowMessage({ui::Owner::Application(), "提示：",
                       "表格也未能另存：" + std::string(e.what()) +
                           "\r\n填写的内容在恢复文件中，下次打开这份表格时可以恢复。"});
    }
    return;
  }
}

}  // namespace varnel
