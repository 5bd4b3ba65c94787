// The estimate's measure of a line: widths from the faces fontconfig gives, the rules of Chinese
// line breaking, the assumed widths where no face is found, and line counts against the lines
// LibreOffice sets for the same paragraphs.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <tuple>

#include "WordTestSupport.h"
#include "platform/word/OfficePageLayout.h"
#include "platform/word/PageLayout.h"
#include "platform/word/TextMetrics.h"

namespace {

using wordtest::WordTest;
namespace docx = testing_support::docx;
namespace text = word::text;
namespace fs = std::filesystem;

// Glyphs of `chars` with the width `wide` for east-Asian characters and `narrow` for others.
std::vector<text::Glyph> Glyphs(const std::string& chars, double wide = 100, double narrow = 50) {
  std::vector<text::Glyph> glyphs;
  for (char32_t c : text::Utf32(chars)) {
    text::Glyph g;
    g.c = c;
    g.wide = text::IsWide(c);
    g.width = g.wide ? wide : narrow;
    glyphs.push_back(g);
  }
  return glyphs;
}

// The lines as texts.
std::vector<std::string> Lines(const std::string& chars, double first, double width) {
  const std::u32string all = text::Utf32(chars);
  const auto breaks = text::BreakLines(Glyphs(chars), first, width);
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t k = 0; k <= breaks.size(); ++k) {
    const std::size_t to = k < breaks.size() ? breaks[k] : all.size();
    std::string line;
    for (std::size_t i = from; i < to; ++i) {
      const char32_t c = all[i];
      // Back to UTF-8 (the cases use the BMP only).
      if (c < 0x80) {
        line += static_cast<char>(c);
      } else if (c < 0x800) {
        line += static_cast<char>(0xC0 | (c >> 6));
        line += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        line += static_cast<char>(0xE0 | (c >> 12));
        line += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        line += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    lines.push_back(line);
    from = to;
  }
  return lines;
}

struct BreakCase {
  const char* what;
  const char* text;
  std::vector<std::string> lines;  // five wide characters (or ten narrow) to a line
};

TEST(LineBreaking, ChineseRulesAndWholeWords) {
  const BreakCase cases[] = {
      {"wide characters fill their lines", "一二三四五六七八", {"一二三四五", "六七八"}},
      {"a comma that does not fit hangs in the margin",
       "一二三四五，六七",
       {"一二三四五，", "六七"}},
      {"a full stop too", "一二三四五。六七", {"一二三四五。", "六七"}},
      {"a closing bracket takes the character before it along",
       "一二三四五）六七",
       {"一二三四", "五）六七"}},
      {"a closing quotation mark likewise", "一二三四五”六", {"一二三四", "五”六"}},
      {"an opening bracket never ends a line", "一二三四（五六", {"一二三四", "（五六"}},
      {"an opening title mark likewise", "一二三四《五六》", {"一二三四", "《五六》"}},
      {"a Latin word stays whole", "一二三四five", {"一二三四", "five"}},
      {"a line of words breaks at a space, which stays on the line",
       "aaaa bbbb cccc",
       {"aaaa bbbb ", "cccc"}},
      {"a number with its decimals and percent stays whole",
       "一二三四98.7%",
       {"一二三四", "98.7%"}},
      {"a hyphen between letters may end a line", "abcdef-ghijk", {"abcdef-", "ghijk"}},
      {"a word longer than a line is cut", "abcdefghijklmnop", {"abcdefghij", "klmnop"}},
  };
  for (const BreakCase& c : cases) EXPECT_EQ(Lines(c.text, 500, 500), c.lines) << c.what;
  // The first line is narrower by its indent.
  EXPECT_EQ(Lines("一二三四五六七", 300, 500), (std::vector<std::string>{"一二三", "四五六七"}));
  EXPECT_TRUE(text::BreakLines({}, 500, 500).empty());
}

// Without any face every character takes the assumed width: a full em for wide scripts, 0.55 em
// for the rest, and no space between scripts.
TEST(TextWidths, WithoutFontsTheAssumedWidths) {
  auto library = text::FontLibrary::WithoutFonts();
  EXPECT_FALSE(library->HasFonts());
  EXPECT_EQ(library->FaceFile("宋体", "zh-CN"), "");
  std::vector<text::Glyph> glyphs;
  library->Set("技a—", text::RunFonts(), 200, glyphs);
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_DOUBLE_EQ(glyphs[0].width, 200);
  EXPECT_DOUBLE_EQ(glyphs[1].width, 110);
  EXPECT_DOUBLE_EQ(glyphs[2].width, 200);
}

// With the machine's faces: the run's east-Asian family for Chinese, its Latin family for the
// rest, a fifth of the size between an ideograph and a Latin letter or digit beside it.
TEST(TextWidths, MeasuredWithTheFacesFontconfigGives) {
  auto& library = text::FontLibrary::Shared();
  if (library.FaceFile("宋体", "zh-CN").empty())
    GTEST_SKIP() << "fontconfig finds no face for Chinese text on this machine";
  text::RunFonts fonts;
  fonts.eastAsian = "宋体";
  auto width = [&](const std::string& s) {
    std::vector<text::Glyph> glyphs;
    library.Set(s, fonts, 240, glyphs);
    double total = 0;
    for (const auto& g : glyphs) total += g.width;
    return total;
  };
  EXPECT_NEAR(width("技"), 240, 1) << "an ideograph is an em wide";
  EXPECT_NEAR(width("技A"), width("技") + width("A") + 48, 1e-6);
  EXPECT_NEAR(width("A技"), width("技") + width("A") + 48, 1e-6);
  EXPECT_NEAR(width("技(A"), width("技") + width("(") + width("A"), 1e-6) << "not beside a bracket";
  EXPECT_NEAR(width("，A"), width("，") + width("A"), 1e-6) << "not beside punctuation";
  const double narrow = width("i"), wide = width("m");
  EXPECT_GT(narrow, 0);
  EXPECT_LT(narrow, 0.5 * wide) << "Latin letters have their own widths, not one assumed";
  EXPECT_NEAR(width("“技”"), 3 * 240, 1) << "quotation marks in Chinese text are full width";
}

// A run that names a family fontconfig knows nothing of is measured in the face fontconfig puts
// in its place, not refused.
TEST(TextWidths, AnUnknownFamilyIsSubstituted) {
  auto& library = text::FontLibrary::Shared();
  if (!library.HasFonts()) GTEST_SKIP() << "no fonts on this machine";
  text::RunFonts fonts;
  fonts.latin = "No Such Family 7";
  fonts.eastAsian = "无此字体";
  std::vector<text::Glyph> glyphs;
  library.Set("Abc技", fonts, 240, glyphs);
  ASSERT_EQ(glyphs.size(), 4u);
  for (const auto& g : glyphs) EXPECT_GT(g.width, 0);
}

// The estimate with and without faces on a real package: paragraphs of narrow Latin letters take
// the lines the assumed widths give where no face is found, fewer where one is.
TEST_F(WordTest, TheEstimateFallsBackToAssumedWidthsWithoutFonts) {
  // 70 paragraphs of 300 'i's at 10 pt on lines of 8,306 twips: 0.55 em each when assumed, 75 to
  // a line, 4 lines a paragraph; 59 single-spaced lines to a page: the second bookmark's
  // paragraph is the 282nd line, on page 5.
  std::string body = docx::Bookmark("FIRST", 1, "一");
  for (int i = 0; i < 70; ++i) body += docx::P(std::string(300, 'i'));
  body += docx::Bookmark("SECOND", 2, "二");
  word::Document& document = Open(Make("narrow.docx", body));
  const word::Range first = document.Bookmarks().Item("FIRST").Range();
  const word::Range second = document.Bookmarks().Item("SECOND").Range();
  auto none = text::FontLibrary::WithoutFonts();
  word::EstimatedPageLayout assumed(*none);
  EXPECT_EQ(assumed.PagesBetween(document, first, &second), 4);
  if (!text::FontLibrary::Shared().HasFonts()) GTEST_SKIP() << "no fonts on this machine";
  word::EstimatedPageLayout measured;
  EXPECT_LT(measured.PagesBetween(document, first, &second), 4)
      << "an 'i' is far narrower than the assumed 0.55 em";
}

// Line counts against LibreOffice: each paragraph of the table in the forms' free-text style, the
// lines LibreOffice sets for it (read from its PDF) against the lines the measure gives.
struct LineCase {
  const char* text;
  int lines;  // as LibreOffice sets them on this machine's fonts
};

// pdftotext's lines of a PDF: (page, top, left, text), in reading order.
std::vector<std::tuple<int, double, double, std::string>> PdfLines(const fs::path& pdf) {
  std::vector<std::tuple<int, double, double, std::string>> lines;
  FILE* pipe = popen(("pdftotext -bbox-layout '" + pdf.string() + "' - 2>/dev/null").c_str(), "r");
  if (!pipe) return lines;
  std::string html;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) html.append(buffer, got);
  pclose(pipe);
  static const std::regex item(
      R"re(<page |<line xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([\s\S]*?)</line>)re");
  static const std::regex word(R"re(<word [^>]*>([^<]*)</word>)re");
  int page = 0;
  const std::sregex_iterator end;
  for (std::sregex_iterator it(html.begin(), html.end(), item); it != end; ++it) {
    if (!(*it)[1].matched) {
      ++page;
      continue;
    }
    const std::string inner = (*it)[3];
    std::string text;
    for (std::sregex_iterator w(inner.begin(), inner.end(), word); w != end; ++w) text += (*w)[1];
    lines.emplace_back(page, std::stod((*it)[2]), std::stod((*it)[1]), text);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(WordTest, LineCountsAreThoseLibreOfficeSets) {
  const LineCase cases[] = {
      // 32 ideographs fill the first line; a comma or full stop after them hangs in the margin,
      // a closing bracket takes the last of them to a second line.
      {"本项目针对大型复杂结构的健康监测难题提出了一种基于深度学习的损伤，", 1},
      {"本项目针对大型复杂结构的健康监测难题提出了一种基于深度学习的损伤。", 1},
      {"本项目针对大型复杂结构的健康监测难题提出了一种基于深度学习的损伤）", 2},
      {"本项目针对大型复杂结构的健康监测难题，提出了一种基于深度学习的损伤识别方法。", 2},
      {"The method achieves an accuracy of 98.7% on the benchmark dataset, compared with 91.2% "
       "for the best previous approach (Smith et al., 2019).",
       3},
      {"研究成果已在12个省市的56座桥梁上推广应用，累计节约维护费用3.2亿元；发表SCI论文23篇，授权"
       "发明专利15项（其中美国专利3项）。",
       2},
      {"技术12技术12技术12技术12技术12技术12技术12技术12技术12技术12技术12", 2},
      {"技术a技术a技术a技术a技术a技术a技术a技术a技术a技术a技术a技术a技术a", 2},
      {"“技术创新”是核心：采用了ResNet-50和Transformer结合的架构，参数量仅为12.5M，推理速度"
       "达到每秒120帧！",
       2},
      {"AVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAVAV", 2},
  };
  const auto programs = word::OfficePageLayout::Find();
  if (!programs) GTEST_SKIP() << "LibreOffice or pdfinfo is not installed";
  if (text::FontLibrary::Shared().FaceFile("宋体", "zh-CN").empty())
    GTEST_SKIP() << "fontconfig finds no face for Chinese text on this machine";
  // The free-text style of the forms: 12 pt, Times New Roman and 宋体, exact line spacing, a
  // first line indented by 480 twips; the package's page has 1800-twip side margins.
  std::string body;
  for (const LineCase& c : cases)
    body += docx::P(c.text,
                    "<w:rFonts w:ascii=\"Times New Roman\" w:eastAsia=\"宋体\" "
                    "w:hAnsi=\"Times New Roman\"/><w:sz w:val=\"24\"/>",
                    "<w:spacing w:line=\"400\" w:lineRule=\"exact\"/><w:ind w:firstLine=\"480\"/>"
                    "<w:jc w:val=\"both\"/>");
  const fs::path file = Make("lines.docx", body);
  const std::string command = "'" + programs->soffice.string() +
                              "' --headless --norestore '-env:UserInstallation=file://" +
                              (dir_ / "profile").string() + "' --convert-to pdf --outdir '" +
                              dir_.Path().string() + "' '" + file.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto pdfLines = PdfLines(dir_ / "lines.pdf");
  ASSERT_FALSE(pdfLines.empty());
  // LibreOffice's lines of each paragraph: a paragraph starts with its indented first line
  // (90 pt of margin and 24 of indent); pieces on one line (wide justified gaps) are one line.
  std::vector<int> laidOut;
  double top = -1;
  int page = 0;
  for (const auto& [p, y, x, t] : pdfLines) {
    if (p == page && std::abs(y - top) < 1) continue;
    page = p;
    top = y;
    if (x > 100) laidOut.push_back(0);
    ASSERT_FALSE(laidOut.empty()) << t;
    ++laidOut.back();
  }
  ASSERT_EQ(laidOut.size(), std::size(cases));
  text::RunFonts fonts;
  fonts.eastAsian = "宋体";
  const double width = 11906 - 2 * 1800;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    std::vector<text::Glyph> glyphs;
    text::FontLibrary::Shared().Set(cases[k].text, fonts, 240, glyphs);
    const int measured = static_cast<int>(text::BreakLines(glyphs, width - 480, width).size()) + 1;
    EXPECT_EQ(laidOut[k], cases[k].lines) << "LibreOffice, case " << k << ": " << cases[k].text;
    EXPECT_EQ(measured, laidOut[k]) << "the measure, case " << k << ": " << cases[k].text;
  }
}

}  // namespace
