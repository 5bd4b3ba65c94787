#include "store/BaseDatabase.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "platform/jet/Jet.h"
#include "platform/support/AtomicFile.h"
#include "store/DataModule.h"

namespace varnel {
namespace fs = std::filesystem;
namespace {

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw BaseDatabaseError("Cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<fs::path> FilesWithExtension(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == extension)
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

void RunScript(jet::Connection& connection, const fs::path& file) {
  try {
    connection.ExecuteScript(ReadText(file));
  } catch (const jet::JetError& e) {
    throw BaseDatabaseError(file.string() + ": " + e.Message());
  }
}

void LoadCsv(jet::Connection& connection, const fs::path& file) {
  const auto rows = ParseCsv(ReadText(file));
  if (rows.empty()) return;
  const auto& header = rows.front();
  std::string names, marks;
  for (const auto& column : header) {
    names += (names.empty() ? "" : ", ") + QuoteName(column);
    marks += marks.empty() ? "?" : ", ?";
  }
  const std::string sql =
      "INSERT INTO " + QuoteName(file.stem().string()) + " (" + names + ") VALUES (" + marks + ")";
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (row.size() == 1 && row[0].empty()) continue;  // a blank line
    if (row.size() != header.size())
      throw BaseDatabaseError(file.string() + ", record " + std::to_string(r + 1) + ": " +
                              std::to_string(row.size()) + " fields where the header has " +
                              std::to_string(header.size()));
    std::vector<data::Value> values;
    for (const auto& field : row) {
      if (field.empty())
        values.emplace_back(std::monostate());
      else
        values.emplace_back(field);
    }
    try {
      connection.Execute(sql, values);
    } catch (const jet::JetError& e) {
      throw BaseDatabaseError(file.string() + ", record " + std::to_string(r + 1) + ": " +
                              e.Message());
    }
  }
}

bool HasPrefix(const fs::path& file) {
  char head[8] = {};
  std::ifstream in(file, std::ios::binary);
  return in.read(head, sizeof head) &&
         TDM::StartsWithBasePrefix(std::string_view(head, sizeof head));
}

}  // namespace

std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& field = rows.back().back();
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.emplace_back(1);
    } else {
      field.push_back(c);
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  if (!rows.empty() && !rows.front().empty() && rows.front().front().starts_with("\xEF\xBB\xBF"))
    rows.front().front().erase(0, 3);
  return rows;
}

void BuildBaseDatabase(const fs::path& sourceDir, const fs::path& out) {
  const fs::path schema = sourceDir / "schema.sql";
  if (!fs::is_regular_file(schema))
    throw BaseDatabaseError(sourceDir.string() +
                            " holds no schema.sql: not a base database source");
  fs::path building = out;
  building += ".building";
  std::error_code ec;
  fs::remove(building, ec);
  // The database is built in a scratch file, which goes on every way out.
  struct RemoveScratch {
    fs::path file;
    ~RemoveScratch() {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  } scratch{building};

  {
    // SQLCipher creates the file when it does not exist: make an empty one first so that the
    // connection, which never creates files, can open it.
    std::ofstream(building, std::ios::binary).close();
    jet::Connection connection;
    connection.SetConnectionString(BaseConnectionString(building));
    connection.Open();
    connection.Execute("BEGIN");
    RunScript(connection, schema);
    for (const auto& csv : FilesWithExtension(sourceDir, ".csv")) LoadCsv(connection, csv);
    for (const auto& sql : FilesWithExtension(sourceDir, ".sql"))
      if (sql.filename() != "schema.sql") RunScript(connection, sql);
    connection.Execute("COMMIT");
  }
  // The finished file, prefix first, replaces the output in one step.
  std::ifstream built(building, std::ios::binary);
  if (!built) throw BaseDatabaseError("Cannot read " + building.string());
  try {
    support::AtomicFile file(out);
    file.Write(std::string_view(reinterpret_cast<const char*>(kBaseFilePrefix.data()),
                                kBaseFilePrefix.size()));
    file.Write(built);
    file.Commit();
  } catch (const std::system_error& e) {
    throw BaseDatabaseError("Cannot write " + out.string() + ": " + e.what());
  }
}

void QueryBaseDatabase(const fs::path& file, const std::string& sql,
                       const std::function<void(const std::vector<std::string>&)>& row) {
  if (!fs::is_regular_file(file)) throw BaseDatabaseError(file.string() + " does not exist");
  const auto refuse = [&] {
    return BaseDatabaseError(file.string() +
                             " is not a base database, or it is damaged, or it is keyed with "
                             "another password; it was left unchanged");
  };
  // Read behind its prefix, where it lies: the file is not rewritten. An empty file (or a bare
  // prefix) would open as a new, empty database, and a statement could then write one into it.
  const std::size_t prefix = HasPrefix(file) ? kBaseFilePrefix.size() : 0;
  std::error_code ec;
  if (fs::file_size(file, ec) <= prefix || ec) throw refuse();
  jet::Connection connection;
  connection.SetConnectionString(BaseConnectionString(file));
  connection.SetFilePrefix(prefix);
  try {
    connection.Open();
  } catch (const jet::JetError&) {
    throw refuse();
  }
  jet::Query query(connection);
  query.Open(sql);
  for (query.First(); !query.Eof(); query.Next()) {
    std::vector<std::string> values;
    for (int i = 0; i < query.FieldCount(); ++i) values.push_back(query.Fields(i).AsString());
    row(values);
  }
}

}  // namespace varnel
