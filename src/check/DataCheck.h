// TDataCheck: the completeness check of a form, and the document lock and unlock.
#pragma once

#include <string>

namespace varnel {

class TDataCheck {
 public:
  explicit TDataCheck(int awardType) : awardType_(awardType) {}

  // The report of the award type's checks: message lines ending in "\r\n"; empty when the
  // form passed.
  std::string RunChecks();
  // Required sections without rows and sections over their row limit.
  std::string CheckSections();
  std::string CheckRowCount(const std::string& tableName, const std::string& caption, int minRows,
                            int maxRows);
  // Parts of the nomination forms over their page limits.
  std::string CheckPages();

  // The lock operations work on the form of the award type they are given.
  // Lifts the protection, writes the lock marker and locks the free-text sections. Always 1.
  static int LockDocument(int awardType);
  // 1 when the lock cell holds exactly the marker and the free-text sections were unlocked;
  // else 0, with no section changed.
  static int UnlockDocument(int awardType);
  static void LockSections(int awardType);
  static void UnlockSections(int awardType);

 private:
  int awardType_;
};

}  // namespace varnel
