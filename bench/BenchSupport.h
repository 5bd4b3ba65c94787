// What the form benchmarks share: a scratch folder and registry of their own, realistic
// Chinese text, data blocks of the expert form, the baseline of unzipping and parsing a
// package, and the python-docx peers run beside the engine.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "form/AwardTables.h"
#include "platform/dialogs/Dialogs.h"
#include "store/DataModule.h"
#include "support/DocxFixture.h"
#include "varnel_host.h"

namespace bench_support {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const fs::path& file, const std::string& content) {
  std::ofstream(file, std::ios::binary) << content;
}

inline std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

// The scratch folder of one benchmark program, with the registry file the component reads
// and writes (the user's own registry is left alone), and messages recorded, never shown.
class Scratch {
 public:
  Scratch()
      : dir_(fs::temp_directory_path() / ("varnel-bench-" + std::to_string(::getpid()))),
        dialogs_(std::make_shared<ui::ScriptedDialogs>()) {
    fs::create_directories(dir_);
    ::setenv("VARNEL_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    ui::SetDialogBackend(dialogs_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& Dir() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  // Messages shown since the last call (an unexpected one means the measured work failed).
  std::vector<std::string> TakeMessages() {
    std::vector<std::string> texts;
    for (const auto& shown : dialogs_->All()) texts.push_back(shown.caption + ": " + shown.text);
    dialogs_->Clear();
    return texts;
  }

 private:
  fs::path dir_;
  std::shared_ptr<ui::ScriptedDialogs> dialogs_;
};

// Text of common Chinese characters with some punctuation, pseudo-random but the same for
// the same seed, about `gbkBytes` long in the form's 8-bit code page (two bytes a character).
inline std::string ChineseText(std::size_t gbkBytes, unsigned seed) {
  static const std::string kCharacters =
      "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能"
      "下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量"
      "都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重"
      "新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已"
      "通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将"
      "组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热"
      "领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带"
      "安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步"
      "群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备"
      "半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院"
      "查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严";
  static const char* kPunctuation[] = {"，", "，", "，", "。", "；", "、"};
  std::string text;
  unsigned state = seed * 2654435761u + 12345u;
  const std::size_t count = kCharacters.size() / 3;
  std::size_t bytes = 0;
  int sinceMark = 0;
  while (bytes + 2 <= gbkBytes) {
    state = state * 1103515245u + 12345u;
    if (sinceMark > 6 && (state >> 16) % 9 == 0) {
      text += kPunctuation[(state >> 8) % 6];
      sinceMark = 0;
    } else {
      text += kCharacters.substr(((state >> 8) % count) * 3, 3);
      ++sinceMark;
    }
    bytes += 2;
  }
  return text;
}

// An attribute value as the data block writes it: markup and line breaks as references.
inline std::string XmlAttribute(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\n':
        out += "&#10;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The two long free texts of the expert: paragraphs of Chinese text, `gbkBytes` in all.
inline std::string LongFreeText(std::size_t gbkBytes, unsigned seed) {
  std::string text;
  std::size_t used = 0;
  for (unsigned paragraph = 0; used + 2 < gbkBytes; ++paragraph) {
    if (!text.empty()) {
      text += "\r\n";
      used += 2;
    }
    const std::size_t part = std::min<std::size_t>(400, gbkBytes - used);
    text += ChineseText(part, seed + paragraph);
    used += part - part % 2;
  }
  return text;
}

// A full expert: every field of the person table filled (GUID, dates, discipline codes of the
// shipped code table, short texts to each field's size, the two free texts `freeTextBytes` each).
inline std::string FullPerson(std::size_t freeTextBytes) {
  varnel::TDM dm{varnel::FormContext{}};  // the person table's fields, in the block's order
  data::DataSet& person = dm.T_ZJ_SPECIALIST;
  const std::map<std::string, std::string> fixed = {
      {"ZJ_GUID", "{6F1C2A55-0B7E-4D8A-9C3E-2B5F7A1D4E90}"},
      {"XK_MAJORCODE1", "1101420"},
      {"XK_MAJORNAME1", "证明论"},
      {"XK_MAJORCODE2", "1101430"},
      {"XK_MAJORNAME2", "递归论"},
      {"XK_MAJORCODE3", "11011"},
      {"XK_MAJORNAME3", "数学史"},
      {"ZJ_EMAIL", "zhang.san@example.org"},
      {"ZJ_SECEMAIL", "li.si@example.org"},
      {"ZJ_BKEMAIL", "zhangsan@example.net"},
      {"ZJ_ID", "11010519650307002X"},
      {"ZJ_POSTCODE", "100081"},
      {"ZJ_HOMEPOSTCODE", "100086"},
      {"ZJ_MPNO", "13901234567"},
  };
  std::string row = "<T_ZJ_SPECIALIST_ROW";
  unsigned seed = 1;
  for (int i = 0; i < person.FieldCount(); ++i) {
    const data::Field& field = person.Fields(i);
    const std::string& name = field.FieldName();
    std::string value;
    if (const auto found = fixed.find(name); found != fixed.end())
      value = found->second;
    else if (field.IsDateTime())
      value = "19" + std::to_string(60 + i % 30) + "-0" + std::to_string(1 + i % 9) + "-1" +
              std::to_string(i % 10);
    else if (name == "ZJ_STUDYEXP" || name == "ZJ_STUDYCHIEF")
      value = LongFreeText(freeTextBytes, seed++ * 100);
    else if (name.ends_with("CODE") || name.ends_with("TEL") || name == "ZJ_FAX" ||
             name == "ZJ_NO" || name == "ZJ_UNITID")
      value = std::to_string(10203040 + i);
    else if (name == "ZJ_EVEXPLIST" || name == "ZJ_ACADEMICLIST")
      value = ChineseText(300, seed++);
    else
      value =
          ChineseText(std::min<std::size_t>(24, static_cast<std::size_t>(field.Size())), seed++);
    row += " " + name + "=\"" + XmlAttribute(value) + "\"";
  }
  return "<T_ZJ_SPECIALIST>" + row + "/></T_ZJ_SPECIALIST>";
}

inline std::string Positions(int count) {
  std::string rows = "<T_RZ_ADMINEXP>";
  for (int i = 1; i <= count; ++i) {
    const std::string year = std::to_string(1980 + i % 40);
    rows += "<T_RZ_ADMINEXP_ROW RZ_NO=\"" + std::to_string(i) + "\" RZ_UNITNAME=\"" +
            ChineseText(30, 1000 + i) + "研究所\" RZ_DUTY=\"" + ChineseText(8, 2000 + i) +
            "\" RZ_BEGYEAR=\"" + year + "-03-01\" RZ_ENDYEAR=\"" + year + "-12-31\" RZ_LEVEL=\"" +
            (i % 2 ? "正职" : "副职") + "\"/>";
  }
  return rows + "</T_RZ_ADMINEXP>";
}

inline std::string Achievements(int count) {
  std::string rows = "<T_CJ_ACHIEVEMENT>";
  for (int i = 1; i <= count; ++i)
    rows += "<T_CJ_ACHIEVEMENT_ROW CJ_NO=\"" + std::to_string(i) + "\" CJ_NAME=\"" +
            ChineseText(60, 3000 + i) + "\" CJ_GRANTDEPT=\"" + ChineseText(20, 4000 + i) +
            "\" CJ_GRANTYEAR=\"" + std::to_string(1990 + i % 30) + "\" CJ_LEVEL=\"一等奖\"/>";
  return rows + "</T_CJ_ACHIEVEMENT>";
}

inline std::string Block(const std::string& tables) {
  return "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<XM MB_VERSION=\"ZJ-9-2.0\">" + tables +
         "</XM>";
}

// The floor any .docx reader pays: every entry of the zip inflated (libzip) and every XML part
// parsed (pugixml). Returns the number of bytes inflated.
inline std::size_t UnzipAndParse(const fs::path& file) {
  std::size_t total = 0;
  for (const auto& [name, bytes] : testing_support::docx::ReadZip(file)) {
    total += bytes.size();
    if (name.ends_with(".xml") || name.ends_with(".rels")) {
      pugi::xml_document document;
      if (!document.load_buffer(bytes.data(), bytes.size()))
        throw std::runtime_error(name + " does not parse");
      benchmark::DoNotOptimize(document.first_child());
    }
  }
  return total;
}

// Mean milliseconds of UnzipAndParse over a few runs (the reference of the ratio counters).
inline double UnzipAndParseMilliseconds(const fs::path& file, int runs = 20) {
  UnzipAndParse(file);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) UnzipAndParse(file);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
             .count() /
         runs;
}

// Runs a shell command; its standard output, and throws when it fails.
inline std::string Run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[65536];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + output);
  return output;
}

// The form's cells as python-docx reads them (tests/forms/dump_cells.py): address -> text.
inline std::map<std::string, std::string> Cells(const fs::path& form) {
  std::map<std::string, std::string> cells;
  std::istringstream lines(Run("/usr/bin/python3 " +
                               Quote(fs::path(VARNEL_SOURCE_DIR) / "tests/forms/dump_cells.py") +
                               " " + Quote(form)));
  for (std::string line; std::getline(lines, line);)
    if (const auto tab = line.find('\t'); tab != std::string::npos)
      cells[line.substr(0, tab)] = line.substr(tab + 1);
  return cells;
}

// Addresses whose texts differ between two cell dumps (each side's missing ones included).
inline std::vector<std::string> DifferentCells(const std::map<std::string, std::string>& a,
                                               const std::map<std::string, std::string>& b) {
  std::vector<std::string> differ;
  for (const auto& [address, text] : a)
    if (!b.count(address) || b.at(address) != text) differ.push_back(address);
  for (const auto& [address, text] : b)
    if (!a.count(address)) differ.push_back(address);
  return differ;
}

// One timed run of a python-docx peer: elapsed and processor milliseconds.
struct PeerTime {
  double elapsed;
  double cpu;
};

// A python-docx peer: `script` (in bench/) with its arguments times `repetitions` runs of its
// work by itself and prints "iteration_ms ELAPSED CPU" for each. Process start and imports are
// outside.
inline std::vector<PeerTime> RunPeer(const std::string& script, const std::string& arguments,
                                     int repetitions) {
  const std::string output =
      Run("/usr/bin/python3 " + Quote(fs::path(VARNEL_SOURCE_DIR) / "bench" / script) + " " +
          arguments + " --repeat " + std::to_string(repetitions));
  std::vector<PeerTime> times;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    PeerTime time{};
    if (std::sscanf(line.c_str(), "iteration_ms %lf %lf", &time.elapsed, &time.cpu) == 2)
      times.push_back(time);
  }
  if (static_cast<int>(times.size()) != repetitions)
    throw std::runtime_error(script + " printed no timings:\n" + output);
  return times;
}

// One benchmark iteration per peer run; registered with UseManualTime and a fixed iteration
// count, so that the peer's own elapsed times are what the report shows, and its processor
// time per run the counter cpu_ms (this program's CPU column stays near zero).
inline void ReportPeerTimes(benchmark::State& state, const std::string& script,
                            const std::string& arguments) {
  std::vector<PeerTime> times;
  std::size_t next = 0;
  double cpu = 0;
  for (auto _ : state) {
    if (times.empty()) {
      try {
        times = RunPeer(script, arguments, static_cast<int>(state.max_iterations));
      } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        break;
      }
    }
    cpu += times[next].cpu;
    state.SetIterationTime(times[next++].elapsed / 1000.0);
  }
  if (next > 0) state.counters["cpu_ms"] = cpu / static_cast<double>(next);
}

constexpr int kExpertAward = 9;
constexpr int kYear = 2026;

// A blank expert form in `folder` (the built template under a name of its own) with the built
// base.orv beside it; the form's path.
inline fs::path BlankExpertForm(const fs::path& folder, const std::string& suffix) {
  fs::create_directories(folder);
  const fs::path forms(VARNEL_FORMS_DIR);
  const fs::path form = folder / (varnel::TitlePrefix(kExpertAward) + suffix + ".docx");
  fs::copy_file(forms / (varnel::TitlePrefix(kExpertAward) + ".docx"), form,
                fs::copy_options::overwrite_existing);
  fs::copy_file(forms / "base.orv", folder / "base.orv", fs::copy_options::overwrite_existing);
  return form;
}

// What `varnel fill` does in its own process: open the form, fill it from the block, save it,
// close it. Throws with the component's error text when a step fails.
inline void FillInProcess(const fs::path& form, const std::string& block) {
  auto check = [](int status, const char* step) {
    if (status != 0) throw std::runtime_error(std::string(step) + ": " + VarnelHostLastError());
  };
  check(VarnelHostOpenDocument(form.c_str()), "open");
  const int filled =
      VarnelHostFillForm(form.parent_path().c_str(), kExpertAward, kYear, block.c_str());
  if (filled != 0) VarnelHostCloseAllDocuments();
  check(filled, "fill");
  check(VarnelHostSaveDocument(form.c_str()), "save");
  check(VarnelHostCloseAllDocuments(), "close");
}

// The set-up a benchmark program shares between its benchmarks: made by the first one that
// asks, freed by reset() before main() returns (while the application still exists).
template <class T>
class Shared {
 public:
  T& operator()() {
    if (!value_) value_ = std::make_unique<T>();
    return *value_;
  }
  void reset() { value_.reset(); }

 private:
  std::unique_ptr<T> value_;
};

// Milliseconds of the steps of an iteration, summed over the iterations and reported as one
// counter a step ("NAME_ms", the mean per iteration).
class StepTimes {
 public:
  explicit StepTimes(std::vector<std::string> names)
      : names_(std::move(names)), sums_(names_.size(), 0.0) {}
  // Before the first step of an iteration.
  void Start() {
    step_ = 0;
    last_ = std::chrono::steady_clock::now();
  }
  // After each step, in the order of the names.
  void Mark() {
    const auto now = std::chrono::steady_clock::now();
    sums_.at(step_++) += std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
  }
  // The mean milliseconds of all steps of an iteration.
  double Total(const benchmark::State& state) const {
    double total = 0;
    for (double sum : sums_) total += sum;
    return total / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  }
  void Report(benchmark::State& state) const {
    const double n =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    for (std::size_t i = 0; i < names_.size(); ++i)
      state.counters[names_[i] + "_ms"] = sums_[i] / n;
  }

 private:
  std::vector<std::string> names_;
  std::vector<double> sums_;
  std::size_t step_ = 0;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace bench_support
