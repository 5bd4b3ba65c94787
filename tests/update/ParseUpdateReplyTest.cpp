// Reading the update server's reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/NetUrlJK.h"

namespace {

using varnel::TNetUrlJK;

// found tells whether a reply is expected at all; when it is, list holds the version and then the
// address.
struct ReplyCase {
  const char* label;
  std::string body;
  bool found;
  std::vector<std::string> list;
};

class ParseUpdateReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ParseUpdateReply, YieldsVersionAndAddressOrNothing) {
  const ReplyCase& c = GetParam();
  const auto reply = TNetUrlJK::ParseUpdateReply(c.body);
  ASSERT_EQ(reply.has_value(), c.found);
  if (reply) {
    // Both values are compared as one vector, so a failure shows them together.
    EXPECT_EQ((std::vector<std::string>{reply->version, reply->downloadPath}), c.list);
  }
}

// The cases show that "Version=" must come before "Downloadpath=", that markers are
// case-sensitive, that text before them is ignored, that no separator between the fields is
// needed, and that values are trimmed of spaces, tabs and breaks while inner spaces stay. An empty
// or blank version refuses the reply, while an empty address is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseUpdateReply,
    ::testing::Values(
        ReplyCase{
            "plain", "Version=38Downloadpath=http://h/base.zip", true, {"38", "http://h/base.zip"}},
        ReplyCase{"LineBreakAfterAddress",
                  "Version=38\r\nDownloadpath=http://h/base.zip\r\n",
                  true,
                  {"38", "http://h/base.zip"}},
        ReplyCase{"BlanksAroundBoth",
                  "<p>Version=  39 \t\n Downloadpath= \thttp://h/a b.zip \n\n",
                  true,
                  {"39", "http://h/a b.zip"}},
        ReplyCase{"EmptyVersion", "Version=\r\nDownloadpath=http://h/base.zip", false, {}},
        ReplyCase{"BlankVersion", "Version= \r\n \tDownloadpath=http://h/base.zip", false, {}},
        ReplyCase{"NoDownloadpath", "Version=38\r\n", false, {}},
        ReplyCase{"NoVersionMarker", "Downloadpath=http://h/base.zip", false, {}},
        ReplyCase{"MarkersReversed", "Downloadpath=http://h/base.zip\r\nVersion=38", false, {}},
        ReplyCase{"EmptyBody", "", false, {}},
        ReplyCase{"EmptyAddress", "Version=38\nDownloadpath=\r\n", true, {"38", ""}},
        ReplyCase{"MarkersAreCaseSensitive", "version=38\ndownloadpath=http://h/x", false, {}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
