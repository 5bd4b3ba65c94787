// The host's hold on a form for the whole of one command (and of a window's visit): two
// commands on one form never interleave, so neither can lose the other's update. A word
// processor refuses a second writer the same way.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace host {

class FormBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FormLock {
 public:
  // Takes an exclusive lock on the form's file, waiting up to `seconds` while another process
  // holds it; then throws FormBusy naming the holder. A form that was replaced while this
  // waited (the other command saved it) is locked under its new content.
  FormLock(const std::filesystem::path& form, double seconds);
  ~FormLock();
  FormLock(const FormLock&) = delete;
  FormLock& operator=(const FormLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace host
