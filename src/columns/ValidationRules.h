// The value checks of the field rules, free of any window: required values, e-mail addresses,
// telephone numbers, identity-card numbers and the date range. The band applies them to the
// record being saved.
#pragma once

#include <string>

#include "platform/data/DateText.h"

namespace varnel {

// What a rule asks of a field's value; `caption` starts every message.
struct FieldRule {
  std::string caption;
  bool required = false;
  bool email = false;
  bool telephone = false;
  bool idNumber = false;
};

// The message of the first check the value fails, empty when it passes. An 18-byte value of an
// identity-number field is checked as an identity-card number.
std::string CheckFieldValue(const FieldRule& rule, const std::string& value);

// True when the text is empty or only digits once '-', '.' and every `extra` are taken out.
bool IsDigitString(std::string text, const std::string& extra);
// The check character of an 18-digit identity-card number (from its first 17 digits).
char IdCardCheckChar(const std::string& number);
// Sets `message` when the 15- or 18-digit number is not a valid identity-card number: its
// length, century, month, day and check character, in that order. A non-digit where a number
// is read raises Error.
void CheckIdCardNumber(const std::string& number, std::string& message);
// Dates from 1899 to 2100.
bool DateInAllowedRange(const data::Date& date);

}  // namespace varnel
