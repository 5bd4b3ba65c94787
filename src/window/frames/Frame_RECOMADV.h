// TFram_RECOMADV: the expert's main research experience, one memo.
#pragma once

#include "window/FrameBase.h"

namespace varnel {

class TFram_RECOMADV : public TFramBase {
  Q_OBJECT

 public:
  explicit TFram_RECOMADV(QWidget* owner);
};

}  // namespace varnel
