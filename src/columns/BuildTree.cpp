#include "columns/BuildTree.h"

#include <algorithm>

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
  TreeView->Model().Clear();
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

  // The rows read so far go to the model in one piece, also after a failure.
  struct HandOver {
    ui::CodeTreeModel& model;
    std::vector<ui::CodeTreeModel::Node> nodes;
    ~HandOver() { model.Reset(std::move(nodes)); }
  } handOver{TreeView->Model(), {}};
  handOver.nodes.reserve(static_cast<std::size_t>(std::max(CodeData->RecordCount(), 0)));

  std::vector<int> stack;  // the open ancestors of the next row, as node numbers
  for (; !CodeData->Eof(); CodeData->Next()) {
    TDataRec record;
    record.Code = support::Trim(code.AsString());
    record.Name = name ? support::Trim(name->AsString()) : std::string();
    record.Key = support::Trim(key.AsString());
    while (!stack.empty() && !CodeContains(record.Code, handOver.nodes[stack.back()].record.Code))
      stack.pop_back();
    const int parent = stack.empty() ? -1 : stack.back();
    stack.push_back(static_cast<int>(handOver.nodes.size()));
    handOver.nodes.push_back({std::move(record), parent});
  }
}

}  // namespace varnel
