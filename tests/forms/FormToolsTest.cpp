// The form templates from outside: rebuilt byte for byte from their sources, read by an
// independent reader (python-docx), laid out by LibreOffice when it is installed, and copied
// into new forms by "varnel new".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "FormsFixture.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using Outcome = testing_support::ShellRun;
using testing_support::RunShell;

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

bool OnPath(const std::string& program) {
  return RunShell("command -v " + program + " >/dev/null").status == 0;
}

TEST(FormSources, RebuildingGivesTheSameBytes) {
  TempDir dir;
  const Outcome built = RunShell(std::string(Quote(VARNEL_FORMGEN)) + " " + Quote(dir.Path()));
  ASSERT_EQ(built.status, 0) << built.output;
  for (const forms_test::FormCase& form : forms_test::Forms()) {
    SCOPED_TRACE(form.fileName);
    EXPECT_EQ(ReadFile(dir / form.fileName), ReadFile(form.Path()));
  }
}

TEST(FormSources, AnIndependentReaderSeesTheForms) {
  for (const forms_test::FormCase& form : forms_test::Forms()) {
    std::string bookmarks;
    for (const auto& [bookmark, section] : form.bookmarks)
      bookmarks += " " + bookmark + "=" + std::to_string(section);
    const Outcome read = RunShell("/usr/bin/python3 " +
                                  Quote(fs::path(VARNEL_SOURCE_DIR) / "tests/forms/read_form.py") +
                                  " " + Quote(form.Path()) + " " + std::to_string(form.award) +
                                  " " + std::to_string(form.sections) + bookmarks);
    EXPECT_EQ(read.status, 0) << form.fileName << "\n" << read.output;
  }
}

// LibreOffice lays the forms out; bounded in time, and skipped where it is not installed.
TEST(FormSources, LibreOfficeLaysTheFormsOut) {
  if (!OnPath("soffice") || !OnPath("pdftotext")) GTEST_SKIP() << "soffice or pdftotext missing";
  TempDir dir;
  std::string files;
  for (const forms_test::FormCase& form : forms_test::Forms()) files += " " + Quote(form.Path());
  const Outcome converted = RunShell(
      "timeout 240 soffice --headless -env:UserInstallation=file://" + dir.Path().string() +
      "/profile --convert-to pdf --outdir " + Quote(dir.Path()) + files);
  ASSERT_EQ(converted.status, 0) << converted.output;
  const std::map<std::string, std::vector<std::string>> expected = {
      {"Tesmar计划评审专家推荐表",
       {"评审专家推荐表", "一、基本信息", "三、主要任职经历", "八、本人承诺"}},
      {"Kelvaro技术发明奖推荐书",
       {"技术发明奖", "三、主要技术发明", "五、应用情况、经济效益和社会效益", "附件"}},
      {"Kelvaro科技进步奖推荐书", {"科技进步奖", "三、主要科技创新", "四、客观评价"}}};
  for (const auto& [stem, texts] : expected) {
    const fs::path pdf = dir / (stem + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << stem;
    const Outcome text = RunShell("pdftotext -layout " + Quote(pdf) + " -");
    ASSERT_EQ(text.status, 0);
    for (const std::string& part : texts)
      EXPECT_NE(text.output.find(part), std::string::npos) << stem << ": " << part;
    // The data block is out of print.
    EXPECT_EQ(text.output.find("MB_VERSION"), std::string::npos);
  }
}

// ---- varnel new -----------------------------------------------------------------------------

class NewForm : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(formsDir_);
    for (const forms_test::FormCase& form : forms_test::Forms())
      fs::copy_file(form.Path(), formsDir_ / form.fileName);
    // A real base database built from a one-table source.
    const fs::path source = work_ / "basesrc";
    fs::create_directories(source);
    WriteFile(source / "schema.sql",
              "create table TB_ll_Tip (BookmarkName text collate nocase, AwardID integer, "
              "Memo text collate nocase);\n");
    const Outcome built = Varnel("basedb build " + Quote(source) + " " + Quote(Base()));
    ASSERT_EQ(built.status, 0) << built.output;
  }
  fs::path Base() const { return formsDir_ / "base.orv"; }
  Outcome Varnel(const std::string& arguments) {
    return RunShell("VARNEL_FORMS_DIR=" + Quote(formsDir_) + " " + Quote(VARNEL_HOST) + " " +
                    arguments);
  }

  TempDir work_;
  fs::path formsDir_ = work_ / "forms";
  fs::path out_ = work_.Path();
};

TEST_F(NewForm, MakesTheFormOfTheAwardTypeWithBaseOrvBesideIt) {
  struct Case {
    std::string arguments;
    std::string file;
    std::string templateName;
  };
  for (const Case& c :
       {Case{"", "Tesmar计划评审专家推荐表-张三.docx", "Tesmar计划评审专家推荐表.docx"},
        Case{"--award 3", "Kelvaro技术发明奖推荐书.docx", "Kelvaro技术发明奖推荐书.docx"},
        Case{"--award 4", "Kelvaro科技进步奖-某项目.docx", "Kelvaro科技进步奖推荐书.docx"}}) {
    SCOPED_TRACE(c.file);
    const Outcome made = Varnel("new " + Quote(out_ / c.file) + " " + c.arguments);
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_NE(made.output.find(c.file), std::string::npos);
    EXPECT_EQ(ReadFile(out_ / c.file), ReadFile(formsDir_ / c.templateName));
    EXPECT_EQ(ReadFile(out_ / "base.orv"), ReadFile(Base()));
  }
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(out_))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST_F(NewForm, RefusesANameWithoutTheTitlePrefixAndProposesOne) {
  struct Case {
    std::string file;
    std::string arguments;
    std::string proposal;
  };
  for (const Case& c :
       {Case{"expert.docx", "", "Tesmar计划评审专家推荐表-expert.docx"},
        Case{"Tesmar计划评审专家推荐表-李四", "", "Tesmar计划评审专家推荐表-李四.docx"},
        Case{"Tesmar计划评审专家推荐表.docx", "--award 3",
             "Kelvaro技术发明奖-Tesmar计划评审专家推荐表.docx"}}) {
    SCOPED_TRACE(c.file);
    const Outcome refused = Varnel("new " + Quote(out_ / c.file) + " " + c.arguments);
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find("must begin with"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find((out_ / c.proposal).string()), std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(out_ / c.file));
  }
  EXPECT_FALSE(fs::exists(out_ / "base.orv"));
}

// Without --award, a form's file name says its kind: the title it begins with.
TEST_F(NewForm, TheFileNamesTitleSaysTheAwardTypeWhenNoneIsGiven) {
  const fs::path form = out_ / "Kelvaro技术发明奖推荐书-甲.docx";
  const Outcome made = Varnel("new " + Quote(form));
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(ReadFile(form), ReadFile(formsDir_ / "Kelvaro技术发明奖推荐书.docx"));
  const Outcome checked = Varnel("check " + Quote(form) + " --ui console");
  EXPECT_NE(checked.status, 3) << checked.output;
  EXPECT_EQ(checked.output.find("没有找到标题"), std::string::npos) << checked.output;
  // A given award type still decides.
  const Outcome told = Varnel("check " + Quote(form) + " --award 9 --ui console");
  EXPECT_EQ(told.status, 1) << told.output;
  EXPECT_NE(told.output.find("must begin with the title of its kind of form, "
                             "\u201cTesmar计划评审专家推荐表\u201d (award type 9)"),
            std::string::npos)
      << told.output;
}

TEST_F(NewForm, LeavesAnExistingFileAloneUnlessForced) {
  const fs::path form = out_ / "Tesmar计划评审专家推荐表.docx";
  WriteFile(form, "my own work");
  const Outcome refused = Varnel("new " + Quote(form));
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.output.find("already exists"), std::string::npos) << refused.output;
  EXPECT_EQ(ReadFile(form), "my own work");

  const Outcome forced = Varnel("new --force " + Quote(form));
  EXPECT_EQ(forced.status, 0) << forced.output;
  EXPECT_EQ(ReadFile(form), ReadFile(formsDir_ / "Tesmar计划评审专家推荐表.docx"));
}

TEST_F(NewForm, KeepsABaseOrvAlreadyInTheFolder) {
  WriteFile(out_ / "base.orv", "newer, from an update");
  ASSERT_EQ(Varnel("new " + Quote(out_ / "Tesmar计划评审专家推荐表.docx")).status, 0);
  EXPECT_EQ(ReadFile(out_ / "base.orv"), "newer, from an update");
}

// Two forms made at once in a fresh folder: one of them puts base.orv there, the other keeps
// it as one already there, and both forms are made.
TEST_F(NewForm, TwoFormsMadeAtOnceInAFreshFolderShareOneBase) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const fs::path folder = out_ / ("fresh" + std::to_string(round));
    fs::create_directories(folder);
    const Outcome both = Varnel("new " + Quote(folder / "Kelvaro技术发明奖推荐书-甲.docx") +
                                " & " + "VARNEL_FORMS_DIR=" + Quote(formsDir_) + " " +
                                Quote(VARNEL_HOST) + " new " +
                                Quote(folder / "Kelvaro科技进步奖推荐书-乙.docx") + "; wait");
    EXPECT_EQ(both.output.find("already exists"), std::string::npos) << both.output;
    EXPECT_TRUE(fs::exists(folder / "Kelvaro技术发明奖推荐书-甲.docx")) << both.output;
    EXPECT_TRUE(fs::exists(folder / "Kelvaro科技进步奖推荐书-乙.docx")) << both.output;
    EXPECT_EQ(ReadFile(folder / "base.orv"), ReadFile(Base()));
  }
}

TEST_F(NewForm, SaysSoWhenBaseOrvOrTheTemplateIsMissing) {
  fs::remove(Base());
  const fs::path form = out_ / "Tesmar计划评审专家推荐表.docx";
  const Outcome noBase = Varnel("new " + Quote(form));
  EXPECT_EQ(noBase.status, 3);
  EXPECT_NE(noBase.output.find("base.orv"), std::string::npos) << noBase.output;
  EXPECT_NE(noBase.output.find("missing"), std::string::npos) << noBase.output;
  EXPECT_FALSE(fs::exists(form));

  const Outcome noTemplate = Varnel("new " + Quote(out_ / "x.docx") + " --award 5");
  EXPECT_EQ(noTemplate.status, 3);
  EXPECT_NE(noTemplate.output.find("no form template for award type 5"), std::string::npos)
      << noTemplate.output;
}

TEST_F(NewForm, TheMadeFormOpensAsTheComponentsForm) {
  const fs::path form = out_ / "Kelvaro技术发明奖推荐书-某项目.docx";
  ASSERT_EQ(Varnel("new --award 3 " + Quote(form)).status, 0);
  // The host finds the form by its title and keeps a status text in its status cell.
  const Outcome status = Varnel("status --award 3 --ui console " + Quote(form) + " 已提交");
  EXPECT_EQ(status.status, 0) << status.output;
  const Outcome read = Varnel("status --award 3 --ui console " + Quote(form));
  EXPECT_EQ(read.status, 0) << read.output;
  EXPECT_NE(read.output.find("已提交"), std::string::npos) << read.output;

  // The status is GBK text: one with a character GBK lacks is refused for that reason, and
  // the status stays.
  const std::string bytes = testing_support::ReadFile(form);
  const Outcome lacking = Varnel("status --award 3 --ui console " + Quote(form) + " '吉𠮷 😀'");
  EXPECT_EQ(lacking.status, 1) << lacking.output;
  EXPECT_NE(lacking.output.find("GBK has no code for (U+20BB7, U+1F600)"), std::string::npos)
      << lacking.output;
  EXPECT_EQ(testing_support::ReadFile(form), bytes);
  // So is one of two lines, which the cell would not give back as given.
  const Outcome lines =
      Varnel("status --award 3 --ui console " + Quote(form) + " \"$(printf '新\\n状态')\"");
  EXPECT_EQ(lines.status, 1) << lines.output;
  EXPECT_NE(lines.output.find("the status text is one line"), std::string::npos) << lines.output;
  EXPECT_EQ(testing_support::ReadFile(form), bytes);
}

}  // namespace

namespace {

// A command finds the form held by another one: it waits (here not at all), then says who
// holds it and leaves the form as it is; once the form is free the command goes through.
TEST_F(NewForm, ACommandDoesNotWriteAFormAnotherOneHolds) {
  const fs::path form = out_ / "Tesmar计划评审专家推荐表.docx";
  ASSERT_EQ(Varnel("new " + Quote(form)).status, 0);
  const std::string before = ReadFile(form);
  {
    const int held = ::open(form.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // new --force too: a blank form must not take the place of one being saved.
    for (const std::string& command : {"protect off " + Quote(form), "new --force " + Quote(form)}) {
      SCOPED_TRACE(command);
      const Outcome busy = Varnel(command + " --wait 0");
      EXPECT_EQ(busy.status, 3) << busy.output;
      EXPECT_NE(busy.output.find("is in use by pid " + std::to_string(::getpid())),
                std::string::npos)
          << busy.output;
      EXPECT_EQ(ReadFile(form), before);
    }
    ::close(held);
  }
  const Outcome free = Varnel("protect off " + Quote(form) + " --wait 0");
  EXPECT_EQ(free.status, 0) << free.output;
  EXPECT_NE(ReadFile(form), before);
}

}  // namespace

namespace {

TEST_F(NewForm, TheWindowWithoutADisplayIsRefusedAndTheFormLeftAlone) {
  const fs::path form = out_ / "Tesmar计划评审专家推荐表.docx";
  ASSERT_EQ(Varnel("new " + Quote(form)).status, 0);
  const std::string before = ReadFile(form);
  const Outcome refused = Varnel("open " + Quote(form) + " --ui console");
  EXPECT_EQ(refused.status, 2) << refused.output;
  EXPECT_NE(refused.output.find("needs a display"), std::string::npos) << refused.output;
  EXPECT_EQ(ReadFile(form), before);
}

}  // namespace

namespace {

// On the expert form the cells that lock, unlock and status write are printed fields: the
// component itself refuses them, says why, and the form stays as it was.
TEST_F(NewForm, CommandsThatWouldOverwritePrintedCellsRefuseTheExpertForm) {
  const fs::path form = out_ / "Tesmar计划评审专家推荐表.docx";
  ASSERT_EQ(Varnel("new " + Quote(form)).status, 0);
  const std::string before = ReadFile(form);
  const std::pair<std::string, std::string> commands[] = {
      {"lock --ui console ", "没有存放锁定标记的单元格"},
      {"unlock --ui console ", "没有存放锁定标记的单元格"},
      {"status --ui console ", "没有存放状态的单元格"},
  };
  for (const auto& [command, said] : commands) {
    const std::string arguments = command + Quote(form) + (command[0] == 's' ? " 已提交" : "");
    const Outcome refused = Varnel(arguments);
    EXPECT_EQ(refused.status, 1) << arguments << refused.output;
    EXPECT_NE(refused.output.find(said), std::string::npos) << refused.output;
    EXPECT_EQ(ReadFile(form), before) << arguments;
  }
  const Outcome read = Varnel("status --ui console " + Quote(form));
  EXPECT_EQ(read.status, 0) << "reading is harmless";
  EXPECT_EQ(read.output, "\n") << "no status, and not the printed sex";
}

}  // namespace

namespace {

// The libraries a run of the host loaded, as the dynamic loader reports them.
struct LoadedRun {
  int status;
  std::string output;
  bool Loaded(const std::string& library) const {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
      if (line.find("file=") != std::string::npos && line.find(library) != std::string::npos)
        return true;
    return false;
  }
};

LoadedRun RunTracingLoads(const std::string& arguments) {
  const Outcome run = RunShell("LD_DEBUG=files " + std::string(VARNEL_HOST) + " " + arguments);
  return {run.status, run.output};
}

// The batch commands load neither the toolkit nor the HTTP client, even where windows could be
// shown (the tests run with an offscreen display): only a window, a message box (check's
// verdict is one, hence the console there) or the update does. The update is the counter-check
// that the loader's report shows them when they come.
TEST(HostLoads, BatchCommandsLoadNeitherTheToolkitNorTheHttpClient) {
  TempDir work;
  const fs::path form = work / "Tesmar计划评审专家推荐表-张三.docx";
  ASSERT_EQ(RunShell(std::string(VARNEL_HOST) + " new " + Quote(form)).status, 0);
  const std::string block = std::string(VARNEL_SOURCE_DIR) + "/docs/example-expert.xml";
  for (const std::string& command :
       {std::string("version"), std::string("--version"),
        "fill " + Quote(form) + " --data " + Quote(block),
        "check " + Quote(form) + " --layout estimate --ui console", "export " + Quote(form),
        "status " + Quote(form), "protect on " + Quote(form)}) {
    SCOPED_TRACE(command);
    const LoadedRun run = RunTracingLoads(command);
    EXPECT_EQ(run.status, 0) << run.output;
    // The version needs nothing of the core: its answer is a constant.
    const bool version = command.ends_with("version");
    EXPECT_EQ(run.Loaded("libvarnel-core.so"), !version) << run.output;
    if (version) {
      EXPECT_FALSE(run.Loaded("libsqlcipher")) << run.output;
      EXPECT_FALSE(run.Loaded("libcrypto")) << run.output;
    }
    EXPECT_FALSE(run.Loaded("libQt6")) << run.output;
    EXPECT_FALSE(run.Loaded("libcurl")) << run.output;
    EXPECT_FALSE(run.Loaded("libvarnel-window.so"));
  }
  // --version gives the program's version, then the component's as the version command does.
  const Outcome component = RunShell(std::string(VARNEL_HOST) + " version");
  const Outcome both = RunShell(std::string(VARNEL_HOST) + " --version");
  EXPECT_EQ(both.status, 0);
  EXPECT_TRUE(both.output.starts_with("varnel ")) << both.output;
  EXPECT_TRUE(both.output.ends_with(", component version " + component.output)) << both.output;
  const LoadedRun update = RunTracingLoads("update --base " + Quote(work.Path()) +
                                           " --endpoint http://127.0.0.1:9/ --ui console");
  EXPECT_TRUE(update.Loaded("libcurl")) << update.output;
}

}  // namespace
