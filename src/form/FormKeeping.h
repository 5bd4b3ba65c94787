// How the host keeps the form while the data-entry window is open: the form's file is saved at
// every confirmed save, and what is typed but not yet confirmed goes to a recovery file in the
// user's data folder, which the next visit of the same form offers back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace varnel {

struct FormKeeping {
  // The form's file as the host opened it; empty while no host keeps it (the form is then
  // written only when the host saves it after the visit).
  std::filesystem::path form;
  // Where unconfirmed typing goes; empty: nowhere.
  std::filesystem::path recoveryFile;

  bool Keeps() const { return !form.empty(); }
};

// The keeping the host asked for; empty unless one did.
FormKeeping& KeptForm();

// The recovery file of a form: $XDG_DATA_HOME/varnel (else ~/.local/share/varnel), one file per
// form, named after the form and a checksum of its full path (the form's name cut short where
// the whole would be too long for the folder).
std::filesystem::path RecoveryFileFor(const std::filesystem::path& form);

// A recovery file: the form it belongs to, when it was written and the data block as typed.
struct Recovery {
  std::filesystem::path form;
  std::string written;  // local time, "yyyy-MM-dd HH:mm:ss"
  std::string block;
};

// Replaces the recovery file atomically (its folder made when missing); throws on failure.
void WriteRecovery(const std::filesystem::path& file, const Recovery& recovery);
// The recovery file's content, or nothing when there is none or it is not one.
std::optional<Recovery> ReadRecovery(const std::filesystem::path& file);

}  // namespace varnel
