// The host program's commands. Each one plays the word processor's part (opening and saving
// the document) and the macros' part (calling the exports).
#include <iostream>

#include "Cli.h"
#include "varnel.h"
#include "varnel_host.h"

namespace host {
namespace {

int Version(const Options& options) {
  const char* answer = GetVersionID("", options.award, options.year);
  std::cout << (answer ? answer : "") << "\n";
  return kSuccess;
}

int Failed(const std::string& command) {
  std::cerr << "varnel " << command << ": " << VarnelHostLastError() << "\n";
  return kFailed;
}

int BaseDb(const Options& options) {
  const std::string& action = options.positional[0];
  if (action == "build") {
    if (VarnelHostBuildBaseDatabase(options.positional[1].c_str(), options.positional[2].c_str()))
      return Failed("basedb build");
    return kSuccess;
  }
  if (action == "sql") {
    auto print = [](void*, int columns, const char* const* values) {
      for (int i = 0; i < columns; ++i) std::cout << (i ? "\t" : "") << values[i];
      std::cout << "\n";
    };
    if (VarnelHostQueryBaseDatabase(options.positional[1].c_str(), options.positional[2].c_str(),
                                    print, nullptr))
      return Failed("basedb sql");
    return kSuccess;
  }
  std::cerr << "varnel basedb: unknown action '" << action << "' (use build or sql)\n";
  return kUsage;
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"version",
       "version",
       "print the component's version (GetVersionID)",
       "Calls GetVersionID and prints its answer.",
       0,
       0,
       {},
       Version},
      {"basedb",
       "basedb build SRC_DIR OUT.orv | basedb sql FILE.orv SQL",
       "build a base database, or run a statement on one",
       "build: builds a base database from its sources. SRC_DIR holds schema.sql (run first),\n"
       "  one TABLE.csv per table (first line: column names; an empty field is null) and any\n"
       "  further *.sql, run in name order. The result is keyed with the base-database password\n"
       "  and stored behind its prefix; OUT.orv is replaced only when the build succeeded.\n"
       "sql: runs one statement on a built base database and prints one row a line, columns\n"
       "  separated by tabs. The prefix is lifted for the query and put back afterwards; a file\n"
       "  that is not a base database is reported and left unchanged.",
       3,
       3,
       {},
       BaseDb},
  };
  return commands;
}

}  // namespace host
