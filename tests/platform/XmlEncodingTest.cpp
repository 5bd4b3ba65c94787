/*
 * Tests the routines that find an XML declaration's encoding, turn an XML text's bytes into UTF-8
 * and print UTF-8 XML back as GBK. A byte-order mark decides first, then the declared encoding.
 * Only when both are absent are the bytes guessed: UTF-8 if they are valid UTF-8, GBK otherwise.
 * Under a GBK-family declaration, valid UTF-8 holding Chinese overrules the declaration, and
 * ReadXmlBytes reports which reading it took. Bytes that do not fit the chosen encoding raise
 * XmlEncodingError, naming the byte and its offset.
 */
#include <gtest/gtest.h>

#include "platform/win/Gbk.h"
#include "platform/win/XmlEncoding.h"

namespace {

// The characters whose GBK byte pairs are valid UTF-8 as well: only what the bytes say they
// are tells them apart.
const std::string kCommon = "叶史郑谢";

// Only the encoding of a leading <?xml declaration counts. Leading CR LF and spaces, single quotes
// and spaces around '=' are allowed, and the value keeps its case ("gbk"). An element's encoding
// attribute, a declaration without one, a processing instruction merely starting with xml, and
// empty text all give "".
TEST(XmlEncoding, TheDeclarationIsFoundWhereverItsPartsStand) {
  struct Case {
    std::string text;
    std::string encoding;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"GB2312\"?><XM/>", "GB2312"},
      {"\r\n <?xml version='1.0' encoding = 'gbk' standalone='yes'?><XM/>", "gbk"},
      {"<?xml version=\"1.0\"?><XM encoding=\"x\"/>", ""},
      {"<?xml version=\"1.0\" standalone=\"no\"?>", ""},
      {"<XM/>", ""},
      {"<?xml-stylesheet encoding=\"x\"?><XM/>", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(gbk::DeclaredXmlEncoding(c.text), c.encoding) << c.text;
}

TEST(XmlEncoding, ByteOrderMarkThenDeclarationDecideAndOnlyTheirAbsenceIsGuessed) {
  // Precondition for the cases below: kCommon's GBK bytes pass as UTF-8, so the declared-GBK case
  // is decided by the declaration and not by validity.
  ASSERT_TRUE(gbk::IsValidUtf8(gbk::FromUtf8(kCommon)));
  struct Case {
    std::string what;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"GBK declared", "<?xml version=\"1.0\" encoding=\"GBK\"?>" + gbk::FromUtf8(kCommon),
       "<?xml version=\"1.0\" encoding=\"GBK\"?>" + kCommon},
      {"GB2312 declared, a character only GBK has",
       "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + gbk::FromUtf8(kCommon + "镕"),
       "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + kCommon + "镕"},
      {"UTF-8 bytes under a GB2312 declaration, as export printed them before: no GBK",
       "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM A=\"张三\" B=\"男\"/>",
       "<?xml version=\"1.0\" encoding=\"GB2312\"?><XM A=\"张三\" B=\"男\"/>"},
      {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + kCommon,
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + kCommon},
      {"a UTF-8 byte-order mark wins over the declaration",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"GBK\"?>" + kCommon,
       "<?xml version=\"1.0\" encoding=\"GBK\"?>" + kCommon},
      {"another encoding the converter knows",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\xE9",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\xC3\xA9"},
      {"neither, valid UTF-8", "<XM A=\"" + kCommon + "\"/>", "<XM A=\"" + kCommon + "\"/>"},
      {"neither, no UTF-8", "<XM A=\"" + gbk::FromUtf8("张三") + "\"/>", "<XM A=\"张三\"/>"},
  };
  // GB2312 is read as GBK, so a GBK-only character such as 镕 survives. A mark of EF BB BF is
  // dropped and makes the bytes UTF-8 despite a GBK declaration. The ISO-8859-1 byte E9 becomes
  // the UTF-8 bytes C3 A9.
  for (const Case& c : cases) EXPECT_EQ(gbk::XmlBytesToUtf8(c.bytes), c.utf8) << c.what;
}

// Chinese saved as UTF-8 under the form's own GB2312 declaration is often valid GBK as well:
// such bytes are read as what they are, and the reading says it overruled the declaration.
// GBK text whose bytes happen to be valid UTF-8 reads as GBK all the same: its UTF-8 reading
// would hold no character of three bytes, as every Chinese character in UTF-8 does, or only rare
// ones where GBK reads everyday Chinese.
TEST(XmlEncoding, ValidUtf8HoldingChineseIsUtf8WhateverItDeclares) {
  // Valid UTF-8 holding Chinese beats a GB2312 or GBK declaration and sets overruled, even behind
  // a mark. It never beats a UTF-8 declaration, and it overrules nothing when nothing was
  // declared. The preference for everyday characters applies only under a GBK-family declaration:
  // with none, the six GBK bytes of 濮鸿博 become the two three-byte characters 姺販.
  const std::string gb2312 = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";
  struct Case {
    std::string what;
    std::string bytes;
    std::string utf8;
    std::string readAs;
    bool overruled;
  } cases[] = {
      {"李明 in UTF-8, valid GBK too", gb2312 + "<XM A=\"李明\"/>", gb2312 + "<XM A=\"李明\"/>",
       "UTF-8", true},
      {"陈静 周杰 教授", gb2312 + "陈静 周杰 教授", gb2312 + "陈静 周杰 教授", "UTF-8", true},
      {"值 followed by Latin letters", gb2312 + "值Ab", gb2312 + "值Ab", "UTF-8", true},
      {"under GBK", "<?xml version='1.0' encoding='gbk'?>李明",
       "<?xml version='1.0' encoding='gbk'?>李明", "UTF-8", true},
      {"under UTF-8: nothing overruled", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>李明",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>李明", "UTF-8", false},
      {"a byte-order mark under GB2312", "\xEF\xBB\xBF" + gb2312 + "李明", gb2312 + "李明", "UTF-8",
       true},
      {"GBK pairs that are valid UTF-8 stay GBK", gb2312 + gbk::FromUtf8(kCommon), gb2312 + kCommon,
       "GBK", false},
      {"real GBK", gb2312 + gbk::FromUtf8("李明"), gb2312 + "李明", "GBK", false},
      // Valid UTF-8 with three-byte characters in both directions: the reading in everyday
      // characters wins, by a clear margin.
      {"GBK whose UTF-8 reading is rare characters (姺販)", gb2312 + gbk::FromUtf8("濮鸿博"),
       gb2312 + "濮鸿博", "GBK", false},
      {"the same under a GBK declaration", "<?xml version='1.0' encoding='GBK'?>" +
       gbk::FromUtf8("濮鸿博"), "<?xml version='1.0' encoding='GBK'?>濮鸿博", "GBK", false},
      {"UTF-8 with a character only GBK has", gb2312 + "王喆", gb2312 + "王喆", "UTF-8", true},
      {"UTF-8 in traditional characters", gb2312 + "陳國", gb2312 + "陳國", "UTF-8", true},
      {"the GBK bytes with no declaration are UTF-8", gbk::FromUtf8("濮鸿博"), "姺販", "UTF-8",
       false},
      {"ASCII only", gb2312 + "<XM/>", gb2312 + "<XM/>", "GBK", false},
      {"no declaration", "李明", "李明", "UTF-8", false},
  };
  for (const Case& c : cases) {
    const gbk::XmlText read = gbk::ReadXmlBytes(c.bytes);
    EXPECT_EQ(read.utf8, c.utf8) << c.what;
    EXPECT_EQ(read.readAs, c.readAs) << c.what;
    EXPECT_EQ(read.overruled, c.overruled) << c.what;
  }
}

// Offsets count from the input's first byte, mark included. The UTF-8 declaration is 38 bytes
// long, so the first byte after it is at 38. The GBK declaration is 36 bytes plus 'a', which puts
// the lone 0x81 at 37. The mark and <XM> put 0xFF at 7. Undeclared 0x81 followed by a space is not
// UTF-8, so GBK is guessed and then fails.
TEST(XmlEncoding, BytesThatAreNotOfTheEncodingAreRefusedSayingWhere) {
  struct Case {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + gbk::FromUtf8("张"),
       "the byte 0xD5 at offset 38 is not UTF-8"},
      {"<?xml version=\"1.0\" encoding=\"GBK\"?>a\x81", "the byte 0x81 at offset 37 is not GBK"},
      {"<?xml version=\"1.0\" encoding=\"GB2312\"?>\xFF", "the byte 0xFF at offset 39 is not GBK"},
      {"\xEF\xBB\xBF<XM>\xFF</XM>", "the byte 0xFF at offset 7 is not UTF-8"},
      {"<XM>\x81\x20</XM>", "the byte 0x81 at offset 4 is not GBK"},
      {"\xFF\xFE<\0", "UTF-16"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><XM/>", "declares UTF-16"},
      {"<?xml version=\"1.0\" encoding=\"no-such-code\"?><XM/>", "\"no-such-code\" is not one"},
  };
  for (const Case& c : cases) {
    try {
      gbk::XmlBytesToUtf8(c.bytes);
      // Reached only when no XmlEncodingError was thrown.
      ADD_FAILURE() << c.message << ": taken";
    } catch (const gbk::XmlEncodingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(XmlEncoding, APrintedBlockDeclaresTheEncodingOfItsBytes) {
  // An existing encoding is replaced in place. A missing one is added in double quotes after
  // version, and the other pseudo-attributes keep their single quotes. Text with no declaration
  // gets a new one followed by a line feed.
  EXPECT_EQ(
      gbk::WithDeclaredEncoding("<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<XM/>", "UTF-8"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XM/>");
  EXPECT_EQ(gbk::WithDeclaredEncoding("<?xml version='1.0' standalone='yes'?><XM/>", "GBK"),
            "<?xml version='1.0' encoding=\"GBK\" standalone='yes'?><XM/>");
  EXPECT_EQ(gbk::WithDeclaredEncoding("<XM/>", "GBK"),
            "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<XM/>");

  // GBK bytes, and a reference for the character GBK has no code for.
  const std::string printed = gbk::XmlToGbk(
      "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<XM A=\"" + kCommon + "\xF0\x9F\x98\x80\"/>");
  // GB2312 becomes GBK, and U+1F600 (F0 9F 98 80), which GBK cannot hold, is written as a
  // hexadecimal character reference.
  EXPECT_EQ(printed, "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<XM A=\"" + gbk::FromUtf8(kCommon) +
                         "&#x1F600;\"/>");
  // Reading the printed bytes back restores the UTF-8 text; the reference stays as literal text.
  EXPECT_EQ(gbk::XmlBytesToUtf8(printed),
            "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<XM A=\"" + kCommon + "&#x1F600;\"/>");
}

}  // namespace
