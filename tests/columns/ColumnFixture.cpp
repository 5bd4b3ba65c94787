#include "ColumnFixture.h"

namespace columns_test {

namespace {

const char* const kRuleColumns[] = {
    "LL_ID",          "BL_TNAME",      "LL_CNAME",        "LL_CCNAME",     "LL_ORATYPE",
    "LL_ADPTYPE",     "LL_WIDTH",      "LL_DEC",          "LL_ISPKEY",     "LL_FKTABLE",
    "LL_INITVALUE",   "LL_VALUERANGE", "LL_ARROWORDER",   "LL_TABORDER",   "LL_NULLVAILD",
    "LL_INQUEVAILD",  "LL_RETTXT",     "LL_ONLYREAD",     "LL_DWONAME",    "LL_PROMPT",
    "LL_DPCNAME",     "LL_ISNAME",     "LL_NOSPACE",      "LL_FKTABLEID",  "LL_FKTABLEName",
    "LL_FKFieldName", "LL_CNAME2",     "LL_FKFieldName2", "LL_EMAILVAILD", "LL_RYIDVAILD",
    "LL_TELNOVAILD",  "LL_Multi",      "JZ_AWORDLIST"};

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  return out + "'";
}

}  // namespace

std::string RuleTableSql(const std::vector<RuleRow>& rows) {
  std::string sql = "CREATE TABLE TB_LL_COLLIST (";
  for (const char* column : kRuleColumns)
    sql += std::string(column) +
           (std::string(column) == "LL_ID" ? " INTEGER" : " TEXT COLLATE NOCASE") +
           (std::string(column) == "JZ_AWORDLIST" ? ");\n" : ", ");
  int id = 1;
  for (RuleRow row : rows) {
    row.emplace("LL_ID", std::to_string(id++));
    row.emplace("BL_TNAME", "T_P");
    row.emplace("JZ_AWORDLIST", "9");
    std::string names, values;
    for (const auto& [name, value] : row) {
      names += (names.empty() ? "" : ", ") + name;
      values += (values.empty() ? "" : ", ") + Quote(value);
    }
    sql += "INSERT INTO TB_LL_COLLIST (" + names + ") VALUES (" + values + ");\n";
  }
  return sql;
}

BandFixture::BandFixture(const std::vector<RuleRow>& rules, const std::string& extraSql)
    : table("T_P", {{"ZJ_NAME", data::FieldType::Text, 100},
                    {"ZJ_EMAIL", data::FieldType::Text, 200},
                    {"ZJ_TEL", data::FieldType::Text, 50},
                    {"ZJ_ID", data::FieldType::Text, 100},
                    {"ZJ_BIRTHDAY", data::FieldType::Date, 0},
                    {"XB_SEXNAME", data::FieldType::Text, 100},
                    {"XB_SEXCODE", data::FieldType::Text, 20},
                    {"XK_MAJORNAME1", data::FieldType::Text, 200},
                    {"XK_MAJORCODE1", data::FieldType::Text, 20},
                    {"ZJ_EVEXPLIST", data::FieldType::Text, 4000},
                    {"ZJ_STUDYEXP", data::FieldType::Text, 2000}}),
      source(&table),
      panel(std::make_unique<QWidget>()) {
  const auto file = dir / "base.db";
  testing_support::CreateDatabase(
      file, "mk.r.t",
      RuleTableSql(rules) +
          "CREATE TABLE T_CODE (ST_CODE TEXT COLLATE NOCASE, ST_CHDESCR TEXT COLLATE NOCASE,"
          " JZ_AWORDLIST TEXT);\n"
          "INSERT INTO T_CODE VALUES ('01','数学','9'),('0101','代数','9'),('010101','群论','9'),"
          "('010102','环论','9'),('0102','几何','9'),('02','物理学','9'),('03','化学','3');\n"
          "CREATE TABLE T_XK_MAJORCODE (XK_MAJORCODE TEXT COLLATE NOCASE, XK_CHDESCR TEXT,"
          " JZ_AWORDLIST TEXT);\n"
          "INSERT INTO T_XK_MAJORCODE VALUES ('110','数学','9'),('11011','数学史','9'),"
          "('1101110','中国数学史','9'),('11014','代数学','9'),('120','信息科学','9');\n" +
          extraSql);
  connection.SetConnectionString("Data Source=" + file.string() +
                                 ";Jet OLEDB:Database Password=mk.r.t");
  connection.Open();
  table.Open();
  table.Append();
  table.Post();
  band.AwardType = 9;
  band.SetDataSet(&table);
  band.SetCodeTree(&codeTree);
  band.SetCheckTree(&checkTree);
  band.PromptControl = &prompt;
}

BandFixture::~BandFixture() = default;

ui::DBTextEdit* BandFixture::Single(const std::string& name) {
  auto* edit = new ui::DBTextEdit(panel.get());
  edit->setObjectName(QString::fromStdString(name));
  const std::string field = name.starts_with("DB") ? name.substr(2) : name;
  if (table.FindField(field)) edit->SetDataBinding(&source, field);
  return edit;
}

ui::DBMemo* BandFixture::Memo(const std::string& name) {
  auto* memo = new ui::DBMemo(panel.get());
  memo->setObjectName(QString::fromStdString(name));
  memo->SetDataBinding(&source, name.substr(2));
  return memo;
}

void BandFixture::Bind() {
  band.LoadColumns("T_P", connection);
  band.BindControls(panel.get());
}

}  // namespace columns_test
