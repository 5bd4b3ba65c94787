// The main part of a .docx (any bytes), in an otherwise sound package: the body's XML as the
// engine reads it, walks it, changes it and writes it back. A zip's checksums keep a fuzzer
// that changes whole packages from ever reaching this far.
#include "DocxWalk.h"
#include "FuzzSupport.h"
#include "form/AwardTables.h"
#include "platform/word/Package.h"
#include "platform/word/Word.h"
#include "support/DocxFixture.h"

namespace {
namespace docx = testing_support::docx;

// The parts around the main part, with settings that protect the form with its password (as
// the engine writes them, once: each input lifts the same protection).
docx::Parts MakeFrame() {
  docx::Parts parts = docx::MakeParts("");
  const std::filesystem::path file = fuzz::ScratchFolder() / "frame.docx";
  docx::WriteZip(file, parts);
  word::Application application;
  word::Document document(&application, word::Package::Open(file));
  document.Protect(word::wdAllowOnlyFormFields, true, varnel::kProtectPassword);
  document.SaveAs(file);
  parts["word/settings.xml"] = word::Package::Open(file)->Read("word/settings.xml");
  return parts;
}

const docx::Parts& Frame() {
  static const docx::Parts parts = MakeFrame();
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto package = word::Package::Create(word::Package::DosDateTime(2024, 1, 1));
  for (const auto& [name, bytes] : Frame()) package->Write(name, bytes);
  package->Write("word/document.xml", std::string(reinterpret_cast<const char*>(data), size));
  word::Application::Shutdown();
  const auto application = word::Application::Connect();
  std::unique_ptr<word::Document> document;
  try {
    document = std::make_unique<word::Document>(application.get(), std::move(package));
  } catch (const varnel::Error&) {
    return 0;  // not well-formed, or no document body: refused with a message
  }
  fuzz::WalkDocument(*document, fuzz::ScratchFolder() / "saved.docx");
  document.reset();
  word::Application::Shutdown();
  return 0;
}
