// Failures of the word-processor stand-in. They derive from the component's one error base,
// as an automation error of the real word processor reaches its callers.
#pragma once

#include <string>

#include "platform/Error.h"

namespace word {

// An error raised by a member of the object model (a missing item, a wrong password, no
// document open), worded the way the word processor words it.
class AutomationError : public varnel::Error {
 public:
  explicit AutomationError(const std::string& message) : varnel::Error(message) {}
};

// A file that cannot be opened or saved as a document package.
class PackageError : public varnel::Error {
 public:
  explicit PackageError(const std::string& message) : varnel::Error(message) {}
};

}  // namespace word
