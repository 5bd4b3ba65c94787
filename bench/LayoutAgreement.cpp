// How well the built-in page estimate agrees with LibreOffice's layout: the two nomination
// forms, their free-text parts filled with short, medium and long texts, the page of every
// bookmark asked of both. Prints one line per bookmark and a summary; exit status 0 even when
// they disagree (this measures, it does not judge). Needs soffice and pdfinfo.
// With --paragraphs it also marks every paragraph of the body and prints those on which the
// two disagree: where to look when they part. For each disagreement it prints how near the
// estimate itself put a deciding page break (its clearance, in lines): the automatic layout asks
// LibreOffice below AutoPageLayout::kMargin lines, so the largest such clearance must stay below
// that margin.
// With --limits it fills each page-limited part of both nomination forms with one-line
// paragraphs up to exactly its limit (the last line that keeps it within, as LibreOffice lays it
// out), one line under and one over, and a few lines beyond the margin either way, and prints the
// pages the part spans by LibreOffice and by the automatic layout, and who answered.
//
// With --checks it times the default `varnel check` of 9 invention forms (each limited part one
// line under, exactly at and one line over its limit) with the warm layout service, beside one
// plain `soffice --convert-to pdf` per form, in the same run, and compares their verdicts.
//
// With --corpus it generates forms as people fill them (seeded, so every run makes the same
// ones): each page-limited part of a nomination form filled with paragraphs of mixed Chinese,
// Latin words, numbers and punctuation, short and long, some with line breaks, to lengths around
// its limit. Every form is laid out by LibreOffice (the warm layout service) and estimated; it
// prints how often the pages and verdicts agree, how far from the text (in lines) the estimate
// put a break that it got wrong, and for a range of margins how many verdicts the automatic
// layout would answer alone and whether each of those agrees. With --host=PROGRAM (once or
// more) it also times that program's default `check` of every form and compares its verdicts.
// With --lines it compares the estimate's line breaks with LibreOffice's, paragraph by paragraph
// (from the PDF's text lines): where to look when the widths part.
//
//   layout_agreement [--paragraphs | --limits | --checks [--rounds=N]] [FORMS_DIR]
//   layout_agreement --corpus [--forms=N] [--seed=S] [--host=PROGRAM]... [--keep=DIR]
//   layout_agreement --lines [--paragraphs=N] [--seed=S]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/word/LayoutService.h"
#include "platform/word/OfficePageLayout.h"
#include "platform/word/PageLayout.h"
#include "platform/word/TextMetrics.h"
#include "platform/word/Word.h"
#include "pugixml.hpp"
#include "support/DocxFixture.h"

namespace {

namespace fs = std::filesystem;
namespace docx = testing_support::docx;

struct Size {
  const char* name;
  int paragraphs;
  int characters;  // per paragraph
};
constexpr Size kSizes[] = {{"short", 2, 80}, {"medium", 8, 220}, {"long", 24, 300}};

std::string ChineseText(int characters, int seed) {
  static const char* kWords[] = {"技术", "创新", "应用", "项目", "研究", "成果", "系统", "方法",
                                 "工程", "材料", "数据", "效益", "推广", "关键", "性能"};
  std::string text;
  for (int i = 0; i < characters / 2; ++i) text += kWords[(i * 7 + seed) % 15];
  return text + "。";
}

// Paragraphs of text right after the paragraph of every free-text part's bookmark.
void Fill(const fs::path& form, const Size& size, std::vector<std::string>& bookmarks) {
  docx::Parts parts = docx::ReadZip(form);
  std::string& xml = parts.at("word/document.xml");
  static const std::regex bookmark(R"re(w:name="(ORVIK_[A-Z_]+)")re");
  bookmarks.clear();
  for (std::sregex_iterator it(xml.begin(), xml.end(), bookmark), end; it != end; ++it)
    bookmarks.push_back((*it)[1]);
  for (const std::string& name : bookmarks) {
    const auto at = xml.find("w:name=\"" + name + "\"");
    const auto end = xml.find("</w:p>", at) + 6;
    std::string paragraphs;
    for (int i = 0; i < size.paragraphs; ++i)
      paragraphs += "<w:p><w:r><w:t>" + ChineseText(size.characters, i) + "</w:t></w:r></w:p>";
    xml.insert(end, paragraphs);
  }
  docx::WriteZip(form, parts);
}

// A bookmark "P_<n>" at the start of every paragraph of the body; their names, in order.
std::vector<std::string> MarkParagraphs(const fs::path& form) {
  docx::Parts parts = docx::ReadZip(form);
  std::string& xml = parts.at("word/document.xml");
  pugi::xml_document document;
  document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  std::vector<std::string> names;
  int id = 90000;
  for (pugi::xml_node element : document.document_element().child("w:body").children("w:p")) {
    const std::string name = "P_" + std::to_string(names.size() + 1);
    pugi::xml_node start = element.child("w:pPr") ? element.insert_child_after(
                                                        "w:bookmarkStart", element.child("w:pPr"))
                                                  : element.prepend_child("w:bookmarkStart");
    start.append_attribute("w:id") = id;
    start.append_attribute("w:name") = name.c_str();
    element.insert_child_after("w:bookmarkEnd", start).append_attribute("w:id") = id++;
    names.push_back(name);
  }
  std::ostringstream out;
  document.save(out, "", pugi::format_raw);
  xml = out.str();
  docx::WriteZip(form, parts);
  return names;
}

// `lines` one-line paragraphs right after the paragraph of bookmark `name`.
void FillLines(const fs::path& from, const fs::path& form, const std::string& name, int lines) {
  docx::Parts parts = docx::ReadZip(from);
  std::string& xml = parts.at("word/document.xml");
  const auto at = xml.find("w:name=\"" + name + "\"");
  const auto end = xml.find("</w:p>", at) + 6;
  std::string paragraphs;
  for (int i = 0; i < lines; ++i)
    paragraphs += "<w:p><w:r><w:t>第" + std::to_string(i + 1) + "行：" + ChineseText(20, i) +
                  "</w:t></w:r></w:p>";
  xml.insert(end, paragraphs);
  docx::WriteZip(form, parts);
}

struct Limit {
  const char* first;
  const char* second;  // empty: to the end of the document
  int pages;
};
constexpr Limit kLimits[] = {{"ORVIK_SCIENCE_INNOVATION", "ORVIK_EVALUATION_APPLICATION", 3},
                             {"ORVIK_EVALUATION_APPLICATION", "ORVIK_GETAWARD", 5},
                             {"ORVIK_ATTACHMENT", "", 3}};

struct Spans {
  int office = 0;
  int automatic = 0;
  bool exceeds = false;  // the automatic layout's verdict, asked as the check asks it
  std::string answer;
};

// The pages the part spans in a form with `lines` lines in it, by LibreOffice and by the
// automatic layout (each on a fresh layout, so that neither borrows the other's work).
Spans Measure(const fs::path& from, const fs::path& form, const Limit& limit, int lines,
              const word::OfficePageLayout::Programs& programs, bool withOffice = true) {
  FillLines(from, form, limit.first, lines);
  word::Application::Shutdown();
  auto app = word::Application::Connect();
  word::Document& document = app->Documents().Open(form);
  const word::Range first = document.Bookmarks().Item(limit.first).Range();
  std::optional<word::Range> second;
  if (*limit.second) second = document.Bookmarks().Item(limit.second).Range();
  Spans spans;
  word::AutoPageLayout automatic(std::make_shared<word::OfficePageLayout>(programs));
  spans.automatic = automatic.PagesBetween(document, first, second ? &*second : nullptr);
  // The verdict as the check asks for it, of a layout of its own (it may answer without pages).
  word::AutoPageLayout judging(std::make_shared<word::OfficePageLayout>(programs));
  spans.exceeds = judging.SpanExceeds(document, first, second ? &*second : nullptr, limit.pages);
  spans.answer = judging.LastAnswer();
  if (withOffice) {
    word::OfficePageLayout office(programs);
    spans.office = office.PagesBetween(document, first, second ? &*second : nullptr);
  }
  return spans;
}

// The most one-line paragraphs the part takes and stays within its limit as LibreOffice lays
// it out: from the estimate's last line within the limit (its spans grow with the lines),
// searched on by LibreOffice's.
int LinesAtLimit(const fs::path& from, const fs::path& form, const Limit& limit,
                 const word::OfficePageLayout::Programs& programs) {
  auto estimatedSpan = [&](int lines) {
    FillLines(from, form, limit.first, lines);
    word::Application::Shutdown();
    auto app = word::Application::Connect();
    word::Document& document = app->Documents().Open(form);
    word::EstimatedPageLayout estimate;
    const word::Range first = document.Bookmarks().Item(limit.first).Range();
    std::optional<word::Range> second;
    if (*limit.second) second = document.Bookmarks().Item(limit.second).Range();
    return estimate.PagesBetween(document, first, second ? &*second : nullptr);
  };
  int low = 0, high = 400;
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (estimatedSpan(middle) <= limit.pages)
      low = middle;
    else
      high = middle - 1;
  }
  auto officeSpan = [&](int lines) { return Measure(from, form, limit, lines, programs).office; };
  int at = low;
  if (officeSpan(at) > limit.pages) {
    while (at > 0 && officeSpan(--at) > limit.pages) {
    }
  } else {
    while (officeSpan(at + 1) <= limit.pages) ++at;
  }
  return at;
}

int Limits(const fs::path& forms, const fs::path& scratch,
           const word::OfficePageLayout::Programs& programs) {
  int cases = 0, agree = 0, estimated = 0;
  std::cout << "form\tpart\tlimit\tcase\tlines\tLibreOffice\tautomatic\tverdicts\tanswered by\n";
  for (const char* name : {"Kelvaro技术发明奖推荐书.docx", "Kelvaro科技进步奖推荐书.docx"}) {
    const fs::path form = scratch / name;
    for (const Limit& limit : kLimits) {
      const int at = LinesAtLimit(forms / name, form, limit, programs);
      const int far = static_cast<int>(word::AutoPageLayout::kMargin) + 3;
      const std::pair<const char*, int> kCases[] = {{"under by margin+3", at - far},
                                                    {"one line under", at - 1},
                                                    {"exactly at", at},
                                                    {"one line over", at + 1},
                                                    {"over by margin+3", at + far}};
      for (const auto& [label, lines] : kCases) {
        const Spans spans = Measure(forms / name, form, limit, lines, programs);
        const bool same = (spans.office > limit.pages) == spans.exceeds &&
                          (spans.office > limit.pages) == (spans.automatic > limit.pages);
        ++cases;
        agree += same;
        estimated += spans.answer.starts_with("built-in estimate");
        std::cout << name << "\t" << limit.first << "\t" << limit.pages << "\t" << label << "\t"
                  << lines << "\t" << spans.office << "\t" << spans.automatic << "\t"
                  << (same ? "same" : "DIFFERENT") << "\t" << spans.answer << "\n";
      }
    }
  }
  word::Application::Shutdown();
  std::cout << "\n"
            << cases << " cases: " << agree << " with the same pages and verdict, " << estimated
            << " answered by the estimate alone\n";
  return agree == cases ? 0 : 1;
}

struct Timed {
  double seconds = 0;
  int status = -1;
  std::string output;
};

Timed RunTimed(const std::string& command) {
  Timed run;
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int raw = pclose(pipe);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

std::string Quote(const fs::path& path) {
  std::string quoted = "'";
  for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Whether the part runs over its limit by the pages of a PDF that soffice wrote.
bool PdfExceeds(const fs::path& pdf, const Limit& limit) {
  const std::string dests = RunTimed("pdfinfo -dests " + Quote(pdf)).output;
  const std::string info = RunTimed("pdfinfo " + Quote(pdf)).output;
  auto pageOf = [&](const std::string& bookmark) {
    const std::regex line(R"re((?:^|\n)\s*(\d+)\s+\[[^\n]*\]\s+")re" +
                          word::PdfDestinationName(bookmark) + "\"");
    std::smatch match;
    return std::regex_search(dests, match, line) ? std::stoi(match[1]) : -1;
  };
  std::smatch pages;
  std::regex_search(info, pages, std::regex(R"(Pages:\s+(\d+))"));
  const int first = pageOf(limit.first);
  const int second = *limit.second ? pageOf(limit.second) : std::stoi(pages[1]) + 1;
  return second - first > limit.pages;
}

// The default check of 9 invention forms, each page-limited part one line under, exactly at
// and one line over its limit as LibreOffice lays it out, as whole processes with the warm
// layout service, beside one plain soffice conversion to PDF per form; both verdicts compared.
int Checks(const fs::path& scratch, const word::OfficePageLayout::Programs& programs, int rounds) {
  const fs::path folder = scratch / "checks";
  fs::create_directories(folder / "run");
  fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
  // A service of this run's own, started by the search for the limits below.
  setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
  setenv("VARNEL_CACHE_DIR", (folder / "cache").c_str(), 1);
  setenv("VARNEL_LAYOUT_PROGRAM", VARNEL_BINARY_DIR "/src/varnel/varnel-layout", 1);
  const fs::path pidFile = folder / "run" / "varnel" / "layout.pid";
  auto stopService = [&] {
    if (auto pid = word::layout_service::RunningService(pidFile))
      word::layout_service::KillService(*pid);
  };
  const std::string host = VARNEL_HOST;
  const fs::path blank = folder / "Kelvaro技术发明奖推荐书-blank.docx";
  if (RunTimed(host + " new " + Quote(blank) + " --award 3 --ui console").status != 0) {
    std::cerr << "layout_agreement: varnel new failed\n";
    return 2;
  }
  struct Case {
    std::string label;
    const Limit* limit;
    int lines;
    fs::path form;
    std::vector<double> check, conversion;
    bool checkExceeds = false, conversionExceeds = false;
  };
  std::vector<Case> cases;
  for (const Limit& limit : kLimits) {
    const int at = LinesAtLimit(blank, folder / "search.docx", limit, programs);
    for (const auto& [label, lines] :
         {std::pair{"one line under", at - 1}, std::pair{"exactly at", at},
          std::pair{"one line over", at + 1}}) {
      Case c{std::string(limit.first) + " (" + std::to_string(limit.pages) + "), " + label,
             &limit,
             lines,
             folder / ("Kelvaro技术发明奖推荐书-" + std::to_string(cases.size() + 1) + ".docx"),
             {},
             {}};
      FillLines(blank, c.form, limit.first, lines);
      cases.push_back(std::move(c));
    }
  }
  word::Application::Shutdown();
  auto check = [&](const Case& c) {
    return RunTimed(host + " check " + Quote(c.form) + " --award 3 --ui console");
  };
  const std::string profile = "-env:UserInstallation=file://" + (folder / "peer-profile").string();
  // The bookmarks as named destinations, the pages of which give the peer's verdict.
  const std::string filter =
      std::string("pdf:writer_pdf_Export:") + word::layout_service::kPdfExportOptions;
  auto convert = [&](const Case& c) {
    return RunTimed(Quote(programs.soffice) + " --headless --norestore " + Quote(profile) +
                    " --convert-to " + Quote(filter) + " --outdir " + Quote(folder / "pdf") + " " +
                    Quote(c.form));
  };
  // The first check starts the service; the peer's first conversion makes its profile.
  stopService();
  const Timed starting = check(cases.front());
  const Timed peerStarting = convert(cases.front());
  for (int round = 0; round < rounds; ++round) {
    for (Case& c : cases) {
      const Timed checked = check(c);
      c.check.push_back(checked.seconds);
      c.checkExceeds = checked.output.find("已超出") != std::string::npos;
      const Timed converted = convert(c);
      c.conversion.push_back(converted.seconds);
      c.conversionExceeds =
          PdfExceeds(folder / "pdf" / c.form.filename().replace_extension(".pdf"), *c.limit);
    }
  }
  stopService();
  std::cout << "part (limit), case\tlines\tvarnel check\tsoffice --convert-to pdf\tverdicts\n";
  double checks = 0, conversions = 0;
  int same = 0;
  for (const Case& c : cases) {
    checks += Median(c.check);
    conversions += Median(c.conversion);
    same += c.checkExceeds == c.conversionExceeds;
    std::cout << c.label << "\t" << c.lines << "\t" << std::fixed << std::setprecision(3)
              << Median(c.check) << " s\t" << Median(c.conversion) << " s\t"
              << (c.checkExceeds ? "over" : "within") << " / "
              << (c.conversionExceeds ? "over" : "within") << "\n";
  }
  std::cout << "\n"
            << cases.size() << " forms (median of " << rounds << " rounds each): varnel check "
            << checks << " s in all (" << checks / cases.size() << " s a form), soffice "
            << conversions << " s (" << conversions / cases.size() << " s a form); ratio "
            << std::setprecision(2) << checks / conversions << "; " << same << " of "
            << cases.size() << " verdicts the same\n"
            << std::setprecision(3)
            << "the first check, which started the service: " << starting.seconds
            << " s; the peer's first conversion (making its profile): " << peerStarting.seconds
            << " s\n";
  return same == static_cast<int>(cases.size()) ? 0 : 1;
}

// A deterministic source of choices (splitmix64): the same seed makes the same corpus on every
// machine and library.
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  int Between(int low, int high) { return low + Below(high - low + 1); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

 private:
  std::uint64_t state_;
};

// Text as people type it into the free-text parts: Chinese clauses with their punctuation,
// Latin names and terms with and without spaces around them, numbers with units, quotations,
// titles and enumerations; now and then an English sentence or a reference.
class Typist {
 public:
  explicit Typist(std::uint64_t seed) : dice_(seed) {}

  // One paragraph of about `characters` characters, as the stretches between its line breaks.
  std::vector<std::string> Paragraph(int characters) {
    std::vector<std::string> lines(1);
    if (dice_.Chance(8)) {
      while (Length(lines.back()) < characters) lines.back() += English();
      return lines;
    }
    static const char* kOpenings[] = {"", "", "", "1．", "2．", "（1）", "（2）", "①", "②", "一是"};
    lines.back() = dice_.Pick(kOpenings);
    int total = Length(lines.back());
    while (total < characters) {
      const std::string clause = Clause();
      lines.back() += clause;
      total += Length(clause);
      if (total < characters && dice_.Chance(4)) lines.emplace_back();  // a line break
    }
    static const char* kEnds[] = {"。", "。", "。", "；", "！", "", "："};
    lines.back() += dice_.Pick(kEnds);
    return lines;
  }
  // A length: mostly medium paragraphs, some one-liners and some long ones.
  int ParagraphLength() {
    const int kind = dice_.Below(10);
    if (kind < 3) return dice_.Between(4, 36);
    if (kind < 8) return dice_.Between(40, 180);
    return dice_.Between(180, 600);
  }
  Dice& Roll() { return dice_; }

  static int Length(const std::string& text) {
    return static_cast<int>(word::text::Utf32(text).size());
  }

 private:
  std::string Clause() {
    static const char* kWords[] = {
        "本项目", "针对",     "复杂",     "结构",     "健康监测", "难题",     "提出了",
        "一种",   "基于",     "深度学习", "的",       "损伤识别", "方法",     "实现了",
        "对",     "桥梁",     "隧道",     "基础设施", "实时",     "在线",     "研究",
        "成果",   "已在",     "推广应用", "累计",     "节约",     "维护费用", "发表",
        "授权",   "发明专利", "其中",     "核心",     "采用",     "结合",     "架构",
        "参数量", "推理速度", "达到",     "关键技术", "突破",     "国内外",   "同类",
        "技术",   "比较",     "创新性",   "显著",     "提高",     "效率",     "降低",
        "成本",   "系统",     "平台",     "材料",     "工艺",     "性能",     "指标"};
    static const char* kLatin[] = {"ResNet-50", "Transformer", "GPU",   "IEEE",   "SCI", "EI",
                                   "CNN",       "5G",          "LiDAR", "MPa",    "kHz", "mAh",
                                   "BIM",       "well-known",  "FPGA",  "Python", "API", "ISO 9001",
                                   "PCT",       "COVID-19"};
    static const char* kNumbers[] = {
        "12",   "3.2",   "98.7%", "2019年",      "15项", "3.2亿元", "2,500", "0.35 mm", "±0.5%",
        "56座", "120帧", "1.5倍", "(2018-2023)", "30%",  "8.6万吨", "No.3",  "24小时"};
    static const char* kPunctuation[] = {"，", "，", "，", "，", "、", "；", "：", "。", "？"};
    std::string clause;
    const int words = dice_.Between(2, 9);
    for (int w = 0; w < words; ++w) {
      const int kind = dice_.Below(100);
      if (kind < 70) {
        clause += dice_.Pick(kWords);
      } else if (kind < 80) {
        const bool spaced = dice_.Chance(40);
        clause += std::string(spaced ? " " : "") + dice_.Pick(kLatin) + (spaced ? " " : "");
      } else if (kind < 90) {
        clause += dice_.Pick(kNumbers);
      } else if (kind < 94) {
        clause += std::string("“") + dice_.Pick(kWords) + dice_.Pick(kWords) + "”";
      } else if (kind < 97) {
        clause += std::string("《") + dice_.Pick(kWords) + dice_.Pick(kWords) + "》";
      } else {
        clause += std::string("（") + dice_.Pick(kWords) + dice_.Pick(kNumbers) + "）";
      }
    }
    return clause + dice_.Pick(kPunctuation);
  }

  std::string English() {
    static const char* kSentences[] = {
        "The method achieves an accuracy of 98.7% on the benchmark dataset. ",
        "Zhang W, Li H, Wang J. A deep-learning approach to structural health monitoring. IEEE "
        "Trans. Ind. Electron., 2021, 68(4): 3120-3131. ",
        "Compared with 91.2% for the best previous approach (Smith et al., 2019), the error is "
        "halved. ",
        "Patent No. ZL201810123456.7, granted on 12 March 2021. ",
        "See http://www.example.org/reports/2022/annual-report.pdf for details. "};
    return dice_.Pick(kSentences);
  }

  Dice dice_;
};

std::string Escaped(const std::string& text) {
  return docx::Escape(text);
}

// A paragraph of the free-text style (or, as pasted text keeps its own, the normal style) with
// `lines` as the stretches between its line breaks.
std::string ParagraphXml(const std::vector<std::string>& lines, bool freeText) {
  std::string xml = freeText ? "<w:p><w:pPr><w:pStyle w:val=\"FreeText\"/></w:pPr>" : "<w:p>";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) xml += "<w:r><w:br/></w:r>";
    if (!lines[i].empty())
      xml += "<w:r><w:t xml:space=\"preserve\">" + Escaped(lines[i]) + "</w:t></w:r>";
  }
  return xml + "</w:p>";
}

// Where a part's text goes: after the first free-text paragraph that follows its bookmark (the
// one the form offers for typing), else right after the bookmark's paragraph.
std::size_t PartInsertion(const std::string& xml, const std::string& bookmark) {
  const auto at = xml.find("w:name=\"" + bookmark + "\"");
  const auto next = xml.find("w:name=\"ORVIK_", at + 1);
  const auto freeText = xml.find("<w:pStyle w:val=\"FreeText\"/>", at);
  if (freeText != std::string::npos && freeText < next) return xml.find("</w:p>", freeText) + 6;
  return xml.find("</w:p>", at) + 6;
}

struct CorpusCase {
  int form = 0;
  int award = 0;
  const Limit* limit = nullptr;
  int characters = 0;  // of the part's text
  int office = 0;      // pages by LibreOffice
  int officeFirst = 0, officeSecond = 0;
  word::EstimatedPageLayout::Estimate measured, assumed;
};

int Span(const word::EstimatedPageLayout::Estimate& e) {
  return e.secondPage - e.firstPage;
}

// Whether the automatic layout with `margin` would answer a case by the estimate alone, as
// AutoPageLayout::SpanExceeds decides it.
bool Alone(const word::EstimatedPageLayout::Estimate& e, int limit, double margin) {
  const int pages = Span(e);
  const bool nearLimit = pages + word::AutoPageLayout::kVerdictPages > limit &&
                         pages - word::AutoPageLayout::kVerdictPages <= limit;
  return !nearLimit || e.clearance > margin;
}

// Points the benchmark's own layout service (in its own runtime folder) and cache at `folder`.
void OwnService(const fs::path& folder) {
  fs::create_directories(folder / "run");
  fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
  setenv("VARNEL_CACHE_DIR", (folder / "cache").c_str(), 1);
  setenv("VARNEL_LAYOUT_PROGRAM", VARNEL_BINARY_DIR "/src/varnel/varnel-layout", 1);
}
void StopOwnService(const fs::path& folder) {
  if (auto pid = word::layout_service::RunningService(folder / "run" / "varnel" / "layout.pid"))
    word::layout_service::KillService(*pid);
}

int Corpus(const fs::path& scratch, const word::OfficePageLayout::Programs& programs, int forms,
           std::uint64_t seed, const std::vector<std::string>& hosts, const fs::path& keep) {
  const fs::path folder = keep.empty() ? scratch / "corpus" : keep;
  fs::create_directories(folder);
  OwnService(scratch / "service");
  const std::string host = VARNEL_HOST;
  // The blank forms, as `varnel new` makes them (base.orv beside them); a form's file name
  // begins with its title, by which the component finds it.
  const std::pair<int, std::string> kBlanks[] = {{3, "Kelvaro技术发明奖推荐书"},
                                                 {4, "Kelvaro科技进步奖推荐书"}};
  for (const auto& [award, title] : kBlanks)
    if (RunTimed(host + " new " + Quote(folder / (title + "-blank.docx")) + " --award " +
                 std::to_string(award) + " --ui console")
            .status != 0) {
      std::cerr << "layout_agreement: varnel new failed\n";
      return 2;
    }
  // Text per page of a part, roughly: 25 lines of 37 characters.
  constexpr int kPerPage = 900;
  Typist typist(seed);
  std::vector<CorpusCase> cases;
  std::vector<fs::path> files;
  int paragraphs = 0, breaks = 0;
  auto fonts = word::text::FontLibrary::WithoutFonts();
  for (int f = 0; f < forms; ++f) {
    const auto& [award, title] = kBlanks[f % 2];
    docx::Parts parts = docx::ReadZip(folder / (title + "-blank.docx"));
    std::string& xml = parts.at("word/document.xml");
    std::vector<CorpusCase> formCases;
    for (const Limit& limit : kLimits) {
      CorpusCase c;
      c.form = f + 1;
      c.award = award;
      c.limit = &limit;
      // Around the limit: from a page and a half under to a page over.
      const int target = typist.Roll().Between((limit.pages * 10 - 16) * kPerPage / 10,
                                               (limit.pages * 10 + 10) * kPerPage / 10);
      std::string text;
      while (c.characters < target) {
        const std::vector<std::string> lines = typist.Paragraph(typist.ParagraphLength());
        for (const std::string& line : lines) c.characters += Typist::Length(line);
        text += ParagraphXml(lines, !typist.Roll().Chance(15));
        ++paragraphs;
        breaks += static_cast<int>(lines.size()) - 1;
      }
      xml.insert(PartInsertion(xml, limit.first), text);
      formCases.push_back(c);
    }
    const fs::path file = folder / (title + "-" + std::to_string(f + 1) + ".docx");
    docx::WriteZip(file, parts);
    files.push_back(file);
    word::Application::Shutdown();
    auto app = word::Application::Connect();
    word::Document& document = app->Documents().Open(file);
    word::OfficePageLayout office(programs);
    word::EstimatedPageLayout measured;
    word::EstimatedPageLayout assumed(*fonts);
    for (CorpusCase& c : formCases) {
      const word::Range first = document.Bookmarks().Item(c.limit->first).Range();
      std::optional<word::Range> second;
      if (*c.limit->second) second = document.Bookmarks().Item(c.limit->second).Range();
      const word::Range* to = second ? &*second : nullptr;
      c.officeFirst = office.EndPage(document, first);
      c.officeSecond = to ? office.EndPage(document, *to) : office.PageCount(document) + 1;
      c.office = c.officeSecond - c.officeFirst;
      if (office.LastAnswer() != "LibreOffice layout") {
        std::cerr << "layout_agreement: form " << c.form << ": " << office.LastAnswer() << "\n";
        return 2;
      }
      c.measured = measured.Between(document, &first, to);
      c.assumed = assumed.Between(document, &first, to);
      cases.push_back(c);
    }
    if ((f + 1) % 50 == 0) std::cerr << f + 1 << " forms laid out\n";
  }
  word::Application::Shutdown();
  StopOwnService(scratch / "service");

  std::ofstream table(folder / "corpus.tsv");
  table << "form\taward\tpart\tlimit\tcharacters\tLibreOffice\testimate\tclearance\t"
           "assumed widths\n";
  int samePages = 0, sameAssumed = 0, sameVerdict = 0, sameVerdictAssumed = 0;
  int sameSpan = 0, sameSpanAssumed = 0;
  double widestMiss = -1, widestMissAssumed = -1;
  for (const CorpusCase& c : cases) {
    const bool right =
        c.measured.firstPage == c.officeFirst && c.measured.secondPage == c.officeSecond;
    const bool rightAssumed =
        c.assumed.firstPage == c.officeFirst && c.assumed.secondPage == c.officeSecond;
    samePages += right;
    sameAssumed += rightAssumed;
    sameSpan += Span(c.measured) == c.office;
    sameSpanAssumed += Span(c.assumed) == c.office;
    sameVerdict += (Span(c.measured) > c.limit->pages) == (c.office > c.limit->pages);
    sameVerdictAssumed += (Span(c.assumed) > c.limit->pages) == (c.office > c.limit->pages);
    // A span is what a limit asks: how near the text lay a break under a wrong one.
    if (Span(c.measured) != c.office) widestMiss = std::max(widestMiss, c.measured.clearance);
    if (Span(c.assumed) != c.office)
      widestMissAssumed = std::max(widestMissAssumed, c.assumed.clearance);
    table << c.form << "\t" << c.award << "\t" << c.limit->first << "\t" << c.limit->pages << "\t"
          << c.characters << "\t" << c.office << "\t" << Span(c.measured) << "\t"
          << c.measured.clearance << "\t" << Span(c.assumed) << "\n";
  }
  const int n = static_cast<int>(cases.size());
  std::cout << forms << " forms (seed " << seed << "), " << paragraphs << " paragraphs, " << breaks
            << " line breaks; " << n << " page-limited parts\n"
            << "pages of both ends as LibreOffice's: measured widths " << samePages << " of " << n
            << ", assumed widths " << sameAssumed << "\n"
            << "spans as LibreOffice's: measured widths " << sameSpan << ", assumed widths "
            << sameSpanAssumed << "\n"
            << "verdicts of the estimate alone as LibreOffice's: measured widths " << sameVerdict
            << ", assumed widths " << sameVerdictAssumed << "\n"
            << "widest clearance of a wrong span (lines): measured widths " << widestMiss
            << ", assumed widths " << widestMissAssumed << "\n\n"
            << "margin (lines)\tmeasured: answered alone\twrong verdicts among them\t"
               "assumed: answered alone\twrong verdicts among them\n";
  for (double margin : {3.0, 2.5, 2.0, 1.5, 1.25, 1.0, 0.75, 0.5}) {
    int alone = 0, wrong = 0, aloneAssumed = 0, wrongAssumed = 0;
    for (const CorpusCase& c : cases) {
      const bool over = c.office > c.limit->pages;
      if (Alone(c.measured, c.limit->pages, margin)) {
        ++alone;
        wrong += (Span(c.measured) > c.limit->pages) != over;
      }
      if (Alone(c.assumed, c.limit->pages, margin)) {
        ++aloneAssumed;
        wrongAssumed += (Span(c.assumed) > c.limit->pages) != over;
      }
    }
    std::cout << margin << (margin == word::AutoPageLayout::kMargin ? " (the margin)" : "") << "\t"
              << alone << "\t" << wrong << "\t" << aloneAssumed << "\t" << wrongAssumed << "\n";
  }

  // Each host's default check of every form, timed as a whole process, its verdicts compared.
  for (const std::string& program : hosts) {
    OwnService(scratch / "host-service");
    int agree = 0, alone = 0;
    std::vector<double> times;
    (void)RunTimed(program + " check " + Quote(files.front()) + " --award 3 --ui console");
    for (std::size_t f = 0; f < files.size(); ++f) {
      const int award = cases[f * 3].award;
      const Timed run = RunTimed(program + " check " + Quote(files[f]) + " --award " +
                                 std::to_string(award) + " --ui console --verbose");
      times.push_back(run.seconds);
      int overThree = 0, overFive = 0, expectThree = 0, expectFive = 0;
      for (std::size_t at = 0; (at = run.output.find("已超出3页", at)) != std::string::npos; ++at)
        ++overThree;
      for (std::size_t at = 0; (at = run.output.find("已超出5页", at)) != std::string::npos; ++at)
        ++overFive;
      for (int k = 0; k < 3; ++k) {
        const CorpusCase& c = cases[f * 3 + static_cast<std::size_t>(k)];
        if (c.office > c.limit->pages) ++(c.limit->pages == 5 ? expectFive : expectThree);
      }
      agree += overThree == expectThree && overFive == expectFive;
      alone += run.output.find("page numbers from LibreOffice") == std::string::npos &&
               run.output.find("LibreOffice layout") == std::string::npos;
    }
    StopOwnService(scratch / "host-service");
    double total = 0;
    for (double t : times) total += t;
    std::cout << "\n"
              << program << ": " << files.size() << " checks in " << std::fixed
              << std::setprecision(1) << total << " s (" << std::setprecision(3)
              << total / static_cast<double>(files.size()) << " s a form, median " << Median(times)
              << " s); " << agree << " reports with LibreOffice's verdicts; " << alone
              << " forms checked without LibreOffice\n";
    std::cout.unsetf(std::ios::fixed);
  }
  if (keep.empty()) fs::remove_all(folder);
  return 0;
}

// The lines of a PDF's pages as pdftotext finds them, blanks removed, page numbers left out;
// pieces of one line that it took apart (wide gaps of justified text) are joined again.
std::vector<std::string> PdfLines(const fs::path& pdf) {
  const std::string html = RunTimed("pdftotext -bbox-layout " + Quote(pdf) + " -").output;
  std::vector<std::string> lines;
  static const std::regex page(R"re(<page [^>]*>([\s\S]*?)</page>)re");
  static const std::regex line(
      R"re(<line xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([\s\S]*?)</line>)re");
  static const std::regex word(R"re(<word [^>]*>([^<]*)</word>)re");
  const std::sregex_iterator end;
  for (std::sregex_iterator p(html.begin(), html.end(), page); p != end; ++p) {
    const std::string body = (*p)[1];
    std::vector<std::tuple<double, double, std::string>> pieces;  // y, x, text
    for (std::sregex_iterator it(body.begin(), body.end(), line); it != end; ++it) {
      const std::string inner = (*it)[3];
      std::string text;
      for (std::sregex_iterator w(inner.begin(), inner.end(), word); w != end; ++w) text += (*w)[1];
      if (text.rfind("—", 0) == 0 && text.size() < 12) continue;  // the page number
      pieces.emplace_back(std::stod((*it)[2]), std::stod((*it)[1]), text);
    }
    std::sort(pieces.begin(), pieces.end());
    double y = -100;
    for (const auto& [top, left, text] : pieces) {
      if (top - y < 1.0)
        lines.back() += text;
      else
        lines.push_back(text);
      y = top;
    }
  }
  return lines;
}

std::string WithoutBlanks(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c == ' ') continue;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Free-text paragraphs in the first part of the invention form, laid out by LibreOffice; the
// lines of each compared with those the estimate's measure gives.
int Lines(const fs::path& scratch, const word::OfficePageLayout::Programs& programs, int count,
          std::uint64_t seed) {
  const fs::path folder = scratch / "lines";
  fs::create_directories(folder);
  const fs::path form = folder / "lines.docx";
  fs::copy_file(fs::path(VARNEL_FORMS_DIR) / "Kelvaro技术发明奖推荐书.docx", form,
                fs::copy_options::overwrite_existing);
  Typist typist(seed);
  std::vector<std::vector<std::string>> paragraphs;
  std::string text = ParagraphXml({"【甲】"}, true);
  for (int i = 0; i < count; ++i) {
    paragraphs.push_back(typist.Paragraph(typist.ParagraphLength()));
    text += ParagraphXml(paragraphs.back(), true);
  }
  text += ParagraphXml({"【乙】"}, true);
  {
    docx::Parts parts = docx::ReadZip(form);
    std::string& xml = parts.at("word/document.xml");
    xml.insert(PartInsertion(xml, "ORVIK_SCIENCE_INNOVATION"), text);
    docx::WriteZip(form, parts);
  }
  const std::string soffice = Quote(programs.soffice) + " --headless --norestore " +
                              Quote("-env:UserInstallation=file://" + (folder / "p").string()) +
                              " --convert-to pdf --outdir " + Quote(folder) + " " + Quote(form);
  if (RunTimed(soffice).status != 0) return 2;
  std::vector<std::string> laid = PdfLines(folder / "lines.pdf");
  auto from = std::find(laid.begin(), laid.end(), "【甲】");
  if (from == laid.end()) return 2;
  laid.erase(laid.begin(), from + 1);
  // The free-text style: 12 pt, a first line indented by 480 twips, the page's text width.
  word::text::RunFonts fonts;
  fonts.eastAsian = "宋体";
  auto& library = word::text::FontLibrary::Shared();
  const double width = 11906 - 2 * 1418;
  std::size_t at = 0;
  int same = 0, sameCount = 0, total = 0;
  for (const auto& lines : paragraphs) {
    std::vector<std::string> mine;
    for (std::size_t s = 0; s < lines.size(); ++s) {
      std::vector<word::text::Glyph> glyphs;
      library.Set(lines[s], fonts, 240, glyphs);
      const auto breaks = word::text::BreakLines(glyphs, width - (s == 0 ? 480 : 0), width);
      std::size_t from = 0;
      for (std::size_t k = 0; k <= breaks.size(); ++k) {
        const std::size_t to = k < breaks.size() ? breaks[k] : glyphs.size();
        std::u32string piece;
        for (std::size_t g = from; g < to; ++g) piece += glyphs[g].c;
        mine.push_back(WithoutBlanks(piece));
        from = to;
      }
    }
    // LibreOffice's lines of this paragraph: as many as make up its text.
    std::string whole;
    for (const std::string& line : mine) whole += line;
    std::vector<std::string> theirs;
    std::string gathered;
    while (at < laid.size() && gathered.size() < whole.size()) {
      theirs.push_back(laid[at++]);
      gathered += theirs.back();
    }
    // An empty stretch (two line breaks in a row) has no line of text in the PDF.
    std::vector<std::string> mineShown;
    for (const std::string& line : mine)
      if (!line.empty()) mineShown.push_back(line);
    ++total;
    same += mineShown == theirs;
    sameCount += mineShown.size() == theirs.size();
    if (mineShown != theirs) {
      std::cout << "paragraph " << total << ": estimate " << mineShown.size()
                << " lines, LibreOffice " << theirs.size() << " (" << lines.size()
                << " stretches between line breaks)\n";
      for (std::size_t k = 0; k < std::max(mineShown.size(), theirs.size()); ++k) {
        const std::string a = k < mineShown.size() ? mineShown[k] : "";
        const std::string b = k < theirs.size() ? theirs[k] : "";
        std::cout << (a == b ? "   " : " ≠ ") << a << "\n" << (a == b ? "   " : " | ") << b << "\n";
      }
    }
    if (gathered != whole) {
      std::cout << "the text of paragraph " << total << " does not match LibreOffice's lines\n";
      break;
    }
  }
  std::cout << "\n"
            << total << " paragraphs: " << same << " with LibreOffice's line breaks, " << sameCount
            << " with its number of lines\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool paragraphs = false, limits = false, checks = false, corpus = false, lines = false,
       widths = false;
  std::vector<std::string> texts;
  int rounds = 3, formCount = 500, count = 300;
  std::uint64_t seed = 2026;
  std::vector<std::string> hosts;
  fs::path keep;
  fs::path forms = VARNEL_FORMS_DIR;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--paragraphs")
      paragraphs = true;
    else if (std::string(argv[i]) == "--limits")
      limits = true;
    else if (std::string(argv[i]) == "--checks")
      checks = true;
    else if (std::string(argv[i]).starts_with("--rounds="))
      rounds = std::max(1, std::atoi(argv[i] + 9));
    else if (std::string(argv[i]) == "--corpus")
      corpus = true;
    else if (std::string(argv[i]) == "--lines")
      lines = true;
    else if (std::string(argv[i]) == "--widths")
      widths = true;
    else if (widths)
      texts.push_back(argv[i]);
    else if (std::string(argv[i]).starts_with("--forms="))
      formCount = std::max(1, std::atoi(argv[i] + 8));
    else if (std::string(argv[i]).starts_with("--paragraphs="))
      count = std::max(1, std::atoi(argv[i] + 13));
    else if (std::string(argv[i]).starts_with("--seed="))
      seed = std::strtoull(argv[i] + 7, nullptr, 10);
    else if (std::string(argv[i]).starts_with("--host="))
      hosts.push_back(argv[i] + 7);
    else if (std::string(argv[i]).starts_with("--keep="))
      keep = argv[i] + 7;
    else
      forms = argv[i];
  }
  const auto programs = word::OfficePageLayout::Find();
  if (!programs) {
    std::cerr << "layout_agreement: soffice or pdfinfo is not installed\n";
    return 2;
  }
  const fs::path scratch = fs::temp_directory_path() / "varnel-layout-agreement";
  fs::create_directories(scratch);
  if (widths) {  // the natural width of each text in the free-text style, in points
    word::text::RunFonts fonts;
    fonts.eastAsian = "宋体";
    for (const std::string& text : texts) {
      std::vector<word::text::Glyph> glyphs;
      word::text::FontLibrary::Shared().Set(text, fonts, 240, glyphs);
      double total = 0;
      std::cout << text << "\t";
      for (const auto& g : glyphs) {
        total += g.width;
        std::cout << g.width / 20 << (g.gapBefore > 0 ? "+" : "") << (g.wide ? "w " : " ");
      }
      std::cout << "\t" << total / 20 << "\n";
    }
    return 0;
  }
  if (corpus || lines) {
    const int status = corpus ? Corpus(scratch, *programs, formCount, seed, hosts, keep)
                              : Lines(scratch, *programs, count, seed);
    fs::remove_all(scratch);
    return status;
  }
  if (checks) {
    const int status = Checks(scratch, *programs, rounds);
    fs::remove_all(scratch);
    return status;
  }
  if (limits) {
    const int status = Limits(forms, scratch, *programs);
    fs::remove_all(scratch);
    return status;
  }
  int asked = 0, same = 0, offByOne = 0, worst = 0;
  int marked = 0, markedSame = 0, markedWorst = 0;
  double wrongClearance = -1;  // the largest clearance the estimate gave a page it got wrong
  std::cout << "form\tsize\tbookmark\testimate\tLibreOffice\n";
  for (const char* name : {"Kelvaro技术发明奖推荐书.docx", "Kelvaro科技进步奖推荐书.docx"}) {
    for (const Size& size : kSizes) {
      const fs::path form = scratch / name;
      fs::copy_file(forms / name, form, fs::copy_options::overwrite_existing);
      std::vector<std::string> bookmarks;
      Fill(form, size, bookmarks);
      const std::vector<std::string> marks =
          paragraphs ? MarkParagraphs(form) : std::vector<std::string>();
      word::Application::Shutdown();
      auto app = word::Application::Connect();
      word::Document& document = app->Documents().Open(form);
      auto office = std::make_shared<word::OfficePageLayout>(*programs);
      word::EstimatedPageLayout estimate;
      for (const std::string& bookmark : bookmarks) {
        const word::Range range = document.Bookmarks().Item(bookmark).Range();
        const int guessed = estimate.EndPage(document, range);
        const int laidOut = office->EndPage(document, range);
        const int off = std::abs(guessed - laidOut);
        ++asked;
        same += off == 0;
        offByOne += off == 1;
        worst = std::max(worst, off);
        std::cout << name << "\t" << size.name << "\t" << bookmark << "\t" << guessed << "\t"
                  << laidOut << "\n";
      }
      for (const std::string& mark : marks) {
        const word::Range range = document.Bookmarks().Item(mark).Range();
        const auto estimated = estimate.Between(document, nullptr, &range);
        const int guessed = estimated.secondPage;
        const int laidOut = office->EndPage(document, range);
        ++marked;
        markedSame += guessed == laidOut;
        markedWorst = std::max(markedWorst, std::abs(guessed - laidOut));
        if (guessed != laidOut) {
          wrongClearance = std::max(wrongClearance, estimated.clearance);
          std::cout << name << "\t" << size.name << "\t" << mark << "\t" << guessed << "\t"
                    << laidOut << "\tclearance " << estimated.clearance << " lines\n";
        }
      }
      std::cout << name << "\t" << size.name << "\tpages\t" << estimate.PageCount(document) << "\t"
                << office->PageCount(document) << "\n";
    }
  }
  word::Application::Shutdown();
  fs::remove_all(scratch);
  std::cout << "\n"
            << asked << " bookmark pages: " << same << " the same, " << offByOne
            << " one page apart, the largest difference " << worst << " pages\n";
  if (marked)
    std::cout << marked << " paragraph pages: " << markedSame
              << " the same, the largest difference " << markedWorst
              << " pages; the largest clearance of a wrong page " << wrongClearance
              << " lines (margin " << word::AutoPageLayout::kMargin << ")\n";
  return 0;
}
