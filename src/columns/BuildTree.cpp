#include "columns/BuildTree.h"

#include "platform/support/Text.h"

namespace varnel {
namespace {

// Where a node keeps its record: a role for each of its texts, clear of the roles the tree
// views keep their own state in (a check tree its marks at Qt::UserRole + 1).
constexpr int kCodeRole = Qt::UserRole + 16;
constexpr int kKeyRole = Qt::UserRole + 17;
constexpr int kNameRole = Qt::UserRole + 18;

}  // namespace

bool CodeContains(const std::string& code, const std::string& inner) {
  return !inner.empty() && code.find(inner) != std::string::npos;
}

std::optional<TDataRec> NodeRec(const QTreeWidgetItem* item) {
  if (!item) return std::nullopt;
  const QVariant code = item->data(0, kCodeRole);
  if (!code.isValid()) return std::nullopt;
  return TDataRec{code.toString().toStdString(), item->data(0, kKeyRole).toString().toStdString(),
                  item->data(0, kNameRole).toString().toStdString()};
}

void SetNodeRec(QTreeWidgetItem* item, const TDataRec& record) {
  item->setData(0, kCodeRole, QString::fromStdString(record.Code));
  item->setData(0, kKeyRole, QString::fromStdString(record.Key));
  item->setData(0, kNameRole, QString::fromStdString(record.Name));
}

TBuildTree::~TBuildTree() {
  Clear();
}

void TBuildTree::Clear() {
  if (!TreeView) return;
  TreeView->clear();
}

QTreeWidgetItem* TBuildTree::AddNode(QTreeWidgetItem* parent, const QString& text) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem();
  item->setText(0, text);
  return item;
}

QTreeWidgetItem* TBuildCheckTree::AddNode(QTreeWidgetItem* parent, const QString& text) {
  return ui::CheckTreeView::NewNode(parent, text);
}

void TBuildTree::Build() {
  if (!CodeData || !TreeView || !CodeData->Active() || CodeData->IsEmpty()) return;
  Clear();
  CodeData->First();
  CodeData->DisableControls();
  struct Resume {
    data::DataSet* data;
    ~Resume() { data->EnableControls(); }
  } resume{CodeData};

  data::Field& code = CodeData->FieldByName(CodeField);
  data::Field& key = CodeData->FieldByName(KeyField);
  data::Field* name = NameField.empty() ? nullptr : &CodeData->FieldByName(NameField);
  TreeView->setUpdatesEnabled(false);
  struct Repaint {
    QWidget* view;
    ~Repaint() { view->setUpdatesEnabled(true); }
  } repaint{TreeView};

  // The nodes are built outside the tree and its top-level nodes handed over at the end
  // (also after a failure, which leaves the tree partly built): a tree that hears of every
  // node singly takes longer the more nodes it already holds.
  struct HandOver {
    QTreeWidget* view;
    QList<QTreeWidgetItem*> roots;
    ~HandOver() { view->addTopLevelItems(roots); }
  } handOver{TreeView, {}};

  std::vector<std::pair<std::string, QTreeWidgetItem*>> stack;
  for (; !CodeData->Eof(); CodeData->Next()) {
    TDataRec record;
    record.Code = support::Trim(code.AsString());
    record.Name = name ? support::Trim(name->AsString()) : std::string();
    record.Key = support::Trim(key.AsString());
    while (!stack.empty() && !CodeContains(record.Code, stack.back().first)) stack.pop_back();
    QTreeWidgetItem* parent = stack.empty() ? nullptr : stack.back().second;
    QTreeWidgetItem* item =
        AddNode(parent, QString::fromStdString(record.Code + "-" + record.Name));
    if (!parent) handOver.roots.append(item);
    SetNodeRec(item, record);
    stack.emplace_back(std::move(record.Code), item);
  }
}

}  // namespace varnel
