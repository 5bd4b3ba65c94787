// The store cycle of the data module (TDM::OpenStore, then CloseStore with saving) on an
// expert form whose data block holds a full person, 200 positions and 200 achievements, and
// the document saved after it; then each step on its own: the document (open, read the block,
// write it back, save), the XML block (parse, write) and the base database (prefix lifted,
// SQLCipher connection, prefix put back). The two 300 ms settle waits of CloseStore go
// through the wait service and are not taken.
#include <cstring>
#include <iostream>
#include <memory>

#include "BenchSupport.h"
#include "document/WriteBook.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "form/FormAddresses.h"
#include "platform/jet/Jet.h"
#include "platform/win/Wait.h"
#include "platform/word/Word.h"
#include "store/DataModule.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_support;

constexpr int kPositions = 200;
constexpr int kAchievements = 200;
constexpr varnel::CellAddress kData = varnel::DataCell(9);
constexpr int kDataSection = kData.section, kDataTable = kData.table, kDataRow = kData.row,
              kDataColumn = kData.column, kCleared = varnel::ClearedCell(9).column;

class Setup {
 public:
  Setup() {
    block = Block(FullPerson(2000) + Positions(kPositions) + Achievements(kAchievements));
    FillInProcess(form, block);
    formBytes = fs::file_size(form);
    unzipParseMs = UnzipAndParseMilliseconds(form);
    varnel::CurrentDocumentPath = folder.string();
    varnel::CurrentAwardType = kExpertAward;
    // The block as the form keeps it, read once for the XML steps.
    {
      word::Document& document = Open();
      varnel::TWriteBook::SetProtection(false, varnel::kProtectPassword, kExpertAward);
      cellText = varnel::TWriteBook(kExpertAward)
                     .ReadCellText(kDataSection, kDataTable, kDataRow, kDataColumn);
      document.Protect(word::wdAllowOnlyFormFields, true, varnel::kProtectPassword);
    }
    word::Application::Shutdown();
    dm.LoadDataBlock(cellText);
    storedBlock = dm.DataBlockText();
    const auto messages = scratch.TakeMessages();
    std::cerr << "store_bench: form " << formBytes << " bytes, block " << storedBlock.size()
              << " bytes; " << dm.T_ZJ_SPECIALIST.RecordCount() << " person, "
              << dm.T_RZ_ADMINEXP.RecordCount() << " positions, "
              << dm.T_CJ_ACHIEVEMENT.RecordCount() << " achievements; unzip+parse " << unzipParseMs
              << " ms\n";
    for (const auto& text : messages) std::cerr << "  message: " << text << "\n";
  }

  word::Document& Open() { return word::Application::Connect()->Documents().Open(form); }

  bool AnyMessage(benchmark::State& state) {
    const auto messages = scratch.TakeMessages();
    if (!messages.empty()) state.SkipWithError(("message: " + messages.front()).c_str());
    return !messages.empty();
  }

  Scratch scratch;
  fs::path folder = scratch / "store";
  fs::path form = BlankExpertForm(folder, "-store");
  // Saved under a name of the form's kind: the saved document keeps its new name as caption.
  fs::path out = scratch / (varnel::TitlePrefix(kExpertAward) + "-saved.docx");
  std::string block, cellText, storedBlock;
  std::uintmax_t formBytes = 0;
  double unzipParseMs = 0;
  varnel::TDM dm{varnel::RecordedFormContext()};  // for the XML steps
  win::ImmediateWaits waits;
  win::ScopedWaitService scopedWaits{waits};
};

Shared<Setup> S;

// The whole cycle as a store visit with saving runs it, the document opened before and saved
// after. Counters: each part's milliseconds per iteration, and the total over unzip+parse.
void BM_StoreCycle(benchmark::State& state) {
  Setup& s = S();
  StepTimes steps({"docx_open", "OpenStore", "CloseStore", "docx_save"});
  const long long waitedBefore = s.waits.TotalMilliseconds();
  for (auto _ : state) {
    steps.Start();
    word::Document& document = s.Open();
    steps.Mark();
    varnel::TDM dm{varnel::RecordedFormContext()};
    if (!dm.OpenStore()) state.SkipWithError("OpenStore failed");
    steps.Mark();
    if (!dm.CloseStore(true)) state.SkipWithError("CloseStore failed");
    steps.Mark();
    document.SaveAs(s.out);
    steps.Mark();
    word::Application::Shutdown();
    if (s.AnyMessage(state)) break;
  }
  steps.Report(state);
  state.counters["x_unzip_parse"] = steps.Total(state) / s.unzipParseMs;
  state.counters["waits_not_taken_ms"] =
      static_cast<double>(s.waits.TotalMilliseconds() - waitedBefore) /
      static_cast<double>(state.iterations());
}

// The floor for the same form.
void BM_UnzipParse(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state) benchmark::DoNotOptimize(UnzipAndParse(s.form));
  state.counters["form_KB"] = static_cast<double>(s.formBytes) / 1024.0;
}

// docx: the package read and the main part parsed (and the document closed again).
void BM_DocxOpen(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state) {
    s.Open();
    word::Application::Shutdown();
  }
}

// docx: the block read as LoadFromDocument reads it: the form's protection lifted (the
// password checked against its hash), then the data cell.
void BM_DocxReadBlock(benchmark::State& state) {
  Setup& s = S();
  word::Document& document = s.Open();
  std::string text;
  for (auto _ : state) {
    varnel::TWriteBook::SetProtection(false, varnel::kProtectPassword, kExpertAward);
    text = varnel::TWriteBook(kExpertAward)
               .ReadCellText(kDataSection, kDataTable, kDataRow, kDataColumn);
    state.PauseTiming();
    document.Protect(word::wdAllowOnlyFormFields, true, varnel::kProtectPassword);
    state.ResumeTiming();
  }
  if (text != s.cellText) state.SkipWithError("the block read differs");
  word::Application::Shutdown();
}

// docx: the block written back as SaveToDocument writes it (both cells emptied, the block
// written, on the unprotected form).
void BM_DocxWriteBlock(benchmark::State& state) {
  Setup& s = S();
  s.Open();
  for (auto _ : state) {
    varnel::TWriteBook::SetProtection(false, varnel::kProtectPassword, kExpertAward);
    varnel::TWriteBook book(kExpertAward);
    book.WriteCellText(kDataSection, kDataTable, kDataRow, kDataColumn, s.storedBlock);
    book.WriteCellText(kDataSection, kDataTable, kDataRow, kCleared, "");
  }
  word::Application::Shutdown();
}

// docx: the changed document saved (main part serialized and compressed, the rest copied).
void BM_DocxSave(benchmark::State& state) {
  Setup& s = S();
  word::Document& document = s.Open();
  for (auto _ : state) {
    state.PauseTiming();
    {
      varnel::TWriteBook book(kExpertAward);
      book.WriteCellText(kDataSection, kDataTable, kDataRow, kCleared, "");
    }
    state.ResumeTiming();
    document.SaveAs(s.out);
  }
  word::Application::Shutdown();
}

// XML: the block parsed into the three tables.
void BM_XmlParse(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state) s.dm.LoadDataBlock(s.cellText);
  state.counters["rows"] = s.dm.T_RZ_ADMINEXP.RecordCount() + s.dm.T_CJ_ACHIEVEMENT.RecordCount();
}

// XML: the block written from the three tables.
void BM_XmlWrite(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state) benchmark::DoNotOptimize(s.dm.DataBlockText());
  state.counters["block_KB"] = static_cast<double>(s.storedBlock.size()) / 1024.0;
}

// SQLCipher: the base database's prefix lifted, the keyed connection opened (the key derived
// and checked), closed, the prefix put back; the parts as counters.
void BM_BaseOpenClose(benchmark::State& state) {
  Setup& s = S();
  const fs::path base = s.folder / "base.orv";
  StepTimes steps({"strip_prefix", "connect", "close", "restore_prefix"});
  for (auto _ : state) {
    jet::Connection connection;
    steps.Start();
    varnel::TDM::StripBasePrefix(base);
    steps.Mark();
    connection.SetConnectionString(varnel::BaseConnectionString(base));
    connection.Open();
    steps.Mark();
    connection.Close();
    steps.Mark();
    varnel::TDM::RestoreBasePrefix(base);
    steps.Mark();
  }
  steps.Report(state);
  state.counters["base_KB"] = static_cast<double>(fs::file_size(base)) / 1024.0;
}

// The key of base.orv derived from its password and a salt never seen before: what the first
// connection to a file costs in a process (later ones use the key kept).
void BM_BaseKeyDerivation(benchmark::State& state) {
  std::uint64_t fresh = 0;
  for (auto _ : state) {
    std::string salt(16, '\x5a');
    ++fresh;
    std::memcpy(salt.data(), &fresh, sizeof fresh);
    benchmark::DoNotOptimize(jet::DeriveDatabaseKey(varnel::kBasePassword, salt));
  }
}

BENCHMARK(BM_StoreCycle)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipParse)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxOpen)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxReadBlock)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxWriteBlock)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocxSave)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlParse)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlWrite)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseOpenClose)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaseKeyDerivation)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchMain(argc, argv, [] { S.reset(); });
}
