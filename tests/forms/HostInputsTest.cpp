// What a person hands the host program: paths that are no form, data blocks that cannot be
// read, forms it cannot write, encodings declared wrong, no screen. Each is said for what it is,
// with the exit status the help gives, and the form is left byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "form/AwardTables.h"
#include "platform/word/Word.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunShell;
using testing_support::ShellQuote;
using testing_support::WriteFile;

class HostInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto made = Host("new " + ShellQuote(form_));
    ASSERT_EQ(made.status, 0) << made.output;
  }
  // The host with no display and the console's answers, bounded in time: a command that waits
  // for an answer nobody can give fails the test instead of hanging it.
  // `input`, when given, is a shell pipeline's start ("COMMAND | ") feeding the program.
  testing_support::ShellRun Host(const std::string& arguments, const std::string& env = "",
                                 const std::string& input = "") {
    return RunShell("cd " + ShellQuote(dir_.Path()) + " && " + input +
                    "env -u DISPLAY -u WAYLAND_DISPLAY " + env + " timeout 60 " +
                    std::string(VARNEL_BINARY_DIR) + "/apps/varnel/varnel " + arguments);
  }
  std::string Block(const std::string& name) {
    const fs::path file = dir_ / "block.xml";
    WriteFile(file,
              "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM><T_ZJ_SPECIALIST>"
              "<T_ZJ_SPECIALIST_ROW ZJ_NAME=\"" +
                  name + "\"/></T_ZJ_SPECIALIST><T_RZ_ADMINEXP/><T_CJ_ACHIEVEMENT/></XM>");
    return ShellQuote(file);
  }

  testing_support::ScopedRegistry registry_;
  testing_support::TempDir dir_;
  const fs::path form_ = dir_ / "Tesmar计划评审专家推荐表-张三.docx";
};

// A link loop, a folder, a pipe or a device given as the form: said as what it is, exit 3, and
// never an abort.
TEST_F(HostInputs, PathsThatAreNoFormAreSaidAsWhatTheyAre) {
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const std::pair<std::string, std::string> paths[] = {
      {(dir_ / "loop-a").string(), "is a loop of symbolic links"},
      {dir_.Path().string(), "is a folder, not a form"},
      {(dir_ / "fifo").string(), "is a named pipe (FIFO), not a form"},
      {"/dev/zero", "is a device, not a form"},
      {(dir_ / "missing.docx").string(), "does not exist"},
  };
  for (const auto& [path, said] : paths) {
    for (const std::string& command :
         {"export " + ShellQuote(path), "fill " + ShellQuote(path) + " --data " + Block("李明"),
          "check " + ShellQuote(path) + " --layout estimate", "protect on " + ShellQuote(path),
          "status " + ShellQuote(path), "lock " + ShellQuote(path) + " --award 3"}) {
      SCOPED_TRACE(command);
      const auto run = Host(command);
      EXPECT_EQ(run.status, 3) << run.output;
      EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
    }
  }
}

// A form renamed after its person (张三.docx) cannot be found by its title: every command says
// how the name must begin and what to rename it to, exit 1, and the file stays as it was
// (build-data-file and reading the status said nothing of it and answered success).
TEST_F(HostInputs, AFormRenamedAfterItsPersonIsToldHowToBeNamed) {
  const fs::path renamed = dir_ / "张三.docx";
  fs::copy_file(form_, renamed);
  const std::string before = ReadFile(renamed);
  const std::string path = ShellQuote(renamed);
  for (const std::string& command :
       {"export " + path, "fill " + path + " --data " + Block("李明"), "check " + path,
        "build-data-file " + path, "protect on " + path, "status " + path, "unlock " + path}) {
    SCOPED_TRACE(command);
    const auto run = Host(command);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("must begin with the title of its kind of form, "
                              "\u201cTesmar计划评审专家推荐表\u201d (award type 9"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("rename the file, for instance to Tesmar计划评审专家推荐表-张三.docx"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadFile(renamed), before);
  }
  const auto given = Host("lock " + path + " --award 3");
  EXPECT_EQ(given.status, 1) << given.output;
  EXPECT_NE(given.output.find("(award type 3)"), std::string::npos) << given.output;
}

// The folder a form and its base.orv lie in may have any name a file system allows: bytes that
// are no UTF-8 (GBK, as a Windows archive unpacked here leaves them), characters GBK lacks (a
// rare character of a name, another script, an emoji), or plain Chinese. Every command finds
// base.orv there, and the filled values come back.
TEST_F(HostInputs, FormsInFoldersOfAnyNameAreFilledAndChecked) {
  for (const std::string& folder :
       {std::string("\xD5\xC5\xC8\xFD\xB5\xC4\xB1\xED"),
        std::string("吉\xF0\xA0\xAE\xB7 표 \xF0\x9F\x98\x80"), std::string("张三的表")}) {
    SCOPED_TRACE(testing::PrintToString(folder));
    fs::create_directory(dir_ / folder);
    const std::string form = ShellQuote((dir_ / folder / form_.filename()).string());
    const auto made = Host("new " + form);
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_TRUE(fs::exists(dir_ / folder / "base.orv"));
    const std::string example =
        ShellQuote((fs::path(VARNEL_SOURCE_DIR) / "docs/example-expert.xml").string());
    for (const std::string& command :
         {"fill " + form + " --data " + example, "check " + form + " --layout estimate",
          "build-data-file " + form, "protect on " + form}) {
      const auto run = Host(command);
      EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
    }
    EXPECT_NE(Host("check " + form).output.find("检查保护成功!"), std::string::npos);
    const auto exported = Host("export " + form);
    EXPECT_NE(exported.output.find("ZJ_NAME=\"张三\""), std::string::npos) << exported.output;
  }
}

// A form may be named up to its file system's limit (a long project title in its name). Every
// command that writes it finds a name for its temporary, and leaves nothing beside it.
TEST_F(HostInputs, FormsNamedAtTheLengthLimitAreWritten) {
  std::string name = form_.stem().string();
  while (name.size() + 3 + 5 <= 255) name += "长";
  name += std::string(250 - name.size(), 'x') + ".docx";
  ASSERT_EQ(name.size(), 255u);
  const std::string form = ShellQuote((dir_ / name).string());
  const std::string example =
      ShellQuote((fs::path(VARNEL_SOURCE_DIR) / "docs/example-expert.xml").string());
  for (const std::string& command :
       {"new " + form, "fill " + form + " --data " + example,
        "check " + form + " --layout estimate", "protect off " + form, "protect on " + form}) {
    const auto run = Host(command);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
  }
  EXPECT_NE(Host("export " + form).output.find("ZJ_NAME=\"张三\""), std::string::npos);
  for (const auto& entry : fs::directory_iterator(dir_.Path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

// A form unpacked from an archive made on a Chinese Windows keeps its name's GBK bytes, title
// and all. The component finds it by its title all the same, and the host tells its award from
// it, as from a name in UTF-8.
TEST_F(HostInputs, FormsNamedInGbkBytesAreFoundByTheirTitle) {
  // Tesmar计划评审专家推荐表-张三.docx and Kelvaro技术发明奖推荐书-甲.docx in GBK.
  const std::string expert =
      "Tesmar\xBC\xC6\xBB\xAE\xC6\xC0\xC9\xF3\xD7\xA8\xBC\xD2\xCD\xC6"
      "\xBC\xF6\xB1\xED-\xD5\xC5\xC8\xFD.docx";
  const std::string invention =
      "Kelvaro\xBC\xBC\xCA\xF5\xB7\xA2\xC3\xF7\xBD\xB1\xCD\xC6\xBC\xF6"
      "\xCA\xE9-\xBC\xD7.docx";
  fs::copy_file(form_, dir_ / expert);
  const std::string form = ShellQuote((dir_ / expert).string());
  const std::string example =
      ShellQuote((fs::path(VARNEL_SOURCE_DIR) / "docs/example-expert.xml").string());
  for (const std::string& command :
       {"fill " + form + " --data " + example, "check " + form + " --layout estimate",
        "protect on " + form, "new " + ShellQuote((dir_ / invention).string())}) {
    const auto run = Host(command);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
  }
  EXPECT_NE(Host("export " + form).output.find("ZJ_NAME=\"张三\""), std::string::npos);
  // The invention prize's own template (award type 3), not the expert form's.
  EXPECT_EQ(ReadFile(dir_ / invention),
            ReadFile(fs::path(VARNEL_FORMS_DIR) / "Kelvaro技术发明奖推荐书.docx"));
}

// A form a word processor has open (its owner file beside it) is written all the same, as the
// window does, and the person is warned that a save there would write over it; without such a
// file nothing is said.
TEST_F(HostInputs, AFormOpenInAWordProcessorIsWrittenWithAWarning) {
  const std::string form = ShellQuote(form_.string());
  const std::string example =
      ShellQuote((fs::path(VARNEL_SOURCE_DIR) / "docs/example-expert.xml").string());
  const std::string name = form_.filename().string();
  for (const std::string& owner : {std::string(), ".~lock." + name + "#", "~$" + name.substr(2)}) {
    SCOPED_TRACE(owner);
    if (!owner.empty()) WriteFile(dir_ / owner, ",某人,host,01.01.2026 10:00,某人;");
    const auto run = Host("fill " + form + " --data " + example);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(
        run.output.find("open in a word processor (" + owner + " beside it)") != std::string::npos,
        !owner.empty())
        << run.output;
    EXPECT_NE(Host("export " + form).output.find("ZJ_NAME=\"张三\""), std::string::npos);
    if (!owner.empty()) fs::remove(dir_ / owner);
  }
}

// A command that leaves the form as it was does not write it: a check on a read-only file (a
// form received, kept in an archive) gives its verdict, the file keeps its inode, and the
// word processor's warning, which is about a save, is not given.
TEST_F(HostInputs, AFormLeftAsItWasIsNotWrittenAgain) {
  const std::string form = ShellQuote(form_.string());
  const std::string example =
      ShellQuote((fs::path(VARNEL_SOURCE_DIR) / "docs/example-expert.xml").string());
  ASSERT_EQ(Host("fill " + form + " --data " + example).status, 0);
  ASSERT_EQ(Host("check " + form).status, 0);
  const std::string before = ReadFile(form_);
  struct stat was {};
  ASSERT_EQ(::stat(form_.c_str(), &was), 0);
  ASSERT_EQ(::chmod(form_.c_str(), 0444), 0);
  WriteFile(dir_ / (".~lock." + form_.filename().string() + "#"), ",某人,host,01.01.2026 10:00,某人;");
  const struct {
    std::string command;
    std::string said;
  } cases[] = {
      {"check " + form, "检查保护成功"},
      {"build-data-file " + form, ""},
      {"protect on " + form, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto run = Host(c.command);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("cannot save"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("word processor"), std::string::npos) << run.output;
    struct stat is {};
    ASSERT_EQ(::stat(form_.c_str(), &is), 0);
    EXPECT_EQ(is.st_ino, was.st_ino);
    EXPECT_EQ(ReadFile(form_), before);
  }
  // A change is refused there, as before.
  const auto refused = Host("fill " + form + " --data " + Block("李四"));
  EXPECT_EQ(refused.status, 3) << refused.output;
  EXPECT_NE(refused.output.find("read-only"), std::string::npos) << refused.output;
  EXPECT_EQ(ReadFile(form_), before);
  ASSERT_EQ(::chmod(form_.c_str(), 0644), 0);
}

// A form whose folder holds no base database (sent without it): each command that reads the
// form's data says so and where it looked, exit 1 as before, and the form stays as it was;
// with --base it is read with the one named.
TEST_F(HostInputs, AFolderWithoutItsBaseDatabaseIsSaidAsSuch) {
  fs::create_directory(dir_ / "sent");
  const fs::path alone = dir_ / "sent" / form_.filename();
  fs::copy_file(form_, alone);
  const std::string before = ReadFile(alone);
  const std::string form = ShellQuote(alone.string());
  const std::string example =
      ShellQuote((fs::path(VARNEL_SOURCE_DIR) / "docs/example-expert.xml").string());
  for (const std::string& command :
       {"fill " + form + " --data " + example, "check " + form, "build-data-file " + form}) {
    SCOPED_TRACE(command);
    const auto run = Host(command);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("there is no base database " + (dir_ / "sent/base.orv").string()),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadFile(alone), before);
  }
  const auto based =
      Host("fill " + form + " --data " + example + " --base " + ShellQuote(dir_.Path().string()));
  EXPECT_EQ(based.status, 0) << based.output;
}

// "--data -" reads the block from standard input, so that one form's data go into another
// through a pipe; an empty input, or one larger than a fill takes, is refused and the form
// left as it was.
TEST_F(HostInputs, ABlockIsReadFromStandardInputAsDashSays) {
  const std::string example =
      ShellQuote((fs::path(VARNEL_SOURCE_DIR) / "docs/example-expert.xml").string());
  ASSERT_EQ(Host("fill " + ShellQuote(form_) + " --data " + example).status, 0);
  const fs::path other = dir_ / "Tesmar计划评审专家推荐表-李四.docx";
  ASSERT_EQ(Host("new " + ShellQuote(other)).status, 0);
  const std::string before = ReadFile(other);
  const std::string host = std::string(VARNEL_BINARY_DIR) + "/apps/varnel/varnel";
  // A form nobody has filled in prints nothing and says so on its own.
  const auto blank = Host("export " + ShellQuote(other));
  EXPECT_EQ(blank.status, 0);
  EXPECT_EQ(blank.output, "varnel export: " + other.string() + " holds no data yet; nothing is printed\n");
  const struct {
    std::string input;  // a shell command whose output is the block
    int status;
    std::string said;
  } cases[] = {
      {"true", 1, "the data block (standard input) is empty"},
      {ShellQuote(host) + " export " + ShellQuote(other) + " 2>/dev/null", 1, "is empty"},
      {"head -c 33554433 /dev/zero", 1, "more than the 32 MiB a fill takes"},
      {ShellQuote(host) + " export " + ShellQuote(form_), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto run = Host("fill " + ShellQuote(other) + " --data -", "", c.input + " | ");
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    if (c.status != 0) {
      EXPECT_EQ(ReadFile(other), before);
    }
  }
  EXPECT_NE(Host("export " + ShellQuote(other)).output.find("ZJ_NAME=\"张三\""), std::string::npos);

  // Printed in GBK, and filled in from there: a name whose GBK bytes are valid UTF-8 as well
  // (as 姺販) comes back as it was.
  ASSERT_EQ(Host("fill " + ShellQuote(form_) + " --data " + Block("濮鸿博")).status, 0);
  const auto viaGbk = Host("fill " + ShellQuote(other) + " --data -", "",
                           ShellQuote(host) + " export --encoding gbk " + ShellQuote(form_) + " | ");
  EXPECT_EQ(viaGbk.status, 0) << viaGbk.output;
  EXPECT_EQ(viaGbk.output, "") << "nothing overruled, nothing dropped";
  EXPECT_NE(Host("export " + ShellQuote(other)).output.find("ZJ_NAME=\"濮鸿博\""), std::string::npos);
}

// A data block that cannot be read is refused before anything is read whole, with status 1.
TEST_F(HostInputs, DataBlocksThatCannotBeReadAreRefusedAndTheFormKept) {
  const std::string before = ReadFile(form_);
  WriteFile(dir_ / "empty.xml", "");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // Sparse: it takes no room on the disk, and must take none in memory either.
  ASSERT_EQ(::truncate((WriteFile(dir_ / "huge.xml", ""), dir_ / "huge.xml").c_str(), 4LL << 30),
            0);
  WriteFile(dir_ / "utf16.xml", std::string("<\0X\0M\0/\0>\0", 10));
  const std::pair<std::string, std::string> blocks[] = {
      {"missing.xml", "does not exist"},
      {"empty.xml", "is empty"},
      {dir_.Path().string(), "is a folder"},
      {"fifo", "is not a regular file"},
      {"/dev/zero", "is not a regular file"},
      {"huge.xml", "takes 4294967296 bytes, more than the 32 MiB a fill takes"},
      {"utf16.xml", "holds NUL bytes"},
  };
  for (const auto& [block, said] : blocks) {
    SCOPED_TRACE(block);
    const auto run = Host("fill " + ShellQuote(form_) + " --data " + ShellQuote(block));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("the form is unchanged"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(form_), before);
  }
}

// UTF-8 Chinese under the form's own GB2312 declaration is read as UTF-8 and said so; the
// console shows the component's messages once, without a second colon or a help context of 0.
TEST_F(HostInputs, AUtf8BlockUnderAGbkDeclarationIsReadAsUtf8AndSaidSo) {
  WriteFile(dir_ / "person.xml",
            "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM><T_ZJ_SPECIALIST>"
            "<T_ZJ_SPECIALIST_ROW ZJ_NAME=\"李明\"/></T_ZJ_SPECIALIST></XM>");
  const auto filled = Host("fill " + ShellQuote(form_) + " --data person.xml");
  ASSERT_EQ(filled.status, 0) << filled.output;
  EXPECT_NE(filled.output.find("declares the encoding GB2312, but its bytes are UTF-8"),
            std::string::npos)
      << filled.output;
  EXPECT_NE(filled.output.find("提示：(DM) XML中没有"), std::string::npos) << filled.output;
  EXPECT_EQ(filled.output.find("：:"), std::string::npos) << filled.output;
  EXPECT_EQ(filled.output.find(" 0\n"), std::string::npos) << filled.output;
  const auto exported = Host("export " + ShellQuote(form_));
  ASSERT_EQ(exported.status, 0) << exported.output;
  EXPECT_NE(exported.output.find("ZJ_NAME=\"李明\""), std::string::npos) << exported.output;
}

// A form protected with a password other than the component's is said as such.
TEST_F(HostInputs, AFormProtectedWithAnotherPasswordIsSaidSo) {
  {
    word::Document& document = word::Application::Connect()->Documents().Open(form_);
    document.Unprotect(varnel::kProtectPassword);
    document.Protect(word::wdAllowOnlyFormFields, true, "另一个密码");
    document.Save();
    word::Application::Shutdown();
  }
  const std::string before = ReadFile(form_);
  const auto run = Host("fill " + ShellQuote(form_) + " --data " + Block("李明"));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("protected with another password"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("varnel fill: " + form_.string() + ": the form is protected"),
            std::string::npos)
      << "said of the form, not of the block: " << run.output;
  EXPECT_EQ(ReadFile(form_), before);
}

// The offscreen and minimal platforms show nothing: every command answers on the console
// there, and the window is refused as it is without a display.
TEST_F(HostInputs, OffscreenMeansTheConsole) {
  for (const std::string platform : {"offscreen", "minimal", "offscreen:fontengine=freetype"}) {
    SCOPED_TRACE(platform);
    const auto checked =
        Host("check " + ShellQuote(form_) + " --layout estimate", "QT_QPA_PLATFORM=" + platform);
    EXPECT_EQ(checked.status, 1) << checked.output;
    EXPECT_NE(checked.output.find("必须填写"), std::string::npos) << checked.output;
    const auto opened = Host("open " + ShellQuote(form_), "QT_QPA_PLATFORM=" + platform);
    EXPECT_EQ(opened.status, 2) << opened.output;
    EXPECT_NE(opened.output.find("needs a display"), std::string::npos) << opened.output;
  }
}

// export reads the form under its lock and prints after it: a reader that has not finished
// (a pager) keeps no other command from the form.
TEST_F(HostInputs, ExportHoldsNoLockWhileItsReaderTakesItsTime) {
  std::string rows;
  for (int i = 0; i < 3000; ++i)
    rows += "<T_RZ_ADMINEXP_ROW RZ_UNITNAME=\"某某研究院第" + std::to_string(i) +
            "研究室计算与模拟中心\" RZ_DUTY=\"主任\"/>";
  WriteFile(dir_ / "big.xml",
            "<XM><T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW ZJ_NAME=\"张三\"/></T_ZJ_SPECIALIST>"
            "<T_RZ_ADMINEXP>" +
                rows + "</T_RZ_ADMINEXP><T_CJ_ACHIEVEMENT/></XM>");
  ASSERT_EQ(Host("fill " + ShellQuote(form_) + " --data big.xml").status, 0);
  // The export's output is far larger than a pipe holds: once its first byte has come, the
  // export either writes on without the lock or sits holding it until the rest is read.
  const std::string host = std::string(VARNEL_BINARY_DIR) + "/apps/varnel/varnel";
  const auto run =
      RunShell("cd " + ShellQuote(dir_.Path()) + " && timeout 60 " + host + " export " +
               ShellQuote(form_) + " | { head -c 1 >/dev/null; " + "timeout 60 " + host + " fill " +
               ShellQuote(form_) + " --data " + Block("李四") +
               " --wait 0 >/dev/null 2>&1; echo fill=$?; " + "cat >/dev/null; }");
  EXPECT_EQ(run.output, "fill=0\n");
}

// A form root fills keeps its owner, group and mode.
TEST_F(HostInputs, SavingKeepsTheFormsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  ASSERT_EQ(::chown(form_.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(form_.c_str(), 0640), 0);
  ASSERT_EQ(Host("fill " + ShellQuote(form_) + " --data " + Block("李明")).status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(form_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
