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
//   layout_agreement [--paragraphs | --limits | --checks [--rounds=N]] [FORMS_DIR]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/word/LayoutService.h"
#include "platform/word/OfficePageLayout.h"
#include "platform/word/PageLayout.h"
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

}  // namespace

int main(int argc, char** argv) {
  bool paragraphs = false, limits = false, checks = false;
  int rounds = 3;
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
