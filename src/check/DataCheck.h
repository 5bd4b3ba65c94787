// TDataCheck: the completeness check of a form, and the document lock and unlock.
#pragma once

#include <string>
#include <vector>

namespace jet {
class Connection;
}

namespace varnel {

class TDataCheck {
 public:
  // `base`: the base database the rules and prompts are read from; DM's when none is given.
  explicit TDataCheck(int awardType, jet::Connection* base = nullptr)
      : awardType_(awardType), base_(base) {}

  // A section the completeness check counts the rows of, as the base database says.
  struct SectionRule {
    std::string table;
    std::string caption;
    int minRows = 0;
    int maxRows = 0;
  };
  // The sections checked for the award type, in the base database's order.
  std::vector<SectionRule> SectionRules();

  // The report of the award type's checks: message lines ending in "\r\n"; empty when the
  // form passed.
  std::string RunChecks();
  // Required sections without rows and sections over their row limit.
  std::string CheckSections();
  // The same with the rules read already (SectionRules): many forms of one base database and
  // award type read them once.
  std::string CheckSections(const std::vector<SectionRule>& rules);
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
  jet::Connection& Base();

  int awardType_;
  jet::Connection* base_;
};

}  // namespace varnel
