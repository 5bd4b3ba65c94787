// The object model over real packages: sections, tables, cells, text, bookmarks, protection,
// selection and clipboard, page estimates, the application's documents.
#include <gmock/gmock.h>

#include <map>
#include <sstream>
#include <pugixml.hpp>

#include "WordTestSupport.h"
#include "platform/word/PageLayout.h"
#include "platform/word/PasswordHash.h"

namespace wordtest {
namespace {

using ::testing::HasSubstr;

// Three sections: two tables in the first, none in the second, one in the third.
std::string ThreeSections() {
  return docx::P("cover") + docx::Table({{"a", "b"}, {"c", ""}}) + docx::P("between") +
         docx::Table({{"x"}}) + docx::SectionBreak() + docx::Bookmark("Second", 1, "middle") +
         docx::SectionBreak() + docx::P("last") +
         docx::Table(
             {{"<w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p>", "z"}});
}

TEST_F(WordTest, SectionsAreCutAtSectionBreaksAndTablesCountedPerSection) {
  word::Document& document = Open(Make("s.docx", ThreeSections()));
  ASSERT_EQ(document.Sections().Count(), 3);
  EXPECT_EQ(document.Sections().Item(1).Range().Tables().Count(), 2);
  EXPECT_EQ(document.Sections().Item(2).Range().Tables().Count(), 0);
  EXPECT_EQ(document.Sections().Item(3).Range().Tables().Count(), 1);
  EXPECT_THROW(document.Sections().Item(0), word::AutomationError);
  EXPECT_THROW(document.Sections().Item(4), word::AutomationError);
}

TEST_F(WordTest, CellTextCarriesTheEndOfCellMark) {
  word::Document& document = Open(Make("s.docx", ThreeSections()));
  auto table = document.Sections().Item(1).Range().Tables().Item(1);
  EXPECT_EQ(table.Cell(1, 2).Range().Text(), "b\r\x07");
  EXPECT_EQ(table.Cell(2, 2).Range().Text(), "\r\x07");
  auto last = document.Sections().Item(3).Range().Tables().Item(1);
  EXPECT_EQ(last.Cell(1, 1).Range().Text(), "one\rtwo\r\x07");
  EXPECT_THROW(table.Cell(3, 1), word::AutomationError);
  EXPECT_THROW(table.Cell(1, 3), word::AutomationError);
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_EQ(last.RowCount(), 1);
}

TEST_F(WordTest, MergedCellsCountOnceWhateverTheirSpan) {
  const std::string merged =
      "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>"
      "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2\"/></w:tcPr>" +
      docx::P("wide") + "</w:tc><w:tc>" + docx::P("right") + "</w:tc></w:tr><w:tr><w:tc>" +
      docx::P("1") + "</w:tc><w:tc>" + docx::P("2") + "</w:tc><w:tc>" + docx::P("3") +
      "</w:tc></w:tr></w:tbl>" + docx::P("");
  word::Document& document = Open(Make("m.docx", merged));
  auto table = document.Sections().Item(1).Range().Tables().Item(1);
  EXPECT_EQ(table.Cell(1, 2).Range().Text(), "right\r\x07");
  EXPECT_THROW(table.Cell(1, 3), word::AutomationError);
  EXPECT_EQ(table.Cell(2, 3).Range().Text(), "3\r\x07");
}

TEST_F(WordTest, SettingCellTextKeepsPropertiesAndSplitsParagraphs) {
  const std::string hidden =
      "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:vanish/></w:rPr>"
      "<w:t>old</w:t></w:r></w:p><w:p><w:r><w:t>more</w:t></w:r></w:p>";
  word::Document& document = Open(Make("h.docx", docx::Table({{hidden}}) + docx::P("")));
  auto cell = document.Sections().Item(1).Range().Tables().Item(1).Cell(1, 1);
  cell.Range().SetText("a\rb\nc\r\nd\te\vf");
  EXPECT_EQ(cell.Range().Text(), "a\rb\rc\rd\te\vf\r\x07");
  const pugi::xml_node tc = cell.Range().CellNode();
  int paragraphs = 0;
  for (pugi::xml_node p : tc.children("w:p")) {
    ++paragraphs;
    EXPECT_STREQ(p.child("w:pPr").child("w:jc").attribute("w:val").value(), "center");
    EXPECT_TRUE(p.child("w:r").child("w:rPr").child("w:vanish")) << "a hidden cell stays hidden";
  }
  EXPECT_EQ(paragraphs, 4);
  EXPECT_TRUE(tc.find_node([](pugi::xml_node n) { return std::string(n.name()) == "w:tab"; }));
  EXPECT_TRUE(tc.find_node([](pugi::xml_node n) { return std::string(n.name()) == "w:br"; }));
  EXPECT_FALSE(document.Saved());

  cell.Range().SetText("");
  EXPECT_EQ(cell.Range().Text(), "\r\x07");
}

// What a cell keeps through a rewrite, exactly: the first paragraph's properties on every new
// paragraph, the paragraph mark's run properties (without its revision marks) on every run when
// the old text had no run of its own, the cell's bookmarks around the new text, and the cell's
// own properties; nothing of the old text.
// A cell's markup as it is printed, and how a cell of the test tables begins.
std::string CellXml(const word::Cell& cell) {
  std::ostringstream out;
  cell.Range().CellNode().print(out, "", pugi::format_raw);
  return out.str();
}
const std::string kCellStart = "<w:tc><w:tcPr><w:tcW w:w=\"1400\" w:type=\"dxa\"/></w:tcPr>";

TEST_F(WordTest, CellTextKeepsPropertiesAndBookmarksExactly) {
  const std::string markOnly =
      "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/><w:ins w:id=\"1\" w:author=\"a\"/>"
      "</w:rPr></w:pPr><w:bookmarkStart w:id=\"3\" w:name=\"Mark\"/><w:bookmarkEnd w:id=\"3\"/>"
      "</w:p><w:p><w:r><w:rPr><w:i/></w:rPr><w:t>gone</w:t></w:r></w:p>";
  const std::string withRun =
      "<w:p><w:bookmarkStart w:id=\"4\" w:name=\"Run\"/><w:hyperlink><w:r><w:rPr><w:u/></w:rPr>"
      "<w:t>old</w:t></w:r></w:hyperlink></w:p><w:bookmarkEnd w:id=\"4\"/>";
  word::Document& document =
      Open(Make("keep.docx", docx::Table({{markOnly, withRun}}) + docx::P("")));
  auto table = document.Sections().Item(1).Range().Tables().Item(1);
  auto cellXml = [&](int column) { return CellXml(table.Cell(1, column)); };
  const std::string tc = kCellStart;
  const std::string pPr =
      "<w:pPr><w:jc w:val=\"center\"/><w:rPr><w:b/><w:ins w:id=\"1\" w:author=\"a\"/></w:rPr>"
      "</w:pPr>";

  // The old text had no run: the runs take the mark's properties; the empty first line gets a
  // paragraph without a run, which carries the bookmark's start.
  table.Cell(1, 1).Range().SetText("\nsecond\tline\r  third");
  EXPECT_EQ(cellXml(1), tc + "<w:p>" + pPr + "<w:bookmarkStart w:id=\"3\" w:name=\"Mark\"/></w:p>" +
                            "<w:p>" + pPr +
                            "<w:r><w:rPr><w:b/></w:rPr><w:t>second</w:t><w:tab/><w:t>line</w:t>"
                            "</w:r></w:p><w:p>" +
                            pPr +
                            "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">  third</w:t>"
                            "</w:r><w:bookmarkEnd w:id=\"3\"/></w:p></w:tc>");

  // The first run, found inside a hyperlink, gives its properties; the end of a bookmark that
  // stood outside any paragraph closes the new text.
  table.Cell(1, 2).Range().SetText("a\nb");
  EXPECT_EQ(cellXml(2), tc +
                            "<w:p><w:bookmarkStart w:id=\"4\" w:name=\"Run\"/><w:r><w:rPr><w:u/>"
                            "</w:rPr><w:t>a</w:t></w:r></w:p><w:p><w:r><w:rPr><w:u/></w:rPr>"
                            "<w:t>b</w:t></w:r><w:bookmarkEnd w:id=\"4\"/></w:p></w:tc>");
  EXPECT_EQ(document.Bookmarks().Item("Mark").Range().Start(),
            document.Bookmarks().Item("Run").Range().Start());  // both in the table
  EXPECT_EQ(document.Bookmarks().Count(), 2);
}

// A table's rows are emptied before they are filled, and a line written into an emptied cell
// must come out as a whole rewrite of the cell makes it: the emptied paragraph's properties,
// the mark's run properties without their revision marks, and nothing of what stood there.
TEST_F(WordTest, ALineIntoAnEmptiedCellIsWhatARewriteMakes) {
  const std::string marked =
      "<w:p w:rsidR=\"00A1\"><w:pPr><w:jc w:val=\"right\"/><w:rPr><w:b/>"
      "<w:del w:id=\"2\" w:author=\"a\"/></w:rPr></w:pPr></w:p>";
  const std::string withRun =
      "<w:p><w:pPr><w:rPr><w:i/></w:rPr></w:pPr><w:r><w:rPr><w:u/></w:rPr><w:t>old</w:t></w:r>"
      "</w:p><w:p><w:r><w:t>more</w:t></w:r></w:p>";
  const std::string bare = "<w:p><w:r><w:t>old</w:t></w:r></w:p>";
  word::Document& document =
      Open(Make("emptied.docx", docx::Table({{marked, withRun, bare}}) + docx::P("")));
  auto table = document.Sections().Item(1).Range().Tables().Item(1);
  auto cellXml = [&](int column) { return CellXml(table.Cell(1, column)); };
  const std::string tc = kCellStart;

  // Written as it stands: its paragraph's attribute goes with the old paragraph.
  table.Cell(1, 1).Range().SetText("x  y");
  EXPECT_EQ(cellXml(1), tc +
                            "<w:p><w:pPr><w:jc w:val=\"right\"/><w:rPr><w:b/><w:del w:id=\"2\" "
                            "w:author=\"a\"/></w:rPr></w:pPr><w:r><w:rPr><w:b/></w:rPr>"
                            "<w:t xml:space=\"preserve\">x  y</w:t></w:r></w:p></w:tc>");
  // Emptied, then written: the run's properties are gone with the run, the mark's remain.
  for (int column : {2, 3}) table.Cell(1, column).Range().SetText("");
  EXPECT_EQ(cellXml(2), tc + "<w:p><w:pPr><w:rPr><w:i/></w:rPr></w:pPr></w:p></w:tc>");
  EXPECT_EQ(cellXml(3), tc + "<w:p/></w:tc>");
  table.Cell(1, 2).Range().SetText("new\tA");
  table.Cell(1, 3).Range().SetText("plain");
  EXPECT_EQ(cellXml(2), tc +
                            "<w:p><w:pPr><w:rPr><w:i/></w:rPr></w:pPr><w:r><w:rPr><w:i/></w:rPr>"
                            "<w:t>new</w:t><w:tab/><w:t>A</w:t></w:r></w:p></w:tc>");
  EXPECT_EQ(cellXml(3), tc + "<w:p><w:r><w:t>plain</w:t></w:r></w:p></w:tc>");
  // Written again, a filled cell is rewritten whole; emptied again, it is as before.
  table.Cell(1, 2).Range().SetText("two\nlines");
  EXPECT_EQ(table.Cell(1, 2).Range().Text(), "two\rlines\r\x07");
  table.Cell(1, 3).Range().SetText("");
  EXPECT_EQ(cellXml(3), tc + "<w:p/></w:tc>");
}

// A character no XML part may hold is refused before anything changes; control characters
// are tabs, breaks or dropped, as before.
TEST_F(WordTest, CellTextThatNoPartCouldHoldIsRefused) {
  word::Document& document = Open(Make("x.docx", docx::Table({{docx::P("old")}}) + docx::P("")));
  auto cell = document.Sections().Item(1).Range().Tables().Item(1).Cell(1, 1);
  for (const std::string bad : {"a\xEF\xBF\xBE", "\xED\xA0\x80", "b\xFF"}) {
    EXPECT_THROW(cell.Range().SetText(bad), word::AutomationError);
    EXPECT_EQ(cell.Range().Text(), "old\r\x07");
  }
  cell.Range().SetText(
      "a\x01"
      "b\x1F"
      "c");
  EXPECT_EQ(cell.Range().Text(), "abc\r\x07");
}

TEST_F(WordTest, BookmarksFindTheirSection) {
  word::Document& document = Open(Make("b.docx", ThreeSections()));
  EXPECT_TRUE(document.Bookmarks().Exists("Second"));
  EXPECT_TRUE(document.Bookmarks().Exists("second"));
  EXPECT_FALSE(document.Bookmarks().Exists("Other"));
  EXPECT_EQ(document.Bookmarks().Item("Second").Range().Sections().Item(1).Index(), 2);
  EXPECT_THROW(document.Bookmarks().Item("Other"), word::AutomationError);
}

TEST_F(WordTest, FormProtectionOfASectionIsItsFormProtFlag) {
  word::Document& document = Open(Make("f.docx", ThreeSections()));
  document.Sections().Item(2).SetProtectedForForms(true);
  document.Sections().Item(3).SetProtectedForForms(true);
  EXPECT_FALSE(document.Sections().Item(1).ProtectedForForms());
  EXPECT_TRUE(document.Sections().Item(2).ProtectedForForms());
  const pugi::xml_node props = document.SectionProperties(2);
  ASSERT_TRUE(props.child("w:formProt"));
  // Schema order: formProt precedes docGrid, or Word refuses the file.
  EXPECT_EQ(props.child("w:formProt").next_sibling(), props.child("w:docGrid"));
  EXPECT_TRUE(document.SectionProperties(3).child("w:formProt"))
      << "the body's own section properties";
  document.Sections().Item(2).SetProtectedForForms(false);
  EXPECT_FALSE(document.SectionProperties(2).child("w:formProt"));
}

TEST_F(WordTest, ProtectWritesTheSaltedHashAndUnprotectChecksIt) {
  word::Document& document = Open(Make("p.docx", ThreeSections()));
  EXPECT_EQ(document.ProtectionType(), word::wdNoProtection);
  document.Protect(word::wdAllowOnlyFormFields, true, "secret");
  EXPECT_EQ(document.ProtectionType(), word::wdAllowOnlyFormFields);
  EXPECT_THROW(document.Protect(word::wdAllowOnlyFormFields, true, "secret"),
               word::AutomationError);
  try {
    document.Unprotect("wrong");
    FAIL() << "a wrong password must fail";
  } catch (const word::AutomationError& e) {
    EXPECT_THAT(e.Message(), HasSubstr("password is incorrect"));
  }
  EXPECT_EQ(document.ProtectionType(), word::wdAllowOnlyFormFields);
  document.Unprotect("secret");
  EXPECT_EQ(document.ProtectionType(), word::wdNoProtection);
}

// Lifting and restoring the protection with the same password keeps its salt and hash (the
// hash is worked out once); another password gets a salt of its own, and both still check.
TEST_F(WordTest, ProtectingAgainWithTheSamePasswordKeepsTheSalt) {
  word::Document& document = Open(Make("again.docx", ThreeSections()));
  auto protection = [&] {
    document.Save();
    const std::string settings = docx::ReadZip(dir_ / "again.docx").at("word/settings.xml");
    const auto at = settings.find("w:salt=\"");
    return at == std::string::npos ? std::string() : settings.substr(at, 34);
  };
  document.Protect(word::wdAllowOnlyFormFields, true, "secret");
  const std::string first = protection();
  ASSERT_FALSE(first.empty());
  document.Unprotect("secret");
  document.Protect(word::wdAllowOnlyFormFields, true, "secret");
  EXPECT_EQ(protection(), first);
  document.Unprotect("secret");
  document.Protect(word::wdAllowOnlyFormFields, true, "other");
  EXPECT_NE(protection(), first);
  EXPECT_THROW(document.Unprotect("secret"), word::AutomationError);
  document.Unprotect("other");
  EXPECT_EQ(document.ProtectionType(), word::wdNoProtection);
}

// Salt and hash of a protection element written by Word itself, for the password "johnjohn".
const char* const kWordWrittenProtection =
    "<w:documentProtection w:edit=\"forms\" w:enforcement=\"1\" w:cryptProviderType=\"rsaAES\" "
    "w:cryptAlgorithmClass=\"hash\" w:cryptAlgorithmType=\"typeAny\" w:cryptAlgorithmSid=\"14\" "
    "w:cryptSpinCount=\"100000\" "
    "w:hash=\"pVjR9ktO9vlxijXcMPlH+4PLwD4Xwy1aqbNQOFmWaSpvBjipNh//T8S3nBhq6HRoRVfWL6s/"
    "+NdUCPTxUr0vZw==\" w:salt=\"pH1TDVHSfGBxkd3Q88UNhQ==\"/>";

TEST_F(WordTest, UnprotectAcceptsTheHashWordWrites) {
  word::Document& document = Open(Make("w.docx", ThreeSections(), kWordWrittenProtection));
  EXPECT_EQ(document.ProtectionType(), word::wdAllowOnlyFormFields);
  EXPECT_THROW(document.Unprotect("johnjohm"), word::AutomationError);
  document.Unprotect("johnjohn");
  EXPECT_EQ(document.ProtectionType(), word::wdNoProtection);
}

// A document opened read-only from a file's bytes has its protection lifted without the
// password (whatever password protected it), and is never saved over its file: Save and SaveAs
// fail, the file keeps its bytes, and only a copy elsewhere can be written. A document opened
// for writing keeps its protection until the password lifts it.
TEST_F(WordTest, AReadOnlyDocumentIsLiftedWithoutItsPasswordAndNeverSavedOver) {
  const fs::path path = Make("r.docx", ThreeSections(), kWordWrittenProtection);
  const std::string bytes = testing_support::ReadFile(path);
  word::Document& reading = App().Documents().Open(path, bytes, /*readOnly=*/true);
  EXPECT_TRUE(reading.ReadOnly());
  EXPECT_EQ(reading.ProtectionType(), word::wdAllowOnlyFormFields);
  reading.LiftProtectionForReading();
  EXPECT_EQ(reading.ProtectionType(), word::wdNoProtection);
  EXPECT_EQ(reading.Sections().Item(3).Range().Tables().Item(1).Cell(1, 2).Range().Text(),
            "z\r\x07");
  EXPECT_THROW(reading.Save(), word::AutomationError);
  EXPECT_THROW(reading.SaveAs(path), word::AutomationError);
  EXPECT_THROW(reading.SaveAs(dir_ / "elsewhere.docx"), word::AutomationError);
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere.docx"));
  reading.SaveCopyAs(dir_ / "copy.docx");
  EXPECT_EQ(testing_support::ReadFile(path), bytes);
  App().Documents().CloseAll();

  EXPECT_EQ(Open(dir_ / "copy.docx").ProtectionType(), word::wdNoProtection);
  word::Document& writing = Open(path);
  EXPECT_FALSE(writing.ReadOnly());
  EXPECT_THROW(writing.LiftProtectionForReading(), varnel::Error);
  EXPECT_EQ(writing.ProtectionType(), word::wdAllowOnlyFormFields);
}

// A document opened while a password is expected starts checking it against its protection at
// once; whatever the expectation, Unprotect accepts exactly the right password.
TEST_F(WordTest, AnExpectedPasswordIsCheckedAheadAndUnprotectStillDecides) {
  struct Case {
    const char* expected;
    const char* given;
    bool accepted;
  };
  int n = 0;
  for (const Case& c : {Case{"johnjohn", "johnjohn", true}, Case{"johnjohn", "johnjohm", false},
                        Case{"someone", "johnjohn", true}, Case{"johnjohm", "johnjohm", false}}) {
    SCOPED_TRACE(std::string(c.expected) + " / " + c.given);
    App().ExpectProtectionPassword(c.expected);
    word::Document& document =
        Open(Make("e" + std::to_string(n++) + ".docx", ThreeSections(), kWordWrittenProtection));
    if (c.accepted) {
      document.Unprotect(c.given);
      EXPECT_EQ(document.ProtectionType(), word::wdNoProtection);
    } else {
      EXPECT_THROW(document.Unprotect(c.given), word::AutomationError);
      EXPECT_EQ(document.ProtectionType(), word::wdAllowOnlyFormFields);
    }
  }
  App().ExpectProtectionPassword("");
}

// The hash worked out ahead on a thread is the one worked out when asked, and the rounds of
// SHA-512 on its compression function agree with the library's generic digest interface (the
// name "SHA2-512" takes that way).
TEST_F(WordTest, AHashWorkedOutAheadIsTheHashOfTheGenericDigest) {
  namespace pw = word::password;
  const std::string input = pw::LegacyKeyInput("vekomarsh481");
  for (unsigned rounds : {0u, 1u, 3u, 1000u, 100000u}) {
    SCOPED_TRACE(rounds);
    const std::string salt = pw::RandomBytes(16);  // never seen before in the process
    std::string ahead;
    {
      pw::PendingHash pending = pw::StartSaltedHash(input, salt, rounds, "SHA512");
      ahead = pw::SaltedHash(input, salt, rounds, "SHA512");
    }
    EXPECT_EQ(ahead.size(), 64u);
    EXPECT_EQ(ahead, pw::SaltedHash(input, salt, rounds, "SHA2-512"));
  }
}

// Hashes of the component's password remembered between processes: a remembered hash answers
// only when it is the document's own (a damaged entry is worked out again and mended), a
// document lifted once is remembered, and a cache that cannot be written is passed over.
TEST_F(WordTest, RememberedHashesAnswerOnlyForTheDocumentsOwnHash) {
  namespace pw = word::password;
  const fs::path cache = dir_ / "cache";
  std::optional<testing_support::ScopedEnv> cacheFolder;
  cacheFolder.emplace("VARNEL_CACHE_DIR", cache.string());
  const std::string input = pw::LegacyKeyInput("vekomarsh481");

  const std::string salt = pw::RandomBytes(16);  // never seen before in the process
  const std::string stored = "a hash the file says, never worked out";
  pw::RememberHash(input, salt, 100000, "SHA512", stored);
  EXPECT_FALSE(pw::RecallHash(input, salt, 100000, "SHA512", "another hash"));
  EXPECT_FALSE(pw::RecallHash(pw::LegacyKeyInput("other"), salt, 100000, "SHA512", stored));
  EXPECT_TRUE(pw::RecallHash(input, salt, 100000, "SHA512", stored));
  EXPECT_EQ(pw::SaltedHash(input, salt, 100000, "SHA512"), stored) << "recalled, not worked out";

  // A document whose entry is damaged opens with the right password all the same, and the
  // entry is mended; the wrong password is still refused.
  const std::string wordSalt = pw::Base64Decode("pH1TDVHSfGBxkd3Q88UNhQ==");
  pw::RememberHash(pw::LegacyKeyInput("johnjohn"), wordSalt, 100000, "SHA512", "damaged");
  App().ExpectProtectionPassword("johnjohn");
  word::Document& document = Open(Make("r.docx", ThreeSections(), kWordWrittenProtection));
  EXPECT_THROW(document.Unprotect("johnjohm"), word::AutomationError);
  document.Unprotect("johnjohn");
  EXPECT_EQ(document.ProtectionType(), word::wdNoProtection);
  const std::string file = testing_support::ReadFile(cache / "protection-hashes");
  EXPECT_EQ(file.find(" damaged"), std::string::npos) << file;
  EXPECT_NE(file.find("pH1TDVHSfGBxkd3Q88UNhQ== pVjR9ktO9vlxijXcMPlH"), std::string::npos) << file;
  EXPECT_EQ(file.find("johnjohn"), std::string::npos) << "the file holds no password";

  // A cache folder that is a file: nothing remembered, nothing fails.
  testing_support::WriteFile(dir_ / "not-a-folder", "x");
  cacheFolder.reset();
  cacheFolder.emplace("VARNEL_CACHE_DIR", (dir_ / "not-a-folder").string());
  EXPECT_NO_THROW(pw::RememberHash(input, pw::RandomBytes(16), 1, "SHA512", "h"));
  App().ExpectProtectionPassword("");
}

// A stored hash may ask for at most ten million rounds. One that asks for more cannot hold the
// password: it is refused at once instead of hanging the caller, also where the count would
// wrap to a small one in 32 bits (2^32 + 1000 rounds are not 1000).
TEST_F(WordTest, UnprotectRefusesAHashOfMoreRoundsThanTheFormatAllows) {
  const std::string salt = "0123456789abcdef";
  const std::string input = word::password::LegacyKeyInput("vekomarsh481");
  auto element = [&](const std::string& spinCount, unsigned rounds) {
    return "<w:documentProtection w:edit=\"forms\" w:enforcement=\"1\" "
           "w:cryptAlgorithmSid=\"14\" w:cryptSpinCount=\"" +
           spinCount + "\" w:hash=\"" +
           word::password::Base64Encode(word::password::SaltedHash(input, salt, rounds, "SHA512")) +
           "\" w:salt=\"" + word::password::Base64Encode(salt) + "\"/>";
  };
  for (const std::string spinCount : {"4294968296", "10000001", "18446744073709551616"}) {
    word::Document& document = Open(Make("s" + std::to_string(spinCount.size()) + ".docx",
                                         ThreeSections(), element(spinCount, 1000)));
    EXPECT_THROW(document.Unprotect("vekomarsh481"), word::AutomationError) << spinCount;
    EXPECT_EQ(document.ProtectionType(), word::wdAllowOnlyFormFields) << spinCount;
  }
  word::Document& document = Open(Make("ok.docx", ThreeSections(), element("1000", 1000)));
  document.Unprotect("vekomarsh481");
  EXPECT_EQ(document.ProtectionType(), word::wdNoProtection);
}

struct LegacyCase {
  std::string element;
  std::string password;
};

class LegacyProtection : public WordTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyProtection, OlderHashFormsAreVerified) {
  word::Document& document = Open(Make("l.docx", ThreeSections(), GetParam().element));
  EXPECT_EQ(document.ProtectionType(), word::wdAllowOnlyFormFields);
  EXPECT_THROW(document.Unprotect(GetParam().password + "x"), word::AutomationError);
  document.Unprotect(GetParam().password);
  EXPECT_EQ(document.ProtectionType(), word::wdNoProtection);
}

std::string IsoElement(const std::string& password, const std::string& input) {
  const std::string salt = "0123456789abcdef";
  (void)password;
  return "<w:documentProtection w:edit=\"forms\" w:enforcement=\"1\" w:algorithmName=\"SHA-512\" "
         "w:hashValue=\"" +
         word::password::Base64Encode(word::password::SaltedHash(input, salt, 1000, "SHA512")) +
         "\" w:saltValue=\"" + word::password::Base64Encode(salt) + "\" w:spinCount=\"1000\"/>";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LegacyProtection,
    ::testing::Values(
        // The 32-bit key that Word 2003 stored for "password".
        LegacyCase{"<w:documentProtection w:edit=\"forms\" w:enforcement=\"on\" "
                   "w:unprotectPassword=\"147A83AF\"/>",
                   "password"},
        LegacyCase{IsoElement("vekomarsh481", word::password::Utf16Le("vekomarsh481")),
                   "vekomarsh481"},
        LegacyCase{IsoElement("vekomarsh481", word::password::LegacyKeyInput("vekomarsh481")),
                   "vekomarsh481"}));

TEST_F(WordTest, LegacyKeyMatchesTheKnownValue) {
  EXPECT_EQ(word::password::LegacyKey("password"), 0x147A83AFu);
  EXPECT_EQ(word::password::LegacyKey(""), 0u);
}

TEST_F(WordTest, ProtectionIsCheckedByAnIndependentHashImplementation) {
  const fs::path path = Make("i.docx", ThreeSections());
  {
    word::Document& document = Open(path);
    document.Protect(word::wdAllowOnlyFormFields, true, "vekomarsh481");
    document.Save();
  }
  const std::string out = RunPython(dir_.Path(), R"PY(
import base64, hashlib, re, struct, zipfile
settings = zipfile.ZipFile(r')PY" + path.string() + R"PY(').read('word/settings.xml').decode()
attr = dict(re.findall(r'w:(\w+)="([^"]*)"', re.search(r'<w:documentProtection[^>]*>', settings).group(0)))
ICA = [0xE1F0,0x1D0F,0xCC9C,0x84C0,0x110C,0x0E10,0xF1CE,0x313E,0x1872,0xE139,0xD40F,0x84F9,0x280C,0xA96A,0x4EC3]
EM = [[0xAEFC,0x4DD9,0x9BB2,0x2745,0x4E8A,0x9D14,0x2A09],[0x7B61,0xF6C2,0xFDA5,0xEB6B,0xC6F7,0x9DCF,0x2BBF],
 [0x4563,0x8AC6,0x05AD,0x0B5A,0x16B4,0x2D68,0x5AD0],[0x0375,0x06EA,0x0DD4,0x1BA8,0x3750,0x6EA0,0xDD40],
 [0xD849,0xA0B3,0x5147,0xA28E,0x553D,0xAA7A,0x44D5],[0x6F45,0xDE8A,0xAD35,0x4A4B,0x9496,0x390D,0x721A],
 [0xEB23,0xC667,0x9CEF,0x29FF,0x53FE,0xA7FC,0x5FD9],[0x47D3,0x8FA6,0x0F6D,0x1EDA,0x3DB4,0x7B68,0xF6D0],
 [0xB861,0x60E3,0xC1C6,0x93AD,0x377B,0x6EF6,0xDDEC],[0x45A0,0x8B40,0x06A1,0x0D42,0x1A84,0x3508,0x6A10],
 [0xAA51,0x4483,0x8906,0x022D,0x045A,0x08B4,0x1168],[0x76B4,0xED68,0xCAF1,0x85C3,0x1BA7,0x374E,0x6E9C],
 [0x3730,0x6E60,0xDCC0,0xA9A1,0x4363,0x86C6,0x1DAD],[0x3331,0x6662,0xCCC4,0x89A9,0x0373,0x06E6,0x0DCC],
 [0x1021,0x2042,0x4084,0x8108,0x1231,0x2462,0x48C4]]
pw = b'vekomarsh481'
hi = ICA[len(pw) - 1]
for i, ch in enumerate(pw):
    for bit in range(7):
        if ch & (1 << bit): hi ^= EM[15 - len(pw) + i][bit]
lo = 0
for ch in reversed(pw): lo = (((lo >> 14) & 1) | ((lo << 1) & 0x7fff)) ^ ch
lo = (((lo >> 14) & 1) | ((lo << 1) & 0x7fff)) ^ len(pw) ^ 0xCE4B
key = struct.pack('<I', (hi << 16) | lo).hex().upper().encode('utf-16-le')
h = hashlib.sha512(base64.b64decode(attr['salt']) + key).digest()
for i in range(int(attr['cryptSpinCount'])): h = hashlib.sha512(h + struct.pack('<I', i)).digest()
print(attr['edit'], attr['enforcement'], attr['cryptAlgorithmSid'], base64.b64encode(h).decode() == attr['hash'])
)PY");
  EXPECT_EQ(out, "forms 1 14 True\n");
}

TEST_F(WordTest, CopyAndPasteDuplicateABlockButNotItsBookmark) {
  const std::string body = docx::Bookmark("Head", 7, "head") + docx::Table({{"t"}}) +
                           docx::P("after") + docx::SectionBreak() + docx::P("end");
  word::Document& document = Open(Make("c.docx", body));
  document.Range(0, 2).Select();
  auto selection = document.Selection();
  selection.Copy();
  selection.Paste();
  EXPECT_EQ(selection.Start(), 2);
  selection.Paste();
  EXPECT_EQ(selection.Start(), 4);
  EXPECT_EQ(document.Sections().Item(1).Range().Tables().Count(), 2);
  EXPECT_EQ(document.Bookmarks().Count(), 1);
  EXPECT_EQ(document.PositionOf(document.Bookmarks().Item("Head").Range().EndMarker()), 0);
  EXPECT_EQ(document.Content().Text().substr(0, 15), "head\rt\r\x07\r\x07head\r");

  document.Range(2, 4).Select();
  document.Selection().Cut();
  EXPECT_EQ(document.Sections().Item(1).Range().Tables().Count(), 1);
  EXPECT_EQ(document.Bookmarks().Count(), 1);
}

// What a walk over the body says about each bookmark name: the first start of that name and
// the first end with its id, as body positions (-1: no end).
std::map<std::string, std::pair<int, int>> BookmarksByWalk(word::Document& document) {
  std::map<std::string, std::pair<int, int>> found;
  std::vector<pugi::xml_node> starts, ends;
  for (const auto& hit : document.MainXml().select_nodes("//w:bookmarkStart"))
    starts.push_back(hit.node());
  for (const auto& hit : document.MainXml().select_nodes("//w:bookmarkEnd"))
    ends.push_back(hit.node());
  for (const pugi::xml_node start : starts) {
    std::string name = start.attribute("w:name").as_string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (found.count(name)) continue;
    int end = -1;
    for (const pugi::xml_node candidate : ends)
      if (std::string(candidate.attribute("w:id").as_string()) ==
          start.attribute("w:id").as_string()) {
        end = document.PositionOf(candidate);
        break;
      }
    found[name] = {document.PositionOf(start), end};
  }
  return found;
}

// Bookmark lookups are answered from an index that pastes and cuts keep up to date; after every
// kind of edit it must say what a walk over the body says.
TEST_F(WordTest, BookmarkLookupsAgreeWithTheBodyAfterEveryEdit) {
  const std::string cellWithBookmark =
      "<w:p><w:bookmarkStart w:id=\"5\" w:name=\"InCell\"/><w:r><w:t>c</w:t></w:r>"
      "<w:bookmarkEnd w:id=\"5\"/></w:p>";
  const std::string body =
      docx::Bookmark("Head", 7, "head") + docx::Table({{cellWithBookmark, "d"}}) +
      "<w:p><w:bookmarkStart w:id=\"9\" w:name=\"Span\"/><w:r><w:t>from</w:t></w:r></w:p>" +
      docx::P("middle") + "<w:p><w:r><w:t>to</w:t></w:r><w:bookmarkEnd w:id=\"9\"/></w:p>" +
      docx::Bookmark("Twice", 11, "first twice") + docx::Bookmark("TWICE", 12, "second twice") +
      docx::SectionBreak() + docx::P("end");
  word::Document& document = Open(Make("index.docx", body));
  const std::vector<std::string> names = {"head", "incell", "span", "twice", "nowhere"};
  auto agree = [&](const std::string& step) {
    const auto expected = BookmarksByWalk(document);
    for (const std::string& name : names) {
      SCOPED_TRACE(step + ": " + name);
      ASSERT_EQ(document.Bookmarks().Exists(name), expected.count(name) > 0);
      if (!expected.count(name)) continue;
      const word::Range range = document.Bookmarks().Item(name).Range();
      EXPECT_EQ(range.Start(), expected.at(name).first);
      if (expected.at(name).second >= 0) {
        EXPECT_EQ(document.PositionOf(range.EndMarker()), expected.at(name).second);
      }
    }
  };
  agree("opened");
  EXPECT_EQ(document.Bookmarks().Count(), 5);
  EXPECT_EQ(document.Bookmarks().Item("twice").Range().Text(), "first twice\r");

  auto selection = document.Selection();
  document.Range(0, 2).Select();  // Head and the table with InCell
  selection.Copy();
  selection.Paste();
  selection.Paste();
  agree("block pasted twice");
  EXPECT_EQ(document.Bookmarks().Count(), 5) << "pasted copies bring no second bookmark";

  document.Range(0, 2).Select();  // the original block goes; its bookmarks with it
  selection.Cut();
  agree("original block cut");
  EXPECT_FALSE(document.Bookmarks().Exists("Head"));
  selection.Paste();  // and comes back: its bookmarks are new to the document again
  agree("block pasted back");
  EXPECT_TRUE(document.Bookmarks().Exists("Head"));

  const int spanStart = document.Bookmarks().Item("Span").Range().Start();
  document.Range(spanStart, spanStart + 2).Select();  // the start of Span, not its end
  selection.Cut();
  agree("start of a spanning bookmark cut");
  EXPECT_TRUE(document.Bookmarks().Exists("Span")) << "the start moves to the cut point";

  auto table = document.Sections().Item(1).Range().Tables().Item(1);
  table.Cell(1, 1).Range().SetText("new\ntext");
  agree("text of the cell holding a bookmark set");

  const int twice = document.Bookmarks().Item("Twice").Range().Start();
  document.Range(twice, twice + 1).Select();
  selection.Cut();
  agree("first of two bookmarks with one name cut");
  EXPECT_EQ(document.Bookmarks().Item("twice").Range().Text(), "second twice\r");
}

// Pasted into another document: a pasted end whose bookmark started outside the copied stretch
// goes, even when a pasted start is just then given its id; the pasted bookmark keeps its end.
TEST_F(WordTest, APastedBookmarkKeepsItsOwnEndOnly) {
  const std::string source =
      "<w:p><w:bookmarkStart w:id=\"5\" w:name=\"Outer\"/><w:r><w:t>outer</w:t></w:r></w:p>"
      "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"Inner\"/><w:r><w:t>in</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>x</w:t></w:r><w:bookmarkEnd w:id=\"5\"/></w:p>"
      "<w:p><w:r><w:t>y</w:t></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>" +
      docx::SectionBreak() + docx::P("end");
  word::Document& from = Open(Make("from.docx", source));
  from.Range(1, 4).Select();
  from.Selection().Copy();
  std::string body;
  for (int id = 0; id < 5; ++id) body += docx::Bookmark("A" + std::to_string(id), id, "a");
  word::Document& into = Open(Make("into.docx", body + docx::SectionBreak() + docx::P("end")));
  into.Range(5, 5).Select();
  into.Selection().Paste();
  ASSERT_TRUE(into.Bookmarks().Exists("Inner"));
  EXPECT_FALSE(into.Bookmarks().Exists("Outer"));
  const word::Range inner = into.Bookmarks().Item("Inner").Range();
  EXPECT_EQ(inner.Start(), 5);
  EXPECT_EQ(into.PositionOf(inner.EndMarker()), 7);
  const std::string id = into.Element(5).child("w:bookmarkStart").attribute("w:id").as_string();
  EXPECT_EQ(into.MainXml().select_nodes(("//w:bookmarkEnd[@w:id='" + id + "']").c_str()).size(),
            1u);
}

TEST_F(WordTest, GoToPutsTheInsertionPointAtASectionStart) {
  word::Document& document = Open(Make("g.docx", ThreeSections()));
  document.GoTo(word::wdGoToSection, word::wdGoToAbsolute, 3).Select();
  EXPECT_EQ(document.Selection().Start(), document.Sections().Item(3).Range().Start());
  EXPECT_EQ(document.Selection().End(), document.Selection().Start());
  EXPECT_EQ(App().Selection().Start(), document.Selection().Start());
}

TEST_F(WordTest, GoToBeyondTheLastSectionGoesToItAndBeforeTheFirstIsRefused) {
  word::Document& document = Open(Make("g.docx", ThreeSections()));
  document.GoTo(word::wdGoToSection, word::wdGoToAbsolute, 7).Select();
  EXPECT_EQ(document.Selection().Start(), document.Sections().Item(3).Range().Start());
  document.GoTo(word::wdGoToSection, word::wdGoToAbsolute, 2).Select();
  EXPECT_THROW(document.GoTo(word::wdGoToSection, word::wdGoToAbsolute, 0), word::AutomationError);
  EXPECT_EQ(document.Selection().Start(), document.Sections().Item(2).Range().Start())
      << "a refused GoTo leaves the selection where it was";
}

TEST_F(WordTest, PageEstimateFollowsExplicitBreaks) {
  const std::string pageBreak = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  std::string body = docx::P("one") + pageBreak + docx::Bookmark("OnTwo", 3, "two") +
                     docx::SectionBreak() + docx::P("three") + pageBreak + docx::P("four");
  word::Document& document = Open(Make("pages.docx", body));
  EXPECT_EQ(document.Selection().Information(word::wdNumberOfPagesInDocument), 4);
  EXPECT_EQ(document.Bookmarks().Item("OnTwo").Range().Information(word::wdActiveEndPageNumber), 2);
  // Hidden text takes no room: a long hidden cell leaves the page count alone.
  std::string longHidden(20000, 'x');
  const fs::path hidden =
      Make("hidden.docx", docx::P(longHidden, "<w:vanish/>") + docx::P("shown"));
  EXPECT_EQ(Open(hidden).Selection().Information(word::wdNumberOfPagesInDocument), 1);
  const fs::path shown = Make("shown.docx", docx::P(longHidden) + docx::P("shown"));
  EXPECT_GT(Open(shown).Selection().Information(word::wdNumberOfPagesInDocument), 3);
}

TEST_F(WordTest, TheApplicationKeepsItsDocumentsAndTheActiveOne) {
  EXPECT_THROW(App().ActiveDocument(), word::AutomationError);
  EXPECT_EQ(App().Version(), "16.0");
  word::Document& first = Open(Make("first.docx", ThreeSections()));
  word::Document& second = Open(Make("second.docx", ThreeSections()));
  EXPECT_EQ(&App().ActiveDocument(), &second);
  EXPECT_EQ(App().Documents().Count(), 2);
  EXPECT_EQ(&App().Documents().Item(1), &first);
  EXPECT_EQ(first.ActiveWindow().Caption(), "first.docx");
  first.Activate();
  EXPECT_EQ(&App().ActiveDocument(), &first);
  EXPECT_EQ(&Open(dir_ / "second.docx"), &second) << "opening an open document activates it";
  EXPECT_EQ(App().Documents().Count(), 2);
  App().Documents().CloseAll();
  EXPECT_THROW(App().ActiveDocument(), word::AutomationError);
}

}  // namespace
}  // namespace wordtest

namespace wordtest {
namespace {

// The document's sections and tables as body positions: "[first,end) tables..." per section.
std::string Shape(word::Document& document) {
  std::string shape = std::to_string(document.ElementCount()) + ":";
  for (int s = 1; s <= document.Sections().Count(); ++s) {
    const word::Range range = document.Sections().Item(s).Range();
    shape += " [" + std::to_string(range.Start()) + "," + std::to_string(range.End()) + ")";
    const word::Tables tables = range.Tables();
    for (int t = 1; t <= tables.Count(); ++t)
      shape += " t" + std::to_string(tables.Item(t).Range().Start());
  }
  return shape;
}

// Pastes and cuts keep the index of sections and tables up to date without walking the body;
// after every kind of edit it must say what a fresh read of the saved document says.
TEST_F(WordTest, SectionsAndTablesAgreeWithAFreshReadAfterEveryEdit) {
  const std::string body = docx::P("cover") + docx::SectionBreak() +
                           docx::Bookmark("Block", 3, "block") + docx::Table({{"a", "b"}}) +
                           docx::P("after") + docx::SectionBreak() + docx::Table({{"c"}}) +
                           docx::P("end");
  word::Document& document = Open(Make("shape.docx", body));
  int copy = 0;
  auto agree = [&](const std::string& step) {
    const fs::path saved = dir_ / ("copy" + std::to_string(++copy) + ".docx");
    document.SaveCopyAs(saved);
    const std::string shape = Shape(document);
    word::Document& fresh = Open(saved);
    EXPECT_EQ(shape, Shape(fresh)) << step;
    App().Documents().Close(fresh);
    document.Activate();
  };
  agree("opened");
  auto selection = document.Selection();
  const int blockStart = document.SectionSpan(2).first;
  for (int i = 0; i < 5; ++i) {
    document.Range(blockStart, blockStart + 2).Select();  // the bookmark and the table
    selection.Copy();
    selection.Paste();
    selection.Paste();
  }
  agree("a block pasted five times");
  EXPECT_EQ(document.Sections().Item(2).Range().Tables().Count(), 6);

  document.Range(document.ElementCount() - 1, document.ElementCount()).Select();
  selection.Copy();
  document.Range(document.ElementCount(), document.ElementCount()).Select();
  selection.Paste();
  selection.Paste();
  agree("pasted at the very end of the body");

  document.Range(blockStart + 2, blockStart + 6).Select();
  selection.Cut();
  agree("copies cut");

  // A section break cut, and pasted back: the index is built anew.
  const auto [first, end] = document.SectionSpan(1);
  document.Range(end - 1, end).Select();
  selection.Cut();
  agree("a section break cut");
  EXPECT_EQ(document.Sections().Count(), 2);
  document.Range(first + 1, first + 1).Select();
  selection.Paste();
  agree("a section break pasted");
  EXPECT_EQ(document.Sections().Count(), 3);
}

}  // namespace
}  // namespace wordtest
