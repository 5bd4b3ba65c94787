// The host program's commands. Each one plays the word processor's part (opening and saving
// the document) and the macros' part (calling the exports).
#include <iostream>

#include "Cli.h"
#include "varnel.h"

namespace host {
namespace {

int Version(const Options& options) {
  const char* answer = GetVersionID("", options.award, options.year);
  std::cout << (answer ? answer : "") << "\n";
  return kSuccess;
}

}  // namespace

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"version", "version", "print the component's version (GetVersionID)",
       "Calls GetVersionID and prints its answer.", 0, 0, {}, Version},
  };
  return commands;
}

}  // namespace host
