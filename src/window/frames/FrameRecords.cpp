#include "window/frames/FrameRecords.h"

#include "store/DataModule.h"
#include "window/WindowVisit.h"

namespace varnel {

data::DataSet* TableOfDM(data::MemTable TDM::*table) {
  return DM ? &(DM->*table) : nullptr;
}

int AppendPersonRecord(data::DataSet* table, const std::string& orderField) {
  if (!table || !DM) return 0;
  const int number = DM->NextNumber(*table, orderField);
  table->Append();
  table->FieldByName("ZJ_GUID").SetAsString(DM->Form().personGuid);
  table->FieldByName(orderField).SetAsInteger(number);
  return 1;
}

std::vector<ui::GridColumn> ChildRowColumns(const std::string& guidField,
                                            std::vector<ui::GridColumn> shown) {
  std::vector<ui::GridColumn> columns;
  for (const std::string& hidden :
       {std::string("RecId"), std::string("UpdateStatus"), guidField, std::string("ZJ_GUID")})
    columns.push_back({hidden, hidden, 0, false});
  columns.insert(columns.end(), shown.begin(), shown.end());
  return columns;
}

}  // namespace varnel
