// Shared pieces of the word-engine tests: a fresh application per test and a way to ask an
// independent reader (python-docx) about a saved package.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/word/Package.h"
#include "platform/word/Word.h"
#include "support/DocxFixture.h"
#include "support/TestSupport.h"

namespace wordtest {

namespace fs = std::filesystem;
namespace docx = testing_support::docx;

class WordTest : public ::testing::Test {
 protected:
  void SetUp() override { word::Application::Shutdown(); }
  void TearDown() override {
    word::Application::Shutdown();
    word::Package::SetBeforeRenameHook(nullptr);
  }
  word::Application& App() { return *word::Application::Connect(); }
  word::Document& Open(const fs::path& path) { return App().Documents().Open(path); }
  fs::path Make(const std::string& name, const std::string& body,
                const std::string& settings = "") {
    const fs::path path = dir_ / name;
    docx::Write(path, body, settings);
    return path;
  }
  testing_support::TempDir dir_;
};

// Runs a Python script with the system interpreter; its standard output, or "ERROR <status>".
inline std::string RunPython(const fs::path& folder, const std::string& script) {
  const fs::path file = folder / "check.py";
  std::ofstream(file) << script;
  FILE* pipe = popen(("/usr/bin/python3 " + file.string() + " 2>&1").c_str(), "r");
  if (!pipe) return "ERROR popen";
  std::string out;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int status = pclose(pipe);
  if (status != 0) return "ERROR " + std::to_string(status) + " " + out;
  return out;
}

}  // namespace wordtest
