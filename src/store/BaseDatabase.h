// Building and querying base database files (base.orv) outside a data-entry visit: for the
// people who maintain the form's sections, rules and code tables.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace varnel {

class BaseDatabaseError : public Error {
 public:
  using Error::Error;
};

// Builds a base database from its sources: SRC/schema.sql first, then every SRC/*.csv into the
// table named like the file (first line: column names; an empty field is null), then every
// other SRC/*.sql, each in name order. The result is keyed with the base-database password and
// stored behind the prefix; `out` is replaced only when the whole build succeeded.
void BuildBaseDatabase(const std::filesystem::path& sourceDir, const std::filesystem::path& out);

// Runs one statement on a built base database, handing each result row to `row` (column
// values as text, null as empty). The prefix is lifted for the connection and put back after,
// whatever happens. A file that is no base database raises BaseDatabaseError.
void QueryBaseDatabase(const std::filesystem::path& file, const std::string& sql,
                       const std::function<void(const std::vector<std::string>&)>& row);

// Checks that `file` is a whole base database before it takes the place of the installed one:
// it opens as every base database is opened (OpenBaseDatabase, reading only), the engine's
// integrity check answers "ok", every table and column the component reads is there, and
// every code table a field rule names exists with the columns the rule names. Raises
// BaseDatabaseError saying what is missing or wrong; the file is never changed.
void VerifyBaseDatabase(const std::filesystem::path& file);

// Splits CSV text (RFC 4180: quoted fields may hold commas, quotes and line breaks). A quote
// that is never closed is refused with BaseDatabaseError, naming the record it opened in: it
// would take every record after it into one field.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text);

}  // namespace varnel
