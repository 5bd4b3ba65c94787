#include <gtest/gtest.h>

#include "platform/win/Gbk.h"

namespace {

TEST(Gbk, RoundTripKeepsChineseAndAscii) {
  const std::string text = "Tesmar计划评审专家推荐表 (2010)";
  const std::string encoded = gbk::FromUtf8(text);
  EXPECT_EQ(encoded.size(), 6u + 2 * 9 + 7u);
  EXPECT_EQ(gbk::ToUtf8(encoded), text);
  // "提示" is CC E1 CA BE in GBK: the bytes a caller's message box would show.
  EXPECT_EQ(gbk::FromUtf8("提示"), "\xCC\xE1\xCA\xBE");
}

TEST(Gbk, ByteLengthCountsTwoForAChineseCharacter) {
  struct Case {
    const char* text;
    std::size_t bytes;
  } cases[] = {{"", 0}, {"abc", 3}, {"主", 2}, {"主关键字", 8}, {"a主b", 4}, {"，", 2}, {"\xF0\x9F\x98\x80", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(gbk::ByteLength(c.text), c.bytes) << c.text;
    // Asked whether it reaches a length, it agrees with the count on either side of it.
    EXPECT_TRUE(gbk::ByteLengthReaches(c.text, c.bytes)) << c.text;
    EXPECT_FALSE(gbk::ByteLengthReaches(c.text, c.bytes + 1)) << c.text;
    if (c.bytes > 0) {
      EXPECT_TRUE(gbk::ByteLengthReaches(c.text, c.bytes - 1)) << c.text;
    }
  }
}

TEST(Gbk, TruncateNeverCutsACharacter) {
  EXPECT_EQ(gbk::Truncate("ab主关", 3), "ab");
  EXPECT_EQ(gbk::Truncate("ab主关", 4), "ab主");
  EXPECT_EQ(gbk::Truncate("ab主关", 5), "ab主");
  EXPECT_EQ(gbk::Truncate("ab主关", 100), "ab主关");
  EXPECT_EQ(gbk::Truncate("主", 1), "");
}

TEST(Gbk, UnrepresentableAndInvalidInputBecomeReplacements) {
  EXPECT_EQ(gbk::FromUtf8("a\xF0\x9F\x98\x80" "b"), "a?b");  // an emoji has no GBK form
  EXPECT_EQ(gbk::FromUtf8("a\xFF" "b"), "a?b");               // not UTF-8 at all
  EXPECT_EQ(gbk::ToUtf8("a\x80" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(gbk::ToUtf8("a\xCC"), "a\xEF\xBF\xBD");  // a lead byte without its trail byte
  EXPECT_FALSE(gbk::IsValidUtf8("\xC0\x80"));        // overlong
  EXPECT_TRUE(gbk::IsValidUtf8("提示"));
}

}  // namespace
