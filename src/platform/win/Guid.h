#pragma once

#include <string>

namespace win {

// A new GUID in its registry text form: 38 characters, upper-case hexadecimal digits in groups
// of 8-4-4-4-12 joined by hyphens, in braces.
std::string CreateGuidText();

}  // namespace win
