// Writes the host program's manual page and bash completion script (made from its help
// texts) into a folder: varnel.1 and varnel.bash-completion.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "Manual.h"

namespace {

bool WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  return out << text && out.flush();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: varnel_manual OUT_DIR VERSION\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!WriteFile(folder / "varnel.1", host::ManualPage(argv[2])) ||
      !WriteFile(folder / "varnel.bash-completion", host::BashCompletion())) {
    std::cerr << "varnel_manual: cannot write into " << folder.string() << "\n";
    return 1;
  }
  return 0;
}
