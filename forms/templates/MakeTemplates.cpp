// Writes the form templates into a folder: varnel_formgen OUT_DIR.
#include <exception>
#include <filesystem>
#include <iostream>

#include "Forms.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: varnel_formgen OUT_DIR\n";
    return 2;
  }
  try {
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    for (const forms::FormTemplate& form :
         {forms::ExpertForm(), forms::NominationForm(3), forms::NominationForm(4)})
      forms::WritePackage(out / form.fileName, form.package);
  } catch (const std::exception& e) {
    std::cerr << "varnel_formgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
