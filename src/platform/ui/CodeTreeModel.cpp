/*
 * Holds a code table as a flat vector of nodes and serves it to Qt's item views as a one-column
 * tree. Reset checks the parent order and builds, in one pass, each node's child list, its row
 * under its parent and its display text. The Qt overrides answer from those tables, and each
 * QModelIndex carries its node number as its internal id. Check marks live in a parallel vector:
 * setData changes them for a person, through MarkAsked and Marked, and SetChecked changes them for
 * the program.
 */
#include "platform/ui/CodeTreeModel.h"

#include <stdexcept>

namespace ui {

CodeTreeModel::CodeTreeModel(bool checkable, QObject* parent)
    : QAbstractItemModel(parent), checkable_(checkable) {}

void CodeTreeModel::Reset(std::vector<Node> nodes) {
  const int count = static_cast<int>(nodes.size());
  // Everything is built into locals before beginResetModel, so a throw leaves the model and its
  // views as they were.
  std::vector<std::vector<int>> children(nodes.size());
  std::vector<int> top;
  std::vector<int> row(nodes.size());
  std::vector<QString> texts;
  texts.reserve(nodes.size());
  for (int i = 0; i < count; ++i) {
    const int parent = nodes[i].parent;
    // Requiring parent < i makes one pass enough, because the parent's list already exists when a
    // child is appended. Rows follow input order: parents {-1, 0, 0} give node 1 row 0 and node 2
    // row 1 under node 0.
    if (parent >= i || parent < -1)
      throw std::invalid_argument("code tree: node " + std::to_string(i) +
                                  " comes before its parent " + std::to_string(parent));
    std::vector<int>& siblings = parent < 0 ? top : children[parent];
    row[i] = static_cast<int>(siblings.size());
    siblings.push_back(i);
    const CodeRecord& record = nodes[i].record;
    texts.push_back(QString::fromStdString(record.Code + "-" + record.Name));
  }
  beginResetModel();
  nodes_ = std::move(nodes);
  texts_ = std::move(texts);
  children_ = std::move(children);
  top_ = std::move(top);
  row_ = std::move(row);
  // Marks are cleared on every reset; a node number keeps no mark from the tree before.
  checked_.assign(nodes_.size(), 0);
  endResetModel();
}

void CodeTreeModel::Clear() {
  Reset({});
}

const std::vector<int>& CodeTreeModel::Children(int node) const {
  return node < 0 ? top_ : children_[node];
}

QModelIndex CodeTreeModel::IndexOf(int node) const {
  if (node < 0 || node >= Count()) return {};
  // The node number itself is the internal id, which NodeAt reads back.
  return createIndex(row_[node], 0, static_cast<quintptr>(node));
}

int CodeTreeModel::NodeAt(const QModelIndex& index) const {
  // An index of another model uses another numbering, so it counts as none, which Children takes
  // as the top level.
  if (!index.isValid() || index.model() != this) return -1;
  return static_cast<int>(index.internalId());
}

void CodeTreeModel::SetChecked(int node, bool checked) {
  // Returns first when nothing changes, so an unchanged mark emits no dataChanged.
  if (IsChecked(node) == checked) return;
  checked_[node] = checked;
  const QModelIndex at = IndexOf(node);
  emit dataChanged(at, at, {Qt::CheckStateRole});
}

QModelIndex CodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  // An invalid parent gives -1 and so the top-level list.
  const std::vector<int>& siblings = Children(NodeAt(parent));
  if (row >= static_cast<int>(siblings.size())) return {};
  return createIndex(row, 0, static_cast<quintptr>(siblings[row]));
}

QModelIndex CodeTreeModel::parent(const QModelIndex& child) const {
  const int node = NodeAt(child);
  // A top-level node has parent -1, and IndexOf(-1) gives the invalid index that stands for the
  // root.
  return node < 0 ? QModelIndex() : IndexOf(nodes_[node].parent);
}

int CodeTreeModel::rowCount(const QModelIndex& parent) const {
  // Only column-0 indexes have children; any other column reports none.
  if (parent.column() > 0) return 0;
  return static_cast<int>(Children(NodeAt(parent)).size());
}

int CodeTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

bool CodeTreeModel::hasChildren(const QModelIndex& parent) const {
  return rowCount(parent) > 0;
}

QVariant CodeTreeModel::data(const QModelIndex& index, int role) const {
  const int node = NodeAt(index);
  if (node < 0) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:  // the whole text, where the tree is too narrow for it
      return texts_[node];
    case Qt::CheckStateRole:
      if (checkable_) return IsChecked(node) ? Qt::Checked : Qt::Unchecked;
      return {};
    default:
      return {};
  }
}

bool CodeTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const int node = NodeAt(index);
  if (node < 0 || role != Qt::CheckStateRole || !checkable_) return false;
  // The check state comes as an int; anything but Qt::Checked, including Qt::PartiallyChecked,
  // counts as unchecked.
  const bool checked = value.toInt() == Qt::Checked;
  if (checked == IsChecked(node)) return false;
  // The veto comes before the change, so a refused mark leaves the model as it was and emits
  // nothing.
  if (MarkAsked && !MarkAsked(node, checked)) return false;
  SetChecked(node, checked);
  // Marked follows SetChecked, so listeners already read the new state through IsChecked.
  emit Marked(node, checked);
  return true;
}

Qt::ItemFlags CodeTreeModel::flags(const QModelIndex& index) const {
  if (NodeAt(index) < 0) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Without this flag the view offers no check box and never calls setData for marks.
  if (checkable_) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

}  // namespace ui
