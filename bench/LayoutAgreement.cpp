// How well the built-in page estimate agrees with LibreOffice's layout: the two nomination
// forms, their free-text parts filled with short, medium and long texts, the page of every
// bookmark asked of both. Prints one line per bookmark and a summary; exit status 0 even when
// they disagree (this measures, it does not judge). Needs soffice and pdfinfo.
// With --paragraphs it also marks every paragraph of the body and prints those on which the
// two disagree: where to look when they part.
//
//   layout_agreement [--paragraphs] [FORMS_DIR]
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  bool paragraphs = false;
  fs::path forms = VARNEL_FORMS_DIR;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--paragraphs")
      paragraphs = true;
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
  int asked = 0, same = 0, offByOne = 0, worst = 0;
  int marked = 0, markedSame = 0, markedWorst = 0;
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
        const int guessed = estimate.EndPage(document, range);
        const int laidOut = office->EndPage(document, range);
        ++marked;
        markedSame += guessed == laidOut;
        markedWorst = std::max(markedWorst, std::abs(guessed - laidOut));
        if (guessed != laidOut)
          std::cout << name << "\t" << size.name << "\t" << mark << "\t" << guessed << "\t"
                    << laidOut << "\n";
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
              << " the same, the largest difference " << markedWorst << " pages\n";
  return 0;
}
