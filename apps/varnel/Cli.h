// The host program's command line: commands, their options and their help.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

// Exit statuses.
inline constexpr int kSuccess = 0;        // the export answered success (1)
inline constexpr int kFailed = 1;         // the export answered 0
inline constexpr int kUsage = 2;          // the command line was wrong
inline constexpr int kDocumentError = 3;  // the document could not be opened or saved

struct Options {
  int award = 9;
  bool awardGiven = false;  // --award was given; else the form's file name says it
  int year = 0;             // this year unless given
  std::string base;         // folder of base.orv; the form's folder unless given
  std::string ui;           // "qt" or "console"
  bool yes = false;
  double waitSeconds = 10;  // for a form another command is working on
  std::vector<std::string> positional;
  std::map<std::string, std::string> extra;  // command options: name -> value ("" for flags)

  bool Has(const std::string& name) const { return extra.count(name) > 0; }
  std::string Get(const std::string& name) const {
    const auto it = extra.find(name);
    return it == extra.end() ? std::string() : it->second;
  }
};

struct OptionSpec {
  std::string name;                  // "--data"
  std::string value;                 // what the value stands for ("BLOCK.xml"); "" for a flag
  std::vector<std::string> choices;  // the values it takes, when they are few
  bool TakesValue() const { return !value.empty(); }
};

// One entry of a two-column part of the help.
struct HelpEntry {
  std::string label;  // "--award N", "--yes, --no", "VARNEL_REGISTRY"
  std::string help;   // lines after the first are continuation lines
};

// An option every command takes, with its entry in the help.
struct CommonOption {
  HelpEntry entry;
  std::vector<OptionSpec> specs;
};

struct Command {
  std::string name;
  std::string synopsis;  // "check FORM.docx"
  std::string summary;   // one line for the program's help
  std::string help;      // the command's own help, after the synopsis
  std::size_t minPositional;
  std::size_t maxPositional;
  std::vector<OptionSpec> options;
  std::function<int(const Options&)> run;
};

const std::vector<Command>& Commands();
const std::vector<CommonOption>& CommonOptions();

// The folder of the form templates and base.orv for "new": $VARNEL_FORMS_DIR, else the one
// that comes with the program.
std::filesystem::path FormsFolder();

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the command name; throws UsageError.
Options Parse(const Command& command, const std::vector<std::string>& args);

// The pieces of the help, which the manual page is made of as well.
std::string ProgramDescription();
const std::vector<HelpEntry>& EnvironmentVariables();
std::string ExitStatusHelp();
// Entries in two columns, the labels indented by two, as "varnel --help" shows them.
std::string HelpColumns(const std::vector<HelpEntry>& entries);
std::string CommonOptionsHelp();

std::string ProgramHelp();
std::string CommandHelp(const Command& command);

}  // namespace host
