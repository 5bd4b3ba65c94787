// A small base database with field rules and code tables, and a panel of editors named like
// the frames' over a person table.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>
#include <map>
#include <memory>

#include "columns/DataColBand.h"
#include "platform/jet/Jet.h"
#include "support/TestSupport.h"

namespace columns_test {

// One rule row; columns not given stay null.
using RuleRow = std::map<std::string, std::string>;

std::string RuleTableSql(const std::vector<RuleRow>& rows);

class BandFixture {
 public:
  // Rules for T_P with the given rows; code tables T_CODE (ST_CODE, ST_CHDESCR) and
  // T_XK_MAJORCODE.
  explicit BandFixture(const std::vector<RuleRow>& rules, const std::string& extraSql = "");
  ~BandFixture();

  ui::DBTextEdit* Single(const std::string& name);
  ui::DBMemo* Memo(const std::string& name);
  void Bind();  // loads and binds the band over the panel's editors

  testing_support::TempDir dir;
  jet::Connection connection;
  data::MemTable table;
  data::DataSource source;
  std::unique_ptr<QWidget> panel;
  varnel::TDataColBand band;
  ui::CodeTreeView codeTree;
  ui::CheckTreeView checkTree;
  QPlainTextEdit prompt;
};

}  // namespace columns_test
