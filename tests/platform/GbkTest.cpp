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
  } cases[] = {{"", 0},
               {"abc", 3},
               {"主", 2},
               {"主关键字", 8},
               {"a主b", 4},
               {"，", 2},
               {"\xF0\x9F\x98\x80", 1}};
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
  struct Case {
    const char* text;
    std::size_t limit;
    const char* kept;
  } cases[] = {
      {"ab主关", 3, "ab"},
      {"ab主关", 4, "ab主"},
      {"ab主关", 5, "ab主"},
      {"ab主关", 6, "ab主关"},  // exactly its GBK length
      {"ab主关", 8, "ab主关"},  // exactly its UTF-8 length
      {"ab主关", 100, "ab主关"},
      {"主", 1, ""},
      {"主", 2, "主"},
      {"", 0, ""},
      // A character GBK cannot hold and a byte that is no character take one byte each.
      {"a\xF0\x9F\x98\x80"
       "b",
       2, "a\xF0\x9F\x98\x80"},
      {"a\xF0\x9F\x98\x80"
       "b",
       3,
       "a\xF0\x9F\x98\x80"
       "b"},
      {"a\xFF"
       "b\xE4",
       2, "a\xFF"},
      {"a\xFF"
       "b\xE4",
       4,
       "a\xFF"
       "b\xE4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gbk::Truncate(c.text, c.limit), c.kept) << c.text << " to " << c.limit;
}

TEST(Gbk, UnrepresentableAndInvalidInputBecomeReplacements) {
  EXPECT_EQ(gbk::FromUtf8("a\xF0\x9F\x98\x80"
                          "b"),
            "a?b");  // an emoji has no GBK form
  EXPECT_EQ(gbk::FromUtf8("a\xFF"
                          "b"),
            "a?b");  // not UTF-8 at all
  EXPECT_EQ(gbk::ToUtf8("a\x80"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(gbk::ToUtf8("a\xCC"), "a\xEF\xBF\xBD");  // a lead byte without its trail byte
  EXPECT_FALSE(gbk::IsValidUtf8("\xC0\x80"));        // overlong
  EXPECT_TRUE(gbk::IsValidUtf8("提示"));
}

TEST(Gbk, ValidUtf8IsJudgedWhereverTheFaultStands) {
  // Long runs of ASCII are passed in blocks: a fault right after a block, inside one, at the
  // very end, and characters between blocks.
  const std::string ascii(16, 'x');
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {ascii, true},
      {ascii + "提示" + ascii + "é" + ascii.substr(0, 5), true},
      {ascii + "\xC0\x80", false},
      {ascii.substr(0, 11) + "\xFF" + ascii, false},
      {ascii + ascii.substr(0, 3) + "\xE6\x8F", false},  // cut at the end
      {ascii + "\xED\xA0\x80" + ascii, false},           // a surrogate
      {std::string("\x7F", 1) + ascii, true},
  };
  for (const auto& c : cases) EXPECT_EQ(gbk::IsValidUtf8(c.text), c.valid) << c.text;
}

// Texts met in either encoding come out as UTF-8: UTF-8 as it is (even where its bytes would
// also be GBK), GBK read as GBK, and a byte that is neither a U+FFFD.
TEST(Gbk, TextsInEitherEncodingComeOutAsUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"form.docx", "form.docx"},
      {"张三.docx", "张三.docx"},
      {"\xD5\xC5\xC8\xFD.docx", "张三.docx"},    // GBK bytes, as unpacked from Windows
      {"\xC2\xBD\xC2\xB6", "\xC2\xBD\xC2\xB6"},  // valid as either: taken as UTF-8
      {"\xD5\xC5\xFF", "张\xEF\xBF\xBD"},        // a byte no encoding has
      {"", ""},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(gbk::Utf8Text(text), expected) << testing::PrintToString(text);
  // A path name by name: a UTF-8 folder holding a GBK-named folder and file.
  EXPECT_EQ(gbk::PathText("/收件/\xD5\xC5\xC8\xFD/\xB1\xED.docx"), "/收件/张三/表.docx");
  EXPECT_EQ(gbk::PathText("a/"), "a/");
}

}  // namespace
