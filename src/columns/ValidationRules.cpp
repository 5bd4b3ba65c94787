/*
 * Checks the values typed into a form's fields and reports the first failure as a message string,
 * with an empty string meaning the value passed. CheckFieldValue tries the required, e-mail and
 * telephone checks one after another. It then hands an 18-byte identity-number value to
 * CheckIdCardNumber. That function checks the number's length and characters, then its century,
 * month and day, and finally the check character from IdCardCheckChar.
 */
#include "columns/ValidationRules.h"

#include "platform/Error.h"
#include "platform/support/Text.h"
#include "platform/win/Gbk.h"

namespace varnel {
namespace {

// Plain integer conversion of digits taken from an identity number: anything else is an error
// for the caller's error display, not a wrong answer.
int ToInt(const std::string& text) {
  // Parses only plain decimal digits, so a sign or a space throws. Inputs here are at most four
  // characters, which keeps std::stoi clear of its out_of_range throw.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    throw Error("'" + text + "' is not a valid integer value");
  return std::stoi(text);
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

bool IsDigitString(std::string text, const std::string& extra) {
  // An empty text counts as digits. So does one that becomes empty once the separators are
  // removed, such as "--".
  if (text.empty()) return true;
  std::erase(text, '-');
  std::erase(text, '.');
  if (!extra.empty())
    for (std::size_t at; (at = text.find(extra)) != std::string::npos;)
      text.erase(at, extra.size());
  return text.find_first_not_of("0123456789") == std::string::npos;
}

char IdCardCheckChar(const std::string& number) {
  static constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static constexpr char kChecks[] = "10X98765432";
  int sum = 0;
  // The first 17 characters are weighted and summed, and the sum modulo 11 picks the check
  // character. A remainder of 0 gives '1' and a remainder of 2 gives 'X'.
  for (int i = 0; i < 17; ++i) sum += ToInt(number.substr(i, 1)) * kWeights[i];
  return kChecks[sum % 11];
}

void CheckIdCardNumber(const std::string& number, std::string& message) {
  // Digits are one unit each; anything else counts as the form's code page counts it.
  const std::size_t length = gbk::ByteLength(number);
  if (length != 15 && length != 18) {
    message = "身份证号不是15位或18位(" + number + ", 实际位数:" + std::to_string(length) + ")";
    return;
  }
  // Digits only, the 18th of 18 also X: anything else is named as the person typed it, before
  // a digit is read from the number.
  std::size_t position = 0;
  // Walks the text by the lead byte of each UTF-8 sequence, so `position` counts characters and
  // `character` holds a whole multi-byte character for the message. Once the loop finishes, every
  // character is a single-byte digit or the closing X, so every later ToInt reads digits only.
  for (std::size_t at = 0; at < number.size(); ++position) {
    const unsigned char lead = static_cast<unsigned char>(number[at]);
    const std::size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::string character = number.substr(at, size);
    at += size;
    // X or x is accepted only as the last character of an 18-unit number. In a 15-unit number it
    // is reported like any other non-digit.
    const bool checkCharacter = length == 18 && at == number.size() && size == 1;
    if ((size == 1 && lead >= '0' && lead <= '9') ||
        (checkCharacter && (lead == 'X' || lead == 'x')))
      continue;
    message = "身份证号码无效:第" + std::to_string(position + 1) + "位“" + character +
              "”不是数字(" + number + ")";
    return;
  }
  std::string century, year, month, day;
  // Eighteen-digit numbers carry the century at offset 6 and the date at offset 8. Fifteen-digit
  // numbers carry a two-digit year at offset 6, which is read as 19xx.
  if (length == 18) {
    century = number.substr(6, 2);
    const int value = ToInt(century);
    if (value < 18 || value > 20) {
      message = "身份证号码无效:18位证号的年份前两位必须在18-20之间(" + century + ")";
      return;
    }
    year = number.substr(8, 2);
    month = number.substr(10, 2);
    day = number.substr(12, 2);
  } else {
    century = "19";
    year = number.substr(6, 2);
    month = number.substr(8, 2);
    day = number.substr(10, 2);
  }
  const int m = ToInt(month);
  if (m < 1 || m > 12) {
    message = "身份证号码无效:月份必须在01-12之间(" + month + ")";
    return;
  }
  const int d = ToInt(day);
  int lastDay = 31;
  if (m == 4 || m == 6 || m == 9 || m == 11) lastDay = 30;
  // February takes its length from the full four-digit year: "2000" gives 29 days and "1900" gives
  // 28.
  if (m == 2) lastDay = IsLeapYear(ToInt(century + year)) ? 29 : 28;
  if (d < 1 || d > lastDay) {
    message = "身份证号码无效:日期无效,不能为零或超出当月最大值(" + day + ")";
    return;
  }
  if (length == 18) {
    const char given = support::UpperAsciiChar(number[17]);
    if (given != IdCardCheckChar(number))
      message = "身份证号码无效:校验位(第18位)错:(" + number + ")";
  }
}

bool DateInAllowedRange(const data::Date& date) {
  const int year = static_cast<int>(date.year());
  return year >= 1899 && year <= 2100;
}

std::string CheckFieldValue(const FieldRule& rule, const std::string& value) {
  std::string message;
  if (rule.required && value.empty()) {
    message = rule.caption + " 不能为空";
  } else if (rule.email && !value.empty() && value.find('@') == std::string::npos) {
    message = rule.caption + " 邮件地址不正确";
  } else if (rule.telephone && !value.empty()) {
    std::string digits = value;
    std::erase_if(digits, [](char ch) { return ch == '-' || ch == '(' || ch == ')' || ch == '+'; });
    if (!IsDigitString(digits, "")) message = rule.caption + " 填写格式不正确";
  }
  // Runs only when no earlier check failed. A 15-digit identity number is not checked here,
  // because the value must be exactly 18 bytes.
  if (message.empty() && rule.idNumber && gbk::ByteLength(value) == 18) {
    std::string idMessage;
    CheckIdCardNumber(value, idMessage);
    if (!idMessage.empty()) message = rule.caption + " " + idMessage;
  }
  return message;
}

}  // namespace varnel
