#include "window/frames/Frame_AWARD1.h"

#include "window/frames/FrameLayout.h"
#include "window/frames/FrameRecords.h"

namespace varnel {

TFram_AWARD1::TFram_AWARD1(QWidget* owner) : TFramBase(owner, TableOfDM(&TDM::T_CJ_ACHIEVEMENT)) {
  auto* sheet = new FormSheet(pnlEdit);
  // The first caption is broken into three lines, as the printed form has it.
  sheet->TextRows({{"各类国家、地方、\n行业的奖励/称号\n/代表性成果", "CJ_NAME"},
                   {"颁发机构", "CJ_GRANTDEPT"},
                   {"年度", "CJ_GRANTYEAR"},
                   {"级别", "CJ_LEVEL"}});
  sheet->Finish(kPanelWidth);

  SetGridColumns(
      ChildRowColumns("CJ_GUID", {{"CJ_NO", "序号", 40},
                                  {"CJ_NAME", "各类国家、地方、行业的奖励/称号/代表性成果", 346},
                                  {"CJ_GRANTDEPT", "颁发机构", 128},
                                  {"CJ_GRANTYEAR", "年度", 76},
                                  {"CJ_LEVEL", "级别", 129}}));
  LoadBand("T_CJ_ACHIEVEMENT");
  OrderField = "CJ_NO";
}

int TFram_AWARD1::AppendRecord() {
  return AppendPersonRecord(DataTable, OrderField);
}

}  // namespace varnel
