// The database engine behind the base database: a connection taking the component's Jet
// connection string as it stands, over an SQLCipher file keyed with the database password,
// and queries whose results are datasets.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/data/DataSet.h"

struct sqlite3;

namespace jet {

class JetError : public varnel::Error {
 public:
  using varnel::Error::Error;
};

// The parts of a connection string ("Key=Value;Key=Value"), keys compared without case.
class ConnectionString {
 public:
  explicit ConnectionString(std::string_view text);
  std::string Get(std::string_view key) const;

 private:
  std::vector<std::pair<std::string, std::string>> parts_;
};

// The key that the engine derives from a password and a file's 16-byte salt (the work that a
// connection to an encrypted file costs the first time in a process).
std::string DeriveDatabaseKey(const std::string& password, const std::string& salt);
// The rounds of the key derivation of the files this component makes: few, for the password is
// the component's own (see Connection::Open).
inline constexpr int kFastKdfIterations = 64;

// A table or column name as an identifier of a statement, whatever characters it holds.
std::string QuoteIdentifier(std::string_view name);

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void SetConnectionString(std::string text) { connectionString_ = std::move(text); }
  // The database starts `bytes` into its file: the bytes before it are never read or written,
  // and the file is never rewritten to take them off.
  void SetFilePrefix(std::size_t bytes) { prefix_ = bytes; }
  // Opens the file for reading only: nothing is written to it, not even the rollback of a
  // journal left beside it by a writer that was killed (such a file then fails to open).
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  const std::string& GetConnectionString() const { return connectionString_; }
  // Opens "Data Source" keyed with "Jet OLEDB:Database Password" (an empty file becomes a
  // database keyed with kFastKdfIterations rounds; files keyed with the engine's defaults open
  // too). A missing file, a file that is no database or one keyed with another password raise
  // JetError; nothing is created.
  void Open();
  void Close();
  bool Connected() const { return db_ != nullptr; }

  // Runs a statement that returns no rows.
  void Execute(std::string_view sql, const std::vector<data::Value>& parameters = {});
  // Runs a script of several statements, without parameters.
  void ExecuteScript(const std::string& sql);
  // True when the database holds a table of that name (compared without case).
  bool TableExists(std::string_view name);

  sqlite3* Handle() const { return db_; }

 private:
  std::string connectionString_;
  std::size_t prefix_ = 0;
  bool readOnly_ = false;
  sqlite3* db_ = nullptr;
};

// A statement's result as a dataset. Values from data go in as bound parameters ("?" or
// ":name" in the text, in order). A result whose columns all come from one table can be
// edited: appended, changed and deleted rows are stored at once.
class Query : public data::DataSet {
 public:
  explicit Query(Connection& connection) : connection_(connection) {}

  void SetSQL(std::string sql, std::vector<data::Value> parameters = {}) {
    sql_ = std::move(sql);
    parameters_ = std::move(parameters);
  }
  const std::string& SQL() const { return sql_; }
  // Close, set the statement and open.
  void Open(std::string sql, std::vector<data::Value> parameters = {});
  using data::DataSet::Open;

 protected:
  void OnBeforeOpen() override;
  void ApplyInsert(Row& row, Bookmark id) override;
  void ApplyUpdate(const Row& before, const Row& after, Bookmark id) override;
  void ApplyDelete(const Row& row, Bookmark id) override;

 private:
  std::int64_t RowIdOf(Bookmark id) const;

  Connection& connection_;
  std::string sql_;
  std::vector<data::Value> parameters_;
  std::string table_;  // the one table of an editable result, else empty
  std::map<Bookmark, std::int64_t> rowIds_;
};

}  // namespace jet
