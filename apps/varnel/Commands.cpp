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

int Update(const Options& options) {
  const char* summary = nullptr;
  const std::string endpoint = options.Get("--endpoint");
  const int status = VarnelHostCheckForUpdate(
      options.base.c_str(), options.Has("--endpoint") ? endpoint.c_str() : nullptr, &summary);
  if (status != 0) {
    std::cerr << "varnel update: " << VarnelHostLastError() << "\n";
    return kFailed;
  }
  std::cout << (summary ? summary : "") << "\n";
  return kSuccess;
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
      {"update",
       "update [--base DIR] [--endpoint URL]",
       "bring base.orv up to date from the update server (the check OpenMain runs first)",
       "Asks the update server for the current version of the code database base.orv, compares\n"
       "it with the installed version (registry value editAbout under\n"
       "HKEY_USERS\\.DEFAULT\\Software, \"1.0\" when absent) and, when they differ, downloads\n"
       "the zip file the server names, checks that its base.orv is a base database and puts it\n"
       "in place of the installed one in a single step; only then is the new version recorded.\n"
       "On any failure base.orv and the registry stay as they were.\n"
       "\n"
       "  --base DIR       folder of the installed base.orv (default the current folder)\n"
       "  --endpoint URL   the update endpoint's full address, for example\n"
       "                   http://update.example.org/update/kvtset/zjcode.jsp; default: the\n"
       "                   host configured as value updateHost under\n"
       "                   HKEY_USERS\\.DEFAULT\\Software\\Corvane\\qtr\n"
       "\n"
       "Prints what happened: no update (the versions agree), or the versions it updated from\n"
       "and to. Exit status 0 for both; 1 when the check failed (no server configured, no\n"
       "answer, a failed download, an archive without a valid base.orv), with the reason on\n"
       "standard error.",
       0,
       0,
       {{"--endpoint", true}},
       Update},
  };
  return commands;
}

}  // namespace host
