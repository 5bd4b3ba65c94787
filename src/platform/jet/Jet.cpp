#include "platform/jet/Jet.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "platform/jet/PrefixedFile.h"
#include "platform/support/Text.h"

namespace jet {
namespace {

constexpr const char* kRowIdColumn = "__jet_rowid__";

// Two ways of keying an encrypted file. The files this component makes (the base databases it
// builds, and so the shipped one and the update server's) derive their key from the password
// with kFastKdfIterations rounds: the password is the component's own and known to every copy
// of it, so the rounds would protect nothing, and opening such a file costs well under a
// millisecond. Files keyed before then use the engine's defaults: PBKDF2-HMAC-SHA1 over the salt
// that the file's first 16 bytes hold, 64,000 rounds, tens of milliseconds. A connection tries
// the few rounds first; the derived key of an older file is kept for the process by password
// and salt and given to the engine raw, with the salt.
constexpr int kKdfIterations = 64000;
constexpr std::size_t kSaltSize = 16, kKeySize = 32;

// The salt of an encrypted database that starts `offset` bytes into `file`.
std::optional<std::string> FileSalt(const std::string& file, std::size_t offset) {
  std::ifstream in(file, std::ios::binary);
  std::string salt(kSaltSize, '\0');
  if (!in.seekg(static_cast<std::streamoff>(offset)) ||
      !in.read(salt.data(), static_cast<std::streamsize>(salt.size())))
    return std::nullopt;
  // A file that is not encrypted starts with the engine's plain header.
  if (salt.rfind("SQLite format 3", 0) == 0) return std::nullopt;
  return salt;
}

class DerivedKeys {
 public:
  // The engine's raw-key text for this password and salt, x'<key><salt>' in hex; nothing when
  // that key did not open the file before.
  std::optional<std::string> RawKey(const std::string& password, const std::string& salt) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (unusable_.count({password, salt})) return std::nullopt;
    auto it = keys_.find({password, salt});
    if (it == keys_.end()) {
      if (keys_.size() >= 16) keys_.clear();  // a few files per process; never many
      it = keys_.emplace(std::make_pair(password, salt), DeriveDatabaseKey(password, salt)).first;
    }
    return "x'" + support::HexUpper(it->second) + support::HexUpper(salt) + "'";
  }
  // The key did not open the file (a wrong password, a file keyed with other settings): the
  // engine derives it itself from now on.
  void MarkUnusable(const std::string& password, const std::string& salt) {
    std::lock_guard<std::mutex> lock(mutex_);
    keys_.erase({password, salt});
    if (unusable_.size() >= 16) unusable_.clear();
    unusable_.insert({password, salt});
  }

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> keys_;
  std::set<std::pair<std::string, std::string>> unusable_;
};

DerivedKeys& Keys() {
  static DerivedKeys keys;
  return keys;
}

// A prepared statement, finalized on every way out.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) : db_(db) {
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail) !=
        SQLITE_OK)
      throw JetError(std::string(sqlite3_errmsg(db)) + " in: " + std::string(sql));
    if (!stmt_) throw JetError("there is no statement to run in: " + std::string(sql));
    // One statement is run: a second one after it would be dropped without a word. Blanks,
    // semicolons and comments may follow.
    const char* const end = sql.data() + sql.size();
    while (tail && tail < end) {
      sqlite3_stmt* next = nullptr;
      const char* after = nullptr;
      const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &after);
      sqlite3_finalize(next);
      if (rc != SQLITE_OK || next || after == tail) {
        sqlite3_finalize(stmt_);
        throw JetError("one statement is run at a time, and more follows the first: " +
                       std::string(tail, end));
      }
      tail = after;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Bind(const std::vector<data::Value>& values) {
    const int count = sqlite3_bind_parameter_count(stmt_);
    if (count != static_cast<int>(values.size()))
      throw JetError("The statement takes " + std::to_string(count) + " parameters, " +
                     std::to_string(values.size()) + " given");
    for (int i = 0; i < count; ++i) BindOne(i + 1, values[i]);
  }

  void BindOne(int index, const data::Value& value) {
    int rc = SQLITE_OK;
    if (const auto* text = std::get_if<std::string>(&value))
      rc = sqlite3_bind_text(stmt_, index, text->data(), static_cast<int>(text->size()),
                             SQLITE_TRANSIENT);
    else if (const auto* number = std::get_if<std::int32_t>(&value))
      rc = sqlite3_bind_int(stmt_, index, *number);
    else if (const auto* date = std::get_if<data::Date>(&value))
      rc = sqlite3_bind_text(stmt_, index, data::FormatDate(*date, "yyyy-MM-dd").c_str(), -1,
                             SQLITE_TRANSIENT);
    else
      rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) throw JetError(sqlite3_errmsg(db_));
  }

  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw JetError(sqlite3_errmsg(db_));
  }

  sqlite3_stmt* Get() const { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

data::Value ColumnValue(sqlite3_stmt* stmt, int column, data::FieldType type) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
      return std::monostate();
    case SQLITE_INTEGER:
      if (type == data::FieldType::Integer)
        return static_cast<std::int32_t>(sqlite3_column_int64(stmt, column));
      [[fallthrough]];
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      std::string value(text ? text : "",
                        static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      if (type == data::FieldType::Integer) {
        try {
          return static_cast<std::int32_t>(std::stol(value));
        } catch (const std::exception&) {
          return std::monostate();
        }
      }
      return value;
    }
  }
}

data::FieldType TypeOfDeclared(const char* declared) {
  if (!declared) return data::FieldType::Text;
  const std::string upper = support::UpperAscii(declared);
  return upper.find("INT") != std::string::npos ? data::FieldType::Integer : data::FieldType::Text;
}

// "select *" at the start of a statement: the rowid can be asked for beside the columns.
std::optional<std::string> WithRowId(std::string_view sql) {
  std::size_t pos = 0;
  while (pos < sql.size() && support::IsBlank(sql[pos])) ++pos;
  if (sql.size() - pos < 6 || !support::SameTextAscii(sql.substr(pos, 6), "select"))
    return std::nullopt;
  std::size_t star = pos + 6;
  while (star < sql.size() && support::IsBlank(sql[star])) ++star;
  if (star >= sql.size() || sql[star] != '*') return std::nullopt;
  return std::string(sql.substr(0, pos + 6)) + " rowid AS " + kRowIdColumn + ", " +
         std::string(sql.substr(star));
}

}  // namespace

ConnectionString::ConnectionString(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find(';');
    const std::string_view part = text.substr(0, end);
    const auto equals = part.find('=');
    if (equals != std::string_view::npos)
      parts_.emplace_back(support::Trim(part.substr(0, equals)),
                          support::Trim(part.substr(equals + 1)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string ConnectionString::Get(std::string_view key) const {
  for (const auto& [name, value] : parts_)
    if (data::SameName(name, key)) return value;
  return {};
}

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

std::string DeriveDatabaseKey(const std::string& password, const std::string& salt) {
  std::string key(kKeySize, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), kKdfIterations, EVP_sha1(),
                        static_cast<int>(key.size()),
                        reinterpret_cast<unsigned char*>(key.data())) != 1)
    throw JetError("Cannot derive the database key");
  return key;
}

Connection::~Connection() {
  Close();
}

void Connection::Open() {
  Close();
  const ConnectionString parts(connectionString_);
  const std::string file = parts.Get("Data Source");
  const std::string password = parts.Get("Jet OLEDB:Database Password");
  if (file.empty()) throw JetError("The connection string names no data source");
  auto fail = [&](const std::string& why) {
    return JetError("Cannot open the database '" + file + "': " + why);
  };
  // One handle per attempt: a key that failed is never followed by another on the same
  // handle. The key is checked on first access: a wrong one, or a file that is no database,
  // fails there.
  auto attempt = [&](const std::string& key, int kdfIterations) {
    sqlite3* db = nullptr;
    const ScopedFilePrefix prefix(prefix_);
    const int mode = readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(file.c_str(), &db, mode | SQLITE_OPEN_NOMUTEX,
                        prefix_ ? PrefixedFileSystem() : nullptr) != SQLITE_OK) {
      const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      throw fail(why);
    }
    sqlite3_busy_timeout(db, 2000);
    const std::string rounds = "PRAGMA kdf_iter = " + std::to_string(kdfIterations);
    const bool opened =
        (key.empty() || sqlite3_key(db, key.data(), static_cast<int>(key.size())) == SQLITE_OK) &&
        (kdfIterations == 0 ||
         sqlite3_exec(db, rounds.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) &&
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) ==
            SQLITE_OK;
    if (opened) {
      db_ = db;
      return true;
    }
    sqlite3_close(db);
    return false;
  };
  // A file without a password is a plain database; a new (empty) file with one is keyed the
  // fast way.
  if (password.empty()) {
    if (attempt("", 0)) return;
    throw fail("not a database, or it needs a password");
  }
  if (attempt(password, kFastKdfIterations)) return;
  // An older file: its key derived once for the process, else by the engine itself.
  if (const std::optional<std::string> salt = FileSalt(file, prefix_)) {
    std::optional<std::string> raw;
    try {
      raw = Keys().RawKey(password, *salt);
    } catch (const std::exception&) {  // not derived here: the engine derives it below
    }
    if (raw && attempt(*raw, 0)) return;
    Keys().MarkUnusable(password, *salt);
  }
  if (attempt(password, 0)) return;
  throw fail("not a database, or the password does not match");
}

void Connection::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::Execute(std::string_view sql, const std::vector<data::Value>& parameters) {
  if (!db_) throw JetError("The connection is closed");
  Statement statement(db_, sql);
  statement.Bind(parameters);
  while (statement.Step()) {
  }
}

void Connection::ExecuteScript(const std::string& sql) {
  if (!db_) throw JetError("The connection is closed");
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw JetError(message);
  }
}

bool Connection::TableExists(std::string_view name) {
  if (!db_) throw JetError("The connection is closed");
  Statement statement(
      db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE");
  statement.Bind({std::string(name)});
  return statement.Step();
}

void Query::Open(std::string sql, std::vector<data::Value> parameters) {
  Close();
  SetSQL(std::move(sql), std::move(parameters));
  data::DataSet::Open();
}

void Query::OnBeforeOpen() {
  if (!connection_.Connected()) throw JetError("The connection is closed");
  sqlite3* db = connection_.Handle();
  rowIds_.clear();
  table_.clear();

  // An editable result needs each row's rowid: ask for it beside the columns when the
  // statement selects whole rows of one table.
  const auto withRowId = WithRowId(sql_);
  std::unique_ptr<Statement> statement;
  bool hasRowId = false;
  if (withRowId) {
    try {
      statement = std::make_unique<Statement>(db, *withRowId);
      hasRowId = true;
    } catch (const JetError&) {
      statement.reset();  // a view or a join: read-only
    }
  }
  if (!statement) statement = std::make_unique<Statement>(db, sql_);
  statement->Bind(parameters_);
  sqlite3_stmt* stmt = statement->Get();

  const int columns = sqlite3_column_count(stmt);
  const int first = hasRowId ? 1 : 0;
  std::vector<data::FieldDef> defs;
  std::string table;
  bool oneTable = hasRowId;
  for (int c = first; c < columns; ++c) {
    defs.push_back(
        {sqlite3_column_name(stmt, c), TypeOfDeclared(sqlite3_column_decltype(stmt, c)), 0});
    const char* origin = sqlite3_column_table_name(stmt, c);
    if (!origin || (!table.empty() && table != origin)) oneTable = false;
    if (origin) table = origin;
  }
  ClearFieldDefs();
  SetFieldDefs(defs);

  std::vector<Row> rows;
  std::vector<std::int64_t> rowIds;
  while (statement->Step()) {
    Row row;
    row.reserve(defs.size());
    for (int c = first; c < columns; ++c) row.push_back(ColumnValue(stmt, c, defs[c - first].type));
    rows.push_back(std::move(row));
    if (hasRowId) rowIds.push_back(sqlite3_column_int64(stmt, 0));
  }
  LoadRows(std::move(rows));
  if (oneTable) {
    table_ = table;
    for (std::size_t i = 0; i < rowIds.size(); ++i)
      rowIds_[BookmarkAt(static_cast<int>(i))] = rowIds[i];
  }
  SetReadOnly(!oneTable);
}

std::int64_t Query::RowIdOf(Bookmark id) const {
  const auto it = rowIds_.find(id);
  if (it == rowIds_.end()) throw JetError("The row is no longer in the table");
  return it->second;
}

void Query::ApplyInsert(Row& row, Bookmark id) {
  if (table_.empty()) throw JetError("This result cannot be changed");
  std::string names, marks;
  std::vector<data::Value> values;
  for (int i = 0; i < FieldCount(); ++i) {
    if (std::holds_alternative<std::monostate>(row[i])) continue;
    names += (names.empty() ? "" : ", ") + QuoteIdentifier(Fields(i).FieldName());
    marks += marks.empty() ? "?" : ", ?";
    values.push_back(row[i]);
  }
  const std::string sql =
      names.empty()
          ? "INSERT INTO " + QuoteIdentifier(table_) + " DEFAULT VALUES"
          : "INSERT INTO " + QuoteIdentifier(table_) + " (" + names + ") VALUES (" + marks + ")";
  connection_.Execute(sql, values);
  rowIds_[id] = sqlite3_last_insert_rowid(connection_.Handle());
}

void Query::ApplyUpdate(const Row& before, const Row& after, Bookmark id) {
  if (table_.empty()) throw JetError("This result cannot be changed");
  std::string assignments;
  std::vector<data::Value> values;
  for (int i = 0; i < FieldCount(); ++i) {
    if (before[i] == after[i]) continue;
    assignments +=
        (assignments.empty() ? "" : ", ") + QuoteIdentifier(Fields(i).FieldName()) + " = ?";
    values.push_back(after[i]);
  }
  if (assignments.empty()) return;
  Statement statement(connection_.Handle(), "UPDATE " + QuoteIdentifier(table_) + " SET " +
                                                assignments + " WHERE rowid = ?");
  for (std::size_t i = 0; i < values.size(); ++i)
    statement.BindOne(static_cast<int>(i + 1), values[i]);
  sqlite3_bind_int64(statement.Get(), static_cast<int>(values.size() + 1), RowIdOf(id));
  while (statement.Step()) {
  }
}

void Query::ApplyDelete(const Row&, Bookmark id) {
  if (table_.empty()) throw JetError("This result cannot be changed");
  Statement statement(connection_.Handle(),
                      "DELETE FROM " + QuoteIdentifier(table_) + " WHERE rowid = ?");
  sqlite3_bind_int64(statement.Get(), 1, RowIdOf(id));
  while (statement.Step()) {
  }
  rowIds_.erase(id);
}

}  // namespace jet
