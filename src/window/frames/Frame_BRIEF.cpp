#include "window/frames/Frame_BRIEF.h"

#include "window/frames/FrameLayout.h"
#include "window/frames/FrameRecords.h"

namespace varnel {

TFram_BRIEF::TFram_BRIEF(QWidget* owner) : TFramBase(owner, TableOfDM(&TDM::T_ZJ_SPECIALIST)) {
  Printed = PrintedSection::StudyChief;
  BuildMemoPage(pnlEdit, QStringLiteral("代表性学术成果（论文、专著、专利、奖励等，限1000汉字）"),
                "ZJ_STUDYCHIEF", 2000);
  HideRecordGrid();
  LoadBand("T_ZJ_SPECIALIST");
}

}  // namespace varnel
