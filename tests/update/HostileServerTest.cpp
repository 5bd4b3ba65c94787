// The update against a server, files and other users that do not play along: a server that
// drips its answers, oversized and foreign downloads, version texts that are not one line,
// links planted in the temporary folder, two updates at once, and what killed runs left.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "UpdateFixtures.h"
#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "module/Windows.h"
#include "platform/win/Registry.h"
#include "support/HttpServer.h"
#include "support/TestSupport.h"
#include "update/NetUrlJK.h"
#include "update/ScratchDir.h"
#include "varnel.h"
#include "varnel_host.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TestHttpServer;
using testing_support::WriteFile;
using update_test::MakeZip;
using varnel::TNetUrlJK;
using varnel::UpdateLimits;
using varnel::UpdateOutcome;
using Kind = UpdateOutcome::Kind;

// The dialog text the tests expect after a failed download; the version-reply time-out and the
// refused databases expect no dialog at all.
constexpr const char* kNetworkMessage = "网络连接失败，请确定网络连接正常和网址正确！";

// Each test routes answers on server_, runs one check and then compares the outcome, the dialogs
// shown, answered_ and the installed state kept by the inherited environment.
class HostileServer : public update_test::UpdateEnvironment {
 protected:
  // Forwards to RunCheck; when no limits are passed, a default-constructed UpdateLimits is used.
  UpdateOutcome Check(const UpdateLimits& limits = {}) { return RunCheck(limits); }
  // Both deadlines are 300 ms. At 50 ms per byte, that lets about 6 bytes through, so a dripped
  // reply of more than 200 bytes needs over 10 s and cannot finish. The "within 300 ms" text
  // checked in the details echoes this number.
  static UpdateLimits Short() {
    UpdateLimits limits;
    limits.versionDeadlineMs = 300;
    limits.transferDeadlineMs = 300;
    return limits;
  }
};

// A byte every 50 ms never lets the idle time-out fire; the deadline does.
TEST_F(HostileServer, ADrippingVersionReplyRunsOutOfTime) {
  // A valid archive is routed so that only the version reply misbehaves; the archive must still
  // not be touched.
  ServeGoodZip();
  // The usual reply, padded with 200 spaces and sent one byte every 50 ms, so no gap is long
  // enough for the idle time-out, but the whole reply takes over 10 s.
  server_.Route(
      varnel::kUpdatePath,
      TestHttpServer::Dripping(Reply("38", "/files/base.zip") + std::string(200, ' '), 50));
  const UpdateOutcome outcome = Check(Short());
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_NE(outcome.detail.find("No complete answer within 300 ms"), std::string::npos)
      << outcome.detail;
  // answered_ stays false because the reply never arrived whole; in BadVersionText it is true,
  // because there the reply arrived and only its content was refused.
  EXPECT_EQ(answered_, false);
  // Without a complete reply the run never learns the address, so not even a HEAD request reaches
  // the archive.
  EXPECT_EQ(server_.Count("HEAD", "/files/base.zip"), 0);
  // Running out of time on the version reply shows no dialog, unlike the download time-out in the
  // next test.
  EXPECT_EQ(dialogs_->Count(), 0u);
  ExpectNothingChanged(std::nullopt);
}

TEST_F(HostileServer, ADrippingDownloadRunsOutOfTime) {
  // The comma expression runs ServeGoodZip first, so served.zip exists under root_ when its bytes
  // are read back for the dripped reply.
  const std::string zip = (ServeGoodZip(), ReadFile(root_ / "served.zip"));
  // Only the GET body is dripped; HEAD gets an ordinary reply. The run therefore passes the HEAD
  // step and runs out of time during the transfer.
  server_.Route("/files/base.zip", TestHttpServer::Dripping(zip, 50));
  server_.RouteHead("/files/base.zip", TestHttpServer::Text(zip));
  const UpdateOutcome outcome = Check(Short());
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_NE(outcome.detail.find("No complete answer within"), std::string::npos) << outcome.detail;
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().text, kNetworkMessage);
  ExpectNothingChanged(std::nullopt);
}

// announced chooses whether the reply states its length ahead of the body or only streams it; the
// size limit must hold in both ways.
struct OversizedCase {
  const char* label;
  bool announced;
};

class OversizedDownload : public HostileServer,
                          public ::testing::WithParamInterface<OversizedCase> {};

TEST_P(OversizedDownload, IsRefusedAndLeavesNothing) {
  const std::string zip = (ServeGoodZip(), ReadFile(root_ / "served.zip"));
  TestHttpServer::Reply reply = TestHttpServer::Text(zip);
  reply.announceLength = GetParam().announced;
  server_.Route("/files/base.zip", reply);
  UpdateLimits limits;
  // The limit is one byte below the archive's size. For example, a 1000-byte archive meets a limit
  // of 999, and the failure detail must name 999.
  limits.maxDownloadBytes = static_cast<std::int64_t>(zip.size()) - 1;
  const UpdateOutcome outcome = Check(limits);
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_NE(outcome.detail.find(std::to_string(zip.size() - 1)), std::string::npos)
      << outcome.detail;
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().text, kNetworkMessage);
  ExpectNothingChanged(std::nullopt);

  // One byte more is enough.
  limits.maxDownloadBytes = static_cast<std::int64_t>(zip.size());
  // The same limits object, raised to exactly the archive's size, lets the update through: the
  // limit is inclusive. The refused run also left nothing that stops a second run from installing.
  EXPECT_EQ(Check(limits).kind, Kind::Updated);
}

// The labels make the test names end in /Announced and /Streamed.
INSTANTIATE_TEST_SUITE_P(Sizes, OversizedDownload,
                         ::testing::Values(OversizedCase{"Announced", true},
                                           OversizedCase{"Streamed", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// bytes builds the base.orv packed into the archive. reason is the specific text the detail must
// carry besides the general "not a base database" refusal.
struct ForeignCase {
  const char* label;
  std::string (*bytes)();
  const char* reason;
};

class ForeignDownload : public HostileServer, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignDownload, IsNeverInstalled) {
  SetInstalled("37");
  // The archive holds one entry named base.orv, so it passes the unpacking and fails only when the
  // database itself is checked.
  ServeZip([](const fs::path& zip) { MakeZip(zip, {{"base.orv", GetParam().bytes()}}); });
  const UpdateOutcome outcome = Check();
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_NE(outcome.detail.find("the downloaded base.orv is not a base database"),
            std::string::npos)
      << outcome.detail;
  EXPECT_NE(outcome.detail.find(GetParam().reason), std::string::npos) << outcome.detail;
  // A refused database shows no dialog, unlike the network failures above.
  EXPECT_EQ(dialogs_->Count(), 0u);
  ExpectNothingChanged("37");
  // Every later reader still finds the installed database.
  EXPECT_EQ(update_test::MarkerOf(Base() / "base.orv"), "installed");
}

// Three databases are refused: one built from an unrelated schema that lacks TB_LL_TableLIST, one
// with bytes changed in the middle, and one cut to half its length.
INSTANTIATE_TEST_SUITE_P(Databases, ForeignDownload,
                         ::testing::Values(ForeignCase{"KeyedWithTableX",
                                                       [] {
                                                         return update_test::BuiltFromSchema(
                                                             "CREATE TABLE x (a TEXT);");
                                                       },
                                                       "no table TB_LL_TableLIST"},
                                           ForeignCase{"Damaged",
                                                       [] {
                                                         std::string bytes =
                                                             update_test::BuiltBase("new");
                                                         // XOR with 0x33 changes every byte it touches, so 32
                                                         // bytes from the midpoint differ while the size
                                                         // stays the same. For example, a 4096-byte file has
                                                         // bytes 2048 to 2079 changed.
                                                         for (std::size_t i = 0; i < 32; ++i)
                                                           bytes[bytes.size() / 2 + i] ^= 0x33;
                                                         return bytes;
                                                       },
                                                       "not a whole base database"},
                                           ForeignCase{"Truncated",
                                                       [] {
                                                         const std::string bytes =
                                                             update_test::BuiltBase("new");
                                                         // Only the first half is kept; for example, 8192
                                                         // bytes become 4096.
                                                         return bytes.substr(0, bytes.size() / 2);
                                                       },
                                                       "not a whole base database"}),
                         [](const auto& info) { return std::string(info.param.label); });

struct VersionCase {
  const char* label;
  std::string version;
};

class BadVersionText : public HostileServer, public ::testing::WithParamInterface<VersionCase> {};

// The version goes into the registry: a text that is not one line of printable characters is
// refused before anything is downloaded, and the registry stays readable.
TEST_P(BadVersionText, IsRefusedBeforeTheDownload) {
  SetInstalled("37");
  ServeGoodZip();
  // The reply is built by hand, so the version text sits between "Version=" and the CRLF exactly
  // as given, embedded breaks included.
  server_.Route(varnel::kUpdatePath,
                TestHttpServer::Text("Version=" + GetParam().version + "\r\nDownloadpath=" +
                                     server_.Url("/files/base.zip") + "\r\n"));
  const UpdateOutcome outcome = Check();
  EXPECT_EQ(outcome.kind, Kind::Failed);
  EXPECT_NE(outcome.detail.find("not one line of printable characters"), std::string::npos)
      << outcome.detail;
  // answered_ is true because the reply arrived whole; the refusal concerns its content.
  EXPECT_EQ(answered_, true);
  // Neither HEAD nor GET reaches the archive, because the version is checked before any download
  // step.
  EXPECT_EQ(server_.Count("HEAD", "/files/base.zip"), 0);
  EXPECT_EQ(server_.Count("GET", "/files/base.zip"), 0);
  ExpectNothingChanged("37");
  // The registry must still be readable after the refusal.
  EXPECT_NO_THROW(win::Registry::Open().ReadString("HKEY_USERS\\.DEFAULT\\Software", "x"));
}

// The cases cover CR and LF alone or together, the C0 control 0x01, DEL, the byte 0xFF (which
// never occurs in valid UTF-8), the UTF-8 encoding of the C1 control U+0085, and 101 characters,
// one more than the 100 that PrintableLinesAreAccepted allows.
INSTANTIATE_TEST_SUITE_P(Versions, BadVersionText,
                         ::testing::Values(VersionCase{"CrLf", "3\r\nX"}, VersionCase{"Lf", "3\nX"},
                                           VersionCase{"Cr", "3\rX"},
                                           VersionCase{"Control", "3\x01X"},
                                           VersionCase{"Delete", "3\x7FX"},
                                           VersionCase{"BrokenUtf8", "3\xFFX"},
                                           VersionCase{"C1Control", "3\xC2\x85X"},
                                           VersionCase{"TooLong", std::string(101, '9')}),
                         [](const auto& info) { return std::string(info.param.label); });

// Accepted texts include dots, a dash, CJK text with an inner space, and exactly 100 characters.
// Refused texts are the empty text, a tab (whitespace, yet still refused) and a CRLF.
TEST(VersionText, PrintableLinesAreAccepted) {
  for (const std::string& version :
       std::vector<std::string>{"38", "1.0", "2024.03-b", "版本 3", std::string(100, '9')})
    EXPECT_TRUE(varnel::IsAcceptableVersionText(version)) << version;
  for (const std::string& version : std::vector<std::string>{"", "3\tX", "3\r\nX"})
    EXPECT_FALSE(varnel::IsAcceptableVersionText(version)) << version;
}

// The download and the unpacking happen in a folder of the run's own: a link planted under the
// names earlier versions used, or under the run folders' naming, reaches nothing.
TEST_F(HostileServer, PlantedLinksReachNothing) {
  SetInstalled("37");
  const std::string served = ServeGoodZip();
  // These targets lie outside Tmp(), and their contents are compared after the run.
  WriteFile(root_ / "victim.txt", "someone's file");
  fs::create_directories(root_ / "victim-folder");
  WriteFile(root_ / "victim-folder" / "keep.txt", "keep");
  // The links carry the fixed names orv.tmp and base.orv directly in Tmp().
  fs::create_symlink(root_ / "victim.txt", Tmp() / "orv.tmp");
  fs::create_symlink(root_ / "victim.txt", Tmp() / "base.orv");
  // These links look like run folders: the two prefixes plus a six-character suffix.
  fs::create_symlink(root_ / "victim-folder", Tmp() / "varnel-update-AAAAAA");
  fs::create_symlink(root_ / "victim-folder", Tmp() / "varnel-check-BBBBBB");

  // The update still succeeds, and base.orv then holds exactly the served database.
  EXPECT_EQ(Check().kind, Kind::Updated);
  EXPECT_EQ(ReadFile(Base() / "base.orv"), served);
  EXPECT_EQ(ReadFile(root_ / "victim.txt"), "someone's file");
  EXPECT_EQ(ReadFile(root_ / "victim-folder" / "keep.txt"), "keep");
  // The links stay. In the next test, a regular orv.tmp and real run folders are removed, so the
  // cleanup passes over links rather than deleting through them.
  EXPECT_TRUE(fs::is_symlink(Tmp() / "orv.tmp"));
  EXPECT_TRUE(fs::is_symlink(Tmp() / "varnel-update-AAAAAA"));
}

// What killed runs left is removed by the next run; what a live run holds stays.
TEST_F(HostileServer, WhatKilledRunsLeftIsRemovedOnlyWhenNoLiveRunHoldsIt) {
  SetInstalled("37");
  const std::string served = ServeGoodZip();
  // One leftover of each kind of run folder, each with an unpacked folder and a partial download.
  for (const char* name : {"varnel-update-abc123", "varnel-check-XYZ789"}) {
    fs::create_directories(Tmp() / name / "unpacked");
    WriteFile(Tmp() / name / "orv.tmp", "an old download");
  }
  // A regular file under the fixed name, which is removed, unlike the link of the same name in the
  // previous test.
  WriteFile(Tmp() / "orv.tmp", "the fixed name of earlier versions");
  // The name starts with "varnel-update" but not with "varnel-update-", and it must survive.
  WriteFile(Tmp() / "varnel-updater-notes", "not of our naming");
  // Side files in the base folder; afterwards the folder holds one entry, so both are gone and
  // only base.orv remains.
  WriteFile(Base() / ".base.orv.old.4242.1", "a former file's second name");
  WriteFile(Base() / ".base.orv.old.4242.1-journal", "and its journal");
  // A live ScratchDir with the same prefix stays held until the test ends; its folder and file
  // must survive the cleanup.
  const varnel::ScratchDir live(Tmp(), "varnel-update");  // a run at work
  WriteFile(live.Path() / "orv.tmp", "downloading");

  EXPECT_EQ(Check().kind, Kind::Updated);
  EXPECT_EQ(ReadFile(Base() / "base.orv"), served);
  EXPECT_EQ(update_test::CountEntries(Base()), 1u);
  EXPECT_FALSE(fs::exists(Tmp() / "varnel-update-abc123"));
  EXPECT_FALSE(fs::exists(Tmp() / "varnel-check-XYZ789"));
  EXPECT_FALSE(fs::exists(Tmp() / "orv.tmp"));
  EXPECT_TRUE(fs::exists(Tmp() / "varnel-updater-notes"));
  EXPECT_EQ(ReadFile(live.Path() / "orv.tmp"), "downloading");
}

// A run killed between putting the new file in place and recording its version left a note:
// the next run records the version of the file that is in place, or drops the note.
TEST_F(HostileServer, TheNextRunFinishesWhatAKilledInstallNoted) {
  const fs::path base = Base() / "base.orv";
  // The absolute, normalized folder is the form the note carries in its last field.
  const std::string folder = fs::absolute(Base()).lexically_normal().string();
  SetInstalled("37");
  // The note's fields are separated by tabs: the identity of the file in place, a side name,
  // version 38 and the folder. Here the identity matches base.orv as it is now.
  win::Registry::Open().WriteString(
      varnel::kUpdateHostKey, varnel::kInstallingValue,
      varnel::FileIdentity(base) + "\t.base.orv.old.1.1\t38\t" + folder);
  ServeGoodZip();
  // Because the identity matched, 38 is recorded from the note. The server's 38 is then not newer,
  // so nothing is fetched.
  EXPECT_EQ(Check().kind, Kind::NoUpdate);  // version 38 is in place
  EXPECT_EQ(Installed(), "38");
  EXPECT_EQ(server_.Count("GET", "/files/base.zip"), 0);
  EXPECT_EQ(win::Registry::Open().ReadString(varnel::kUpdateHostKey, varnel::kInstallingValue),
            std::nullopt);

  // A note of a file that never took the place: dropped, the version stays.
  SetInstalled("37");
  // "1:1" does not match base.orv's identity, so nothing is recorded from the note. The run still
  // sees 37, downloads and installs, and that is why it ends Updated at 38.
  win::Registry::Open().WriteString(varnel::kUpdateHostKey, varnel::kInstallingValue,
                                    "1:1\t.base.orv.old.1.1\t38\t" + folder);
  EXPECT_EQ(Check().kind, Kind::Updated);
  EXPECT_EQ(win::Registry::Open().ReadString(varnel::kUpdateHostKey, varnel::kInstallingValue),
            std::nullopt);
  EXPECT_EQ(Installed(), "38");
}

// Two updates of one base.orv at the same time: one installs, the other finds it done.
TEST_F(HostileServer, TwoUpdatesAtOnceInstallOnce) {
  const std::string served = ServeGoodZip();
  // Runs the built varnel binary with the console UI against this base folder and this server's
  // endpoint.
  const std::string command =
      std::string(VARNEL_BINARY_DIR) + "/apps/varnel/varnel update --ui console --base " +
      testing_support::ShellQuote(Base()) + " --endpoint " + server_.Url(varnel::kUpdatePath);
  // Five rounds give the race several chances to show.
  for (int pair = 0; pair < 5; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    // Resetting to 37 each round makes both processes see an update to do.
    SetInstalled("37");
    const fs::path out1 = root_ / "out1", out2 = root_ / "out2";
    // Both commands run in the background of one subshell, each writing to its own file. A plain
    // wait exits 0 whatever the children return, so the outcome is judged from the two outputs.
    const auto run = testing_support::RunShell("(" + command + " >" + out1.string() + " 2>&1 & " +
                                               command + " >" + out2.string() + " 2>&1 & wait)");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string first = ReadFile(out1), second = ReadFile(out2);
    const bool firstUpdated =
        first.find("updated base.orv from version 37 to 38") != std::string::npos;
    const bool secondUpdated =
        second.find("updated base.orv from version 37 to 38") != std::string::npos;
    // The two flags must differ, so exactly one of the two runs installed.
    EXPECT_NE(firstUpdated, secondUpdated) << first << "\n" << second;
    EXPECT_NE((firstUpdated ? second : first).find("no update: base.orv is at version 38"),
              std::string::npos)
        << first << "\n"
        << second;
    EXPECT_EQ(ReadFile(Base() / "base.orv"), served);
    EXPECT_EQ(Installed(), "38");
    // After the race, base.orv is alone in its folder and Tmp() holds no leftovers.
    EXPECT_EQ(update_test::CountEntries(Base()), 1u);
    EXPECT_TRUE(TmpLeftovers().empty()) << TmpLeftovers();
  }
}

// OpenMain goes on to the window with base.orv as it was when the update runs out of time,
// and the host can say so.
TEST_F(HostileServer, OpenMainGoesOnWhenTheUpdateRunsOutOfTime) {
  ServeGoodZip();
  // The same dripped version reply as in the first test.
  server_.Route(
      varnel::kUpdatePath,
      TestHttpServer::Dripping(Reply("38", "/files/base.zip") + std::string(200, ' '), 50));
  // The host finds the server through this registry value, written from server_.HostPort().
  win::Registry::Open().WriteString(varnel::kUpdateHostKey, varnel::kUpdateHostValue,
                                    server_.HostPort());
  // OpenMain takes no limits, so Short() is applied for the scope of this test.
  const varnel::ScopedUpdateLimits limits(Short());
  OpenMain(Base().c_str(), 9, 2010);
  const char* summary = nullptr;
  // The host reports the last update run as 1 and hands back a summary naming the failure and the
  // 300 ms deadline.
  EXPECT_EQ(VarnelHostLastOpenUpdate(&summary), 1);
  EXPECT_NE(std::string(summary).find("update failed"), std::string::npos) << summary;
  EXPECT_NE(std::string(summary).find("No complete answer within 300 ms"), std::string::npos)
      << summary;
  ExpectNothingChanged(std::nullopt);
  // Then the regional formats, as without an update: a fresh registry needs the restart.
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().caption, "操作提示");
}

}  // namespace
