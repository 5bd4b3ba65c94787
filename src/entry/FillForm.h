// Filling a form from a data block prepared elsewhere (another form's export, an
// institution's own records): the batch counterpart of a person typing into the window.
#pragma once

#include <string>

#include "platform/Error.h"

namespace varnel {

// Replaces the data of the form of `awardType` (open in the word processor) with `block`, a
// data block as the form stores it (UTF-8, or GB2312/GBK as its declaration says), makes sure
// the person record exists (its GUID, and each row's link to it, given where the block has
// none), numbers the positions (RZ_NO) and achievements (CJ_NO) 1..n in the block's order as a
// save in the window does, writes the printed sections of the expert form and stores the
// block. RZ_GUID and CJ_GUID stay as the block gives them. As the window does, it sets the regional
// date formats the component relies on. The store's settle waits take no time: no outside word
// processor has to settle. A block that does not parse, a failing write or a failed save raises
// Error; the tables are then not stored, and the host leaves the file as it was.
void FillForm(const std::string& baseFolder, int awardType, int year, const std::string& block);

}  // namespace varnel
