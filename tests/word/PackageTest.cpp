// The package layer: refusing bad or hostile files with clear errors, writing back untouched
// parts unchanged, saving atomically, and producing files an independent reader accepts.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>
#include <sstream>

#include "WordTestSupport.h"

namespace wordtest {
namespace {

using ::testing::HasSubstr;

// A paragraph, a 2×2 table whose first cell holds a, a section break and a tail paragraph; later
// tests rely on Cell(1, 1) reading a and on there being two sections.
std::string Body() {
  return docx::P("title") + docx::Table({{"a", "b"}, {"c", "d"}}) + docx::SectionBreak() +
         docx::P("tail");
}

// Overwrites the uncompressed size that the zip's local and central headers declare for the
// first entry, as a zip bomb declares (or hides) its size.
void DeclareSize(const fs::path& path, std::uint32_t size) {
  std::string bytes = testing_support::ReadFile(path);
  auto patch = [&](std::size_t at) {
    // Writes the 32-bit size little-endian, lowest byte first, as the zip format stores its
    // fields.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  // The first local header starts the file at offset 0, and offset 22 of a local header is its
  // uncompressed size.
  patch(22);  // local header of the first entry
  // The first central directory signature in the file belongs to the first entry; that entry's
  // uncompressed size sits 24 bytes past the signature.
  const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
  patch(central + 24);
  testing_support::WriteFile(path, bytes);
}

// A paragraph whose text lies inside `depth` nested hyperlinks: the text stands 5 + depth
// elements deep (document, body, paragraph, the links, run, text).
std::string NestedBody(int depth) {
  // Opening and closing tags come in matching counts, so the XML stays well-formed and only its
  // depth varies.
  std::string body = "<w:p>";
  for (int i = 0; i < depth; ++i) body += "<w:hyperlink>";
  body += "<w:r><w:t>deep</w:t></w:r>";
  for (int i = 0; i < depth; ++i) body += "</w:hyperlink>";
  return body + "</w:p>";
}

struct BadCase {
  std::string name;
  std::function<void(const fs::path&)> make;
  std::string expected;
};

class BadPackage : public WordTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadPackage, IsRefusedWithAClearErrorAndLeftAlone) {
  const fs::path path = dir_ / (GetParam().name + ".docx");
  GetParam().make(path);
  // Kept so the end of the test can show the refused file was not rewritten; the missing case has
  // no file and skips that check.
  const std::string before = fs::exists(path) ? testing_support::ReadFile(path) : "";
  try {
    App().Documents().Open(path);
    FAIL() << "opened a bad package";
  } catch (const word::PackageError& e) {
    // The error must name the file as well as carry the case's own reason.
    EXPECT_THAT(e.Message(), HasSubstr(path.filename().string()));
    EXPECT_THAT(e.Message(), HasSubstr(GetParam().expected));
  }
  // A refused open leaves no document counted as open.
  EXPECT_EQ(App().Documents().Count(), 0);
  if (fs::exists(path)) {
    EXPECT_EQ(testing_support::ReadFile(path), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadPackage,
    ::testing::Values(
        BadCase{"missing", [](const fs::path&) {}, "does not exist"},
        BadCase{"text", [](const fs::path& p) { testing_support::WriteFile(p, "just some text"); },
                "not a valid zip"},
        BadCase{"empty", [](const fs::path& p) { testing_support::WriteFile(p, ""); },
                "the file is empty (0 bytes)"},
        BadCase{"nodocument",
                [](const fs::path& p) {
                  // Every other part is present, so the refusal can only come from the missing
                  // main part.
                  auto parts = docx::MakeParts(Body());
                  parts.erase("word/document.xml");
                  docx::WriteZip(p, parts);
                },
                "no word/document.xml"},
        BadCase{"malformed",
                [](const fs::path& p) {
                  auto parts = docx::MakeParts(Body());
                  // The paragraph is never closed before the body ends.
                  parts["word/document.xml"] = "<w:document><w:body><w:p></w:body>";
                  docx::WriteZip(p, parts);
                },
                "not well-formed XML"},
        BadCase{"escape",
                [](const fs::path& p) {
                  auto parts = docx::MakeParts(Body());
                  // A part name whose .. steps climb above the package root.
                  parts["../../etc/evil"] = "x";
                  docx::WriteZip(p, parts);
                },
                "escapes the package"},
        BadCase{"absolute",
                [](const fs::path& p) {
                  auto parts = docx::MakeParts(Body());
                  // A part name that starts at the file system root.
                  parts["/etc/evil"] = "x";
                  docx::WriteZip(p, parts);
                },
                "escapes the package"},
        BadCase{"bomb",
                [](const fs::path& p) {
                  docx::WriteZip(p, docx::MakeParts(Body()));
                  // 0xF0000000 is 4026531840 bytes, declared in both headers while the entry's
                  // real data stays small.
                  DeclareSize(p, 0xF0000000u);
                },
                "too large"},
        BadCase{"nested",
                [](const fs::path& p) { docx::WriteZip(p, docx::MakeParts(NestedBody(996))); },
                "nests its elements more than 1000 deep"}),
    [](const auto& info) { return info.param.name; });

// Nesting as deep as the engine allows opens and reads; one level more is refused above.
TEST_F(WordTest, ADocumentNestedToTheLimitOpens) {
  // 995 links put the text at 5 + 995 = 1000 levels, exactly the limit; the 996 of the bad case
  // gives 1001.
  word::Document& document = Open(Make("deep.docx", NestedBody(995)));
  // The paragraph ends the text with a carriage return.
  EXPECT_EQ(document.Content().Text(), "deep\r");
}

// A carriage return in a text (a character reference in the file) is still one after a save
// that writes the main part again; a processing instruction keeps its own as it was.
TEST_F(WordTest, ACarriageReturnInATextSurvivesASave) {
  // &#13; is a carriage return and &#10; a line feed; as character references they survive the XML
  // parser's line-end normalisation.
  const std::string text = "<w:p><w:r><w:t>one&#13;two&#13;&#10;three</w:t></w:r></w:p>";
  // Runs twice: once with no processing instruction, and once with one whose data holds a raw CR
  // LF.
  for (const std::string& instruction : {std::string(), std::string("<?note a\r\nb?>")}) {
    const fs::path path = Make("cr.docx", instruction + text + docx::Table({{"x"}}));
    {
      word::Document& document = Open(path);
      // Changing the table cell changes the main part, so the save writes document.xml again
      // instead of keeping its old bytes.
      document.Sections()(1).Range().Tables()(1).Cell(1, 1).Range().SetText("y");
      document.Save();
      word::Application::Shutdown();
    }
    // The two runs expect different text. With no instruction, the CR and the CR LF read back as
    // written. With the instruction, each line break reads as a single line feed.
    const std::string expected = instruction.empty() ? "one\rtwo\r\nthree" : "one\ntwo\nthree";
    word::Document& document = Open(path);
    // Only the start is compared, since the table's text follows the first paragraph.
    EXPECT_EQ(document.Content().Text().substr(0, expected.size()), expected) << instruction;
    if (!instruction.empty()) {
      // The instruction, with its raw CR LF, must appear unchanged in the saved part.
      EXPECT_THAT(docx::ReadZip(path).at("word/document.xml"), HasSubstr(instruction));
    }
    word::Application::Shutdown();
  }
}

TEST_F(WordTest, PartSizesAndTheirTotalAreCapped) {
  const fs::path path = dir_ / "big.docx";
  auto parts = docx::MakeParts(Body());
  // 3 << 20 is 3 MiB of zeros, which compresses to very little, so the refusals below show that
  // the limits count uncompressed sizes.
  parts["word/media/zeros.bin"] = std::string(3 << 20, '\0');
  docx::WriteZip(path, parts);
  word::PackageLimits part;
  // 1 MiB per part, below the single 3 MiB part.
  part.maxPartSize = 1 << 20;
  EXPECT_THROW(word::Package::Open(path, part), word::PackageError);
  word::PackageLimits total;
  // A 2 MiB total with the default per-part limit. The large part passes alone, but the sum of all
  // parts does not.
  total.maxTotalSize = 2 << 20;
  EXPECT_THROW(word::Package::Open(path, total), word::PackageError);
  // With the default limits the same file opens, so both refusals come from the lowered limits.
  EXPECT_NO_THROW(word::Package::Open(path));
}

TEST_F(WordTest, APartThatInflatesBeyondItsDeclaredSizeIsRefused) {
  const fs::path path = dir_ / "lying.docx";
  docx::WriteZip(path, docx::MakeParts(Body()));
  DeclareSize(path, 10);  // the first part claims 10 bytes but inflates to more
  // Opening succeeds because the declared sizes are small; the lie shows only when the entry is
  // inflated.
  auto package = word::Package::Open(path);
  // [Content_Types].xml is the first entry, the one DeclareSize patched.
  EXPECT_THROW(package->Read("[Content_Types].xml"), word::PackageError);
}

// Damage inside a part shows when the part is read, whatever its compression: the bytes never
// reach the document.
struct DamagedCase {
  std::string name;
  bool stored;  // the part kept without compression
  // Receives the whole file, the offset where the first entry's data begins, and the offset of its
  // central header.
  std::function<void(std::string& bytes, std::size_t data, std::size_t central)> damage;
};

class DamagedPart : public WordTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedPart, IsRefusedWhenRead) {
  const fs::path path = dir_ / (GetParam().name + ".docx");
  const std::string name = "[Content_Types].xml";  // the first entry of the archive
  std::set<std::string> stored;
  if (GetParam().stored) stored.insert(name);
  // The set names the parts to keep uncompressed, as the method check below confirms.
  docx::WriteZip(path, docx::MakeParts(Body()), stored);
  std::string bytes = testing_support::ReadFile(path);
  // Offset 30 is where a local header's file name begins; this checks the first entry really is
  // that part before any offset is trusted.
  ASSERT_EQ(bytes.substr(30, name.size()), name);
  // Offset 8 holds the low byte of the compression method: 0 for stored, 8 for deflate.
  ASSERT_EQ(static_cast<int>(bytes[8]), GetParam().stored ? 0 : 8);  // the method
  // The extra field's length is a little-endian 16-bit value at offsets 28 and 29. The data
  // follows the name and that field, so a 19-character name with no extra field puts the data at
  // 49.
  const std::size_t extraLength =
      static_cast<unsigned char>(bytes[28]) | static_cast<unsigned char>(bytes[29]) << 8;
  GetParam().damage(bytes, 30 + name.size() + extraLength,
                    bytes.find(std::string("PK\x01\x02", 4)));
  testing_support::WriteFile(path, bytes);
  // Opening reads only the directory, so it succeeds; the damage must be caught by Read.
  auto package = word::Package::Open(path);
  try {
    package->Read(name);
    FAIL() << "read a damaged part";
  } catch (const word::PackageError& e) {
    EXPECT_THAT(e.Message(), HasSubstr(path.filename().string()));
    EXPECT_THAT(e.Message(), HasSubstr("is damaged"));
  }
}

// Patches a little-endian 32-bit field in both headers of the first entry.
void PatchBoth(std::string& bytes, std::size_t local, std::size_t central, std::uint32_t value) {
  // The same value goes into both headers, so what Read meets is damage to the part itself and not
  // a disagreement between the two headers.
  for (std::size_t at : {local, central})
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Folds from the highest byte down to read a little-endian value: bytes 01 02 03 04 give
// 0x04030201.
std::uint32_t Field(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

INSTANTIATE_TEST_SUITE_P(
    Parts, DamagedPart,
    ::testing::Values(
        DamagedCase{"deflated_flipped_byte", false,
                    [](std::string& b, std::size_t data, std::size_t) { b[data + 40] ^= 0x5A; }},
        DamagedCase{"deflated_wrong_checksum", false,
                    [](std::string& b, std::size_t, std::size_t c) {
                      // The CRC-32 sits at offset 14 of the local header and 16 of the central
                      // one; flipping its lowest bit leaves the data intact but no longer
                      // matching.
                      PatchBoth(b, 14, c + 16, Field(b, 14) ^ 1u);
                    }},
        DamagedCase{"deflated_shorter_than_declared", false,
                    [](std::string& b, std::size_t, std::size_t c) {
                      // Declares 100 bytes more than the data inflates to, so the stream ends
                      // short of the declared size.
                      PatchBoth(b, 22, c + 24, Field(b, 22) + 100);
                    }},
        DamagedCase{"stored_flipped_byte", true,
                    [](std::string& b, std::size_t data, std::size_t) { b[data + 40] ^= 0x5A; }},
        DamagedCase{"stored_size_unlike_declared", true,
                    [](std::string& b, std::size_t, std::size_t c) {
                      // For a stored entry the compressed and uncompressed sizes must be equal;
                      // only the uncompressed one is lowered by 10, so the two disagree.
                      PatchBoth(b, 22, c + 24, Field(b, 22) - 10);
                    }}),
    [](const auto& info) { return info.param.name; });

TEST_F(WordTest, SavingUnchangedWritesNothingAndSaveAsKeepsEveryPart) {
  const fs::path path = Make("same.docx", Body());
  const std::string before = testing_support::ReadFile(path);
  word::Document& document = Open(path);
  // A freshly opened document counts as saved.
  EXPECT_TRUE(document.Saved());
  // Saving with no change leaves every byte of the file as it was.
  document.Save();
  EXPECT_EQ(testing_support::ReadFile(path), before);
  const fs::path copy = dir_ / "copy.docx";
  document.SaveAs(copy);
  // Every part of the copy, not just the main one, equals the original's.
  EXPECT_EQ(docx::ReadZip(copy), docx::ReadZip(path));
}

TEST_F(WordTest, AChangedCellIsTheOnlyChangeAndAnIndependentReaderSeesIt) {
  auto parts = docx::MakeParts(Body());
  // A binary part of 8 + 5000 = 5008 bytes, which must come back exactly.
  parts["word/media/image1.bin"] = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x42');
  // The comment would be lost if styles.xml were parsed and printed again, so its survival shows
  // untouched parts are copied as they were.
  parts["word/styles.xml"] =
      "<?xml version=\"1.0\"?><w:styles xmlns:w=\"http://schemas.openxmlformats.org/"
      "wordprocessingml/2006/main\"><!-- kept --></w:styles>";
  const fs::path path = dir_ / "round.docx";
  docx::WriteZip(path, parts);
  {
    word::Document& document = Open(path);
    // The ampersand and angle brackets must be escaped in the XML and read back plain.
    document.Sections().Item(1).Range().Tables().Item(1).Cell(2, 2).Range().SetText(
        "写入的值 & <more>");
    document.Save();
  }
  const auto after = docx::ReadZip(path);
  // Every part but the main one must come back byte for byte.
  for (const auto& [name, data] : parts) {
    if (name == "word/document.xml") continue;
    EXPECT_EQ(after.at(name), data) << name;
  }
  EXPECT_NE(after.at("word/document.xml"), parts.at("word/document.xml"));
  // The Python docx package reads the saved file on its own; its zero-based cell(1, 1) is this
  // API's Cell(2, 2).
  const std::string out =
      RunPython(dir_.Path(),
                "import docx\nd = docx.Document(r'" + path.string() +
                    "')\nprint(d.tables[0].cell(1, 1).text)\nprint(d.tables[0].cell(0, 0).text)\n");
  // The untouched first cell still reads a.
  EXPECT_EQ(out, "写入的值 & <more>\na\n");
}

// A main part of several megabytes is written and compressed in two stretches on two threads
// at once. What is saved must be exactly what the document's XML prints in one go, and read
// back whole by us and by an independent inflater that checks every entry's checksum.
TEST_F(WordTest, ALargePartSurvivesItsCompressionInTwoStretches) {
  std::string body;
  // 12000 paragraphs of Chinese text make the main part larger than 1 MiB, as asserted below.
  for (int i = 0; i < 12000; ++i)
    body += docx::P("第" + std::to_string(i) + "段：表格、单元格与书签的文字。");
  body += docx::Table({{"a", "b"}, {"c", "d"}});
  const fs::path path = Make("large.docx", body);
  {
    word::Document& document = Open(path);
    ASSERT_GT(docx::ReadZip(path).at("word/document.xml").size(), 1u << 20);
    document.Sections().Item(1).Range().Tables().Item(1).Cell(2, 2).Range().SetText("末尾");
    // Elements added since the part was read, at the start, the middle and the end.
    for (int at : {0, 6000, 12000}) {
      // Copies a one-character range and pastes it twice in place, adding content that was not in
      // the part when it was read.
      document.Range(at, at + 1).Select();
      document.Selection().Copy();
      document.Selection().Paste();
      document.Selection().Paste();
    }
    document.Save();
    // Prints the whole document raw, with no declaration and in UTF-8: the form the saved part
    // must match exactly.
    std::ostringstream printed;
    document.MainXml().save(printed, "", pugi::format_raw | pugi::format_no_declaration,
                            pugi::encoding_utf8);
    // EXPECT_TRUE on == keeps a mismatch of several megabytes from being printed in full.
    EXPECT_TRUE(docx::ReadZip(path).at("word/document.xml") == printed.str());
  }
  const std::string xml = docx::ReadZip(path).at("word/document.xml");
  // The last paragraph's number shows the end of the part was not cut off.
  EXPECT_NE(xml.find("第11999段"), std::string::npos);
  // testzip returns None only when every entry's CRC-32 matches its data.
  const std::string out = RunPython(
      dir_.Path(), "import docx, zipfile\nz = zipfile.ZipFile(r'" + path.string() +
                       "')\nassert z.testzip() is None\nd = docx.Document(r'" + path.string() +
                       "')\nprint(len(d.paragraphs), d.tables[0].cell(1, 1).text)\n");
  EXPECT_EQ(out, "12003 末尾\n");
  // The last check reads the file again after shutdown rather than relying on the document still
  // in memory.
  word::Application::Shutdown();
  // A cell's text ends with a paragraph mark and the cell end mark.
  EXPECT_EQ(Open(path).Sections().Item(1).Range().Tables().Item(1).Cell(2, 2).Range().Text(),
            "末尾\r\x07");
}

// A copy saved aside (as the page layout lays one out) holds the changes; the document keeps
// its own file as it was and its changes unsaved, until it is saved itself.
TEST_F(WordTest, ACopySavedAsideLeavesTheFileAndTheChangesAlone) {
  const fs::path path = Make("aside.docx", Body());
  const fs::path copy = dir_ / "copy.docx";
  const std::string before = testing_support::ReadFile(path);
  word::Document& document = Open(path);
  document.Sections().Item(1).Range().Tables().Item(1).Cell(1, 1).Range().SetText("changed");
  // Writes the changed document to the other file only.
  document.SaveCopyAs(copy);
  EXPECT_EQ(testing_support::ReadFile(path), before);
  // The document still names its own file and stays unsaved, so the Save below writes there.
  EXPECT_FALSE(document.Saved());
  EXPECT_EQ(document.FullName(), path);
  EXPECT_NE(docx::ReadZip(copy).at("word/document.xml").find("changed"), std::string::npos);
  document.Save();
  EXPECT_TRUE(document.Saved());
  EXPECT_NE(docx::ReadZip(path).at("word/document.xml").find("changed"), std::string::npos);
}

TEST_F(WordTest, AReadOnlyFileIsNotSaved) {
  const fs::path path = Make("ro.docx", Body());
  const std::string before = testing_support::ReadFile(path);
  word::Document& document = Open(path);
  document.Sections().Item(1).Range().Tables().Item(1).Cell(1, 1).Range().SetText("x");
  // Made read-only for everyone after the change, so only the save itself can fail.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  try {
    document.Save();
    FAIL() << "saved over a read-only file";
  } catch (const word::PackageError& e) {
    EXPECT_THAT(e.Message(), HasSubstr("ro.docx"));
    EXPECT_THAT(e.Message(), HasSubstr("read-only"));
  }
  // The refused save leaves the bytes alone and the document still unsaved.
  EXPECT_EQ(testing_support::ReadFile(path), before);
  EXPECT_FALSE(document.Saved());
}

// A cell written again with the text it holds changes the document, not its bytes: the save
// writes nothing, so the file keeps its inode, and a read-only one is no failure.
TEST_F(WordTest, ASaveThatWouldWriteTheSameBytesWritesNothing) {
  const fs::path path = Make("same-again.docx", Body());
  word::Document& document = Open(path);
  // Walks from the first section down to the first cell again on every use.
  auto cell = [&] { return document.Sections().Item(1).Range().Tables().Item(1).Cell(1, 1).Range(); };
  // This first save really writes, since a becomes 张三.
  cell().SetText("张三");
  document.Save();
  const std::string saved = testing_support::ReadFile(path);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // Only now made read-only, so any real write after this point would throw.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Same text again: the document counts as changed although its bytes would not be.
  cell().SetText("张三");
  EXPECT_FALSE(document.Saved());
  EXPECT_NO_THROW(document.Save());
  EXPECT_TRUE(document.Saved());
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // A write goes through a temporary renamed over the file, which would give the file a new inode.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was written again";
  EXPECT_EQ(testing_support::ReadFile(path), saved);
  // A real change is still refused there.
  cell().SetText("李四");
  EXPECT_THROW(document.Save(), word::PackageError);
}

TEST_F(WordTest, AFailureBeforeTheRenameLeavesTheOldFileAndNoTemporary) {
  const fs::path path = Make("fail.docx", Body());
  const std::string before = testing_support::ReadFile(path);
  word::Document& document = Open(path);
  document.Sections().Item(1).Range().Tables().Item(1).Cell(1, 1).Range().SetText("changed");
  fs::path seen;
  // The hook sees the finished temporary just before it would replace the document; throwing there
  // stands for any failure that late in the save.
  word::Package::SetBeforeRenameHook([&](const fs::path& temp) {
    seen = temp;
    EXPECT_EQ(temp.parent_path(), path.parent_path())
        << "the temporary file lies beside the document";
    EXPECT_TRUE(fs::exists(temp));
    throw word::PackageError("injected");
  });
  EXPECT_THROW(document.Save(), word::PackageError);
  // The old bytes remain, and the temporary the hook saw has been removed.
  EXPECT_EQ(testing_support::ReadFile(path), before);
  EXPECT_FALSE(seen.empty());
  EXPECT_FALSE(fs::exists(seen));
  // With the hook cleared, the next save goes through, so the failure did not leave the document
  // unable to save.
  word::Package::SetBeforeRenameHook(nullptr);
  document.Save();
  EXPECT_NE(testing_support::ReadFile(path), before);
}

TEST_F(WordTest, AProcessKilledInTheMiddleOfSavingLeavesTheOldFile) {
  const fs::path path = Make("killed.docx", Body());
  const std::string before = testing_support::ReadFile(path);
  // The save runs in a child process, so it can be killed outright without ending the test
  // process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens the file through its own connection to the application.
    word::Document& document = word::Application::Connect()->Documents().Open(path);
    document.Sections().Item(1).Range().Tables().Item(1).Cell(1, 1).Range().SetText("lost");
    // SIGKILL at the hook ends the child after the temporary is written and before the rename,
    // with no cleanup code run.
    word::Package::SetBeforeRenameHook([](const fs::path&) { kill(getpid(), SIGKILL); });
    document.Save();
    // Reached only if the hook never fired, which the WIFSIGNALED check then catches.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(testing_support::ReadFile(path), before);
  word::Document& document = Open(path);
  // The cell still holds a, its text before the killed save.
  EXPECT_EQ(document.Sections().Item(1).Range().Tables().Item(1).Cell(1, 1).Range().Text(),
            "a\r\x07");
}

TEST_F(WordTest, AProtectedFileWeWroteConvertsToPdf) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "soffice is not installed";
  const fs::path path = Make("protected.docx", Body());
  {
    word::Document& document = Open(path);
    // Only section 2 is protected for forms, so the protection covers part of the document.
    document.Sections().Item(2).SetProtectedForForms(true);
    document.Protect(word::wdAllowOnlyFormFields, true, "vekomarsh481");
    document.Save();
  }
  // HOME points at the test folder, so soffice makes its user profile there.
  const std::string command = "cd " + dir_.Path().string() + " && HOME=" + dir_.Path().string() +
                              " soffice --headless --convert-to pdf protected.docx >/dev/null 2>&1";
  // A zero exit and a PDF beside the file show that LibreOffice accepted the protection this code
  // wrote.
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(fs::exists(dir_ / "protected.pdf"));
}

TEST_F(WordTest, SettingsAreCreatedWhenThePackageHasNone) {
  const fs::path path = dir_ / "nosettings.docx";
  // Built without word/settings.xml, so protecting must create that part, its relationship and its
  // content type.
  docx::WriteZip(path, docx::MakeParts(Body(), "", false));
  {
    word::Document& document = Open(path);
    EXPECT_EQ(document.ProtectionType(), word::wdNoProtection);
    document.Protect(word::wdAllowOnlyFormFields, true, "");
    document.Save();
  }
  const auto parts = docx::ReadZip(path);
  // The protection must land in the new settings.xml, enforced and limited to form fields.
  EXPECT_THAT(parts.at("word/settings.xml"),
              HasSubstr("w:documentProtection w:edit=\"forms\" w:enforcement=\"1\""));
  EXPECT_THAT(parts.at("word/_rels/document.xml.rels"), HasSubstr("settings.xml"));
  EXPECT_THAT(parts.at("[Content_Types].xml"), HasSubstr("/word/settings.xml"));
  word::Application::Shutdown();
  word::Document& again = Open(path);
  EXPECT_EQ(again.ProtectionType(), word::wdAllowOnlyFormFields);
  // With no password set, any password unprotects.
  again.Unprotect("anything");  // no password was set
  EXPECT_EQ(again.ProtectionType(), word::wdNoProtection);
  const std::string out = RunPython(dir_.Path(), "import docx\nd = docx.Document(r'" +
                                                     path.string() + "')\nprint(len(d.tables))\n");
  // The Python docx package still opens the file and finds the one table.
  EXPECT_EQ(out, "1\n");
}

// A package made from nothing carries the given entry time, so the same parts give the same
// bytes; opened and saved unchanged it stays byte for byte what it was.
TEST_F(WordTest, ACreatedPackageIsReproducibleAndSurvivesARoundTrip) {
  const docx::Parts parts = docx::MakeParts(docx::P("reproducible"));
  auto make = [&](const fs::path& path) {
    // Each package is built from scratch with the same entry time, so any difference in bytes
    // would come from the writer itself.
    auto package = word::Package::Create(word::Package::DosDateTime(2026, 1, 1));
    for (const auto& [name, data] : parts) package->Write(name, data);
    package->SaveAs(path);
  };
  make(dir_ / "a.docx");
  make(dir_ / "b.docx");
  const std::string bytes = testing_support::ReadFile(dir_ / "a.docx");
  EXPECT_EQ(testing_support::ReadFile(dir_ / "b.docx"), bytes);
  // Reading back gives exactly the parts written, no more and no fewer.
  EXPECT_EQ(docx::ReadZip(dir_ / "a.docx"), parts);

  word::Document& document = Open(dir_ / "a.docx");
  // Saving the unchanged document elsewhere must reproduce the created package byte for byte.
  document.SaveAs(dir_ / "c.docx");
  EXPECT_EQ(testing_support::ReadFile(dir_ / "c.docx"), bytes);
}

// What the package writer would write must open again within the limits any opening keeps:
// a package that would not is refused before anything is written, and the file stays as it
// was, with no temporary beside it.
TEST_F(WordTest, APackageThatWouldNotOpenAgainIsNeverWritten) {
  struct Case {
    std::string what;
    std::function<void(word::Package&)> change;
    std::string expected;
  } cases[] = {
      {"a part larger than a package may hold",
       [](word::Package& p) {
         // One byte past the default per-part limit.
         p.Write("word/media/big.bin", std::string(word::PackageLimits{}.maxPartSize + 1, 'a'));
       },
       "is too large"},
      {"more parts than a package may hold",
       [](word::Package& p) {
         // maxEntries + 1 new parts, on top of those the package already holds, passes the entry
         // limit.
         for (std::size_t i = 0; i <= word::PackageLimits{}.maxEntries; ++i)
           p.Write("word/media/p" + std::to_string(i) + ".bin", "x");
       },
       "too many entries"},
      {"more parts than the zip format counts",
       [](word::Package& p) {
         // 0x10000 parts is one more than the 65535 that a zip's 16-bit entry count can hold.
         for (int i = 0; i <= 0xFFFF; ++i) p.Write("word/media/q" + std::to_string(i), "");
       },
       "does not fit the zip format's 16-bit field"},
      {"a part name longer than the zip format takes",
       [](word::Package& p) { p.Write("word/" + std::string(0x10000, 'n'), "x"); },
       "does not fit the zip format's 16-bit field"},
  };
  const fs::path path = Make("limits.docx", Body());
  const std::string before = testing_support::ReadFile(path);
  // Counts the entries in the test folder, so a temporary left beside the file would show as one
  // more.
  auto files = [&] {
    return std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator());
  };
  const auto filesBefore = files();
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh package for each case, so the changes of one case do not carry into the next.
    auto package = word::Package::Open(path);
    c.change(*package);
    try {
      package->SaveAs(path);
      ADD_FAILURE() << "written";
    } catch (const word::PackageError& e) {
      EXPECT_THAT(e.Message(), HasSubstr(c.expected));
      // The error must also say that the file was not touched.
      EXPECT_THAT(e.Message(), HasSubstr("the file is left as it was"));
    }
    EXPECT_EQ(testing_support::ReadFile(path), before);
    EXPECT_EQ(files(), filesBefore) << "a temporary was left";
  }
  // At the limit it is written, and opens.
  auto package = word::Package::Open(path);
  package->Write("word/media/big.bin", std::string(word::PackageLimits{}.maxPartSize, 'a'));
  package->SaveAs(path);
  // Exactly maxPartSize bytes is written and reads back at that size, so the limit itself is
  // allowed.
  EXPECT_EQ(word::Package::Open(path)->Size("word/media/big.bin"),
            word::PackageLimits{}.maxPartSize);
}

}  // namespace
}  // namespace wordtest
