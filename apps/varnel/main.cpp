// varnel: the host program of the Varnel form-filling component.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Cli.h"
#include "platform/support/ShortJob.h"
#include "platform/win/Gbk.h"
#include "varnel_host.h"

namespace {

// The award type whose form title the first .docx among `arguments` begins with (the longest
// such title), so that "varnel check Kelvaro技术发明奖推荐书-甲.docx" needs no --award; `otherwise`
// when no title matches or no form is named. Asks the component for its titles only when a
// form is named.
int AwardNamedBy(const std::vector<std::string>& arguments, int otherwise) {
  for (const std::string& argument : arguments) {
    const std::string name = gbk::Utf8Text(std::filesystem::path(argument).filename().string());
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".docx") != 0) continue;
    int award = otherwise;
    std::size_t longest = 0;
    for (int candidate = 1; candidate <= 9; ++candidate) {
      const char* prefix = VarnelHostTitlePrefix(candidate);
      const std::string title = prefix ? prefix : "";
      if (title.size() > longest && name.compare(0, title.size(), title) == 0) {
        award = candidate;
        longest = title.size();
      }
    }
    return award;
  }
  return otherwise;
}

// Whether a person could see a window. The offscreen and minimal platforms draw into memory
// (CI, ssh sessions, containers set them): a window or message box there waits for an answer
// that nobody can give, so they count as no display at all.
bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");  // offscreen, vnc, xcb, "a;b", ...
  if (platform && *platform) {
    const std::string_view chosen = std::string_view(platform).substr(
        0, std::string_view(platform).find_first_of(":;"));  // the first, without its options
    if (chosen == "offscreen" || chosen == "minimal" || chosen == "minimalegl") return false;
    if (!chosen.empty()) return true;
  }
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

bool IsHelp(const std::string& arg) {
  return arg == "--help" || arg == "-h";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << host::ProgramHelp();
    return host::kUsage;
  }
  if (IsHelp(args[0]) || args[0] == "help") {
    std::cout << host::ProgramHelp();
    return host::kSuccess;
  }
  // The version, as programs give it, then the component's own, as the version command does.
  if (args[0] == "--version") {
    std::cout << "varnel " << VARNEL_PROGRAM_VERSION << ", component version " << std::flush;
    args = {"version"};
  }
  const host::Command* command = nullptr;
  for (const auto& candidate : host::Commands())
    if (candidate.name == args[0]) command = &candidate;
  if (!command) {
    std::cerr << "varnel: unknown command '" << args[0] << "'\n"
              << "Run 'varnel --help' for the list of commands.\n";
    return host::kUsage;
  }
  args.erase(args.begin());
  for (const auto& arg : args) {
    if (IsHelp(arg)) {
      std::cout << host::CommandHelp(*command);
      return host::kSuccess;
    }
  }

  host::Options options;
  try {
    options = host::Parse(*command, args);
  } catch (const host::UsageError& e) {
    std::cerr << "varnel " << command->name << ": " << e.what() << "\n"
              << "Usage: varnel " << command->synopsis << "\n";
    return host::kUsage;
  }
  // Each command but the window's is one job that ends with the process ("version" has
  // nothing to allocate).
  if (command->name != "open" && command->name != "version") support::TuneForShortJob();
  if (options.ui.empty()) options.ui = HasDisplay() ? "qt" : "console";
  if (!options.awardGiven) options.award = AwardNamedBy(options.positional, options.award);

  // With "qt" the toolkit is loaded only when a window is first shown.
  VarnelHostSetUi(options.ui.c_str(), options.yes ? 1 : 0);
  return command->run(options);
}
