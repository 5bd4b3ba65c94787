// The warm layout service: the pages it lays out are those of a conversion by soffice; it is
// started once and reused, replaced when killed or hung, shared by clients that come at once,
// and it ends when idle. Each test has a service of its own and ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <thread>

#include "WordTestSupport.h"
#include "platform/word/LayoutService.h"
#include "platform/word/OfficePageLayout.h"

namespace {

using wordtest::WordTest;
namespace docx = testing_support::docx;
namespace fs = std::filesystem;
namespace service = word::layout_service;

const char* kBookmarks[] = {"ORVIK_SCIENCE_INNOVATION", "ORVIK_EVALUATION_APPLICATION",
                            "ORVIK_GETAWARD", "ORVIK_ATTACHMENT"};

// Text that flows over several pages, the bookmarks between its paragraphs: where each lands
// is LibreOffice's line breaking alone.
std::string Flowing() {
  std::string body;
  for (int part = 0; part < 4; ++part) {
    body += docx::Bookmark(kBookmarks[part], part + 1, "第" + std::to_string(part + 1) + "部分");
    for (int i = 0; i < 18 + 7 * part; ++i) {
      std::string text;
      for (int j = 0; j < 20 + (i * 13) % 60; ++j) text += j % 9 == 0 ? "Layout 42，" : "技术创新";
      body += docx::P(text);
    }
  }
  return body;
}

// Pages by explicit breaks: a bookmark on page 2 and one on the last page.
std::string ByBreaks(int pages) {
  const std::string pageBreak = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  std::string body = docx::P("一") + pageBreak + docx::Bookmark(kBookmarks[0], 1, "二");
  for (int page = 3; page <= pages; ++page) body += pageBreak + docx::P("页");
  return body + docx::Bookmark(kBookmarks[3], 2, "附件");
}

class LayoutServiceTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    programs_ = word::OfficePageLayout::Find();
    if (!programs_) GTEST_SKIP() << "LibreOffice or pdfinfo is not installed";
  }

  std::shared_ptr<word::OfficePageLayout> Warm() {
    auto layout = std::make_shared<word::OfficePageLayout>(*programs_);
    EXPECT_TRUE(layout->UsesService());
    return layout;
  }

  // The page count, then the page of each bookmark the document has.
  std::vector<int> Pages(word::PageLayout& layout, word::Document& document) {
    std::vector<int> pages = {layout.PageCount(document)};
    for (const char* name : kBookmarks)
      if (document.Bookmarks().Exists(name))
        pages.push_back(layout.EndPage(document, document.Bookmarks().Item(name).Range()));
    return pages;
  }

  std::optional<word::OfficePageLayout::Programs> programs_;
  testing_support::ScopedLayoutService service_;
};

TEST_F(LayoutServiceTest, WarmPagesAreThoseOfAConversionAndTheServiceIsReused) {
  word::Document& document = Open(Make("flowing.docx", Flowing()));
  auto warm = Warm();
  const std::vector<int> warmPages = Pages(*warm, document);
  EXPECT_EQ(warm->LastAnswer(), "LibreOffice layout");
  const auto started = service_.Running();
  ASSERT_TRUE(started) << "the first layout started the service";

  std::vector<int> coldPages;
  {
    testing_support::ScopedEnvironment noService;
    noService.Set("VARNEL_LAYOUT_PROGRAM", "");
    word::OfficePageLayout cold(*programs_);
    EXPECT_FALSE(cold.UsesService());
    coldPages = Pages(cold, document);
    EXPECT_EQ(cold.LastAnswer(), "LibreOffice layout");
  }
  EXPECT_EQ(warmPages, coldPages);
  ASSERT_EQ(warmPages.size(), 5u);
  EXPECT_GT(warmPages.front(), 3) << "the text flows over several pages";

  // Another check: the same service lays it out, nothing else is started.
  auto again = Warm();
  EXPECT_EQ(Pages(*again, document), warmPages);
  EXPECT_EQ(again->Conversions(), 1);
  EXPECT_EQ(service_.Running(), started);
  EXPECT_EQ(service_.Services().size(), 1u);
}

// The next check after the service died, or after it stopped answering, still gets
// LibreOffice's pages: the dead or hung service is replaced by a fresh one.
TEST_F(LayoutServiceTest, AKilledOrHungServiceIsReplacedAndTheNextCheckAnswers) {
  service_.Environment().Set("VARNEL_LAYOUT_TIMEOUT", "5");
  const struct {
    const char* what;
    int signal;
  } cases[] = {{"killed", SIGKILL}, {"hung", SIGSTOP}};
  int pages = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    word::Document& first = Open(Make("first.docx", ByBreaks(pages)));
    EXPECT_EQ(Pages(*Warm(), first), (std::vector<int>{pages, 2, pages}));
    const auto before = service_.Running();
    ASSERT_TRUE(before);
    ASSERT_EQ(kill(*before, c.signal), 0);
    if (c.signal == SIGKILL) {
      ASSERT_TRUE(testing_support::PollUntil([&] { return !service::Runs(*before); },
                                             std::chrono::seconds(30)));
    }

    ++pages;  // another form, so that nothing is taken from an earlier layout
    word::Document& second = Open(Make("second.docx", ByBreaks(pages)));
    auto layout = Warm();
    EXPECT_EQ(Pages(*layout, second), (std::vector<int>{pages, 2, pages}));
    EXPECT_EQ(layout->LastAnswer(), "LibreOffice layout");
    EXPECT_FALSE(service::Runs(*before));
    const auto after = service_.Running();
    ASSERT_TRUE(after);
    EXPECT_NE(*after, *before);
    EXPECT_EQ(service_.Services().size(), 1u);
    App().Documents().Close(first);
    App().Documents().Close(second);
  }
}

// Two clients that find no service at once: one starts it, both are answered by it.
TEST_F(LayoutServiceTest, TwoClientsAtOnceStartOneServiceAndBothAreAnswered) {
  const auto program = service::FindProgram();
  const auto office = service::ProgramFolderOf(programs_->soffice);
  ASSERT_TRUE(program && office);
  docx::Write(dir_ / "three.docx", ByBreaks(3));
  docx::Write(dir_ / "five.docx", ByBreaks(5));
  std::optional<service::Client::Answer> answers[2];
  {
    std::jthread one([&] {
      service::Client client(*program, *office, std::chrono::seconds(180));
      answers[0] = client.Layout(dir_ / "three.docx", dir_ / "three.pdf");
    });
    std::jthread two([&] {
      service::Client client(*program, *office, std::chrono::seconds(180));
      answers[1] = client.Layout(dir_ / "five.docx", dir_ / "five.pdf");
    });
  }
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, service::Client::Outcome::Done) << answer->failure;
  }
  for (const auto& [pdf, pages] : {std::pair{"three.pdf", "3"}, std::pair{"five.pdf", "5"}}) {
    const auto info =
        testing_support::RunShell("pdfinfo " + testing_support::ShellQuote(dir_ / pdf));
    EXPECT_TRUE(
        std::regex_search(info.output, std::regex(std::string("Pages:\\s+") + pages + "\n")))
        << info.output;
  }
  EXPECT_EQ(service_.Services().size(), 1u);
}

TEST_F(LayoutServiceTest, TheServiceEndsAfterItsIdleTime) {
  service_.Environment().Set("VARNEL_LAYOUT_IDLE", "1");
  word::Document& document = Open(Make("pages.docx", ByBreaks(3)));
  EXPECT_EQ(Warm()->PageCount(document), 3);
  const auto pid = service_.Running();
  ASSERT_TRUE(pid);
  EXPECT_TRUE(
      testing_support::PollUntil([&] { return !service::Runs(*pid); }, std::chrono::seconds(60)));
  EXPECT_FALSE(fs::exists(service_.Runtime() / "layout.socket"));
  EXPECT_FALSE(fs::exists(service_.Runtime() / "layout.pid"));
}

// A service program that cannot start (here one that ends at once): soffice converts, as
// without a service, and the layout stops asking for one.
TEST_F(LayoutServiceTest, WhereNoServiceStartsSofficeConverts) {
  service_.Environment().Set("VARNEL_LAYOUT_PROGRAM", "/bin/false");
  word::Document& document = Open(Make("pages.docx", ByBreaks(3)));
  auto layout = Warm();
  EXPECT_EQ(Pages(*layout, document), (std::vector<int>{3, 2, 3}));
  EXPECT_EQ(layout->LastAnswer(), "LibreOffice layout");
  EXPECT_FALSE(layout->UsesService());
  EXPECT_TRUE(service_.Services().empty());
}

// The service answers its own user only: a client of another user that reaches its socket (the
// folder and the socket opened to others here, as nothing else would) is refused unanswered.
TEST_F(LayoutServiceTest, AClientOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  word::Document& document = Open(Make("pages.docx", ByBreaks(3)));
  EXPECT_EQ(Warm()->PageCount(document), 3);
  ASSERT_TRUE(service_.Running());
  const fs::path socketPath = service_.Runtime() / "layout.socket";
  for (const fs::path& folder : {service_.Runtime().parent_path(), service_.Runtime()})
    fs::permissions(folder, fs::perms(0711));
  fs::permissions(socketPath, fs::perms(0666));
  fs::permissions(dir_.Path(), fs::perms(0777));
  const fs::path pdf = dir_ / "other.pdf";
  const std::vector<std::string> request = {"layout", (dir_ / "pages.docx").string(), pdf.string()};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  const pid_t child = fork();
  if (child == 0) {
    // Exit status: 0 refused, 1 answered, 2 could not ask.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      _exit(2);
    if (!service::WriteMessage(fd, request)) _exit(0);
    const auto answer =
        service::ReadMessage(fd, std::chrono::steady_clock::now() + std::chrono::seconds(60));
    _exit(answer ? 1 : 0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not ask";
  EXPECT_FALSE(fs::exists(pdf));
  for (const fs::path& folder : {service_.Runtime().parent_path(), service_.Runtime()})
    fs::permissions(folder, fs::perms(0700));
  EXPECT_NE(testing_support::ReadFile(std::getenv("VARNEL_CACHE_DIR") / fs::path("layout.log"))
                .find("refused a client of another user"),
            std::string::npos);
}

// The socket's folder must be the user's alone; a folder others may enter, or a link, is
// never used.
TEST(LayoutServicePlaces, OnlyAFolderOfTheUsersAloneHoldsTheSocket) {
  testing_support::TempDir dir;
  testing_support::ScopedEnvironment environment;
  environment.Set("XDG_RUNTIME_DIR", dir.Path().string());
  const struct {
    const char* what;
    std::function<void()> make;
    bool used;
  } cases[] = {
      {"made by the client", [] {}, true},
      {"open to others",
       [&] {
         fs::create_directory(dir / "varnel");
         fs::permissions(dir / "varnel", fs::perms(0755));
       },
       false},
      {"a link to a private folder",
       [&] {
         fs::create_directory(dir / "elsewhere");
         fs::permissions(dir / "elsewhere", fs::perms(0700));
         fs::create_directory_symlink(dir / "elsewhere", dir / "varnel");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "varnel");
    fs::remove_all(dir / "elsewhere");
    c.make();
    const auto places = service::FindPlaces();
    EXPECT_EQ(places.has_value(), c.used) << (places ? "" : places.Reason());
    if (places) {
      EXPECT_EQ(places->socket, dir / "varnel" / "layout.socket");
      EXPECT_TRUE(service::PrivateFolder(places->runtime));
    } else {
      EXPECT_NE(places.Reason().find("is not a folder of this user's alone"), std::string::npos);
    }
  }
}

}  // namespace
