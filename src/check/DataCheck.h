// TDataCheck: the completeness check of a form, and the document lock and unlock.
#pragma once

#include <string>
#include <vector>

namespace jet {
class Connection;
}

namespace varnel {

class TDM;

class TDataCheck {
 public:
  // The check of the form whose visit's data module is `data` (its context says the award
  // type). `base`: the base database the rules and prompts are read from; the module's when
  // none is given.
  explicit TDataCheck(TDM& data, jet::Connection* base = nullptr);

  // A section the completeness check counts the rows of, as the base database says.
  struct SectionRule {
    std::string table;
    std::string caption;
    int minRows = 0;
    int maxRows = 0;
  };
  // The sections checked for `awardType`, in the order of the base database `base`.
  static std::vector<SectionRule> SectionRules(jet::Connection& base, int awardType);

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
  // Lifts the protection, writes the lock marker and locks the free-text sections.
  static void LockDocument(int awardType);
  // True when the lock cell holds exactly the marker and the free-text sections were unlocked;
  // else false, with no section changed.
  static bool UnlockDocument(int awardType);
  static void LockSections(int awardType);
  static void UnlockSections(int awardType);

 private:
  jet::Connection& Base();

  TDM& data_;
  int awardType_;
  jet::Connection* base_;
};

}  // namespace varnel
