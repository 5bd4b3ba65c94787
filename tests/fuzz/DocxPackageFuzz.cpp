// A .docx file as the host opens it (any bytes: forms travel by mail and disk): the package
// reader and its checks against hostile archives, then the main part, read, changed and saved.
#include "DocxWalk.h"
#include "FuzzSupport.h"
#include "platform/word/Word.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = fuzz::ScratchFolder() / "form.docx";
  fuzz::WriteBytes(file, data, size);
  word::Application::Shutdown();
  word::Document* document = nullptr;
  try {
    document = &word::Application::Connect()->Documents().Open(file);
  } catch (const varnel::Error&) {
    return 0;  // refused with a message, the file untouched
  }
  fuzz::WalkDocument(*document, fuzz::ScratchFolder() / "saved.docx");
  word::Application::Shutdown();
  return 0;
}
