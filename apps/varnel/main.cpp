// varnel: the host program of the Varnel form-filling component.
#include <cstdlib>
#include <iostream>
#include <memory>

#include "Cli.h"
#include "varnel_host.h"

namespace {

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");  // offscreen, vnc, ...
  return (x11 && *x11) || (wayland && *wayland) || (platform && *platform);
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
  if (options.ui.empty()) options.ui = HasDisplay() ? "qt" : "console";

  // With "qt" the toolkit is loaded only when a window is first shown.
  VarnelHostSetUi(options.ui.c_str(), options.yes ? 1 : 0);
  return command->run(options);
}
