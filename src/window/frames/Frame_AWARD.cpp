#include "window/frames/Frame_AWARD.h"

#include "window/frames/FrameLayout.h"
#include "window/frames/FrameRecords.h"

namespace varnel {

TFram_AWARD::TFram_AWARD(QWidget* owner) : TFramBase(owner, TableOfDM(&TDM::T_RZ_ADMINEXP)) {
  Printed = PrintedSection::Positions;
  auto* sheet = new FormSheet(pnlEdit);
  sheet->Note(QStringLiteral(
      "注：请按任职时间列出担任的行政管理、财务管理职务（行政职务为副处级以上，财务管理职务为副科级"
      "以上）"));
  sheet->TextRows({{"单位", "RZ_UNITNAME"},
                   {"所任职务", "RZ_DUTY"},
                   {"起始年度", "RZ_BEGYEAR"},
                   {"终止年度", "RZ_ENDYEAR"},
                   {"级别", "RZ_LEVEL"}});
  sheet->Finish(kPanelWidth);

  SetGridColumns(ChildRowColumns("RZ_GUID", {{"RZ_NO", "序号", 36},
                                             {"RZ_UNITNAME", "单位", 276},
                                             {"RZ_DUTY", "所任职务", 168},
                                             {"RZ_BEGYEAR", "起始年度", 76},
                                             {"RZ_ENDYEAR", "终止年度", 69},
                                             {"RZ_LEVEL", "级别", 76}}));
  LoadBand("T_RZ_ADMINEXP");
  OrderField = "RZ_NO";
}

int TFram_AWARD::AppendRecord() {
  return AppendPersonRecord(DataTable, OrderField);
}

}  // namespace varnel
