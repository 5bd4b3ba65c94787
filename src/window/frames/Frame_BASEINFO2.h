// TFram_BASEINFO2: the expert's personal data, disciplines, review experience and part-time
// posts, on one page.
#pragma once

#include "window/FrameBase.h"

namespace varnel {

class TFram_BASEINFO2 : public TFramBase {
  Q_OBJECT

 public:
  explicit TFram_BASEINFO2(QWidget* owner);
};

}  // namespace varnel
