#include "Cli.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace host {
namespace {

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
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(now)};
  return static_cast<int>(today.year());
}

constexpr const char* kCommonOptions =
    "Common options (before or after the arguments):\n"
    "  --award N        award type 1..9 selecting the kind of form (default 9)\n"
    "  --year YYYY      year of the nomination (default this year)\n"
    "  --base DIR       folder of base.orv (default the form's folder)\n"
    "  --ui qt|console  real windows, or messages on the terminal (default: qt when a display\n"
    "                   is available, else console)\n"
    "  --yes, --no      the answer to questions in console mode (default --no)\n"
    "  --wait SECONDS   how long to wait for a form that another varnel command (or an open\n"
    "                   data-entry window) is working on (default 10)\n"
    "  -h, --help       this help\n";

}  // namespace

Options Parse(const Command& command, const std::vector<std::string>& args) {
  Options options;
  options.year = ThisYear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--award") {
      options.award = ParseInt(arg, value());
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
      options.waitSeconds = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || options.waitSeconds < 0)
        throw UsageError("--wait takes a number of seconds, not '" + text + "'");
    } else if (arg == "--yes" || arg == "--no") {
      options.yes = arg == "--yes";
    } else if (arg == "--") {
      options.positional.insert(options.positional.end(), args.begin() + i + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      bool known = false;
      for (const OptionSpec& spec : command.options) {
        if (spec.name != arg) continue;
        options.extra[arg] = spec.takesValue ? value() : std::string();
        known = true;
      }
      if (!known) throw UsageError("unknown option " + arg + " for '" + command.name + "'");
    } else {
      options.positional.push_back(arg);
    }
  }
  if (options.positional.size() < command.minPositional)
    throw UsageError("'" + command.name + "' needs more arguments");
  if (options.positional.size() > command.maxPositional)
    throw UsageError("'" + command.name + "' takes fewer arguments");
  return options;
}

std::string ProgramHelp() {
  std::ostringstream out;
  out << "Usage: varnel COMMAND [ARGUMENTS] [OPTIONS]\n\n"
         "Fills in and checks recommendation forms (.docx), playing the part of the word\n"
         "processor and the form's macros around the Varnel component.\n\nCommands:\n";
  for (const Command& command : Commands()) {
    std::string synopsis = command.synopsis;
    if (synopsis.size() < 36) synopsis.resize(36, ' ');
    out << "  " << synopsis << " " << command.summary << "\n";
  }
  out << "\n"
      << kCommonOptions
      << "\nExit status: 0 success, 1 the component answered failure, 2 usage error,\n"
         "3 the document could not be opened or saved.\n"
         "Run 'varnel COMMAND --help' for a command's own help.\n";
  return out.str();
}

std::string CommandHelp(const Command& command) {
  return "Usage: varnel " + command.synopsis + "\n\n" + command.help + "\n\n" + kCommonOptions;
}

}  // namespace host
