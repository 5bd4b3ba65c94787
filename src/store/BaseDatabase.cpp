/*
 * Builds, checks and queries base database files through the jet connection layer.
 * BuildBaseDatabase runs the source folder's schema.sql, loads each CSV through ParseCsv into the
 * table named like the file, and runs the other scripts, all in one transaction inside a locked
 * scratch file. It then writes the base prefix and the built bytes over the output in one atomic
 * replace. VerifyBaseDatabase opens a file read-only with OpenBaseDatabase, runs the engine's
 * integrity check, and compares columns against a fixed list and against the code tables the
 * column rules name. QueryBaseDatabase opens a file the same way and hands each result row of one
 * statement to a callback as text.
 */
#include "store/BaseDatabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "platform/jet/Jet.h"
#include "platform/support/AtomicFile.h"
#include "platform/support/FileNames.h"
#include "platform/support/Text.h"
#include "platform/win/Gbk.h"
#include "store/DataModule.h"

namespace varnel {
namespace fs = std::filesystem;
namespace {

// Reads in binary mode, so line ends and encodings reach the CSV parser and the script runner
// untouched. A file that cannot be opened becomes a BaseDatabaseError naming it.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw BaseDatabaseError("Cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Lists only regular files directly in `dir`, not in subfolders; `extension` includes the dot.
// They are sorted by path, so the build runs sources in name order (10_codes.csv before
// 20_rules.csv). The throwing directory_iterator constructor is used, so a folder that cannot be
// listed raises filesystem_error.
std::vector<fs::path> FilesWithExtension(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().extension() == extension)
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Wraps a name as an SQL identifier and doubles each quote inside it, so a"b becomes "a""b". A CSV
// header or file name can then never end the identifier early.
std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

// Runs the whole script in one call. An engine error is rewrapped with the script's path in front,
// so the message says which source failed.
void RunScript(jet::Connection& connection, const fs::path& file) {
  try {
    connection.ExecuteScript(ReadText(file));
  } catch (const jet::JetError& e) {
    throw BaseDatabaseError(file.string() + ": " + e.Message());
  }
}

// Inserts one CSV file's records into the table named by the file's stem, using the first record
// as the column list. It must run inside the build's transaction, after schema.sql has created
// that table.
void LoadCsv(jet::Connection& connection, const fs::path& file) {
  const std::string text = ReadText(file);
  // Stored as read, a text in another encoding (GBK, as a spreadsheet on a Chinese Windows
  // saves CSV) would be every code name garbled.
  if (!gbk::IsValidUtf8(text)) {
    // Finds the first line that is not UTF-8 so the message can name it. For the text "a\nb\xff"
    // the first segment "a" passes, line becomes 2, then "b\xff" fails and the loop stops at 2.
    std::size_t line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      if (!gbk::IsValidUtf8(std::string_view(text).substr(start, end - start))) break;
      start = end + 1;
    }
    throw BaseDatabaseError(file.string() + ", line " + std::to_string(line) +
                            ": the text is not UTF-8 (a spreadsheet on a Chinese Windows saves "
                            "CSV in GBK); save it as UTF-8 (\"CSV UTF-8\") and build again");
  }
  std::vector<std::vector<std::string>> rows;
  try {
    // ParseCsv names only the record number, so the path is put in front here.
    rows = ParseCsv(text);
  } catch (const BaseDatabaseError& e) {
    throw BaseDatabaseError(file.string() + ", " + e.what());
  }
  // An empty file has no header and inserts nothing.
  if (rows.empty()) return;
  const auto& header = rows.front();
  std::string names, marks;
  for (const auto& column : header) {
    // For the header ID,NAME this gives names "ID", "NAME" and marks ?, ?, one placeholder per
    // column. The same statement text then serves every record.
    names += (names.empty() ? "" : ", ") + QuoteName(column);
    marks += marks.empty() ? "?" : ", ?";
  }
  const std::string sql =
      "INSERT INTO " + QuoteName(file.stem().string()) + " (" + names + ") VALUES (" + marks + ")";
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    // ParseCsv turns a blank line into one empty field. Without this skip, that row would fail the
    // field-count check whenever the header has more than one column.
    if (row.size() == 1 && row[0].empty()) continue;  // a blank line
    // The header is record 1, so r + 1 is the record's number as counted in the file.
    if (row.size() != header.size())
      throw BaseDatabaseError(file.string() + ", record " + std::to_string(r + 1) + ": " +
                              std::to_string(row.size()) + " fields where the header has " +
                              std::to_string(header.size()));
    std::vector<data::Value> values;
    for (const auto& field : row) {
      // An empty field is stored as NULL rather than as empty text. A quoted "" also arrives empty
      // from ParseCsv, so it becomes NULL too.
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

// The tables the component reads by name, and the columns it names in them.
struct RequiredTable {
  // Spelled as the component spells it; columns are later compared upper-cased.
  const char* name;
  std::vector<const char*> columns;
};

// A function-local static, built on the first call and reused by every later verification.
const std::vector<RequiredTable>& RequiredTables() {
  static const std::vector<RequiredTable> tables = {
      {"TB_LL_TableLIST",
       {"BL_TNAME", "BL_TCNAME", "BL_TableID", "BL_MinRow", "BL_MaxRow", "BL_Sort", "BL_Frame",
        "Memo", "TipText", "BookMark", "BL_IsCheck", "JZ_AWORDLIST"}},
      {"TB_LL_COLLIST",
       {"LL_ID",           "BL_TNAME",      "LL_CNAME",       "LL_CCNAME",      "LL_ORATYPE",
        "LL_ADPTYPE",      "LL_WIDTH",      "LL_DEC",         "LL_FKTABLE",     "LL_INITVALUE",
        "LL_VALUERANGE",   "LL_ARROWORDER", "LL_TABORDER",    "LL_DWONAME",     "LL_PROMPT",
        "LL_DPCNAME",      "LL_FKTABLEID",  "LL_FKTABLEName", "LL_FKFieldName", "LL_CNAME2",
        "LL_FKFieldName2", "LL_ISPKEY",     "LL_NULLVAILD",   "LL_INQUEVAILD",  "LL_RETTXT",
        "LL_ONLYREAD",     "LL_ISNAME",     "LL_NOSPACE",     "LL_EMAILVAILD",  "LL_RYIDVAILD",
        "LL_TELNOVAILD",   "LL_Multi",      "JZ_AWORDLIST"}},
      {"TB_ll_Tip", {"BookmarkName", "AwardID", "Memo"}},
      {"T_XK_MAJORCODE",
       {"XK_MAJORCODE", "XK_CHDESCR", "XK_GRPNO", "XK_MAJORCODE1", "XK_MAJORCODE2", "XK_MAJORCODE3",
        "JZ_AWORDLIST"}},
      {"T_ZJ_NAME", {"ZY_GRPCODE", "JZ_AWORDLIST"}},
  };
  return tables;
}

// The columns of a table, upper-cased; empty when there is no such table.
std::set<std::string> ColumnsOf(jet::Connection& connection, const std::string& table) {
  jet::Query query(connection);
  query.Open("PRAGMA table_info(" + jet::QuoteIdentifier(table) + ")");
  std::set<std::string> columns;
  for (query.First(); !query.Eof(); query.Next())
    columns.insert(support::UpperAscii(query.FieldByName("name").AsString()));
  return columns;
}

// Throws on the first missing table or column, with `namedBy` appended to say where the
// requirement came from. Empty column names are skipped, so a field rule whose id or name cell is
// blank only requires the table itself.
void RequireColumns(jet::Connection& connection, const std::string& table,
                    const std::vector<std::string>& columns, const std::string& namedBy) {
  const std::set<std::string> present = ColumnsOf(connection, table);
  if (present.empty()) throw BaseDatabaseError("it has no table " + table + namedBy);
  for (const std::string& column : columns)
    if (!column.empty() && !present.count(support::UpperAscii(column)))
      throw BaseDatabaseError("its table " + table + " has no column " + column + namedBy);
}

}  // namespace

void VerifyBaseDatabase(const fs::path& file) {
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing a filesystem error;
  // both read as "no file".
  if (!fs::is_regular_file(file, ec)) throw BaseDatabaseError(file.string() + " is no file");
  // Each failure after the file check goes through `fault`, so the message always says the file is
  // not a whole base database and then why.
  const auto fault = [&](const std::string& why) {
    return BaseDatabaseError(file.string() + " is not a whole base database: " + why);
  };
  jet::Connection connection;
  try {
    // Opened read-only, so the verification cannot change the file.
    OpenBaseDatabase(connection, file, /*readOnly=*/true);
  } catch (const jet::JetError& e) {
    throw fault(e.Message());
  }
  try {
    jet::Query check(connection);
    check.Open("PRAGMA integrity_check");
    check.First();
    const std::string answer = check.Eof() ? std::string() : check.Fields(0).AsString();
    // A sound database answers exactly one row holding ok. Otherwise the rows list problems, and
    // the first of them is quoted in the error.
    if (check.RecordCount() != 1 || answer != "ok")
      throw BaseDatabaseError("the integrity check answers \"" + answer + "\"");
    for (const RequiredTable& table : RequiredTables())
      RequireColumns(connection, table.name,
                     std::vector<std::string>(table.columns.begin(), table.columns.end()), "");
    // The code tables that the field rules name, with the columns they name in them; every
    // lookup of the form filters by award type.
    jet::Query named(connection);
    // DISTINCT checks each table, id-column and name-column combination once. A table that several
    // rules name with different columns is checked once per combination.
    named.Open(
        "SELECT DISTINCT LL_FKTABLE, LL_FKTABLEID, LL_FKTABLEName FROM TB_LL_COLLIST "
        "WHERE LL_FKTABLE IS NOT NULL AND trim(LL_FKTABLE) <> ''");
    for (named.First(); !named.Eof(); named.Next()) {
      // Trimmed so blanks around a name in a rule cell do not make the lookup miss the table.
      const std::string table = support::Trim(named.Fields(0).AsString());
      RequireColumns(connection, table,
                     {"JZ_AWORDLIST", support::Trim(named.Fields(1).AsString()),
                      support::Trim(named.Fields(2).AsString())},
                     " (named by a field rule)");
    }
  } catch (const BaseDatabaseError& e) {
    // Both kinds of error, the component's own and the engine's, get the same "not a whole base
    // database" prefix.
    throw fault(e.Message());
  } catch (const jet::JetError& e) {
    throw fault(e.Message());
  }
}

// Starts with one record holding one empty field. Each comma opens a new field and each line end
// opens a new record. `field` is fetched again for every character because emplace_back may move
// the storage it refers to.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  std::size_t quoteOpenedIn = 0;  // the record, from 1
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& field = rows.back().back();
    if (quoted) {
      // Inside quotes a doubled quote is one literal quote: "a""b" gives a"b.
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
      // rows.size() is the 1-based number of the record being read, kept for the unclosed-quote
      // message.
      quoteOpenedIn = rows.size();
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one line end, while a lone CR or LF each end a record. So CR CR leaves an
      // empty record between them, which LoadCsv skips as blank.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.emplace_back(1);
    } else {
      field.push_back(c);
    }
  }
  if (quoted)
    throw BaseDatabaseError("record " + std::to_string(quoteOpenedIn) +
                            ": a quoted field is never closed (its quote would take every "
                            "record after it)");
  // A final line end leaves a trailing empty record. It is dropped, so a file ending in a newline
  // gains no extra row.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  // These three leading bytes are removed from the first header name only, so that name still
  // matches its table column.
  if (!rows.empty() && !rows.front().empty() && rows.front().front().starts_with("\xEF\xBB\xBF"))
    rows.front().front().erase(0, 3);
  return rows;
}

namespace {

// Removes the scratch files (and their journals) named `stem` + six characters in `folder`
// that no build holds: those of builds that were killed.
void RemoveAbandonedScratches(const fs::path& folder, const std::string& stem) {
  // A listing error ends the sweep quietly, and the build goes on without it.
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Journals are never opened themselves; each is removed together with its database file.
    if (!name.starts_with(stem) || name.ends_with("-journal")) continue;
    // O_NOFOLLOW makes open fail on a symbolic link, so only a real file is tested and removed.
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // A running build holds an exclusive flock on its scratch for its whole run. Getting the lock
    // without waiting therefore means no build holds that file; LOCK_NB skips a held file at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
      fs::remove(it->path().string() + "-journal", ignored);
    }
    ::close(fd);
  }
}

}  // namespace

void BuildBaseDatabase(const fs::path& sourceDir, const fs::path& out) {
  const fs::path schema = sourceDir / "schema.sql";
  if (!fs::is_regular_file(schema))
    throw BaseDatabaseError(sourceDir.string() +
                            " holds no schema.sql: not a base database source");
  // The database is built in a scratch file of this build's own beside the output (two builds
  // of one output at once never share one), held locked while it is built, and removed on
  // every way out; one a killed build left, which nobody holds, goes at the next build.
  const fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  // The name ends in six X's, which mkostemp replaces with unique characters. Dropping those six
  // gives the stem that every scratch of this output shares.
  const std::string name = support::FitFileName("." + out.filename().string() + ".building.",
                                                 "XXXXXX", support::FileNameLimit(folder));
  RemoveAbandonedScratches(folder, name.substr(0, name.size() - 6));
  std::string pattern = (folder / name).string();
  // mkostemp creates the file exclusively, so two builds never get the same scratch. O_CLOEXEC
  // keeps the descriptor out of child processes.
  const int held = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (held < 0)
    throw BaseDatabaseError("Cannot write " + out.string() + ": cannot create a scratch file " +
                            "beside it: " + std::strerror(errno));
  ::flock(held, LOCK_EX | LOCK_NB);
  const fs::path building = pattern;
  // Removes the scratch and its journal and then closes the descriptor on every way out,
  // exceptions from the scripts included. Closing last keeps the lock held until the files are
  // gone, so no sweep races the removal.
  struct RemoveScratch {
    fs::path file;
    int held;
    ~RemoveScratch() {
      std::error_code ignored;
      fs::remove(file, ignored);
      fs::remove(file.string() + "-journal", ignored);
      ::close(held);
    }
  } scratch{building, held};

  {
    // Scoped so the connection is destroyed before the file is copied out. All statements run
    // between BEGIN and COMMIT, so an error before COMMIT leaves the scratch, which is removed
    // anyway, and `out` untouched.
    jet::Connection connection;
    // The scratch has no prefix, so it is opened directly with the base connection string rather
    // than through OpenBaseDatabase.
    connection.SetConnectionString(BaseConnectionString(building));
    connection.Open();
    connection.Execute("BEGIN");
    RunScript(connection, schema);
    // CSVs load after the schema has made their tables and before the other scripts, which may
    // rely on the loaded rows.
    for (const auto& csv : FilesWithExtension(sourceDir, ".csv")) LoadCsv(connection, csv);
    for (const auto& sql : FilesWithExtension(sourceDir, ".sql"))
      if (sql.filename() != "schema.sql") RunScript(connection, sql);
    connection.Execute("COMMIT");
  }
  // The finished file, prefix first, replaces the output in one step.
  std::ifstream built(building, std::ios::binary);
  if (!built) throw BaseDatabaseError("Cannot read " + building.string());
  try {
    // Commit is reached only after both the prefix and the built bytes were written to the
    // replacement file.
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
  // Checked first, so a wrong path says "does not exist" instead of the vaguer refusal below.
  if (!fs::is_regular_file(file)) throw BaseDatabaseError(file.string() + " does not exist");
  const auto refuse = [&] {
    return BaseDatabaseError(file.string() +
                             " is not a base database, or it is damaged, or it is keyed with "
                             "another password; it was left unchanged");
  };
  jet::Connection connection;
  try {
    // Any engine error on open is answered with the one refusal, which also states the file is
    // unchanged.
    OpenBaseDatabase(connection, file);
  } catch (const jet::JetError&) {
    throw refuse();
  }
  jet::Query query(connection);
  query.Open(sql);
  for (query.First(); !query.Eof(); query.Next()) {
    std::vector<std::string> values;
    // Each value is read through AsString, field by field in column order.
    for (int i = 0; i < query.FieldCount(); ++i) values.push_back(query.Fields(i).AsString());
    row(values);
  }
}

}  // namespace varnel
