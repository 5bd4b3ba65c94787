// The update as OpenMain runs it, as the host interface runs it, and as `varnel update` does.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "UpdateFixtures.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/win/Registry.h"
#include "support/HttpServer.h"
#include "support/TestSupport.h"
#include "update/NetUrlJK.h"
#include "varnel.h"
#include "varnel_host.h"
#include "window/FormMain.h"
#include "window/WindowVisit.h"

namespace {
namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TestHttpServer;

// Serves a good archive before each test; served_ keeps its bytes to compare with the installed
// file.
class HostUpdate : public update_test::UpdateEnvironment {
 protected:
  HostUpdate() { served_ = ServeGoodZip(); }
  std::string served_;
};

TEST_F(HostUpdate, TheConfiguredHostGivesTheEndpoint) {
  // With no host in the registry the endpoint is empty.
  EXPECT_EQ(varnel::ConfiguredUpdateEndpoint(), "");
  win::Registry::Open().WriteString(varnel::kUpdateHostKey, varnel::kUpdateHostValue,
                                    " update.example.org:8080/ ");
  EXPECT_EQ(varnel::ConfiguredUpdateEndpoint(),
            "http://update.example.org:8080/update/kvtset/zjcode.jsp");
  // A value that already has a scheme keeps it.
  win::Registry::Open().WriteString(varnel::kUpdateHostKey, varnel::kUpdateHostValue,
                                    "https://update.example.org");
  EXPECT_EQ(varnel::ConfiguredUpdateEndpoint(),
            "https://update.example.org/update/kvtset/zjcode.jsp");
}

TEST_F(HostUpdate, OpenMainChecksFirstThenGoesOn) {
  win::Registry::Open().WriteString(varnel::kUpdateHostKey, varnel::kUpdateHostValue,
                                    server_.HostPort());
  // With a host configured, OpenMain runs the update first. Nothing was recorded before, so the
  // summary starts from version 1.0, and VarnelHostLastOpenUpdate answers 0.
  OpenMain(Base().c_str(), 9, 2010);
  EXPECT_EQ(server_.Count("GET", varnel::kUpdatePath), 1);
  EXPECT_EQ(ReadFile(Base() / "base.orv"), served_);
  EXPECT_EQ(Installed(), "38");
  const char* summary = nullptr;
  EXPECT_EQ(VarnelHostLastOpenUpdate(&summary), 0);
  EXPECT_STREQ(summary, "updated base.orv from version 1.0 to 38");
  // Then the regional formats, as without an update: a fresh registry needs the restart.
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().caption, "操作提示");
  EXPECT_EQ(varnel::FrmMain, nullptr);
}

TEST_F(HostUpdate, OpenMainWithoutConfiguredHostGoesOnQuietly) {
  OpenMain(Base().c_str(), 9, 2010);
  EXPECT_TRUE(server_.Requests().empty());
  // 2: no host was configured, so no request was made.
  EXPECT_EQ(VarnelHostLastOpenUpdate(nullptr), 2);
  EXPECT_EQ(ReadFile(Base() / "base.orv"), installed_);
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().caption, "操作提示");
}

TEST_F(HostUpdate, OpenMainWithAFailingServerGoesOnQuietly) {
  win::Registry::Open().WriteString(varnel::kUpdateHostKey, varnel::kUpdateHostValue,
                                    server_.HostPort());
  server_.Route(varnel::kUpdatePath, TestHttpServer::Status(500));
  OpenMain(Base().c_str(), 9, 2010);
  EXPECT_EQ(server_.Count("GET", varnel::kUpdatePath), 1);
  EXPECT_EQ(ReadFile(Base() / "base.orv"), installed_);
  const char* summary = nullptr;
  // 1: the check failed, and its summary names the server's 500.
  EXPECT_EQ(VarnelHostLastOpenUpdate(&summary), 1);
  EXPECT_NE(std::string(summary).find("500"), std::string::npos) << summary;
  ASSERT_EQ(dialogs_->Count(), 1u);
  EXPECT_EQ(dialogs_->Last().caption, "操作提示");
}

TEST_F(HostUpdate, TheHostFunctionSaysWhatHappened) {
  const std::string endpoint = server_.Url(varnel::kUpdatePath);
  const char* summary = nullptr;
  // Three calls in a row: an update, then no update, then a failure whose last error names the
  // 404. A success leaves the last error empty.
  ASSERT_EQ(VarnelHostCheckForUpdate(Base().c_str(), endpoint.c_str(), &summary), 0)
      << VarnelHostLastError();
  EXPECT_STREQ(summary, "updated base.orv from version 1.0 to 38");
  EXPECT_STREQ(VarnelHostLastError(), "");
  EXPECT_EQ(ReadFile(Base() / "base.orv"), served_);

  ASSERT_EQ(VarnelHostCheckForUpdate(Base().c_str(), endpoint.c_str(), &summary), 0);
  EXPECT_STREQ(summary, "no update: base.orv is at version 38, as on the update server");

  server_.Route(varnel::kUpdatePath, TestHttpServer::Status(404));
  EXPECT_EQ(VarnelHostCheckForUpdate(Base().c_str(), endpoint.c_str(), &summary), 1);
  EXPECT_NE(std::string(VarnelHostLastError()).find("404"), std::string::npos);
}

TEST_F(HostUpdate, TheHostFunctionFailsWithoutServer) {
  // Without an endpoint the function falls back to the configured host and fails naming updateHost
  // when none is set.
  EXPECT_EQ(VarnelHostCheckForUpdate(Base().c_str(), nullptr, nullptr), 1);
  EXPECT_NE(std::string(VarnelHostLastError()).find("updateHost"), std::string::npos);
  win::Registry::Open().WriteString(varnel::kUpdateHostKey, varnel::kUpdateHostValue,
                                    server_.HostPort());
  EXPECT_EQ(VarnelHostCheckForUpdate(Base().c_str(), nullptr, nullptr), 0) << VarnelHostLastError();
  EXPECT_EQ(Installed(), "38");
}

using testing_support::HostRun;
using testing_support::RunHost;

TEST_F(HostUpdate, TheUpdateCommandReportsAndAnswersWithItsStatus) {
  // The command exits 0 both after an update and when there is none, and 1 with "varnel update:
  // update failed" when the server answers 500.
  const std::string args = "update --ui console --base '" + Base().string() + "' --endpoint " +
                           server_.Url(varnel::kUpdatePath);
  HostRun run = RunHost(args);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("updated base.orv from version 1.0 to 38"), std::string::npos)
      << run.output;
  // The download shows its progress on the console.
  EXPECT_NE(run.output.find("正在下载数据"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("已下载 "), std::string::npos) << run.output;
  EXPECT_EQ(ReadFile(Base() / "base.orv"), served_);

  run = RunHost(args);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("no update"), std::string::npos) << run.output;

  server_.Route(varnel::kUpdatePath, TestHttpServer::Status(500));
  run = RunHost(args);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("varnel update: update failed"), std::string::npos) << run.output;
}

TEST_F(HostUpdate, TheUpdateCommandExplainsItself) {
  // The command's help lists --endpoint URL and the updateHost setting; the top-level help
  // mentions the update command.
  const HostRun run = RunHost("update --help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("--endpoint URL"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("updateHost"), std::string::npos) << run.output;
  EXPECT_NE(RunHost("--help").output.find("update"), std::string::npos);
}

}  // namespace
