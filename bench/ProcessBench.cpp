// Whole processes, as a person (or a form's macros through the host) starts them, each beside
// its floor or its peer in the same run: the start of a process that does nothing (/bin/true),
// `varnel version`, the README's wrapper `./varnel version`, and `varnel fill` of the expert
// form beside a python-docx script doing the same fill as a process of its own (cold: the
// interpreter, its imports, the work, the exit), once each apart and once alternating. Before
// measuring, both fills run once and their forms are compared cell by cell.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include "BenchSupport.h"
#include "varnel_host.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace bench_support;

constexpr int kPositions = 200;
constexpr const char* kDataCell = "4,1,1,3";  // generated GUIDs and attribute order differ

struct ProcessTime {
  double elapsedMs = 0;
  double cpuMs = 0;  // the child's user and system time
  int status = -1;
};

// Runs `argv` with its output discarded and `environment` added to this process's own.
ProcessTime Spawn(const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment = {}) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings(environment);
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : envStrings) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ProcessTime time;
  const auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return time;
  int raw = 0;
  rusage usage{};
  if (::wait4(child, &raw, 0, &usage) != child) return time;
  time.elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  time.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  time.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return time;
}

class Setup {
 public:
  Setup() {
    block = Block(FullPerson(2000) + Positions(kPositions) + Achievements(0));
    WriteFile(blockFile, block);
    FreshForm();
    if (Spawn(EngineFill()).status != 0) throw std::runtime_error("varnel fill failed");
    if (Spawn(PeerFill()).status != 0) throw std::runtime_error("fill_peer.py failed");
    auto engineCells = Cells(form);
    auto peerCells = Cells(peerOut);
    engineCells.erase(kDataCell);
    peerCells.erase(kDataCell);
    differing = DifferentCells(engineCells, peerCells);
    std::cerr << "process_bench: engine and python-docx processes "
              << (differing.empty() ? "agree" : "DIFFER") << " on " << engineCells.size()
              << " cells (the data cell aside)\n";
    for (const std::string& address : differing) std::cerr << "  differs: " << address << "\n";
  }

  void FreshForm() const { fs::copy_file(blank, form, fs::copy_options::overwrite_existing); }
  std::vector<std::string> EngineFill() const {
    return {VARNEL_HOST, "fill", form.string(), "--data", blockFile.string(), "--ui", "console"};
  }
  std::vector<std::string> PeerFill() const {
    return {"/usr/bin/python3",
            (fs::path(VARNEL_SOURCE_DIR) / "bench/fill_peer.py").string(),
            blank.string(),
            blockFile.string(),
            peerOut.string(),
            "--repeat",
            "0"};
  }

  Scratch scratch;
  fs::path folder = scratch / "fill";
  fs::path blank = BlankExpertForm(folder, "-blank");
  fs::path form = folder / (varnel::TitlePrefix(kExpertAward) + "-fill.docx");
  fs::path peerOut = scratch / "peer.docx";
  fs::path blockFile = scratch / "block.xml";
  std::string block;
  std::vector<std::string> differing;
  double engineFillMs = 0;  // the median of BM_FillProcess, for the peer's ratio
};

Shared<Setup> S;

// Each iteration one process; its elapsed time is the benchmark's time, its processor time
// (all its threads) the counter cpu_ms. `before` runs outside the time.
template <class Before>
double MeasureProcesses(benchmark::State& state, const std::vector<std::string>& argv,
                        Before&& before, const std::vector<std::string>& environment = {}) {
  std::vector<double> elapsed;
  double cpu = 0;
  for (auto _ : state) {
    before();
    const ProcessTime time = Spawn(argv, environment);
    if (time.status != 0) {
      state.SkipWithError((argv[0] + " failed").c_str());
      break;
    }
    state.SetIterationTime(time.elapsedMs / 1000.0);
    elapsed.push_back(time.elapsedMs);
    cpu += time.cpuMs;
  }
  if (elapsed.empty()) return 0;
  state.counters["cpu_ms"] = cpu / static_cast<double>(elapsed.size());
  std::sort(elapsed.begin(), elapsed.end());
  const double median = elapsed[elapsed.size() / 2];
  state.counters["median_ms"] = median;
  return median;
}

void Nothing() {}

void BM_TrueProcess(benchmark::State& state) {
  MeasureProcesses(state, {"/bin/true"}, Nothing);
}

void BM_VersionProcess(benchmark::State& state) {
  MeasureProcesses(state, {VARNEL_HOST, "version"}, Nothing);
}

// The README's command: the wrapper's package query and up-to-date test, then the program.
void BM_WrapperVersion(benchmark::State& state) {
  const std::vector<std::string> wrapper = {(fs::path(VARNEL_SOURCE_DIR) / "varnel").string(),
                                            "version"};
  const std::vector<std::string> environment = {"VARNEL_BUILD_DIR=" +
                                                std::string(VARNEL_BINARY_DIR)};
  if (Spawn(wrapper, environment).status != 0) {  // builds what changed, once
    state.SkipWithError("./varnel version failed");
    return;
  }
  MeasureProcesses(state, wrapper, Nothing, environment);
}

void BM_FillProcess(benchmark::State& state) {
  Setup& s = S();
  s.engineFillMs = MeasureProcesses(state, s.EngineFill(), [&] { s.FreshForm(); });
  state.counters["cells_differing"] = static_cast<double>(s.differing.size());
}

void BM_PythonDocxFillProcess(benchmark::State& state) {
  Setup& s = S();
  const double peer = MeasureProcesses(state, s.PeerFill(), Nothing);
  if (s.engineFillMs > 0) state.counters["x_engine"] = peer / s.engineFillMs;
}

// The two fills side by side: each iteration one peer process and two fills, one before it
// and one after, so that both see the machine of the same moments (its speed drifts by more
// over a minute than a change is worth). The time is the fills'; the counters give both
// medians and their ratio.
void BM_FillBesidePeer(benchmark::State& state) {
  Setup& s = S();
  std::vector<double> fills, peers;
  auto fill = [&] {
    s.FreshForm();
    const ProcessTime time = Spawn(s.EngineFill());
    fills.push_back(time.elapsedMs);
    return time;
  };
  for (auto _ : state) {
    const ProcessTime first = fill();
    const ProcessTime peer = Spawn(s.PeerFill());
    const ProcessTime second = fill();
    if (first.status != 0 || peer.status != 0 || second.status != 0) {
      state.SkipWithError("a fill failed");
      return;
    }
    peers.push_back(peer.elapsedMs);
    state.SetIterationTime((first.elapsedMs + second.elapsedMs) / 2000.0);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double fillMs = median(fills), peerMs = median(peers);
  state.counters["fill_ms"] = fillMs;
  state.counters["peer_ms"] = peerMs;
  if (fillMs > 0) state.counters["x_engine"] = peerMs / fillMs;
}

}  // namespace

BENCHMARK(BM_TrueProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_VersionProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_WrapperVersion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FillProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_PythonDocxFillProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FillBesidePeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
  return bench_support::BenchMain(argc, argv, [] { S.reset(); });
}
