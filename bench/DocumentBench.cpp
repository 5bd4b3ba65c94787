// The .docx engine on a large form: the expert template padded with paragraphs and tables of
// Chinese text to about 1 MB on disk, opened, 200 cells written across three tables, 12 copies
// of the positions block added (the copy the positions section uses for its extra tables) and
// saved. Beside it the same work by python-docx (bench/document_peer.py, timed by itself) and
// the floor of any reader: every entry unzipped and every XML part parsed.
#include <algorithm>
#include <array>
#include <iostream>
#include <memory>

#include "BenchSupport.h"
#include "document/CtrlDoc.h"
#include "form/AwardTables.h"
#include "platform/word/Word.h"
#include "support/DocxFixture.h"

namespace {

namespace fs = std::filesystem;
namespace docx = testing_support::docx;
using namespace bench_support;

constexpr int kAward = 9;
constexpr int kCells = 200;
constexpr int kCopies = 12;
constexpr std::uintmax_t kTargetBytes = 1'000'000;

struct CellWrite {
  int section, table, row, column;
  std::string text;
};

// One unit of padding: four paragraphs of running text and a 4 x 4 table of short texts.
std::string PaddingUnit(unsigned seed) {
  std::string body;
  for (unsigned i = 0; i < 4; ++i) body += docx::P(ChineseText(600, seed * 10 + i));
  std::vector<std::vector<std::string>> rows(4);
  for (unsigned r = 0; r < 4; ++r)
    for (unsigned c = 0; c < 4; ++c) rows[r].push_back(ChineseText(40, seed * 100 + r * 4 + c));
  return body + docx::Table(rows) + docx::P("");
}

// The template with `units` of padding at the end of its last section.
void WritePadded(const fs::path& form, int units) {
  docx::Parts parts =
      docx::ReadZip(fs::path(VARNEL_FORMS_DIR) / (varnel::TitlePrefix(kAward) + ".docx"));
  std::string& xml = parts.at("word/document.xml");
  std::string padding;
  for (int i = 0; i < units; ++i) padding += PaddingUnit(static_cast<unsigned>(i) + 1);
  xml.insert(xml.rfind("<w:sectPr"), padding);
  docx::WriteZip(form, parts);
}

class Setup {
 public:
  Setup() {
    // Two rounds of scaling land within a few per cent of the target size.
    int units = 40;
    for (int round = 0; round < 3; ++round) {
      WritePadded(form, units);
      paddingUnits = units;
      units = static_cast<int>(units * static_cast<double>(kTargetBytes) /
                               static_cast<double>(fs::file_size(form)));
    }
    formBytes = fs::file_size(form);
    documentXmlBytes = docx::ReadZip(form).at("word/document.xml").size();

    {
      auto app = word::Application::Connect();
      app->Documents().Open(form);
      varnel::TCtrlDoc doc;
      doc.AttachDocument(varnel::TitlePrefix(kAward), false);
      positionsSection = doc.BookmarkSection("T_RZ_ADMINEXP");
    }
    word::Application::Shutdown();

    // Every cell of the three tables as python-docx sees them, taken in turns.
    std::vector<std::vector<std::array<int, 4>>> tables(3);
    const std::pair<int, int> chosen[] = {{2, 1}, {3, 1}, {positionsSection, 1}};
    for (const auto& [address, text] : Cells(form)) {
      std::array<int, 4> a{};
      std::sscanf(address.c_str(), "%d,%d,%d,%d", &a[0], &a[1], &a[2], &a[3]);
      for (int t = 0; t < 3; ++t)
        if (a[0] == chosen[t].first && a[1] == chosen[t].second) tables[t].push_back(a);
    }
    for (auto& cells : tables) std::sort(cells.begin(), cells.end());
    for (std::size_t i = 0; static_cast<int>(writes.size()) < kCells; ++i) {
      auto& cells = tables[i % 3];
      if (i / 3 < cells.size()) {
        const auto& a = cells[i / 3];
        writes.push_back({a[0], a[1], a[2], a[3], ChineseText(20 + 4 * (i % 7), 500 + i)});
      }
    }
    std::string lines;
    for (const CellWrite& w : writes)
      lines += "cell\t" + std::to_string(w.section) + "\t" + std::to_string(w.table) + "\t" +
               std::to_string(w.row) + "\t" + std::to_string(w.column) + "\t" + w.text + "\n";
    lines += "copies\t" + std::to_string(positionsSection) + "\t" + std::to_string(kCopies) + "\n";
    WriteFile(workFile, lines);

    // Both sides do the same work: their results read the same, cell by cell.
    EngineWork(scratch / "engine.docx");
    RunPeer("document_peer.py", PeerArguments(scratch / "peer.docx"), 1);
    const auto engineCells = Cells(scratch / "engine.docx");
    differing = DifferentCells(engineCells, Cells(scratch / "peer.docx"));
    comparedCells = engineCells.size();
    std::cerr << "document_bench: form " << formBytes << " bytes (" << paddingUnits
              << " units of padding), word/document.xml " << documentXmlBytes << " bytes; "
              << writes.size() << " cells written, " << kCopies << " copies of section "
              << positionsSection << "; engine and python-docx "
              << (differing.empty() ? "agree" : "DIFFER") << " on " << comparedCells << " cells\n";
    for (const std::string& address : differing) std::cerr << "  differs: " << address << "\n";
  }

  // The engine's work; with `steps`, the time of each part (open, cells, copies, save, close).
  void EngineWork(const fs::path& out, bool allSteps = true, StepTimes* steps = nullptr) {
    auto mark = [steps] {
      if (steps) steps->Mark();
    };
    if (steps) steps->Start();
    {
      auto app = word::Application::Connect();
      word::Document& document = app->Documents().Open(form);
      varnel::TCtrlDoc doc;
      doc.AttachDocument(varnel::TitlePrefix(kAward), false);
      mark();
      for (const CellWrite& w : writes) {
        doc.SetCellText(w.section, w.table, w.row, w.column, w.text);
        if (!allSteps) break;
      }
      mark();
      if (allSteps) doc.AddBlockCopies(positionsSection, 1, kCopies);
      mark();
      document.SaveAs(out);
      mark();
    }
    word::Application::Shutdown();
    mark();
  }

  std::string PeerArguments(const fs::path& out, const std::string& mode = "work") const {
    return Quote(form) + " " + Quote(workFile) + " " + Quote(out) + " --mode " + mode;
  }

  Scratch scratch;
  fs::path form = scratch / (varnel::TitlePrefix(kAward) + "-bench.docx");
  fs::path workFile = scratch / "work.tsv";
  int paddingUnits = 0;
  std::uintmax_t formBytes = 0;
  std::size_t documentXmlBytes = 0;
  int positionsSection = 0;
  std::vector<CellWrite> writes;
  std::vector<std::string> differing;
  std::size_t comparedCells = 0;
};

Shared<Setup> S;

void SizeCounters(benchmark::State& state) {
  state.counters["form_KB"] = static_cast<double>(S().formBytes) / 1024.0;
  state.counters["document_xml_KB"] = static_cast<double>(S().documentXmlBytes) / 1024.0;
}

// The floor: libzip inflates every entry, pugixml parses every XML part.
void BM_UnzipParse(benchmark::State& state) {
  Setup& s = S();
  for (auto _ : state) benchmark::DoNotOptimize(UnzipAndParse(s.form));
  SizeCounters(state);
}

// Open, one cell written (so that the main part is written again), save, close.
void BM_EngineOpenSave(benchmark::State& state) {
  Setup& s = S();
  StepTimes steps({"open", "cell", "copies", "save", "close"});
  for (auto _ : state) s.EngineWork(s.scratch / "open-save.docx", false, &steps);
  steps.Report(state);
  state.counters["x_unzip_parse"] = steps.Total(state) / UnzipAndParseMilliseconds(s.form);
}

void BM_PythonDocxOpenSave(benchmark::State& state) {
  ReportPeerTimes(state, "document_peer.py",
                  S().PeerArguments(S().scratch / "peer-open-save.docx", "open-save"));
}

// Open, 200 cells, 12 block copies, save, close.
void BM_EngineWork(benchmark::State& state) {
  Setup& s = S();
  StepTimes steps({"open", "cells", "copies", "save", "close"});
  for (auto _ : state) s.EngineWork(s.scratch / "work.docx", true, &steps);
  steps.Report(state);
  state.counters["cells_differing"] = static_cast<double>(s.differing.size());
}

void BM_PythonDocxWork(benchmark::State& state) {
  ReportPeerTimes(state, "document_peer.py", S().PeerArguments(S().scratch / "peer-work.docx"));
}

BENCHMARK(BM_UnzipParse)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineOpenSave)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonDocxOpenSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_EngineWork)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonDocxWork)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return BenchMain(argc, argv, [] { S.reset(); });
}
