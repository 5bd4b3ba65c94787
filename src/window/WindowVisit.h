// The data-entry window's visit to the form, as its frames, editors and dialogs see it.
//
// The window owns the visit (TFrmMain::visit_); DM points at the visit's data module from the
// moment the visit is made until the window's destruction steps have closed it. Frames built
// without a window (the tests' frames) point it at a visit of their own.
#pragma once

#include "form/FormContext.h"

namespace varnel {

class TDM;

extern TDM* DM;

// What the window's visit is about: the context of DM's visit; before there is one, what the
// exports last recorded.
FormContext WindowForm();

}  // namespace varnel
