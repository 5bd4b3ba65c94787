// `varnel fill` of the expert form with a full person, 200 positions and two free texts of
// 2000 bytes each: in process (open, VarnelHostFillForm, save) and as the host program's own
// process, beside python-docx writing the same cells into the same template with the same
// table copies (bench/fill_peer.py, timed by itself). Then DataCheck (award type 9) on the
// filled form: the export as a whole and its steps.
#include <sys/wait.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "BenchSupport.h"
#include "check/DataCheck.h"
#include "form/CallContext.h"
#include "platform/win/Gbk.h"
#include "platform/win/Wait.h"
#include "platform/word/PasswordHash.h"
#include "platform/word/Word.h"
#include "store/DataModule.h"
#include "varnel.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_support;

constexpr int kPositions = 200;
// The data block's cell holds generated GUIDs and the writer's attribute order on each side.
constexpr const char* kDataCell = "4,1,1,3";

// Runs the host program; its exit status (-1 when it did not run or was killed).
int RunHostProgram(const std::string& arguments) {
  const int raw = std::system((Quote(VARNEL_HOST) + " " + arguments + " >/dev/null 2>&1").c_str());
  return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class Setup {
 public:
  Setup() {
    // The achievements' table is there, empty: a block without it is reported as a message.
    block = Block(FullPerson(2000) + Positions(kPositions) + Achievements(0));
    WriteFile(blockFile, block);
    fs::copy_file(blank, checkForm);
    FillInProcess(checkForm, block);

    // Both sides write the same cells: their results read the same, cell by cell.
    RunPeer("fill_peer.py", PeerArguments(scratch / "peer.docx"), 1);
    auto engineCells = Cells(checkForm);
    auto peerCells = Cells(scratch / "peer.docx");
    engineCells.erase(kDataCell);
    peerCells.erase(kDataCell);
    differing = DifferentCells(engineCells, peerCells);
    std::cerr << "fill_bench: block " << block.size() << " bytes; the filled form "
              << fs::file_size(checkForm) << " bytes; engine and python-docx "
              << (differing.empty() ? "agree" : "DIFFER") << " on " << engineCells.size()
              << " cells (the data cell aside)\n";
    for (const std::string& address : differing) std::cerr << "  differs: " << address << "\n";

    VarnelHostSetPageLayout("estimate");
    baseGbk = gbk::FromUtf8(folder.string());
    for (const auto& text : scratch.TakeMessages()) std::cerr << "  message: " << text << "\n";
  }

  std::string PeerArguments(const fs::path& out) const {
    return Quote(blank) + " " + Quote(blockFile) + " " + Quote(out);
  }
  // The filled form as saved (protected), freshly opened: the check lifts the protection.
  void OpenCheckForm() {
    VarnelHostCloseAllDocuments();
    VarnelHostOpenDocument(checkForm.c_str());
  }
  void FreshForm() { fs::copy_file(blank, form, fs::copy_options::overwrite_existing); }

  Scratch scratch;
  fs::path folder = scratch / "fill";
  fs::path blank = BlankExpertForm(folder, "-blank");
  fs::path form = folder / (varnel::TitlePrefix(kExpertAward) + "-fill.docx");
  fs::path checkForm = folder / (varnel::TitlePrefix(kExpertAward) + "-check.docx");
  fs::path blockFile = scratch / "block.xml";
  std::string block, baseGbk;
  std::vector<std::string> differing;
};

Shared<Setup> S;

// What `varnel fill` does between its start and its exit: open, fill, save, close.
void BM_FillInProcess(benchmark::State& state) {
  Setup& s = S();
  StepTimes steps({"open", "FillForm", "save"});
  for (auto _ : state) {
    state.PauseTiming();
    s.FreshForm();
    state.ResumeTiming();
    steps.Start();
    VarnelHostOpenDocument(s.form.c_str());
    steps.Mark();
    const int filled = VarnelHostFillForm(s.folder.c_str(), kExpertAward, kYear, s.block.c_str());
    steps.Mark();
    const int saved = VarnelHostSaveDocument(s.form.c_str());
    steps.Mark();
    VarnelHostCloseAllDocuments();
    if (filled != 0 || saved != 0) {
      state.SkipWithError(VarnelHostLastError());
      break;
    }
  }
  steps.Report(state);
  state.counters["cells_differing"] = static_cast<double>(s.differing.size());
}

// The host program's whole process: start, libraries loaded, the fill, exit.
void BM_FillProcess(benchmark::State& state) {
  Setup& s = S();
  const std::string arguments =
      "fill " + Quote(s.form) + " --data " + Quote(s.blockFile) + " --ui console";
  for (auto _ : state) {
    state.PauseTiming();
    s.FreshForm();
    state.ResumeTiming();
    if (RunHostProgram(arguments) != 0) {
      state.SkipWithError("varnel fill failed");
      break;
    }
  }
}

void BM_PythonDocxFill(benchmark::State& state) {
  ReportPeerTimes(state, "fill_peer.py", S().PeerArguments(S().scratch / "peer-fill.docx"));
}

// DataCheck on the filled form, freshly opened in the word processor as the macro finds it
// (protected, as it was saved); the settle
// waits of the store's closing are not taken. Award type 9 has no page limits: the layout
// (the estimate) is never asked.
void BM_DataCheck(benchmark::State& state) {
  Setup& s = S();
  win::ImmediateWaits waits;
  win::ScopedWaitService scoped(waits);
  int answer = -1;
  for (auto _ : state) {
    state.PauseTiming();
    s.OpenCheckForm();
    state.ResumeTiming();
    answer = DataCheck(s.baseGbk.c_str(), kExpertAward, kYear);
  }
  VarnelHostCloseAllDocuments();
  const auto messages = s.scratch.TakeMessages();
  // 200 positions are over the limit of 20 rows: the check answers 0 with a report.
  if (answer != 0 || messages.empty() || messages.back().find("不能大于20行") == std::string::npos)
    state.SkipWithError("the check did not report the positions over their limit");
  state.counters["waits_not_taken_ms"] =
      static_cast<double>(waits.TotalMilliseconds()) / static_cast<double>(state.iterations());
}

// The export's steps one by one, on the freshly opened form: the store opened (the
// protection lifted, the block read and parsed, the base database connected), the sections checked,
// the store closed with saving (the block written back into the document, the prefix put back).
void BM_DataCheckSteps(benchmark::State& state) {
  Setup& s = S();
  win::ImmediateWaits waits;
  win::ScopedWaitService scoped(waits);
  varnel::CurrentDocumentPath = s.folder.string();
  varnel::CurrentAwardType = kExpertAward;
  StepTimes steps({"OpenStore", "CheckSections", "CloseStore"});
  std::string report;
  for (auto _ : state) {
    state.PauseTiming();
    s.OpenCheckForm();
    state.ResumeTiming();
    steps.Start();
    {
      varnel::DataModuleVisit visit(varnel::RecordedFormContext(), /*saveOnClose=*/true);
      visit.Open();
      steps.Mark();
      report = varnel::TDataCheck(visit.Data()).RunChecks();
      steps.Mark();
      visit.Close();
    }
    steps.Mark();
  }
  VarnelHostCloseAllDocuments();
  if (report.find("不能大于20行") == std::string::npos) state.SkipWithError(report.c_str());
  steps.Report(state);
}

// One CheckRowCount (the positions table against its limits) with the store open.
void BM_CheckRowCount(benchmark::State& state) {
  Setup& s = S();
  VarnelHostOpenDocument(s.checkForm.c_str());
  varnel::CurrentDocumentPath = s.folder.string();
  varnel::CurrentAwardType = kExpertAward;
  {
    varnel::DataModuleVisit visit(varnel::RecordedFormContext());
    visit.Open();
    varnel::TDataCheck check(visit.Data());
    for (auto _ : state)
      benchmark::DoNotOptimize(check.CheckRowCount("T_RZ_ADMINEXP", "三、主要任职经历", 1, 20));
  }
  VarnelHostCloseAllDocuments();
}

// `varnel check --layout estimate` as a process, the two real 300 ms settle waits included.
void BM_CheckProcess(benchmark::State& state) {
  Setup& s = S();
  const std::string arguments = "check " + Quote(s.checkForm) + " --layout estimate --ui console";
  for (auto _ : state)
    if (RunHostProgram(arguments) != 1) {
      state.SkipWithError("varnel check did not answer 'not passed'");
      break;
    }
}

// The form protection's password hash as Protect computes it and Unprotect checks it: SHA-512
// over salt and key, then 100000 rounds. A fill lifts and puts back the protection around
// every printed section, so it computes this ten times.
// A hash never asked before (a fresh salt each time): what lifting the protection of a form
// costs the first time in a process.
void BM_ProtectionHash(benchmark::State& state) {
  const std::string key = word::password::LegacyKeyInput(varnel::kProtectPassword);
  std::uint64_t fresh = 0;
  for (auto _ : state) {
    std::string salt(16, '\x5a');
    ++fresh;
    std::memcpy(salt.data(), &fresh, sizeof fresh);
    benchmark::DoNotOptimize(word::password::SaltedHash(key, salt, 100000, "SHA512"));
  }
}

// The same hash asked again, as each later lift and restore of the same form's protection asks.
void BM_ProtectionHashAskedAgain(benchmark::State& state) {
  const std::string key = word::password::LegacyKeyInput(varnel::kProtectPassword);
  const std::string salt(16, '\x5a');
  word::password::SaltedHash(key, salt, 100000, "SHA512");
  for (auto _ : state)
    benchmark::DoNotOptimize(word::password::SaltedHash(key, salt, 100000, "SHA512"));
}

BENCHMARK(BM_FillInProcess)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonDocxFill)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_DataCheck)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataCheckSteps)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRowCount)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProtectionHash)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtectionHashAskedAgain)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return BenchMain(argc, argv, [] { S.reset(); });
}
