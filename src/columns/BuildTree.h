// TBuildTree turns the rows of a code table into the model of a code tree: each code nests
// under the nearest earlier code it contains. TDataRec is the data of one node.
#pragma once

#include <QPointer>
#include <string>

#include "platform/data/DataSet.h"
#include "platform/ui/DataControls.h"

namespace varnel {

using TDataRec = ui::CodeRecord;

class TBuildTree {
 public:
  TBuildTree() = default;
  ~TBuildTree();
  TBuildTree(const TBuildTree&) = delete;
  TBuildTree& operator=(const TBuildTree&) = delete;

  QPointer<ui::CodeTree> TreeView;  // the tree may go before its builder
  std::string KeyField;
  std::string CodeField;
  std::string NameField;
  data::DataSet* CodeData = nullptr;
  int NodeImageIndex = -1;
  int NodeSelectedIndex = -1;

  // Rebuilds the tree from CodeData, all rows in one hand-over to the model; an empty result
  // leaves the tree as it was. The rows read before a failure are still shown.
  void Build();
  // Removes every node.
  void Clear();
};

// True when `code` holds `inner` anywhere; an empty inner code is in no code.
bool CodeContains(const std::string& code, const std::string& inner);

}  // namespace varnel
