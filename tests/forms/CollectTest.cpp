// A folder of forms as an office receives it, collected into each kind of table and read back
// by an outside reader (python's csv, sqlite3 and openpyxl): one row per form, broken forms as
// rows with their error, duplicates marked, verdicts as the check gives them, and no form
// touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "support/DocxFixture.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace docx = testing_support::docx;
using testing_support::ReadFile;
using testing_support::RunShell;
using testing_support::ShellQuote;
using testing_support::WriteFile;

class Collect : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(in_ / "sub");
    const std::string expert = "Tesmar计划评审专家推荐表-张三.docx";
    ASSERT_EQ(Host("new " + ShellQuote(in_ / expert)).status, 0);
    const auto filled = Host("fill " + ShellQuote(in_ / expert) + " --data " +
                             ShellQuote(fs::path(VARNEL_SOURCE_DIR) / "docs/example-expert.xml"));
    ASSERT_EQ(filled.status, 0) << filled.output;
    // The same person again, renamed by whoever sent it, in a folder without base.orv.
    fs::copy_file(in_ / expert, in_ / "sub" / "张三.docx");
    // A blank expert form: not complete.
    ASSERT_EQ(Host("new " + ShellQuote(in_ / "Tesmar计划评审专家推荐表-空白.docx")).status, 0);
    ASSERT_EQ(Host("new " + ShellQuote(in_ / "sub/Kelvaro技术发明奖推荐书-甲.docx") + " --award 3")
                  .status,
              0);
    fs::remove(in_ / "sub/base.orv");
    // A progress nomination whose first part runs over its 3 pages.
    const fs::path over = in_ / "Kelvaro科技进步奖推荐书-乙.docx";
    ASSERT_EQ(Host("new " + ShellQuote(over) + " --award 4").status, 0);
    auto parts = docx::ReadZip(over);
    std::string& xml = parts.at("word/document.xml");
    const auto at = xml.find("</w:p>", xml.find("w:name=\"ORVIK_SCIENCE_INNOVATION\"")) + 6;
    std::string pages;
    for (int i = 0; i < 4; ++i) pages += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    xml.insert(at, pages);
    docx::WriteZip(over, parts);
    WriteFile(in_ / "broken.docx", "not a form");
    WriteFile(in_ / ".~lock.x.docx#", "left by a word processor");
    for (const auto& entry : fs::recursive_directory_iterator(in_))
      if (entry.is_regular_file())
        before_[entry.path()] = {ReadFile(entry.path()), fs::last_write_time(entry.path())};
  }
  testing_support::ShellRun Host(const std::string& arguments) {
    return RunShell("env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 " +
                    std::string(VARNEL_BINARY_DIR) + "/apps/varnel/varnel " + arguments + " 2>&1");
  }
  // Runs python on the collected table; its output is one line per row asked for.
  std::string Python(const std::string& script) {
    const fs::path file = dir_ / "read.py";
    WriteFile(file, script);
    const auto run = RunShell("/usr/bin/python3 " + ShellQuote(file) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
  }
  void ExpectFormsUntouched() {
    for (const auto& [path, was] : before_) {
      EXPECT_EQ(ReadFile(path), was.first) << path;
      EXPECT_EQ(fs::last_write_time(path), was.second) << path;
    }
  }

  testing_support::ScopedRegistry registry_;
  testing_support::TempDir dir_;
  const fs::path in_ = dir_ / "received";
  std::map<fs::path, std::pair<std::string, fs::file_time_type>> before_;  // bytes, mtime
};

// What every reader must see: the forms in order of their paths, with their verdicts.
// Tesmar计划评审专家推荐表-张三.docx in GBK bytes, as an archive made on a Chinese Windows names it.
const char* kExpertNameInGbk =
    "Tesmar\xBC\xC6\xBB\xAE\xC6\xC0\xC9\xF3\xD7\xA8\xBC\xD2\xCD\xC6"
    "\xBC\xF6\xB1\xED-\xD5\xC5\xC8\xFD.docx";

const char* kExpectedForms =
    "Kelvaro科技进步奖推荐书-乙.docx|4||yes|no|已超出3页;|\n"
    "Tesmar计划评审专家推荐表-张三.docx|9|张三|yes||ZJ_GUID|\n"
    "Tesmar计划评审专家推荐表-空白.docx|9||no|||\n"
    "broken.docx||||||not a .docx package\n"
    "sub/Kelvaro技术发明奖推荐书-甲.docx|3||yes|yes||\n"
    "sub/张三.docx|9|张三|yes||ZJ_GUID|\n";

// The python that prints each form as kExpectedForms has it, from rows of dicts.
const char* kPrintForms = R"(
def show(rows):
    for r in rows:
        dup = 'ZJ_GUID' if r['duplicates'] else ''
        err = 'not a .docx package' if 'not a .docx package' in (r['error'] or '') else (r['error'] or '')
        pages = '已超出3页;' if '已超出3页;' in (r['page_messages'] or '') else ''
        print('|'.join([r['file'], r['award'] or '', r['ZJ_NAME'] or '', r['complete'] or '',
                        r['pages_kept'] or '', pages if pages else dup, err]))
)";

TEST_F(Collect, EachKindOfTableHoldsEveryFormAndNoFormIsTouched) {
  struct Case {
    std::string out;
    std::string reader;
  } cases[] = {
      {"table.csv",
       "import csv\nwith open(OUT, encoding='utf-8-sig', newline='') as f:\n"
       "    show(list(csv.DictReader(f)))\n"
       "with open(OUT.replace('.csv', '.T_RZ_ADMINEXP.csv'), encoding='utf-8-sig', newline='') "
       "as f:\n    print(len(list(csv.DictReader(f))))\n"},
      {"table.sqlite",
       "import sqlite3\ndb = sqlite3.connect(OUT)\ndb.row_factory = sqlite3.Row\n"
       "show([dict(r) for r in db.execute('select * from forms')])\n"
       "print(db.execute('select count(*) from T_RZ_ADMINEXP').fetchone()[0])\n"},
      {"table.xlsx",
       "import openpyxl\nbook = openpyxl.load_workbook(OUT)\n"
       "def rows(sheet):\n    values = list(book[sheet].values)\n"
       "    return [dict(zip(values[0], [v if v is not None else '' for v in row])) "
       "for row in values[1:]]\n"
       "show(rows('forms'))\nprint(len(rows('T_RZ_ADMINEXP')))\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const fs::path out = dir_ / c.out;
    const auto run = Host("collect " + ShellQuote(in_) + " --out " + ShellQuote(out) +
                          " --layout estimate --jobs 2");
    EXPECT_EQ(run.status, 1) << "a form could not be read\n" << run.output;
    EXPECT_NE(run.output.find("6 forms, 1 unreadable, 2 duplicates"), std::string::npos)
        << run.output;
    // Two positions of each copy of the example.
    EXPECT_EQ(Python("OUT = " + ("'" + out.string() + "'") + kPrintForms + c.reader),
              std::string(kExpectedForms) + "4\n");
    ExpectFormsUntouched();
  }
}

TEST_F(Collect, OneReaderGivesTheSameTableAsMany) {
  ASSERT_EQ(Host("collect " + ShellQuote(in_) + " --out " + ShellQuote(dir_ / "one.csv") +
                 " --layout estimate --jobs 1")
                .status,
            1);
  ASSERT_EQ(Host("collect " + ShellQuote(in_) + " --out " + ShellQuote(dir_ / "two.csv") +
                 " --layout estimate --jobs 3")
                .status,
            1);
  for (const char* table : {"", ".T_ZJ_SPECIALIST", ".T_RZ_ADMINEXP", ".T_CJ_ACHIEVEMENT"})
    EXPECT_EQ(ReadFile(dir_ / (std::string("one") + table + ".csv")),
              ReadFile(dir_ / (std::string("two") + table + ".csv")))
        << table;
}

// Submissions unpacked from archives made on a Chinese Windows keep their names' GBK bytes,
// folders and forms alike. Each kind of table names them in UTF-8, as every other text in it
// (a workbook with other bytes in it is refused by its readers as damaged).
TEST_F(Collect, FormsUnpackedWithGbkNamesAreNamedInUtf8) {
  const fs::path received = dir_ / "gbk";
  const fs::path folder = received / "\xD5\xC5\xC8\xFD\xB5\xC4\xB1\xED";  // 张三的表
  fs::create_directories(folder);
  fs::copy_file(in_ / "Tesmar计划评审专家推荐表-张三.docx", folder / kExpertNameInGbk);
  const std::string expected = "张三的表/Tesmar计划评审专家推荐表-张三.docx|张三\n";
  const std::pair<std::string, std::string> cases[] = {
      {"gbk.csv",
       "import csv\nwith open(OUT, encoding='utf-8-sig', newline='') as f:\n"
       "    rows = list(csv.DictReader(f))\n"},
      {"gbk.sqlite",
       "import sqlite3\ndb = sqlite3.connect(OUT)\ndb.row_factory = sqlite3.Row\n"
       "rows = [dict(r) for r in db.execute('select * from forms')]\n"},
      {"gbk.xlsx",
       "import openpyxl\nvalues = list(openpyxl.load_workbook(OUT)['forms'].values)\n"
       "rows = [dict(zip(values[0], row)) for row in values[1:]]\n"},
  };
  for (const auto& [name, reader] : cases) {
    SCOPED_TRACE(name);
    const fs::path out = dir_ / name;
    const auto run =
        Host("collect " + ShellQuote(received) + " --out " + ShellQuote(out) + " --no-check");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Python("OUT = '" + out.string() + "'\n" + reader +
                     "for r in rows:\n    print(r['file'] + '|' + r['ZJ_NAME'])\n"),
              expected);
  }
}

// Each file is one row, under a file cell of its own: a form reached twice (its folder given,
// and itself) is read once; a name in GBK bytes that reads as a name in UTF-8 beside it says
// it is the GBK one.
TEST_F(Collect, EachFileIsOneRowUnderAKeyOfItsOwn) {
  const fs::path folder = dir_ / "keys";
  fs::create_directories(folder);
  fs::copy_file(in_ / "Tesmar计划评审专家推荐表-张三.docx", folder / "Tesmar计划评审专家推荐表-张三.docx");
  fs::copy_file(in_ / "Tesmar计划评审专家推荐表-空白.docx",
                folder / kExpertNameInGbk);
  const fs::path out = dir_ / "keys.csv";
  const auto run = Host("collect " + ShellQuote(folder) + " " +
                        ShellQuote(folder / "Tesmar计划评审专家推荐表-张三.docx") + " --out " +
                        ShellQuote(out) + " --no-check");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("2 forms"), std::string::npos) << run.output;
  EXPECT_EQ(Python("import csv\nwith open('" + out.string() +
                   "', encoding='utf-8-sig', newline='') as f:\n"
                   "    rows = [r['file'] + '|' + r['ZJ_NAME'] + '|' + r['duplicates'] "
                   "for r in csv.DictReader(f)]\nprint('\\n'.join(sorted(rows)))\n"),
            (folder / "Tesmar计划评审专家推荐表-张三.docx").string() + " (GBK name)||\n" +
                (folder / "Tesmar计划评审专家推荐表-张三.docx").string() + "|张三|\n");
}

// A workbook writes a character XML cannot hold as _xHHHH_: a text that holds such a sequence
// itself comes back as typed, and a line break as a line break. (openpyxl reads neither
// escape, so the workbook's texts are read here by the format's rule.)
TEST_F(Collect, TextsLikeTheWorkbooksEscapesComeBackAsTyped) {
  const fs::path folder = dir_ / "escapes";
  fs::create_directories(folder);
  const fs::path form = folder / "Tesmar计划评审专家推荐表-下划线.docx";
  ASSERT_EQ(Host("new " + ShellQuote(form)).status, 0);
  WriteFile(dir_ / "escapes.xml",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><XM><T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW "
            "ZJ_NAME=\"_x0041_王\" ZJ_UNIT=\"甲_x000D_乙&#13;&#10;丙_X000a_丁_x12_\"/>"
            "</T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/></XM>");
  ASSERT_EQ(Host("fill " + ShellQuote(form) + " --data " + ShellQuote(dir_ / "escapes.xml")).status,
            0);
  const fs::path out = dir_ / "escapes.xlsx";
  const auto run = Host("collect " + ShellQuote(folder) + " --out " + ShellQuote(out) +
                        " --no-check");
  EXPECT_EQ(run.status, 0) << run.output;
  // The workbook's texts as a spreadsheet reads them: each _xHHHH_ the character it stands for.
  EXPECT_EQ(Python("import re, zipfile\n"
                   "xml = zipfile.ZipFile('" + out.string() + "').read('xl/sharedStrings.xml')"
                   ".decode()\n"
                   "texts = [re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), t)"
                   " for t in re.findall('<t[^>]*>([^<]*)</t>', xml, re.S)]\n"
                   "print(repr([t for t in texts if '王' in t or '甲' in t]))\n"),
            "['_x0041_王', '甲_x000D_乙\\r\\n丙_X000a_丁_x12_']\n");
}

// Each submitter's folder holds a form of the same name: given several folders, each row
// names its file after its folder; given one, after nothing (as the other tests show).
TEST_F(Collect, FormsOfTheSameNameInSeveralFoldersGivenAreToldApart) {
  const std::string name = "Tesmar计划评审专家推荐表-张三.docx";
  for (const char* submitter : {"甲", "乙"}) {
    fs::create_directories(dir_ / "many" / submitter);
    fs::copy_file(in_ / name, dir_ / "many" / submitter / name);
  }
  const fs::path out = dir_ / "many.csv";
  const auto run = Host("collect " + ShellQuote(dir_ / "many/甲") + " " +
                        ShellQuote(dir_ / "many/乙") + " --out " + ShellQuote(out) + " --no-check");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Python("import csv\nwith open('" + out.string() +
                   "', encoding='utf-8-sig', newline='') as f:\n"
                   "    for r in csv.DictReader(f): print(r['file'])\n"),
            (dir_ / "many/甲" / name).string() + "\n" + (dir_ / "many/乙" / name).string() + "\n");
}

// A form whose main part is damaged, and a folder whose base database is no database: each
// is an error of its own forms only, and the one reader that meets them goes on to the next
// form and the next folder.
TEST_F(Collect, DamagedPartsAndBasesAreTheErrorsOfTheirOwnFormsOnly) {
  const fs::path good = in_ / "Tesmar计划评审专家推荐表-张三.docx";
  const fs::path damaged = in_ / "Tesmar计划评审专家推荐表-坏.docx";
  docx::WriteZip(damaged, docx::ReadZip(good), {"word/document.xml"});
  std::string bytes = ReadFile(damaged);
  const auto body = bytes.find("<w:body>");
  ASSERT_NE(body, std::string::npos);
  bytes[body + 3] = 'B';  // still well-formed, but no longer what its checksum says
  WriteFile(damaged, bytes);
  fs::create_directories(in_ / "other");
  for (const char* name : {"Tesmar计划评审专家推荐表-甲.docx", "Tesmar计划评审专家推荐表-乙.docx"})
    fs::copy_file(good, in_ / "other" / name);
  WriteFile(in_ / "other" / "base.orv", "no database at all");

  const fs::path out = dir_ / "table.csv";
  const auto run = Host("collect " + ShellQuote(in_) + " --out " + ShellQuote(out) +
                        " --layout estimate --jobs 1");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(Python("import csv\nwith open('" + out.string() +
                   "', encoding='utf-8-sig', newline='') as f:\n"
                   "    for r in csv.DictReader(f):\n"
                   "        e = r['error']\n"
                   "        kind = ('damaged' if 'word/document.xml' in e and 'damaged' in e\n"
                   "                else 'base' if 'could not be read with' in e and\n"
                   "                'other/base.orv' in e else 'other' if e else '')\n"
                   "        print(r['file'] + '|' + r['ZJ_NAME'] + '|' + kind)\n"),
            "Kelvaro科技进步奖推荐书-乙.docx||\n"
            "Tesmar计划评审专家推荐表-坏.docx||damaged\n"
            "Tesmar计划评审专家推荐表-张三.docx|张三|\n"
            "Tesmar计划评审专家推荐表-空白.docx||\n"
            "broken.docx||other\n"
            "other/Tesmar计划评审专家推荐表-乙.docx||base\n"
            "other/Tesmar计划评审专家推荐表-甲.docx||base\n"
            "sub/Kelvaro技术发明奖推荐书-甲.docx||\n"
            "sub/张三.docx|张三|\n");
  ExpectFormsUntouched();
}

// The protection of a form guards its editing, and collecting never edits: a form protected
// under a password other than the component's (lifted and protected again in a word processor)
// is read as any other, and left as it was.
TEST_F(Collect, AFormProtectedUnderAnotherPasswordIsReadAsAnyOther) {
  const fs::path form = in_ / "other-password" / "Tesmar计划评审专家推荐表-丙.docx";
  fs::create_directories(form.parent_path());
  auto parts = docx::ReadZip(in_ / "Tesmar计划评审专家推荐表-张三.docx");
  std::string& settings = parts.at("word/settings.xml");
  const auto hash = settings.find("w:hash=\"");
  ASSERT_NE(hash, std::string::npos) << "the filled form is protected";
  // Word's hash of "johnjohn" over another salt: no hash of the component's password.
  settings.replace(hash + 8, settings.find('"', hash + 8) - hash - 8,
                   "pVjR9ktO9vlxijXcMPlH+4PLwD4Xwy1aqbNQOFmWaSpvBjipNh//T8S3nBhq6HRoRVfWL6s/"
                   "+NdUCPTxUr0vZw==");
  docx::WriteZip(form, parts);
  const std::string bytes = ReadFile(form);
  const auto modified = fs::last_write_time(form);

  const fs::path out = dir_ / "table.csv";
  const auto run = Host("collect " + ShellQuote(form.parent_path()) + " --out " + ShellQuote(out) +
                        " --base " + ShellQuote(in_) + " --layout estimate");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(
      Python("import csv\nwith open('" + out.string() +
             "', encoding='utf-8-sig', newline='') as f:\n"
             "    for r in csv.DictReader(f):\n"
             "        print('|'.join([r['file'], r['ZJ_NAME'], r['complete'], r['error']]))\n"),
      "Tesmar计划评审专家推荐表-丙.docx|张三|yes|\n");
  EXPECT_EQ(ReadFile(form), bytes);
  EXPECT_EQ(fs::last_write_time(form), modified);
  ExpectFormsUntouched();
}

TEST_F(Collect, WhatCannotBeCollectedIsSaidAndLeavesNoTable) {
  struct Case {
    std::string arguments;
    int status;
    std::string said;
  } cases[] = {
      {ShellQuote(in_) + " --out " + ShellQuote(dir_ / "t.txt"), 2,
       "ends in .xlsx, .csv or .sqlite, not"},
      {ShellQuote(dir_ / "nothing-here") + " --out " + ShellQuote(dir_ / "t.csv"), 3,
       "nothing-here does not exist"},
      {ShellQuote(in_), 2, "--out"},
      {ShellQuote(in_) + " --out " + ShellQuote(dir_ / "t.csv") + " --jobs 0", 2, "--jobs"},
      {ShellQuote(in_) + " --out " + ShellQuote(dir_ / "missing/t.xlsx"), 3,
       "cannot write " + (dir_ / "missing/t.xlsx").string() + ": there is no folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto run = Host("collect " + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "t.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "t.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  ExpectFormsUntouched();
}

}  // namespace
