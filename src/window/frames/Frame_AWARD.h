// TFram_AWARD: the administrative and financial posts the expert held, one record each.
#pragma once

#include "window/FrameBase.h"

namespace varnel {

class TFram_AWARD : public TFramBase {
  Q_OBJECT

 public:
  explicit TFram_AWARD(QWidget* owner);
  // The new record belongs to the person and takes the next number.
  int AppendRecord() override;
};

}  // namespace varnel
