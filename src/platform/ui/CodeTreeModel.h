// CodeTreeModel: the rows of a code table as a tree, for the code trees' views. The whole tree
// is handed over at once (one reset, however many rows); the view asks for what it shows.
//
// Invariants:
//  1. Nodes are numbered in display order, depth first: a node's parent has a lower number,
//     and a node's descendants follow it directly. Walking 0..Count()-1 is the tree's order.
//  2. A node's text is its code, "-", then its name, as the view shows it and as its tool tip
//     says it whole.
//  3. A checkable model asks before a person's mark changes (MarkAsked) and reports it after
//     (Marked); a mark set by the program (SetChecked) is neither asked nor reported.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace ui {

// One code of a code table: its code, its key (what is stored) and its name.
struct CodeRecord {
  std::string Code;
  std::string Key;
  std::string Name;
};

class CodeTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  struct Node {
    CodeRecord record;
    int parent = -1;  // a lower number, or -1 at the top
  };

  explicit CodeTreeModel(bool checkable, QObject* parent = nullptr);

  // Replaces the tree. Throws std::invalid_argument when a parent does not come before its
  // node, leaving the tree as it was.
  void Reset(std::vector<Node> nodes);
  void Clear();

  int Count() const { return static_cast<int>(nodes_.size()); }
  const CodeRecord& Record(int node) const { return nodes_[node].record; }
  const QString& Text(int node) const { return texts_[node]; }
  int Parent(int node) const { return nodes_[node].parent; }
  // The children of `node`, or the top-level nodes for -1.
  const std::vector<int>& Children(int node) const;
  bool HasChildren(int node) const { return !Children(node).empty(); }

  QModelIndex IndexOf(int node) const;
  // The node an index stands for; -1 for an invalid index.
  int NodeAt(const QModelIndex& index) const;

  bool IsChecked(int node) const { return checked_[node] != 0; }
  void SetChecked(int node, bool checked);

  // Asked before a person's mark changes; a false answer keeps the mark.
  std::function<bool(int node, bool checked)> MarkAsked;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  // A person's mark changed, after MarkAsked allowed it.
  void Marked(int node, bool checked);

 private:
  bool checkable_;
  std::vector<Node> nodes_;
  std::vector<QString> texts_;
  std::vector<std::vector<int>> children_;
  std::vector<int> top_;
  std::vector<int> row_;  // each node's row under its parent
  std::vector<char> checked_;
};

}  // namespace ui
