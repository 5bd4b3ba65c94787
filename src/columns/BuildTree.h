// TBuildTree and TBuildCheckTree turn the rows of a code table into a tree: each code nests
// under the nearest earlier code it contains. TDataRec is the data of one node.
#pragma once

#include <QPointer>
#include <QTreeWidget>
#include <optional>
#include <string>

#include "platform/data/DataSet.h"
#include "platform/ui/DataControls.h"

namespace varnel {

struct TDataRec {
  std::string Code;
  std::string Key;
  std::string Name;
};

// The node record a tree item carries (as values of its own), or none.
std::optional<TDataRec> NodeRec(const QTreeWidgetItem* item);
void SetNodeRec(QTreeWidgetItem* item, const TDataRec& record);

class TBuildTree {
 public:
  TBuildTree() = default;
  virtual ~TBuildTree();
  TBuildTree(const TBuildTree&) = delete;
  TBuildTree& operator=(const TBuildTree&) = delete;

  QPointer<QTreeWidget> TreeView;  // the tree may go before its builder
  std::string KeyField;
  std::string CodeField;
  std::string NameField;
  data::DataSet* CodeData = nullptr;
  int NodeImageIndex = -1;
  int NodeSelectedIndex = -1;

  // Rebuilds the tree from CodeData; an empty result leaves the tree as it was.
  void Build();
  // Removes every node.
  void Clear();

 protected:
  virtual QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text);
};

class TBuildCheckTree : public TBuildTree {
 protected:
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& text) override;
};

// True when `code` holds `inner` anywhere; an empty inner code is in no code.
bool CodeContains(const std::string& code, const std::string& inner);

}  // namespace varnel
