#include "columns/BuildTree.h"

#include "platform/support/Text.h"

namespace varnel {
bool CodeContains(const std::string& code, const std::string& inner) {
  return !inner.empty() && code.find(inner) != std::string::npos;
}

TBuildTree::~TBuildTree() {
  Clear();
}

void TBuildTree::Clear() {
  if (!TreeView) return;
  TreeView->clear();
  records_.clear();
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
    auto record = std::make_unique<TDataRec>();
    record->Code = support::Trim(code.AsString());
    record->Name = name ? support::Trim(name->AsString()) : std::string();
    record->Key = support::Trim(key.AsString());
    while (!stack.empty() && !CodeContains(record->Code, stack.back().first)) stack.pop_back();
    QTreeWidgetItem* parent = stack.empty() ? nullptr : stack.back().second;
    QTreeWidgetItem* item =
        AddNode(parent, QString::fromStdString(record->Code + "-" + record->Name));
    if (!parent) handOver.roots.append(item);
    ui::SetNodeData(item, record.get());
    stack.emplace_back(record->Code, item);
    records_.push_back(std::move(record));
  }
}

}  // namespace varnel
