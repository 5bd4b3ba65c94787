// TFram_BRIEF: the expert's representative academic results, one memo.
#pragma once

#include "window/FrameBase.h"

namespace varnel {

class TFram_BRIEF : public TFramBase {
  Q_OBJECT

 public:
  explicit TFram_BRIEF(QWidget* owner);
};

}  // namespace varnel
