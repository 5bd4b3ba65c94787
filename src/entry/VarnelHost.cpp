// The host interface of varnel_host.h.
#include <iostream>
#include <memory>
#include <string>

#include "entry/HostState.h"
#include "platform/ui/Dialogs.h"
#include "store/BaseDatabase.h"
#include "varnel_host.h"

namespace varnel::host {

std::string& LastError() {
  static std::string text;
  return text;
}

}  // namespace varnel::host

using namespace varnel;

extern "C" {

int VarnelHostSetUi(const char* mode, int answerYes) {
  host::LastError().clear();
  const std::string name = mode ? mode : "";
  if (name == "qt") {
    ui::SetDialogBackend(std::make_shared<ui::QtDialogs>());
  } else if (name == "console") {
    ui::SetDialogBackend(
        std::make_shared<ui::ConsoleDialogs>(answerYes != 0, std::cout, std::cerr));
  } else {
    host::LastError() = "unknown user interface '" + name + "' (use qt or console)";
    return 2;
  }
  return 0;
}

const char* VarnelHostLastError(void) {
  return host::LastError().c_str();
}

int VarnelHostBuildBaseDatabase(const char* sourceDir, const char* outFile) {
  return host::Run([&] { BuildBaseDatabase(sourceDir ? sourceDir : "", outFile ? outFile : ""); });
}

int VarnelHostQueryBaseDatabase(const char* file, const char* sql,
                                void (*row)(void*, int, const char* const*), void* context) {
  return host::Run([&] {
    QueryBaseDatabase(file ? file : "", sql ? sql : "",
                      [&](const std::vector<std::string>& values) {
                        std::vector<const char*> pointers;
                        for (const auto& value : values) pointers.push_back(value.c_str());
                        if (row) row(context, static_cast<int>(pointers.size()), pointers.data());
                      });
  });
}

}  // extern "C"
