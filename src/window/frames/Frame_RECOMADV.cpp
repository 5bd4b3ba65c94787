#include "window/frames/Frame_RECOMADV.h"

#include "window/frames/FrameLayout.h"
#include "window/frames/FrameRecords.h"

namespace varnel {

TFram_RECOMADV::TFram_RECOMADV(QWidget* owner)
    : TFramBase(owner, TableOfDM(&TDM::T_ZJ_SPECIALIST)) {
  Printed = PrintedSection::StudyExperience;
  BuildMemoPage(pnlEdit,
                QStringLiteral("主要科研经历：（主要研究简介，不描述具体项目，限1000中文字）"),
                "ZJ_STUDYEXP", 1200);
  HideRecordGrid();
  LoadBand("T_ZJ_SPECIALIST");
}

}  // namespace varnel
