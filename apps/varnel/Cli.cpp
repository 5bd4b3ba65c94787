/*
 * Turns a command's arguments into Options and builds the help text from the tables of commands,
 * common options and environment variables. Parse handles the common options itself and checks any
 * other dash argument against the command's own OptionSpecs, which it stores in Options::extra.
 * Every usage mistake is thrown as UsageError. The help pieces are plain strings, so ProgramHelp
 * and CommandHelp only join them.
 */
#include "Cli.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

namespace host {
namespace {

// The whole text must be a number. "12a" stops at used 2 of 3 and is refused, and a value stoi
// cannot take, or one out of int's range, leaves used at 0 and is refused too.
int ParseInt(const std::string& option, const std::string& text) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size())
    throw UsageError(option + " takes a whole number, not '" + text + "'");
  return value;
}

int ThisYear() {
  const auto now = std::chrono::system_clock::now();
  // Flooring system_clock to days gives the UTC date, so near midnight the year can differ from
  // the local one.
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(now)};
  return static_cast<int>(today.year());
}

// The help's option column is this wide; longer labels push their text to the right.
constexpr std::size_t kLabelWidth = 17;

}  // namespace

const std::vector<CommonOption>& CommonOptions() {
  // Parse matches these names with its own comparisons, so a new common option needs a branch
  // there as well as an entry here.
  static const std::vector<CommonOption> options = {
      {{"--award N",
        "award type 1..9 selecting the kind of form (default: the one whose title\n"
        "the form's file name begins with, else 9)"},
       {{"--award", "N", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}}}},
      {{"--year YYYY", "year of the nomination (default this year)"}, {{"--year", "YYYY", {}}}},
      {{"--base DIR", "folder of base.orv (default the form's folder)"}, {{"--base", "DIR", {}}}},
      {{"--ui qt|console",
        "real windows, or messages on the terminal (default: qt when a display\n"
        "is available, else console)"},
       {{"--ui", "qt|console", {"qt", "console"}}}},
      {{"--yes, --no", "the answer to questions in console mode (default --no)"},
       {{"--yes", "", {}}, {"--no", "", {}}}},
      {{"--wait SECONDS",
        "how long to wait for a form that another varnel command (or an open\n"
        "data-entry window) is working on (default 10)"},
       {{"--wait", "SECONDS", {}}}},
      {{"-h, --help", "this help"}, {{"-h", "", {}}, {"--help", "", {}}}},
  };
  return options;
}

const std::vector<HelpEntry>& EnvironmentVariables() {
  static const std::vector<HelpEntry> variables = {
      {"VARNEL_FORMS_DIR",
       "folder of the form templates and base.orv for 'new' (default: the\n"
       "forms that come with the program, share/varnel/forms beside an\n"
       "installed varnel)"},
      {"VARNEL_REGISTRY",
       "the registry file (default $XDG_CONFIG_HOME/varnel/registry.reg,\n"
       "$XDG_CONFIG_HOME being ~/.config unless set)"},
      {"VARNEL_SOFFICE", "the soffice program that lays forms out for the page limits"},
      {"VARNEL_LAYOUT_IDLE",
       "seconds after which the idle layout service (LibreOffice kept warm for\n"
       "the page limits) ends (default 600)"},
      {"VARNEL_LAYOUT_TIMEOUT",
       "seconds a check waits for the layout service's answer before it takes\n"
       "the service for hung and starts a fresh one (default 120)"},
      {"VARNEL_LAYOUT_PROGRAM",
       "the layout service program (default lib/varnel/varnel-layout beside the\n"
       "library); set empty, no service: each layout starts soffice"},
      {"DISPLAY, WAYLAND_DISPLAY", "a display makes --ui qt the default"},
      {"QT_QPA_PLATFORM",
       "a Qt platform that shows windows (xcb, vnc, ...) makes --ui qt the default too;\n"
       "offscreen and minimal, which show nothing, make it console"},
      {"VARNEL_WORD_PROCESSOR",
       "the program 'open' opens the saved form in when a section is to be\n"
       "typed in the word processor (default xdg-open)"},
  };
  return variables;
}

std::string HelpColumns(const std::vector<HelpEntry>& entries) {
  std::string text;
  for (const HelpEntry& entry : entries) {
    std::string label = "  " + entry.label;
    // Padding is to at least 19 characters and always leaves one space. "  --award N" (11) becomes
    // 19 wide, while "  DISPLAY, WAYLAND_DISPLAY" (26) gets a single space before its text.
    label.resize(std::max(label.size() + 1, kLabelWidth + 2), ' ');
    std::istringstream lines(entry.help);
    std::string line;
    // Each continuation line is indented 19 spaces, under the first line's text. An entry whose
    // help is empty yields no line at all, not even its label.
    for (bool first = true; std::getline(lines, line); first = false)
      text += (first ? label : std::string(kLabelWidth + 2, ' ')) + line + "\n";
  }
  return text;
}

std::string CommonOptionsHelp() {
  std::vector<HelpEntry> entries;
  for (const CommonOption& option : CommonOptions()) entries.push_back(option.entry);
  return HelpColumns(entries);
}

std::string ProgramDescription() {
  return "Fills in and checks recommendation forms (.docx), playing the part of the word\n"
         "processor and the form's macros around the Varnel component.";
}

std::string ExitStatusHelp() {
  return "0 success, 1 the component answered failure, 2 usage error,\n"
         "3 the document could not be opened or saved.";
}

Options Parse(const Command& command, const std::vector<std::string>& args) {
  Options options;
  // The year is set before the loop, so a later --year overrides it. An option given twice keeps
  // its last value.
  options.year = ThisYear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // This takes the next argument as the option's value and advances i past it, so the loop never
    // sees the value as an argument of its own.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--award") {
      options.award = ParseInt(arg, value());
      options.awardGiven = true;
      if (options.award < 1 || options.award > 9)
        throw UsageError("--award takes an award type from 1 to 9");
    } else if (arg == "--year") {
      options.year = ParseInt(arg, value());
    } else if (arg == "--base") {
      options.base = value();
    } else if (arg == "--ui") {
      options.ui = value();
      if (options.ui != "qt" && options.ui != "console")
        throw UsageError("--ui takes qt or console, not '" + options.ui + "'");
    } else if (arg == "--wait") {
      const std::string text = value();
      char* end = nullptr;
      // The whole text must convert. "1.5" gives 1.5 seconds, while "" and "5s" are refused.
      options.waitSeconds = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || options.waitSeconds < 0)
        throw UsageError("--wait takes a number of seconds, not '" + text + "'");
    } else if (arg == "--yes" || arg == "--no") {
      options.yes = arg == "--yes";
    } else if (arg == "--") {
      // Everything after "--" is positional, even when it starts with a dash.
      options.positional.insert(options.positional.end(), args.begin() + i + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      bool known = false;
      for (const OptionSpec& optionSpec : command.options) {
        if (optionSpec.name != arg) continue;
        // A flag stores an empty string, so Options::Has, not Get, tells whether it was given.
        options.extra[arg] = optionSpec.TakesValue() ? value() : std::string();
        known = true;
      }
      if (!known) throw UsageError("unknown option " + arg + " for '" + command.name + "'");
    } else {
      options.positional.push_back(arg);
    }
  }
  // Counts are checked only after every argument is read, so options may stand before or after the
  // positionals.
  if (options.positional.size() < command.minPositional)
    throw UsageError("'" + command.name + "' needs more arguments");
  if (options.positional.size() > command.maxPositional)
    throw UsageError("'" + command.name + "' takes fewer arguments");
  return options;
}

std::string ProgramHelp() {
  std::ostringstream out;
  out << "Usage: varnel COMMAND [ARGUMENTS] [OPTIONS]\n\n"
      << ProgramDescription() << "\n\nCommands:\n";
  for (const Command& command : Commands()) {
    std::string synopsis = command.synopsis;
    // Synopses are padded to 36 characters so that summaries line up, and a longer synopsis pushes
    // its summary to the right.
    if (synopsis.size() < 36) synopsis.resize(36, ' ');
    out << "  " << synopsis << " " << command.summary << "\n";
  }
  out << "\nCommon options (before or after the arguments):\n"
      << CommonOptionsHelp() << "\nEnvironment:\n"
      << HelpColumns(EnvironmentVariables()) << "\nExit status: " << ExitStatusHelp() << "\n"
      << "Run 'varnel COMMAND --help' for a command's own help; 'varnel --version' prints the\n"
      << "program's version and the component's.\n";
  return out.str();
}

std::string CommandHelp(const Command& command) {
  return "Usage: varnel " + command.synopsis + "\n\n" + command.help +
         "\n\nCommon options (before or after the arguments):\n" + CommonOptionsHelp();
}

}  // namespace host
