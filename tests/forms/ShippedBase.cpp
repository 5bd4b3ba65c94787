#include "ShippedBase.h"

#include "store/DataModule.h"

namespace forms_test {

namespace fs = std::filesystem;

fs::path BuiltBase() {
  return fs::path(VARNEL_BINARY_DIR) / "forms" / "base.orv";
}

fs::path BaseSources() {
  return fs::path(VARNEL_SOURCE_DIR) / "forms" / "base";
}

const std::vector<std::string>& PersonalDataEditors() {
  static const std::vector<std::string> editors = {
      "ZJ_NAME",       "XB_SEXNAME",     "MZ_NATIONNAME", "GJ_NATIONALITYLIST",
      "ZJ_BPLACE",     "ZJ_BIRTHDAY",    "ZJ_IDTYPE",     "ZJ_ID",
      "YS_ACADELIST",  "SF_BODAO",       "DP_SECTNAME",   "XW_DEGNAME",
      "XW_DEGGETTIME", "XW_DEGGETPLACE", "ZJ_ADMINPOST",  "ZC_TITLENAME",
      "WP_EDUNAME",    "ZJ_TYPELIST",    "SF_OVERSEAS",   "ZJ_WORKMAJOR",
      "SF_HMT",        "ZJ_STUDYFIELD",  "DW_PROPERTY",   "ZJ_UNIT",
      "ZJ_UNITID",     "ZJ_SNDUNIT",     "ZJ_UNITTEL",    "ZJ_POSTADDR",
      "ZJ_POSTCODE",   "ZJ_HOMEADDR",    "ZJ_HOMETEL",    "ZJ_MPNO",
      "ZJ_TEL",        "ZJ_EMAIL",       "ZJ_BKEMAIL",    "ZJ_SECNAME",
      "ZJ_SECTEL",     "ZJ_SECWORKTEL",  "ZJ_SECEMAIL",   "ZJ_FAX",
      "XK_MAJORNAME1", "XK_MAJORNAME2",  "XK_MAJORNAME3"};
  return editors;
}

ShippedBase& ShippedBase::Get() {
  static ShippedBase base;
  return base;
}

ShippedBase::ShippedBase() {
  const fs::path copy = dir_ / "base.orv";
  fs::copy_file(BuiltBase(), copy);
  varnel::TDM::StripBasePrefix(copy);
  connection.SetConnectionString(varnel::BaseConnectionString(copy));
  connection.Open();
}

Rows ShippedBase::Query(const std::string& sql) {
  jet::Query query(connection);
  query.Open(sql);
  Rows rows;
  for (query.First(); !query.Eof(); query.Next()) {
    rows.emplace_back();
    for (int i = 0; i < query.FieldCount(); ++i) rows.back().push_back(query.Fields(i).AsString());
  }
  return rows;
}

std::vector<std::string> ShippedBase::Column(const std::string& sql) {
  std::vector<std::string> values;
  for (const auto& row : Query(sql)) values.push_back(row.at(0));
  return values;
}

std::string PlainPages(const fs::path& file) {
  testing_support::TempDir dir;
  const fs::path copy = dir / "copy.orv";
  fs::copy_file(file, copy);
  varnel::TDM::StripBasePrefix(copy);
  {
    jet::Connection connection;
    connection.SetConnectionString(varnel::BaseConnectionString(copy));
    connection.Open();
    testing_support::WriteFile(dir / "plain.db", "");  // the connection creates no files
    connection.Execute("ATTACH DATABASE '" + (dir / "plain.db").string() + "' AS plain KEY ''");
    jet::Query(connection).Open("SELECT sqlcipher_export('plain')");
    connection.Execute("DETACH DATABASE plain");
  }
  return testing_support::ReadFile(dir / "plain.db");
}

}  // namespace forms_test
