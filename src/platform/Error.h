// The one exception hierarchy of the component. Every failure that is reported to the user is
// an Error (message + help context); AbortError means "already reported, end the action".
#pragma once

#include <stdexcept>
#include <string>

namespace varnel {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int helpContext = 0)
      : std::runtime_error(message), helpContext_(helpContext) {}

  std::string Message() const { return what(); }
  int HelpContext() const { return helpContext_; }

 private:
  int helpContext_;
};

// Raised after the user has been told what went wrong; handlers end the action silently.
class AbortError : public Error {
 public:
  AbortError() : Error("Operation aborted") {}
};

// An operation that this build of the component does not carry.
class NotAvailableError : public Error {
 public:
  explicit NotAvailableError(const std::string& what)
      : Error(what + " is not available in this build") {}
};

}  // namespace varnel
