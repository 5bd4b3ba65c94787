// Filling a form from a data block prepared elsewhere (another form's export, an
// institution's own records): the batch counterpart of a person typing into the window.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/Error.h"
#include "platform/win/XmlEncoding.h"
#include "varnel_host.h"

namespace varnel {

// The largest data block a fill takes, in bytes.
inline constexpr std::size_t kLargestDataBlock = VARNEL_HOST_LARGEST_DATA_BLOCK;
// The most positions and achievements together a fill takes. Each row printed takes up to some
// 6 KB of the form's main part with every field at its size (a quarter of that when short) and
// some 16 KB of memory while it is filled: at this count the part stays well inside the 256 MiB
// any opening of a form allows, and a fill inside a few hundred megabytes.
inline constexpr int kMostRows = VARNEL_HOST_MOST_ROWS;

struct FillOptions {
  // Refuse a block that the form's fields do not take whole, instead of cutting and dropping.
  bool strict = false;
  // Told one line for each value of the block cut to its field's size or dropped, and for each
  // row dropped; also when `strict` then refuses the block.
  std::function<void(const std::string& line)> lost;
  // Told what a person should know about how the block was read: its declaration overruled by
  // what its bytes are (DeclarationOverruled).
  std::function<void(const std::string& line)> told;
};

// The line that says a block's bytes were read in another encoding than it declares.
std::string DeclarationOverruled(const gbk::XmlText& read);

// Replaces the data of the form of `awardType` (open in the word processor) with `block`, a
// data block as the form stores it (its bytes UTF-8 or GBK, read as gbk::ReadXmlBytes says),
// makes sure
// the person record exists (its GUID, and each row's link to it, given where the block has
// none), numbers the positions (RZ_NO) and achievements (CJ_NO) 1..n in the block's order as a
// save in the window does, writes the printed sections of the expert form and stores the
// block. RZ_GUID and CJ_GUID stay as the block gives them. As the window does, it sets the regional
// date formats the component relies on. The store's settle waits take no time: no outside word
// processor has to settle. A block that does not parse, holds none of the three tables, is
// larger than kLargestDataBlock, or loses anything under `strict`, a failing write or a failed save
// raises Error, as does one of more than kMostRows positions and achievements; the tables are
// then not stored, and the host leaves the file as it was.
void FillForm(const std::string& baseFolder, int awardType, int year, const std::string& block,
              const FillOptions& options = {});

}  // namespace varnel
