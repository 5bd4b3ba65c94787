#include <gtest/gtest.h>

#include "ColumnFixture.h"
#include "columns/ValidationRules.h"
#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"

namespace {

using columns_test::BandFixture;
using varnel::TDataColBand;

TEST(Validation, IsDigitString) {
  struct Case {
    const char *text, *extra;
    bool digits;
  } cases[] = {{"", "", true},       {"0123", "", true},  {"01-23.4", "", true},
               {"-.", "", true},     {"12 3", "", false}, {"12a", "", false},
               {"12转3", "", false}, {"12x3", "x", true}, {"1２", "", false}};
  for (const auto& c : cases) EXPECT_EQ(varnel::IsDigitString(c.text, c.extra), c.digits) << c.text;
}

TEST(Validation, IdentityNumbers) {
  struct Case {
    const char* number;
    const char* message;  // empty: valid
  } cases[] = {
      {"11010519491231002X", ""},
      {"11010519491231002x", ""},  // a lower-case check character passes
      {"110105194912310021", "身份证号码无效:校验位(第18位)错:(110105194912310021)"},
      {"110105200002290013", ""},  // 29 February 2000
      {"110105190002290013", "身份证号码无效:日期无效,不能为零或超出当月最大值(29)"},
      {"110105199904310011", "身份证号码无效:日期无效,不能为零或超出当月最大值(31)"},
      {"110105199900010012", "身份证号码无效:月份必须在01-12之间(00)"},
      {"110105199913010012", "身份证号码无效:月份必须在01-12之间(13)"},
      {"110105179901010012", "身份证号码无效:18位证号的年份前两位必须在18-20之间(17)"},
      {"110105491231002", ""},  // 15 characters: 1949, no check character
      {"110105490230002", "身份证号码无效:日期无效,不能为零或超出当月最大值(30)"},
      {"1101051949", "身份证号不是15位或18位(1101051949, 实际位数:10)"},
      // A Chinese character counts two units, as the form's code page has it.
      {"11010519491231002号", "身份证号不是15位或18位(11010519491231002号, 实际位数:19)"},
  };
  for (const auto& c : cases) {
    std::string message;
    varnel::CheckIdCardNumber(c.number, message);
    EXPECT_EQ(message, c.message) << c.number;
  }
}

// A character where a digit belongs is named as it was typed, with its place; Chinese
// characters count as the form's code page counts them (two units), so 16 digits and one
// character make 18.
TEST(Validation, AnIdentityNumberWithOtherCharactersWhereDigitsBelongNamesThem) {
  struct Case {
    const char* number;
    const char* message;
  } cases[] = {
      {"1101051949123100AX", "身份证号码无效:第17位“A”不是数字(1101051949123100AX)"},
      {"1101051A491231002X", "身份证号码无效:第8位“A”不是数字(1101051A491231002X)"},
      {"1101051949123100X2", "身份证号码无效:第17位“X”不是数字(1101051949123100X2)"},
      {"11010519491231号01", "身份证号码无效:第15位“号”不是数字(11010519491231号01)"},
      {"一101051949123100X", "身份证号码无效:第1位“一”不是数字(一101051949123100X)"},
      {"110105491231Y02", "身份证号码无效:第13位“Y”不是数字(110105491231Y02)"},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_NO_THROW(varnel::CheckIdCardNumber(c.number, message)) << c.number;
    EXPECT_EQ(message, c.message) << c.number;
  }
}

class RecordChecks : public ::testing::Test {
 protected:
  RecordChecks()
      : f_({{{"LL_CNAME", "ZJ_NAME"}, {"LL_CCNAME", "姓名"}, {"LL_NULLVAILD", "Y"}},
            {{"LL_CNAME", "ZJ_EMAIL"},
             {"LL_CCNAME", "常用信箱"},
             {"LL_EMAILVAILD", "Y"},
             {"LL_NULLVAILD", "Y"}},
            {{"LL_CNAME", "ZJ_TEL"}, {"LL_CCNAME", "联系电话"}, {"LL_TELNOVAILD", "Y"}},
            {{"LL_CNAME", "ZJ_ID"}, {"LL_CCNAME", "证件号码"}, {"LL_RYIDVAILD", "Y"}},
            {{"LL_CNAME", "XB_SEXNAME"}, {"LL_CCNAME", "性别"}, {"LL_NULLVAILD", "Y"}}}) {
    f_.Single("DBZJ_NAME");
    f_.Single("DBZJ_EMAIL");
    f_.Single("DBZJ_TEL");
    f_.Single("DBZJ_ID");
    // XB_SEXNAME has no editor on this panel: its rule is never applied.
    f_.Bind();
  }

  std::string Check(const std::map<std::string, std::string>& values) {
    f_.table.First();
    f_.table.Edit();
    for (const char* name : {"ZJ_NAME", "ZJ_EMAIL", "ZJ_TEL", "ZJ_ID"})
      f_.table.FieldByName(name).SetAsString(values.count(name) ? values.at(name) : "");
    f_.table.Post();
    return f_.band.CheckRecord();
  }

  BandFixture f_;
};

TEST_F(RecordChecks, FirstViolationInColumnOrderWins) {
  const std::map<std::string, std::string> ok = {{"ZJ_NAME", "张三"}, {"ZJ_EMAIL", "a@b"}};
  EXPECT_EQ(Check(ok), "");
  EXPECT_EQ(Check({}), "姓名 不能为空");
  EXPECT_EQ(Check({{"ZJ_NAME", "张"}, {"ZJ_EMAIL", "ab"}, {"ZJ_TEL", "x"}}),
            "常用信箱 邮件地址不正确");
  EXPECT_EQ(Check({{"ZJ_NAME", "张"}, {"ZJ_EMAIL", "ab@"}}), "") << "an at-sign anywhere passes";
}

TEST_F(RecordChecks, TelephoneNumbers) {
  struct Case {
    const char* tel;
    bool ok;
  } cases[] = {{"+86(010)6888-6688", true}, {"010.68886688", true}, {"", true},
               {"010 68886688", false},     {"010-6888x12", false}, {"6888转12", false}};
  for (const auto& c : cases)
    EXPECT_EQ(Check({{"ZJ_NAME", "张"}, {"ZJ_EMAIL", "a@b"}, {"ZJ_TEL", c.tel}}),
              c.ok ? "" : "联系电话 填写格式不正确")
        << c.tel;
}

TEST_F(RecordChecks, OnlyEighteenCharacterIdentityNumbersAreTested) {
  const std::map<std::string, std::string> base = {{"ZJ_NAME", "张"}, {"ZJ_EMAIL", "a@b"}};
  auto with = [&](const char* id) {
    auto values = base;
    values["ZJ_ID"] = id;
    return Check(values);
  };
  EXPECT_EQ(with("11010519491231002"), "") << "17 characters";
  EXPECT_EQ(with("1101051949123100211"), "") << "19 characters";
  EXPECT_EQ(with("110105194912310021"),
            "证件号码 身份证号码无效:校验位(第18位)错:(110105194912310021)");
}

TEST_F(RecordChecks, AllRecordsStopOnTheFirstBadOneAndNeedTwo) {
  Check({});  // the one record is bad, but one record is not walked
  EXPECT_EQ(f_.band.CheckAllRecords(), "");
  f_.table.Append();
  f_.table.FieldByName("ZJ_NAME").SetAsString("李四");
  f_.table.FieldByName("ZJ_EMAIL").SetAsString("x@y");
  f_.table.Post();
  EXPECT_EQ(f_.band.CheckAllRecords(), "姓名 不能为空");
  EXPECT_EQ(f_.table.RecNo(), 1) << "left on the bad record";
  EXPECT_FALSE(f_.table.ControlsDisabled());
}

TEST(DateRule, RangeAndFormat) {
  testing_support::ScopedRegistry registry;
  testing_support::SetShortDateFormat("yyyy-MM-dd");
  BandFixture f(std::vector<columns_test::RuleRow>{
      {{"LL_CNAME", "ZJ_BIRTHDAY"}, {"LL_CCNAME", "出生年月"}, {"LL_ADPTYPE", "DATE"}}});
  f.Single("DBZJ_BIRTHDAY");
  f.Bind();
  const varnel::TDataCol& column = f.band.Columns.Items(0);
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {{"", ""},
               {"1899-01-01", ""},
               {"2100-12-31", ""},
               {"1898-12-31", "日期超过允许范围，日期在1899到2100年之间"},
               {"2101-01-01", "日期超过允许范围，日期在1899到2100年之间"},
               {"2010-13-01", "日期格式填写不正确，如2008-01-01"}};
  f.band.StartupShortDateFormat = "yyyy-MM-dd";
  for (const auto& c : cases) {
    std::string errorText;
    bool error = false;
    f.band.ValidateDate(column, c.text, errorText, error);
    EXPECT_EQ(errorText, c.error) << c.text;
    EXPECT_EQ(error, *c.error != 0) << c.text;
  }

  // When the regional format was wrong at start-up, the user is told to restart instead.
  f.band.StartupShortDateFormat = "yyyy/M/d";
  ui::ScopedScriptedDialogs scripted;
  std::string errorText;
  bool error = false;
  f.band.ValidateDate(column, "2010-13-01", errorText, error);
  EXPECT_TRUE(error);
  EXPECT_EQ(errorText, "");
  ASSERT_EQ(scripted->Count(), 1u);
  EXPECT_EQ(scripted->Last().text,
            "日期格式填写不正确！\r\n程序自动修改了操作系统日期环境变量格式，\r\n"
            "请关闭所有的word文档再重新打开推荐书。");
}

}  // namespace
