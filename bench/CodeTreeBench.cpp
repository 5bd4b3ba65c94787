// The code tree and type-ahead of a discipline field over the full discipline table of the
// shipped sources, replicated 1, 4 and 16 times with distinct codes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "BenchMain.h"
#include "columns/DataColBand.h"
#include "store/BaseDatabase.h"
#include "store/DataModule.h"

namespace {

namespace fs = std::filesystem;

// The discipline table is read under another name: type-ahead leaves the discipline table
// itself alone, and this measures the matching over rows of its size and shape.
constexpr const char* kTable = "T_XK_BENCHCODE";

std::vector<std::vector<std::string>> Disciplines() {
  std::ifstream in(fs::path(VARNEL_SOURCE_DIR) / "forms" / "base" / "T_XK_MAJORCODE.csv");
  std::stringstream text;
  text << in.rdbuf();
  auto rows = varnel::ParseCsv(text.str());
  rows.erase(rows.begin());  // the header
  return rows;
}

// One base database, a person table and a bound discipline-name editor per replication.
class Setup {
 public:
  explicit Setup(int copies)
      : dir_(fs::temp_directory_path() /
             ("varnel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(copies))),
        person_("T_P", {{"XK_MAJORNAME1", data::FieldType::Text, 200},
                        {"XK_MAJORCODE1", data::FieldType::Text, 20}}),
        source_(&person_),
        panel_(std::make_unique<QWidget>()) {
    fs::create_directories(dir_);
    const fs::path file = dir_ / "base.db";
    std::ofstream(file).close();  // the connection opens, never creates
    connection.SetConnectionString(varnel::BaseConnectionString(file));
    connection.Open();
    connection.Execute("BEGIN");
    connection.ExecuteScript(
        std::string("CREATE TABLE ") + kTable +
        " (XK_MAJORCODE TEXT COLLATE NOCASE, XK_CHDESCR TEXT COLLATE NOCASE,"
        " JZ_AWORDLIST TEXT COLLATE NOCASE);"
        "CREATE TABLE TB_LL_COLLIST (LL_ID INTEGER, BL_TNAME TEXT, LL_CNAME TEXT, LL_CCNAME TEXT,"
        " LL_ORATYPE TEXT, LL_ADPTYPE TEXT, LL_WIDTH TEXT, LL_DEC TEXT, LL_ISPKEY TEXT,"
        " LL_FKTABLE TEXT, LL_INITVALUE TEXT, LL_VALUERANGE TEXT, LL_ARROWORDER TEXT,"
        " LL_TABORDER TEXT, LL_NULLVAILD TEXT, LL_INQUEVAILD TEXT, LL_RETTXT TEXT,"
        " LL_ONLYREAD TEXT, LL_DWONAME TEXT, LL_PROMPT TEXT, LL_DPCNAME TEXT, LL_ISNAME TEXT,"
        " LL_NOSPACE TEXT, LL_FKTABLEID TEXT, LL_FKTABLEName TEXT, LL_FKFieldName TEXT,"
        " LL_CNAME2 TEXT, LL_FKFieldName2 TEXT, LL_EMAILVAILD TEXT, LL_RYIDVAILD TEXT,"
        " LL_TELNOVAILD TEXT, LL_Multi TEXT, JZ_AWORDLIST TEXT);"
        "INSERT INTO TB_LL_COLLIST (LL_ID, BL_TNAME, LL_CNAME, LL_CCNAME, LL_FKTABLE,"
        " LL_FKTABLEID, LL_FKTABLEName, LL_FKFieldName, LL_CNAME2, LL_FKFieldName2, JZ_AWORDLIST)"
        " VALUES (1, 'T_P', 'XK_MAJORNAME1', '熟悉学科1', '" +
        kTable +
        "', 'XK_MAJORCODE', 'XK_CHDESCR', 'XK_CHDESCR', 'XK_MAJORCODE1', 'XK_MAJORCODE',"
        " '9');");
    // Each copy's codes carry their own letter, so that no copy's code holds another's.
    const auto rows = Disciplines();
    for (int copy = 0; copy < copies; ++copy) {
      const std::string tag(1, static_cast<char>('a' + copy));
      for (const auto& row : rows)
        connection.Execute(std::string("INSERT INTO ") + kTable + " VALUES (?, ?, '349')",
                           {data::Value(tag + row[0]), data::Value(row[1])});
      lastCode = tag + "91075";
    }
    rowCount = static_cast<int>(rows.size()) * copies;
    connection.Execute("COMMIT");

    person_.Open();
    person_.Append();
    person_.Post();
    editor = new ui::DBTextEdit(panel_.get());
    editor->setObjectName("DBXK_MAJORNAME1");
    editor->SetDataBinding(&source_, "XK_MAJORNAME1");
    band.AwardType = 9;
    band.SetDataSet(&person_);
    band.SetCodeTree(&tree);
    band.LoadColumns("T_P", connection);
    band.BindControls(panel_.get());
    column = &band.Columns.Items(0);
    band.ColumnActivate(*column);  // opens the lookup and builds the tree once
    band.SetEditable(true);
  }
  ~Setup() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Stored() { return person_.FieldByName("XK_MAJORCODE1").AsString(); }

  fs::path dir_;
  jet::Connection connection;
  data::MemTable person_;
  data::DataSource source_;
  std::unique_ptr<QWidget> panel_;
  ui::CodeTreeView tree;
  varnel::TDataColBand band;
  varnel::TDataCol* column = nullptr;
  ui::DBTextEdit* editor = nullptr;
  std::string lastCode;
  int rowCount = 0;
};

// The set-ups live until main() clears them, while the application still exists.
std::map<int, std::unique_ptr<Setup>> setups;

Setup& For(int copies) {
  auto& setup = setups[copies];
  if (!setup) setup = std::make_unique<Setup>(copies);
  return *setup;
}

// TBuildTree over the open lookup: the nesting walk and the tree's nodes.
void BM_BuildTree(benchmark::State& state) {
  Setup& s = For(static_cast<int>(state.range(0)));
  varnel::TBuildTree* builder = s.band.CodeBuilder();
  for (auto _ : state) builder->Build();
  state.counters["rows"] = s.rowCount;
  state.counters["roots"] = s.tree.Model().rowCount();
}

// What a click on the field costs: the lookup query again, then the tree.
void BM_ActivateColumn(benchmark::State& state) {
  Setup& s = For(static_cast<int>(state.range(0)));
  for (auto _ : state) s.band.ColumnActivate(*s.column);
  state.counters["rows"] = s.rowCount;
}

// One type-ahead step after a change of the editor's text. `stored` is what the field holds
// after it: "last" the last copy's code, "kept" what it held before.
void TypeAhead(benchmark::State& state, const std::string& typed, const std::string& stored) {
  Setup& s = For(static_cast<int>(state.range(0)));
  const std::string before = s.Stored();
  const std::string text = typed.empty() ? s.lastCode : typed;
  const QString qtext = QString::fromStdString(text);
  for (auto _ : state) {
    // Writing the match shows it in the editor: type the text again for every step.
    state.PauseTiming();
    s.editor->setText(qtext);
    state.ResumeTiming();
    s.band.TypeAhead(*s.column, s.editor);
  }
  state.counters["rows"] = s.rowCount;
  const std::string expected = stored == "last" ? s.lastCode : stored == "kept" ? before : stored;
  if (s.Stored() != expected) state.SkipWithError(("stored " + s.Stored()).c_str());
}

// A code typed exactly: the last copy's code of a second-level discipline, near the end.
void BM_TypeAheadCode(benchmark::State& state) {
  TypeAhead(state, "", "last");
}
// A fragment of a name of the last first-level discipline: no exact row, so the first row
// containing it (in the first copy), then the descent through the rest.
void BM_TypeAheadNameFragment(benchmark::State& state) {
  TypeAhead(state, "统计逻", "a91075");
}
// A text found nowhere: both passes over every row; the field keeps what it had.
void BM_TypeAheadNoMatch(benchmark::State& state) {
  TypeAhead(state, "火星地质", "kept");
}

BENCHMARK(BM_BuildTree)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActivateColumn)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAheadCode)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAheadNameFragment)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeAheadNoMatch)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench_support::BenchMain(argc, argv, [] { setups.clear(); });
}
