#include "DocxWalk.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "form/AwardTables.h"
#include "platform/word/Package.h"
#include "platform/word/Word.h"

namespace fuzz {
namespace {

// Caps on what one input may make the walk visit. Each page asked for lays the whole document
// out again: a few are enough.
constexpr int kMostSections = 16, kMostTables = 8, kMostRows = 32, kMostColumns = 32,
              kMostBookmarks = 16, kMostPages = 3;

// Runs a step of the object model; a failure the model reports (a missing member, a wrong
// password) is an answer, anything else escapes and is a finding.
template <class Step>
void Try(Step&& step) {
  try {
    step();
  } catch (const varnel::Error&) {
  }
}

std::vector<std::string> BookmarkNames(word::Document& document) {
  struct Walker : pugi::xml_tree_walker {
    std::string start, name;
    std::vector<std::string> names;
    bool for_each(pugi::xml_node& node) override {
      if (start == node.name()) names.push_back(node.attribute(name.c_str()).as_string());
      return names.size() < kMostBookmarks;
    }
  } walker;
  walker.start = document.W("bookmarkStart");
  walker.name = document.W("name");
  pugi::xml_node root = document.MainXml();
  root.traverse(walker);
  return walker.names;
}

// The largest spin count the settings ask for: a stored hash of many rounds takes seconds to
// check, which is the format's to allow and no finding.
bool CheapToUnprotect(word::Document& document) {
  const std::string settings = document.ReadPart("word/settings.xml");
  for (std::size_t at = settings.find("pinCount="); at != std::string::npos;
       at = settings.find("pinCount=", at + 1)) {
    const std::size_t digits = settings.find_first_of("0123456789", at);
    if (digits != std::string::npos && digits < at + 12 &&
        std::strtoull(settings.c_str() + digits, nullptr, 10) > 100000)
      return false;
  }
  return true;
}

// What a reader sees of a document, for comparing it before and after a save.
struct Seen {
  std::string text;
  int sections = 0;
  int bookmarks = 0;
  int protection = 0;
  bool operator==(const Seen&) const = default;
};

Seen Look(word::Document& document) {
  Seen seen;
  seen.text = document.Content().Text();
  seen.sections = document.Sections().Count();
  seen.bookmarks = document.Bookmarks().Count();
  Try([&] { seen.protection = document.ProtectionType(); });
  return seen;
}

}  // namespace

void WalkDocument(word::Document& document, const std::filesystem::path& saveAs) {
  // Reading, as the component reads a form.
  const int sections = std::min(document.Sections().Count(), kMostSections);
  for (int s = 1; s <= sections; ++s) {
    Try([&] {
      word::Section section = document.Sections()(s);
      section.ProtectedForForms();
      word::Range range = section.Range();
      range.Text();
      word::Tables tables = range.Tables();
      for (int t = 1; t <= std::min(tables.Count(), kMostTables); ++t) {
        word::Table table = tables(t);
        for (int row = 1; row <= std::min(table.RowCount(), kMostRows); ++row)
          for (int column = 1; column <= kMostColumns; ++column) {
            try {
              table.Cell(row, column).Range().Text();
            } catch (const word::AutomationError&) {
              break;  // the row's last cell
            }
          }
      }
    });
  }
  int pages = 0;
  for (const std::string& name : BookmarkNames(document)) {
    Try([&] {
      if (!document.Bookmarks().Exists(name)) return;
      word::Range range = document.Bookmarks()(name).Range();
      range.Text();
      range.Sections().Item(1).Index();
      if (++pages <= kMostPages) range.Information(word::wdActiveEndPageNumber);
    });
  }
  Try([&] { document.Content().Information(word::wdNumberOfPagesInDocument); });
  Try([&] {
    if (document.ProtectionType() != word::wdNoProtection && CheapToUnprotect(document))
      document.Unprotect(varnel::kProtectPassword);
  });

  // Changing, as the section writer does: a cell's text, a block copied after itself and cut
  // again, a section locked.
  Try([&] {
    word::Cell cell = document.Sections()(std::min(4, document.Sections().Count()))
                          .Range()
                          .Tables()(1)
                          .Cell(1, 1);
    cell.Range().SetText("第一行\r\n<二> & \"三\"\t四\v五\r  六  ");
  });
  Try([&] {
    const int section = std::min(2, document.Sections().Count());
    const int start = document.Sections()(section).Range().Start();
    word::Tables tables = document.Sections()(section).Range().Tables();
    const int end = tables(1).Range().End();
    document.Range(start, end).Select();
    word::Selection selection = document.Selection();
    selection.Copy();
    selection.Paste();
    selection.Paste();
    const int after = document.Sections()(section).Range().Tables()(1).Range().End();
    document.Range(after, std::min(after + (end - start), document.ElementCount())).Select();
    document.Selection().Cut();
  });
  Try([&] { document.Sections()(1).SetProtectedForForms(true); });

  // Saving, and reading back what was saved.
  const Seen before = Look(document);
  try {
    document.SaveAs(saveAs);
  } catch (const word::PackageError&) {
    return;  // a package that cannot be written again (a part that is damaged) stays as it was
  }
  word::Application application;
  try {
    word::Document reread(&application, word::Package::Open(saveAs));
    Check(Look(reread) == before, "the saved document reads back otherwise");
  } catch (const varnel::Error& e) {
    Check(false, std::string("the saved document does not open again: ") + e.what());
  }
}

}  // namespace fuzz
