// TFram_AWARD1: the expert's awards, titles and representative achievements, one record each.
#pragma once

#include "window/FrameBase.h"

namespace varnel {

class TFram_AWARD1 : public TFramBase {
  Q_OBJECT

 public:
  explicit TFram_AWARD1(QWidget* owner);
  // The new record belongs to the person and takes the next number.
  int AppendRecord() override;
};

}  // namespace varnel
