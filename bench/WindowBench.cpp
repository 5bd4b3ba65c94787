// The data-entry window on the expert form filled with a full person and 200 positions: its
// creation (store opened, section tree built, the five frames and their bands bound, the form
// attached) and its destruction without changes (every frame's write skipped, the block
// stored, the form protected). The store's two 300 ms settle waits take no time here: the
// window keeps them for real, the figures leave them out.
#include <iostream>

#include "BenchMain.h"
#include "BenchSupport.h"
#include "form/CallContext.h"
#include "platform/win/Gbk.h"
#include "platform/win/Locale.h"
#include "platform/win/Wait.h"
#include "varnel.h"
#include "varnel_host.h"
#include "window/FormMain.h"

namespace {

using namespace bench_support;

constexpr int kPositions = 200;

class Setup {
 public:
  Setup() {
    // The date formats the window wants are in place: no restart notice.
    win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE, "yyyy-MM-dd");
    win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SLONGDATE, "yyyy'年'M'月'd'日'");
    win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_STIMEFORMAT, "HH:mm:ss");
    FillInProcess(form, Block(FullPerson(2000) + Positions(kPositions) + Achievements(0)));
    baseGbk = gbk::FromUtf8(folder.string());
    for (const auto& text : scratch.TakeMessages()) std::cerr << "  message: " << text << "\n";
  }
  void Open() {
    VarnelHostCloseAllDocuments();
    VarnelHostOpenDocument(form.c_str());
  }
  void CreateWindow() {
    OpenMain(baseGbk.c_str(), kExpertAward, kYear);
    if (!varnel::FrmMain) throw std::runtime_error("the window did not open");
  }

  Scratch scratch;
  fs::path folder = scratch / "window";
  fs::path form = BlankExpertForm(folder, "-bench");
  std::string baseGbk;
  win::ImmediateWaits noWaits;
  win::ScopedWaitService waits{noWaits};
};

Shared<Setup> S;

void BM_CreateWindow(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    S().Open();
    state.ResumeTiming();
    S().CreateWindow();
    state.PauseTiming();
    delete varnel::FrmMain;
    state.ResumeTiming();
  }
  for (const auto& text : S().scratch.TakeMessages()) state.SkipWithError(text.c_str());
}
BENCHMARK(BM_CreateWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DestroyWindowWithoutChanges(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    S().Open();
    S().CreateWindow();
    state.ResumeTiming();
    delete varnel::FrmMain;
  }
  for (const auto& text : S().scratch.TakeMessages()) state.SkipWithError(text.c_str());
}
BENCHMARK(BM_DestroyWindowWithoutChanges)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  return bench_support::BenchMain(argc, argv, [] { S.reset(); });
}
