#include "update/BaseDatabaseCheck.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "update/ScratchDir.h"

namespace varnel {
namespace fs = std::filesystem;

namespace {

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Opens read-only, keys with the password and counts the schema's objects.
bool OpensWithPassword(const fs::path& file) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, DatabaseCloser> db(raw);
  if (opened != SQLITE_OK) return false;
  const std::string key = std::string("PRAGMA key = '") + kBasePassword + "';";
  if (sqlite3_exec(db.get(), key.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* rawStatement = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT count(*) FROM sqlite_master;", -1, &rawStatement,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(rawStatement);
    return false;
  }
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement(rawStatement);
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return false;
  return sqlite3_column_int64(statement.get(), 0) > 0;
}

}  // namespace

bool IsBaseDatabaseFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  char head[kBaseFilePrefix.size()] = {};
  in.read(head, sizeof head);
  const bool prefixed =
      StartsWithBasePrefix(std::string_view(head, static_cast<std::size_t>(in.gcount())));
  if (!prefixed) return OpensWithPassword(file);

  // The database behind the prefix is read from a private copy; the file itself stays as it is.
  try {
    ScratchDir scratch(fs::temp_directory_path(), "varnel-check");
    const fs::path plain = scratch.Path() / "base.db";
    {
      std::ofstream out(plain, std::ios::binary | std::ios::trunc);
      out << in.rdbuf();
      if (!out.flush()) return false;
    }
    return OpensWithPassword(plain);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace varnel
