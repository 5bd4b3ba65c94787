// Many forms into one table, for the office that receives them: every form under the given
// files and folders is read (its data block's tables, its completeness and page verdicts) and
// the lot written as one workbook (.xlsx), one database (.sqlite) or CSV files (.csv).
//
// Invariants:
//  1. No form is ever written, locked or opened for writing: each is read once into memory,
//     hashed, and worked on as a private copy. A form replaced while it is read (a save renames
//     a new file over it) is read whole before or whole after, and its hash is of what was read.
//  2. One form that cannot be read is a row with its error, never the end of the run; a reader
//     that dies on a form takes only its own unfinished forms with it.
//  3. The output appears whole or not at all (temporary beside it, then rename).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varnel {

struct CollectOptions {
  std::vector<std::string> paths;  // forms and folders of forms (searched recursively)
  std::string out;                 // .xlsx, .sqlite or .csv
  // The folder of base.orv for a form whose own folder has none.
  std::string defaultBase;
  int jobs = 0;  // readers at once; 0: one per processor
  bool check = true;
  int year = 0;
  // Told the forms done, of how many, after each form.
  std::function<void(int done, int total)> progress;
};

struct CollectResult {
  int forms = 0;
  int unreadable = 0;
  int duplicates = 0;  // forms that share an identity number or a person's GUID with another
  int incomplete = 0;  // forms checked and not passed (sections or pages)
};

// Why `out` names no table collect writes (its name ends in none of .xlsx, .csv and .sqlite);
// empty when it names one.
std::string WhyNoTable(const std::string& out);

// Reads every form and writes the output. Throws Error when there is nothing to read or the
// output cannot be written (no output is left then); what `out` is, and that its folder is
// there, are asked before any form is read.
CollectResult Collect(const CollectOptions& options);

}  // namespace varnel
