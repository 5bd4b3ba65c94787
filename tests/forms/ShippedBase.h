// The base database that the build ships (forms/base.orv of the build tree), opened on a
// working copy so that no test can change the shipped file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/jet/Jet.h"
#include "support/TestSupport.h"

namespace forms_test {

using Rows = std::vector<std::vector<std::string>>;

std::filesystem::path BuiltBase();
std::filesystem::path BaseSources();

// The single-line editors of the expert's personal-data frame, by the fields they edit.
const std::vector<std::string>& PersonalDataEditors();

class ShippedBase {
 public:
  // One copy for the whole test program: opening a keyed database is slow on purpose.
  static ShippedBase& Get();

  Rows Query(const std::string& sql);
  std::vector<std::string> Column(const std::string& sql);  // the first column of every row
  jet::Connection connection;

 private:
  ShippedBase();
  testing_support::TempDir dir_;
};

// Copies `file`, lifts the prefix and writes the database's pages without the key: two
// builds of the same sources give the same plain file.
std::string PlainPages(const std::filesystem::path& file);

}  // namespace forms_test
