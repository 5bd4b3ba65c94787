// The whole update against a real HTTP server on 127.0.0.1: version request, comparison,
// size request, download, unpacking, checking and installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "UpdateFixtures.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win/Registry.h"
#include "support/HttpServer.h"
#include "support/TestSupport.h"
#include "update/NetUrlJK.h"
#include "varnel_host.h"
#include "window/FormMain.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TestHttpServer;
using testing_support::WriteFile;
using update_test::BuiltBase;
using update_test::MakeUpdateZip;
using update_test::MakeZip;
using varnel::TNetUrlJK;
using varnel::UpdateOutcome;
using Kind = UpdateOutcome::Kind;

// Compared byte for byte with the text of the dialog shown when the size request fails.
constexpr const char* kSizeMessage = "获取文件大小失败，请确定网络连接正常或下载模板文件存在！";
// The dialog text expected whenever the download itself fails: cut off, answered with an error
// status, or stalled.
constexpr const char* kNetworkMessage = "网络连接失败，请确定网络连接正常和网址正确！";

// Check runs one update through the environment's RunCheck with default limits except the read
// timeout. This lets a test shorten the wait for a version request that never answers.
class CheckForUpdate : public update_test::UpdateEnvironment {
 protected:
  UpdateOutcome Check(int readTimeoutMs = varnel::kUpdateReadTimeoutMs) {
    varnel::UpdateLimits limits;
    limits.readTimeoutMs = readTimeoutMs;
    return RunCheck(limits);
  }
};

// installed is the version recorded before the check (nullopt: none recorded); server is the
// version the reply announces.
struct EqualCase {
  const char* label;
  std::optional<std::string> installed;
  std::string server;
};

class EqualVersions : public CheckForUpdate, public ::testing::WithParamInterface<EqualCase> {};

// The reply pads the version with a space and a tab, so the comparison must trim it. A single
// request (the version GET) and no dialog show that nothing else was fetched.
TEST_P(EqualVersions, DownloadNothing) {
  SetInstalled(GetParam().installed);
  server_.Route(varnel::kUpdatePath,
                TestHttpServer::Text(Reply(" " + GetParam().server + "\t", "/files/base.zip")));
  ServeGoodZip();
  const UpdateOutcome outcome = Check();
  EXPECT_EQ(answered_, true);
  EXPECT_EQ(outcome.kind, Kind::NoUpdate) << outcome.detail;
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Count("GET", varnel::kUpdatePath), 1);
  EXPECT_EQ(dialogs_->Count(), 0u);
  ExpectNothingChanged(GetParam().installed);
}

// An absent and an empty recorded version both compare equal to a server's "1.0".
INSTANTIATE_TEST_SUITE_P(Versions, EqualVersions,
                         ::testing::Values(EqualCase{"Same", "38", "38"},
                                           EqualCase{"AbsentIsOnePointZero", std::nullopt, "1.0"},
                                           EqualCase{"EmptyIsOnePointZero", "", "1.0"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(CheckForUpdate, ASuccessfulUpdateReplacesTheFileAndRecordsTheVersion) {
  SetInstalled("37");
  const std::string served = ServeGoodZip();
  const UpdateOutcome outcome = Check();
  EXPECT_EQ(outcome.kind, Kind::Updated) << outcome.detail;
  EXPECT_EQ(outcome.installedVersion, "37");
  EXPECT_EQ(outcome.serverVersion, "38");
  // The summary names the file and both versions; the host functions report it in the same form.
  EXPECT_EQ(outcome.Summary(), "updated base.orv from version 37 to 38");
  EXPECT_EQ(ReadFile(Base() / "base.orv"), served);
  EXPECT_EQ(Installed(), "38");
  EXPECT_EQ(dialogs_->Count(), 0u);
  // The size is asked for with one HEAD, then the archive is fetched with one GET.
  EXPECT_EQ(server_.Count("HEAD", "/files/base.zip"), 1);
  EXPECT_EQ(server_.Count("GET", "/files/base.zip"), 1);
  // The run's private folder, with the archive and what was unpacked from it, is gone.
  for (const auto& entry : fs::directory_iterator(Tmp())) {
    // Only entries whose names start with "varnel-test-" may remain in the temporary folder;
    // anything else the update left there fails here.
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.rfind("varnel-test-", 0), 0u) << name;
  }
}

// ServeGoodZip(false) serves a base without the file prefix; it is installed byte for byte as
// served.
TEST_F(CheckForUpdate, ABaseDatabaseWithoutPrefixIsInstalledToo) {
  const std::string served = ServeGoodZip(false);
  EXPECT_EQ(Check().kind, Kind::Updated);
  EXPECT_EQ(ReadFile(Base() / "base.orv"), served);
  EXPECT_EQ(Installed(), "38");
}

// Versions are compared for equality only. An installed 40 against a server's 38 still counts as
// an update and records 38.
TEST_F(CheckForUpdate, ALowerServerVersionStillDownloads) {
  SetInstalled("40");
  const std::string served = ServeGoodZip();
  EXPECT_EQ(Check().kind, Kind::Updated);
  EXPECT_EQ(ReadFile(Base() / "base.orv"), served);
  EXPECT_EQ(Installed(), "38");
}

// orv.tmp is removed even when the versions match and nothing is downloaded.
TEST_F(CheckForUpdate, AnExistingOrvTmpIsDeletedBeforeTheComparison) {
  SetInstalled("38");
  WriteFile(Tmp() / "orv.tmp", "left over from an earlier run");
  EXPECT_EQ(Check().kind, Kind::NoUpdate);
  EXPECT_FALSE(fs::exists(Tmp() / "orv.tmp"));
}

// A base.orv already lying in the temporary folder must not be taken for an unpacked one. The
// archive holds none, so the check fails.
TEST_F(CheckForUpdate, AStaleExtractedBaseFileIsNeverInstalled) {
  update_test::WriteBuiltBase(Tmp() / "base.orv", "stale");
  ServeZip([](const fs::path& zip) { MakeZip(zip, {{"readme.txt", "no database here"}}); });
  EXPECT_EQ(Check().kind, Kind::Failed);
  fs::remove(Tmp() / "base.orv");  // someone else's file: left as it was
  ExpectNothingChanged(std::nullopt);
}

// The server cuts the connection partway through the archive. The partial orv.tmp is removed, one
// dialog with the network message appears, and version 37 stays recorded.
TEST_F(CheckForUpdate, ADownloadThatFailsHalfwayLeavesNothing) {
  SetInstalled("37");
  const fs::path zip = root_ / "served.zip";
  MakeUpdateZip(zip, "new");
  server_.Route("/files/base.zip", TestHttpServer::CutOff(ReadFile(zip)));
  const UpdateOutcome outcome = Check();
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_EQ(answered_, true);
  EXPECT_FALSE(fs::exists(Tmp() / "orv.tmp"));
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().caption, "提示；");
  EXPECT_EQ(dialogs_->Last().text, kNetworkMessage);
  ExpectNothingChanged("37");
}

TEST_F(CheckForUpdate, ADownloadAnsweredWithAnErrorStatusLeavesNothing) {
  ServeGoodZip();
  // The HEAD answer of 100 bytes gives a size, so the GET is made; its 500 status must count as a
  // failed download, not as content.
  server_.RouteHead("/files/base.zip", TestHttpServer::Text(std::string(100, 'x')));
  server_.Route("/files/base.zip", TestHttpServer::Status(500));
  EXPECT_EQ(Check().kind, Kind::Failed);
  EXPECT_FALSE(fs::exists(Tmp() / "orv.tmp"));
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().text, kNetworkMessage);
  ExpectNothingChanged(std::nullopt);
}

// TNetUrlJK is used directly so that SetTransferIdleLimit(100) can make it give up on a download
// that sends nothing.
TEST_F(CheckForUpdate, AStalledDownloadIsGivenUp) {
  ServeGoodZip();
  server_.RouteHead("/files/base.zip", TestHttpServer::Text(std::string(100, 'x')));
  server_.Route("/files/base.zip", TestHttpServer::Stalling());
  TNetUrlJK update(Base());
  update.SetTransferIdleLimit(100);
  update.CheckForUpdate(server_.Url(varnel::kUpdatePath));
  EXPECT_EQ(update.Outcome().kind, Kind::Failed);
  EXPECT_FALSE(fs::exists(Tmp() / "orv.tmp"));
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().text, kNetworkMessage);
  ExpectNothingChanged(std::nullopt);
}

// A 404 on the HEAD stops the update before any GET. The dialog shows the size message and is
// marked topMost.
TEST_F(CheckForUpdate, AFailedSizeRequestIsShownAndDownloadsNothing) {
  ServeGoodZip();
  server_.RouteHead("/files/base.zip", TestHttpServer::Status(404));
  EXPECT_EQ(Check().kind, Kind::Failed);
  EXPECT_EQ(server_.Count("GET", "/files/base.zip"), 0);
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().caption, "提示；");
  EXPECT_EQ(dialogs_->Last().text, kSizeMessage);
  EXPECT_TRUE(dialogs_->Last().topMost);
  ExpectNothingChanged(std::nullopt);
}

// The archive route answers with an empty body, so the announced size is zero. The check fails
// with no GET and no dialog.
TEST_F(CheckForUpdate, AnAnnouncedSizeOfZeroDownloadsNothingQuietly) {
  server_.Route("/files/base.zip", TestHttpServer::Text(""));
  EXPECT_EQ(Check().kind, Kind::Failed);
  EXPECT_EQ(server_.Count("GET", "/files/base.zip"), 0);
  EXPECT_EQ(dialogs_->Count(), 0u);
  ExpectNothingChanged(std::nullopt);
}

// With announceLength off, the body has no length and ends when the connection closes; the
// download still completes and installs.
TEST_F(CheckForUpdate, ASizeThatIsNotAnnouncedStillDownloads) {
  const std::string served = ServeGoodZip();
  TestHttpServer::Reply unannounced =
      TestHttpServer::Text(ReadFile(root_ / "served.zip"));  // ends with the connection
  unannounced.announceLength = false;
  server_.Route("/files/base.zip", unannounced);
  EXPECT_EQ(Check().kind, Kind::Updated);
  EXPECT_EQ(ReadFile(Base() / "base.orv"), served);
}

// The download path redirects to the real archive, which is fetched exactly once.
TEST_F(CheckForUpdate, ARedirectOnTheDownloadIsFollowed) {
  const std::string served = ServeGoodZip();
  server_.Route(varnel::kUpdatePath, TestHttpServer::Text(Reply("38", "/moved/base.zip")));
  server_.Route("/moved/base.zip", TestHttpServer::Redirect(server_.Url("/files/base.zip")));
  EXPECT_EQ(Check().kind, Kind::Updated);
  EXPECT_EQ(ReadFile(Base() / "base.orv"), served);
  EXPECT_EQ(server_.Count("GET", "/files/base.zip"), 1);
}

// A redirect on the version request counts as no answer: answered_ stays false, only that request
// reaches the server, and no dialog is shown.
TEST_F(CheckForUpdate, ARedirectOnTheVersionRequestIsNotFollowed) {
  ServeGoodZip();
  server_.Route("/elsewhere", TestHttpServer::Text(Reply("38", "/files/base.zip")));
  server_.Route(varnel::kUpdatePath, TestHttpServer::Redirect(server_.Url("/elsewhere")));
  EXPECT_EQ(Check().kind, Kind::Failed);
  EXPECT_EQ(answered_, false);
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_->Count(), 0u);
  ExpectNothingChanged(std::nullopt);
}

TEST_F(CheckForUpdate, AVersionRequestWithoutAnswerEndsTheCheckQuietly) {
  ServeGoodZip();
  server_.Route(varnel::kUpdatePath, TestHttpServer::Stalling());
  // With a 100 ms read timeout, the failure detail must name that timeout.
  const UpdateOutcome outcome = Check(100);
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_NE(outcome.detail.find("100 ms"), std::string::npos) << outcome.detail;
  EXPECT_EQ(answered_, false);
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_->Count(), 0u);
  ExpectNothingChanged(std::nullopt);
}

TEST_F(CheckForUpdate, AFailedVersionRequestEndsTheCheckQuietly) {
  server_.Route(varnel::kUpdatePath, TestHttpServer::Status(500));
  EXPECT_EQ(Check().kind, Kind::Failed);
  EXPECT_EQ(answered_, false);
  EXPECT_EQ(dialogs_->Count(), 0u);
  ExpectNothingChanged(std::nullopt);
}

// An empty Version= still counts as an answer (answered_ is true), but it ends the check before
// any further request.
TEST_F(CheckForUpdate, AReplyWithoutVersionEndsTheCheckQuietly) {
  server_.Route(varnel::kUpdatePath, TestHttpServer::Text("Version=\r\nDownloadpath=/x\r\n"));
  EXPECT_EQ(Check().kind, Kind::Failed);
  EXPECT_EQ(answered_, true);
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_->Count(), 0u);
}

// 2 << 20 adds 2 MiB of spaces after a valid reply. The oversized reply is treated as no answer,
// so no HEAD follows.
TEST_F(CheckForUpdate, AnOversizedReplyIsNoAnswer) {
  ServeGoodZip();
  server_.Route(varnel::kUpdatePath,
                TestHttpServer::Text(Reply("38", "/files/base.zip") + std::string(2 << 20, ' ')));
  EXPECT_EQ(Check().kind, Kind::Failed);
  EXPECT_EQ(answered_, false);
  EXPECT_EQ(server_.Count("HEAD", "/files/base.zip"), 0);
  ExpectNothingChanged(std::nullopt);
}

TEST_F(CheckForUpdate, OnlyHttpIsFetchedWhateverTheReplyNames) {
  WriteFile(root_ / "local.zip", "local file");
  server_.Route(varnel::kUpdatePath, TestHttpServer::Text("Version=38\nDownloadpath=file://" +
                                                          (root_ / "local.zip").string()));
  EXPECT_EQ(Check().kind, Kind::Failed);
  EXPECT_FALSE(fs::exists(Tmp() / "orv.tmp"));
  ExpectNothingChanged(std::nullopt);
}

// make builds the archive served for one case.
struct BadArchive {
  const char* label;
  void (*make)(const fs::path& zip);
};

class BadArchives : public CheckForUpdate, public ::testing::WithParamInterface<BadArchive> {};

// Each bad archive fails with a detail but no dialog and keeps base and registry at 37. No entry
// lands outside the unpack folder either; escaped.orv is the name a climbing entry would produce.
TEST_P(BadArchives, InstallNothingAndLeaveTheRegistry) {
  SetInstalled("37");
  ServeZip(GetParam().make);
  const UpdateOutcome outcome = Check();
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_FALSE(outcome.detail.empty());
  EXPECT_EQ(dialogs_->Count(), 0u);
  ExpectNothingChanged("37");
  EXPECT_FALSE(fs::exists(root_ / "escaped.orv"));
}

INSTANTIATE_TEST_SUITE_P(
    Archives, BadArchives,
    ::testing::Values(BadArchive{"NoBaseOrv",
                                 [](const fs::path& zip) {
                                   MakeZip(zip, {{"other.orv", "x"}});
                                 }},
                      BadArchive{"BaseOrvOnlyInASubfolder",
                                 [](const fs::path& zip) {
                                   // base.orv counts only at the top of the archive.
                                   MakeZip(zip, {{"sub/base.orv", BuiltBase("n")}});
                                 }},
                      BadArchive{"PathEscapingEntry",
                                 [](const fs::path& zip) {
                                   const std::string good = BuiltBase("n");
                                   // A good base.orv beside an entry that climbs out with ../..
                                   // still makes the whole archive fail.
                                   MakeZip(zip, {{"base.orv", good}, {"../../escaped.orv", good}});
                                 }},
                      BadArchive{"LinkEntry",
                                 [](const fs::path& zip) {
                                   // The third field marks the entry as a link, here pointing at
                                   // /etc/passwd.
                                   MakeZip(zip, {{"base.orv", "/etc/passwd", true}});
                                 }},
                      BadArchive{"Corrupt",
                                 [](const fs::path& zip) {
                                   // Starts like a zip local header but ends right away.
                                   testing_support::WriteFile(zip, "PK\x03\x04 truncated archive");
                                 }},
                      BadArchive{"NotABaseDatabase",
                                 [](const fs::path& zip) {
                                   MakeZip(zip, {{"base.orv", "<html>404 not found</html>"}});
                                 }},
                      BadArchive{
                          "WrongPassword",
                          [](const fs::path& zip) {
                            MakeZip(zip, {{"base.orv", update_test::BuiltWithPassword("guess")}});
                          }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CheckForUpdate, AFailedInstallationKeepsFileAndRegistry) {
  SetInstalled("37");
  ServeGoodZip();
  // The target folder does not exist. Installation fails, the folder is not created, and the
  // registry keeps 37.
  TNetUrlJK update(root_ / "no-such-folder");
  update.CheckForUpdate(server_.Url(varnel::kUpdatePath));
  EXPECT_EQ(update.Outcome().kind, Kind::Failed);
  EXPECT_FALSE(fs::exists(root_ / "no-such-folder"));
  ExpectNothingChanged("37");
}

// The open window holds base.orv open: the new file waits for the next start. The update is
// told so by its caller; the host call tells it when a window is open.
TEST_F(CheckForUpdate, WhileTheWindowIsOpenNothingIsDownloaded) {
  ServeGoodZip();
  varnel::TFrmMain window;  // without a store to open: it opens after saying so
  // Drops the dialog the window showed while opening, so the later count of zero covers only the
  // update.
  dialogs_->Clear();
  const std::string endpoint = server_.Url(varnel::kUpdatePath);
  const char* summary = nullptr;
  // Returns 1 with a summary naming the open window; only the version GET reaches the server.
  EXPECT_EQ(VarnelHostCheckForUpdate(Base().c_str(), endpoint.c_str(), &summary), 1);
  EXPECT_NE(std::string(summary).find("the data-entry window has base.orv open"), std::string::npos)
      << summary;
  // Resets the global FrmMain so later checks do not find a window open.
  varnel::FrmMain = nullptr;
  EXPECT_EQ(server_.Count("GET", varnel::kUpdatePath), 1);
  EXPECT_EQ(server_.Count("HEAD", "/files/base.zip"), 0);
  EXPECT_EQ(server_.Count("GET", "/files/base.zip"), 0);
  EXPECT_EQ(dialogs_->Count(), 0u);
  ExpectNothingChanged(std::nullopt);
}

TEST_F(CheckForUpdate, NoAddressSkipsTheCheck) {
  TNetUrlJK update(Base());
  // An empty address returns false with outcome NotRun, and the summary points to the updateHost
  // setting; no request is made.
  EXPECT_FALSE(update.CheckForUpdate(""));
  EXPECT_EQ(update.Outcome().kind, Kind::NotRun);
  EXPECT_NE(update.Outcome().Summary().find("updateHost"), std::string::npos);
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(dialogs_->Count(), 0u);
}

}  // namespace
