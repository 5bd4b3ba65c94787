#include "entry/Collect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "check/DataCheck.h"
#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "platform/Error.h"
#include "platform/data/DateText.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/jet/Jet.h"
#include "platform/support/AtomicFile.h"
#include "platform/support/FileNames.h"
#include "platform/support/SharedLibrary.h"
#include "platform/support/ShortJob.h"
#include "platform/win/Gbk.h"
#include "platform/win/Wait.h"
#include "platform/word/Word.h"
#include "store/DataModule.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTables[] = {"T_ZJ_SPECIALIST", "T_RZ_ADMINEXP", "T_CJ_ACHIEVEMENT"};
constexpr int kAwards[] = {9, 3, 4};
// A form is a few megabytes at most; anything far beyond is no form a person filled in.
constexpr std::uintmax_t kLargestForm = 256ull << 20;

using Row = std::vector<std::string>;  // the table's fields in their order

// What was read of one form.
struct FormSummary {
  // As shown: relative to the folder given (after that folder when several are), or as given.
  std::string file;
  std::string sha256;
  int award = 0;
  std::string error;   // why it could not be read; empty when it was
  std::string losses;  // what the reading of its block lost or refused, one line each
  bool checked = false;
  std::string sections;  // the completeness check's messages; empty when passed
  std::string pages;     // the page limits' messages; empty when kept
  std::string duplicates;
  std::map<std::string, std::vector<Row>> tables;
};

// ---- finding the forms ---------------------------------------------------------------------

struct FormFile {
  fs::path path;
  std::string shown;
};

// A file the word processor or the component leaves beside a form, or no form at all.
bool IsForm(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.size() > 5 && name.ends_with(".docx") && !name.starts_with(".") &&
         !name.starts_with("~$");
}

std::vector<FormFile> ListForms(const std::vector<std::string>& paths) {
  std::vector<FormFile> forms;
  for (const std::string& given : paths) {
    const fs::path root(given);
    std::error_code error;
    if (!fs::exists(root, error)) throw Error(given + " does not exist");
    if (!fs::is_directory(root, error)) {
      forms.push_back({root, gbk::PathText(root)});  // a file given by name is read, whatever it is
      continue;
    }
    std::vector<FormFile> found;
    auto walk = fs::recursive_directory_iterator(
        root, fs::directory_options::skip_permission_denied, error);
    for (auto it = walk; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->path().filename().string().starts_with(".")) {
        if (it->is_directory(error)) it.disable_recursion_pending();
        continue;
      }
      // Relative to the folder given; after that folder when several are given, whose forms
      // may bear the same names (each submitter's folder with its own copy of the form).
      if (it->is_regular_file(error) && IsForm(it->path()))
        found.push_back(
            {it->path(), gbk::PathText(paths.size() > 1 ? root / it->path().lexically_relative(root)
                                                        : it->path().lexically_relative(root))});
    }
    if (error) forms.push_back({root, gbk::PathText(root) + " (" + error.message() + ")"});
    std::sort(found.begin(), found.end(),
              [](const FormFile& a, const FormFile& b) { return a.shown < b.shown; });
    forms.insert(forms.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
  }
  // A file reached twice (a folder given and a form within it, or one folder by two paths) is
  // read once, where it was first reached.
  std::set<std::pair<dev_t, ino_t>> reached;
  std::erase_if(forms, [&](const FormFile& form) {
    struct stat file {};
    return ::stat(form.path.c_str(), &file) == 0 &&
           !reached.insert({file.st_dev, file.st_ino}).second;
  });
  // A name in GBK bytes is shown in UTF-8, where a form of the same name in UTF-8 may lie
  // beside it: the file cell is a key, so the one whose name is in GBK says so.
  std::map<std::string, int> shown;
  for (const FormFile& form : forms) ++shown[form.shown];
  for (FormFile& form : forms)
    if (shown[form.shown] > 1 && !gbk::IsValidUtf8(form.path.filename().string()))
      form.shown += " (GBK name)";
  return forms;
}

// ---- reading one form ----------------------------------------------------------------------

std::string Sha256Hex(const std::string& bytes) {
  // Fetched once: the library would otherwise look the digest up among its providers for every
  // form.
  static const std::unique_ptr<EVP_MD, void (*)(EVP_MD*)> sha256(
      EVP_MD_fetch(nullptr, "SHA256", nullptr), EVP_MD_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!sha256 || EVP_Digest(bytes.data(), bytes.size(), digest, &size, sha256.get(), nullptr) != 1)
    throw Error("cannot compute a SHA-256");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A file's bytes in one open; more than `largest` bytes is no form.
std::string ReadWhole(const fs::path& path, std::uintmax_t largest = kLargestForm) {
  auto failed = [] { return Error("cannot be read: " + std::string(std::strerror(errno))); };
  // What is no regular file (a device, a named pipe) is refused before it is opened, and again
  // if what was opened is none (replaced meanwhile); not blocking, so a pipe is not waited on.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw failed();
  if (!S_ISREG(status.st_mode)) throw Error("is not a regular file");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw failed();
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &status) != 0) throw failed();
  if (!S_ISREG(status.st_mode)) throw Error("is not a regular file");
  const auto size = static_cast<std::uintmax_t>(status.st_size);
  if (size > largest) throw Error("is too large for a form (" + std::to_string(size) + " bytes)");
  // One open: a form renamed over this one meanwhile is not mixed in.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (bytes.size() > largest)
        throw Error("is too large for a form (more than " + std::to_string(largest) + " bytes)");
      bytes.resize(bytes.size() + 4096);  // grown while it was read: read on to its end
    }
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw failed();
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// Text without the blanks a title is spaced with ("推 荐 书").
std::string WithoutBlanks(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' || text[i] == '\r' || text[i] == '\x07') continue;
    if (text.compare(i, 3, "\xE3\x80\x80") == 0) {  // the full-width blank
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The award type whose title the form's cover bears; 0 when none of those collected.
int AwardOf(word::Document& document) {
  const std::string cover = WithoutBlanks(document.Sections().Item(1).Range().Text());
  for (int award : kAwards)
    if (cover.find(WithoutBlanks(TitlePrefix(award))) != std::string::npos) return award;
  return 0;
}

std::string FieldText(const data::Field& field) {
  if (!field.IsDateTime()) return field.AsString();
  const auto date = field.AsDate();
  return date ? data::FormatDate(*date, "yyyy-MM-dd") : std::string();
}

// The messages the component showed while `body` ran, one line each.
template <class Body>
std::string Shown(ui::ScriptedDialogs& dialogs, Body&& body) {
  dialogs.Clear();
  body();
  std::string lines;
  for (const auto& shown : dialogs.All()) {
    std::string text = shown.text;
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    lines += (lines.empty() ? "" : "\n") + text;
  }
  return lines;
}

// What a reader keeps from one form to the next, so that what many forms share is done once per
// reader rather than once per form: whether a folder has its own base database, each base
// database opened (read only: a reader writes nothing), and the rules of the completeness check
// read from it for each award type.
class ReaderState {
 public:
  explicit ReaderState(const CollectOptions& options) : options_(options) {}

  // The folder whose base.orv a form in `folder` is read with.
  const std::string& BaseFolder(const fs::path& folder) {
    auto found = baseFolders_.find(folder.string());
    if (found == baseFolders_.end()) {
      std::error_code error;
      const bool own = fs::exists(folder / kBaseFileName, error);
      found =
          baseFolders_.emplace(folder.string(), own ? folder.string() : options_.defaultBase).first;
    }
    return found->second;
  }
  // The base database of the folder; null when it does not open (it is not tried again).
  jet::Connection* Base(const std::string& folder) {
    auto found = bases_.find(folder);
    if (found == bases_.end()) {
      auto connection = std::make_unique<jet::Connection>();
      try {
        OpenBaseDatabase(*connection, fs::path(folder) / kBaseFileName, /*readOnly=*/true);
      } catch (const Error&) {
        connection.reset();
      }
      found = bases_.emplace(folder, std::move(connection)).first;
    }
    return found->second.get();
  }
  // The completeness check's rules of the award type in the folder's base database, `base`
  // (Base(folder)). A reading that fails is not kept: it fails again, as it would have, for the
  // next form.
  const std::vector<TDataCheck::SectionRule>& Rules(const std::string& folder, int award,
                                                    jet::Connection& base) {
    const auto key = std::make_pair(folder, award);
    auto found = rules_.find(key);
    if (found == rules_.end())
      found = rules_.emplace(key, TDataCheck::SectionRules(base, award)).first;
    return found->second;
  }

 private:
  const CollectOptions& options_;
  std::map<std::string, std::string> baseFolders_;
  std::map<std::string, std::unique_ptr<jet::Connection>> bases_;
  std::map<std::pair<std::string, int>, std::vector<TDataCheck::SectionRule>> rules_;
};

FormSummary ReadForm(const FormFile& form, const CollectOptions& options, const fs::path& scratch,
                     ReaderState& state, ui::ScriptedDialogs& dialogs) {
  FormSummary summary;
  summary.file = form.shown;
  std::string bytes;
  try {
    bytes = ReadWhole(form.path);
  } catch (const Error& e) {
    summary.error = e.Message();
    return summary;
  }
  summary.sha256 = Sha256Hex(bytes);

  // A private copy, in memory, under the title the component finds the form by: nothing
  // reaches the form, and nothing is written. Most forms keep the name they were made with,
  // which begins with that title: the copy is named after it at once, and named again only
  // when the cover says otherwise.
  int named = 0;
  for (int award : kAwards)
    if (form.path.filename().string().starts_with(TitlePrefix(award))) named = award;
  const fs::path copy = scratch / (named ? TitlePrefix(named) + ".docx" : "form.docx");
  auto application = word::Application::Connect();
  try {
    word::Document* document = &application->Documents().Open(copy, bytes, /*readOnly=*/true);
    summary.award = AwardOf(*document);
    if (summary.award != named) {
      application->Documents().CloseAll();
      if (summary.award == 0)
        throw Error("is not a form of award type 3, 4 or 9 (its cover bears none of their titles)");
      document = &application->Documents().Open(scratch / (TitlePrefix(summary.award) + ".docx"),
                                                std::move(bytes), /*readOnly=*/true);
    }
    // The protection guards editing, and the copy is only read: it is lifted here without the
    // password, so that reading the block does not work out the password's hash.
    document->LiftProtectionForReading();
  } catch (const std::exception& e) {
    application->Documents().CloseAll();
    // Said of the form, not of its private copy.
    summary.error = e.what();
    for (const std::string& path : {"\"" + copy.string() + "\"", copy.string()})
      for (std::size_t at; (at = summary.error.find(path)) != std::string::npos;)
        summary.error.replace(at, path.size(), "the file");
    return summary;
  }

  const std::string base = state.BaseFolder(form.path.parent_path());
  DataModuleVisit visit(FormContext{summary.award, options.year, base, {}});
  bool loaded = false;
  summary.losses = Shown(dialogs, [&] { loaded = visit->LoadFromDocument(); });
  jet::Connection* connection = loaded ? state.Base(base) : nullptr;
  if (!connection) {
    summary.error = "its data could not be read with " + (fs::path(base) / kBaseFileName).string() +
                    (summary.losses.empty() ? "" : ": " + summary.losses);
    summary.losses.clear();
  } else {
    for (data::MemTable* table :
         {&visit->T_ZJ_SPECIALIST, &visit->T_RZ_ADMINEXP, &visit->T_CJ_ACHIEVEMENT}) {
      auto& rows = summary.tables[table->Name()];
      for (table->First(); !table->Eof(); table->Next()) {
        Row row;
        for (int i = 0; i < table->FieldCount(); ++i) row.push_back(FieldText(table->Fields(i)));
        rows.push_back(std::move(row));
      }
    }
    if (options.check) {
      const std::string shown = Shown(dialogs, [&] {
        ShowingErrors([&] {
          TDataCheck check(visit.Data(), connection);
          summary.sections = check.CheckSections(state.Rules(base, summary.award, *connection));
          if (summary.award != 9) summary.pages = check.CheckPages();
          summary.checked = true;
        });
      });
      if (!summary.checked) summary.error = "the check failed: " + shown;
    }
    visit.Close(false);
  }
  application->Documents().CloseAll();
  return summary;
}

// ---- passing summaries between processes ---------------------------------------------------

void PutText(std::string& out, std::string_view text) {
  char size[24];
  const auto [end, error] = std::to_chars(size, size + sizeof size, text.size());
  out.append(size, end);
  out += ':';
  out += text;
}
void PutNumber(std::string& out, std::size_t number) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  PutText(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

template <class Number>
Number ParsedNumber(std::string_view text) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size())
    throw Error("a reader's results are damaged");
  return number;
}

// A reader's results, read whole and taken apart in the order they were put.
class Results {
 public:
  explicit Results(std::string_view text) : rest_(text) {}
  bool Empty() const { return rest_.empty(); }
  std::string_view Rest() const { return rest_; }
  std::string_view Take() {
    std::size_t size = 0;
    const char* end = rest_.data() + rest_.size();
    const auto [colon, error] = std::from_chars(rest_.data(), end, size);
    if (error != std::errc() || colon == end || *colon != ':' ||
        static_cast<std::size_t>(end - colon - 1) < size)
      throw Error("a reader's results are damaged");
    const std::string_view text(colon + 1, size);
    rest_.remove_prefix(static_cast<std::size_t>(colon + 1 - rest_.data()) + size);
    return text;
  }
  template <class Number>
  Number TakeNumber() {
    return ParsedNumber<Number>(Take());
  }

 private:
  std::string_view rest_;
};

void PutSerialized(std::string& out, std::size_t index, const FormSummary& s) {
  PutNumber(out, index);
  for (const std::string* text : {&s.file, &s.sha256, &s.error, &s.losses, &s.sections, &s.pages})
    PutText(out, *text);
  PutText(out, std::to_string(s.award));
  PutText(out, s.checked ? "1" : "0");
  for (const char* table : kTables) {
    const auto found = s.tables.find(table);
    const std::vector<Row> none;
    const std::vector<Row>& rows = found == s.tables.end() ? none : found->second;
    PutNumber(out, rows.size());
    for (const Row& row : rows) {
      PutNumber(out, row.size());
      for (const std::string& value : row) PutText(out, value);
    }
  }
}

// The fields of the person's row that the forms sheet shows and the duplicates are found by.
constexpr const char* kPersonFields[] = {"ZJ_NAME", "XB_SEXNAME", "ZJ_ID",   "ZJ_BIRTHDAY",
                                         "ZJ_UNIT", "ZJ_EMAIL",   "ZJ_MPNO", "ZJ_GUID"};
constexpr std::size_t kPersonCount = std::size(kPersonFields);
constexpr std::size_t PersonAt(std::string_view field) {
  for (std::size_t i = 0; i < kPersonCount; ++i)
    if (field == kPersonFields[i]) return i;
  throw "no such person field";
}
constexpr std::size_t kIdAt = PersonAt("ZJ_ID");
constexpr std::size_t kGuidAt = PersonAt("ZJ_GUID");

// What was read of one form, as the table is made of it: views into the text of a reader's
// results, which stays whole (mapped, not copied) until the table is written. A table's rows
// stay as the reader wrote them and are taken apart again as they are written: no value is
// copied on its way from a reader into the table, and the parent's memory does not grow with
// the values (new memory is dear: every page of it is a fault).
struct FormRecord {
  std::string_view file, sha256, error, losses, sections, pages;
  int award = 0;
  std::string_view awardText;  // as the reader wrote the number
  bool checked = false;
  std::string duplicates;  // found here, across every reader's forms
  struct Table {
    std::string_view rows;  // each row: its width, then its values, as Results takes them
    std::size_t count = 0;
  };
  std::array<Table, 3> tables;                        // in kTables' order
  std::array<std::string_view, kPersonCount> person;  // empty when the form has no person's row
};

// The fields of each of kTables' rows, in their order (as a reader writes them): how wide a row
// is, and where a field of the person's row stands.
struct TableShapes {
  TableShapes() {
    TDM dm{FormContext{}};  // for its tables' fields only
    const data::MemTable* tables[] = {&dm.T_ZJ_SPECIALIST, &dm.T_RZ_ADMINEXP, &dm.T_CJ_ACHIEVEMENT};
    for (std::size_t t = 0; t < 3; ++t) {
      names[t] = tables[t]->Name();
      fields[t].reserve(static_cast<std::size_t>(tables[t]->FieldCount()));
      for (int i = 0; i < tables[t]->FieldCount(); ++i)
        fields[t].push_back(tables[t]->Fields(i).FieldName());
    }
    for (std::size_t f = 0; f < kPersonCount; ++f) {
      const auto found = std::find(fields[0].begin(), fields[0].end(), kPersonFields[f]);
      if (found == fields[0].end()) throw Error(std::string("no field ") + kPersonFields[f]);
      personAt[f] = static_cast<std::size_t>(found - fields[0].begin());
    }
  }
  std::size_t Width(std::size_t table) const { return fields[table].size(); }

  std::array<std::string, 3> names;
  std::array<std::vector<std::string>, 3> fields;
  std::array<std::size_t, kPersonCount> personAt{};  // where kPersonFields stand in a row
};

// Takes the next row of `in` (its width, then its values) into `values`, which is as wide as
// the table; a row of another width is damage.
void TakeRow(Results& in, std::span<std::string_view> values) {
  if (in.TakeNumber<std::size_t>() != values.size()) throw Error("a reader's results are damaged");
  for (std::string_view& value : values) value = in.Take();
}

// One form's record, taken from `in`. Every row is taken apart once here, so that a damaged
// form is found now, not while its rows are written.
std::pair<std::size_t, FormRecord> Deserialized(Results& in, const TableShapes& shapes,
                                                std::vector<std::string_view>& row) {
  const auto index = in.TakeNumber<std::size_t>();
  FormRecord r;
  for (std::string_view* text : {&r.file, &r.sha256, &r.error, &r.losses, &r.sections, &r.pages})
    *text = in.Take();
  r.awardText = in.Take();
  r.award = ParsedNumber<int>(r.awardText);
  r.checked = in.Take() == "1";
  for (std::size_t t = 0; t < 3; ++t) {
    FormRecord::Table& table = r.tables[t];
    table.count = in.TakeNumber<std::size_t>();
    row.resize(shapes.Width(t));
    const std::string_view before = in.Rest();
    for (std::size_t n = 0; n < table.count; ++n) {
      TakeRow(in, row);
      if (t == 0 && n == 0)
        for (std::size_t f = 0; f < kPersonCount; ++f) r.person[f] = row[shapes.personAt[f]];
    }
    table.rows = before.substr(0, before.size() - in.Rest().size());
  }
  return {index, std::move(r)};
}

// A reader's results file, mapped read-only: the records' views lie in it.
class MappedResults {
 public:
  explicit MappedResults(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // a reader that could not even start: its forms are unread
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
      void* mapped =
          ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapped != MAP_FAILED)
        text_ = std::string_view(static_cast<const char*>(mapped),
                                 static_cast<std::size_t>(status.st_size));
    }
    ::close(fd);
  }
  ~MappedResults() {
    if (!text_.empty()) ::munmap(const_cast<char*>(text_.data()), text_.size());
  }
  MappedResults(const MappedResults&) = delete;
  MappedResults& operator=(const MappedResults&) = delete;
  std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
};

// ---- reading them all ----------------------------------------------------------------------

// Reads in this process the forms whose numbers `next` hands out, one after the other, until
// none is left; each summary goes to `out`. The readers share one `next`: each takes the next
// form when it is done with one, so that a reader held up (by a large form, or by the machine's
// other work) holds up no form that another reader could read.
void ReadShare(const std::vector<FormFile>& forms, std::atomic<std::size_t>& next,
               const CollectOptions& options, const fs::path& scratch,
               const std::function<void(std::size_t, FormSummary)>& out) {
  // What the component would show goes into the form's row instead.
  ui::ScopedScriptedDialogs dialogs;
  win::ImmediateWaits noWaits;
  win::ScopedWaitService waits(noWaits);
  ReaderState state(options);
  for (std::size_t i; (i = next.fetch_add(1)) < forms.size();) {
    FormSummary summary;
    try {
      summary = ReadForm(forms[i], options, scratch, state, *dialogs);
    } catch (const std::exception& e) {
      summary.file = forms[i].shown;
      summary.error = e.what();
    }
    out(i, std::move(summary));
  }
}

// Every form's record, in the order of `forms`, and the readers' results the records' views lie
// in (mapped files, or one reader's text in memory).
struct Gathered {
  std::string inMemory;                                // one reader in this process
  std::vector<std::unique_ptr<MappedResults>> mapped;  // one per reader process
  std::vector<FormRecord> forms;
};

// Takes apart the readers' results into the records of the forms they hold. Records of a
// reader's results are taken up to the first one damaged (a reader that died while it wrote).
void TakeApart(Gathered& gathered, std::vector<bool>& read, const TableShapes& shapes) {
  std::vector<std::string_view> texts{gathered.inMemory};
  for (const auto& results : gathered.mapped) texts.push_back(results->Text());
  std::vector<std::string_view> row;
  for (const std::string_view text : texts) {
    Results in(text);
    try {
      while (!in.Empty()) {
        auto [index, record] = Deserialized(in, shapes, row);
        if (index < gathered.forms.size()) {
          gathered.forms[index] = std::move(record);
          read[index] = true;
        }
      }
    } catch (const std::exception&) {  // a reader that died mid-write: its last form is unread
    }
  }
}

Gathered ReadAll(const std::vector<FormFile>& forms, const CollectOptions& options,
                 const fs::path& scratch, const TableShapes& shapes) {
  Gathered gathered;
  int done = 0;
  const int total = static_cast<int>(forms.size());
  const std::size_t jobs = std::min<std::size_t>(
      forms.size(),
      options.jobs > 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency()));
  auto progress = [&] {
    if (options.progress) options.progress(++done, total);
  };
  // The records are made once the readers are done (memory the parent writes while they run
  // would be copied for it, page by page, as it is shared with them).
  auto takeApart = [&] {
    gathered.forms.resize(forms.size());
    std::vector<bool> read(forms.size(), false);
    TakeApart(gathered, read, shapes);
    for (std::size_t i = 0; i < forms.size(); ++i)
      if (!read[i]) {
        gathered.forms[i].file = forms[i].shown;
        gathered.forms[i].error = "its reader stopped on it or before it (the form may be damaged)";
      }
  };
  if (jobs <= 1) {
    // Passed on as the readers' results are, so that one reader gives the table that many do.
    std::atomic<std::size_t> next{0};
    ReadShare(forms, next, options, scratch, [&](std::size_t i, const FormSummary& s) {
      PutSerialized(gathered.inMemory, i, s);
      progress();
    });
    takeApart();
    return gathered;
  }

  // Each reader a process of its own: the component keeps one form open per process. The
  // number of the next form to read lies in memory the readers share.
  using Counter = std::atomic<std::size_t>;
  static_assert(Counter::is_always_lock_free, "the readers share the counter without a lock");
  void* shared =
      ::mmap(nullptr, sizeof(Counter), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw Error("cannot start the readers");
  const std::unique_ptr<void, std::function<void(void*)>> unmap(
      shared, [](void* memory) { ::munmap(memory, sizeof(Counter)); });
  Counter& next = *new (shared) Counter(0);
  int ticks[2];
  if (::pipe2(ticks, O_CLOEXEC) != 0) throw Error("cannot start the readers");
  std::vector<pid_t> readers;
  for (std::size_t k = 0; k < jobs; ++k) {
    const fs::path results = scratch / ("reader-" + std::to_string(k));
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ticks[0]);
      // A reader allocates and frees about the same memory for every form: it is kept for the
      // next form rather than given back to the system and faulted in again. (The zip reader
      // works out a local time for each entry of every form: the zone is read once.)
      support::TuneForShortJob();
      int status = 0;
      try {
        std::ofstream out(results, std::ios::binary);
        std::string text;
        ReadShare(forms, next, options, scratch / ("form-" + std::to_string(k)),
                  [&](std::size_t i, const FormSummary& s) {
                    text.clear();
                    PutSerialized(text, i, s);
                    out << text;
                    out.flush();
                    const char tick = 1;
                    (void)!::write(ticks[1], &tick, 1);
                  });
        if (!out) status = 1;
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    if (pid > 0) readers.push_back(pid);
  }
  ::close(ticks[1]);
  char buffer[256];
  for (ssize_t n; (n = ::read(ticks[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (ssize_t i = 0; i < n; ++i) progress();
  }
  ::close(ticks[0]);
  for (pid_t pid : readers) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (std::size_t k = 0; k < jobs; ++k)
    gathered.mapped.push_back(
        std::make_unique<MappedResults>(scratch / ("reader-" + std::to_string(k))));
  takeApart();
  return gathered;
}

// Forms that share an identity number or a person's GUID are marked with each other's files.
int MarkDuplicates(std::vector<FormRecord>& forms) {
  // Every form's key values, sorted by field and value (then by form): the forms that share
  // one stand together, in the order of their files.
  struct Holder {
    std::string_view field, value;
    std::size_t form;
    auto operator<=>(const Holder&) const = default;
  };
  std::vector<Holder> holders;
  for (const std::size_t at : {kIdAt, kGuidAt})
    for (std::size_t i = 0; i < forms.size(); ++i)
      if (!forms[i].person[at].empty())
        holders.push_back({kPersonFields[at], forms[i].person[at], i});
  std::sort(holders.begin(), holders.end());
  std::set<std::size_t> marked;
  for (auto first = holders.begin(); first != holders.end();) {
    const auto last = std::find_if(first, holders.end(), [&](const Holder& h) {
      return h.field != first->field || h.value != first->value;
    });
    if (last - first >= 2)
      for (auto holder = first; holder != last; ++holder) {
        std::string others;
        for (auto other = first; other != last; ++other)
          if (other != holder) (others += others.empty() ? "" : ", ") += forms[other->form].file;
        std::string& text = forms[holder->form].duplicates;
        ((((text += text.empty() ? "" : "; ") += holder->field) += " ") += holder->value) += ": ";
        text += others;
        marked.insert(holder->form);
      }
    first = last;
  }
  return static_cast<int>(marked.size());
}

// ---- writing the table ---------------------------------------------------------------------

std::string_view Verdict(bool checked, std::string_view messages) {
  return !checked ? "" : messages.empty() ? "yes" : "no";
}

std::string_view WithoutLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A sheet of the table: its columns, and its rows made one at a time from the forms' records
// as they are written (none is kept: see FormRecord).
class Sheet {
 public:
  // The forms sheet.
  explicit Sheet(const std::vector<FormRecord>& forms) : name_("forms"), forms_(forms) {
    columns_ = {"file", "award"};
    for (std::size_t f = 0; f < kPersonCount; ++f)
      if (f != kGuidAt) columns_.push_back(kPersonFields[f]);
    for (const char* column : {"complete", "completeness_messages", "pages_kept", "page_messages",
                               "duplicates", "losses", "error", "ZJ_GUID", "sha256"})
      columns_.push_back(column);
    rows_ = forms.size();
  }
  // The sheet of one of kTables: each of its rows after the file of its form.
  Sheet(const std::vector<FormRecord>& forms, const TableShapes& shapes, std::size_t table)
      : name_(shapes.names[table]), forms_(forms), table_(table) {
    columns_ = {"file"};
    columns_.insert(columns_.end(), shapes.fields[table].begin(), shapes.fields[table].end());
    for (const FormRecord& form : forms) rows_ += form.tables[table].count;
  }

  const std::string& Name() const { return name_; }
  const std::vector<std::string>& Columns() const { return columns_; }
  std::size_t RowCount() const { return rows_; }

  // Calls `row` with the values of each row in turn (as many as the columns), of the first
  // `most` rows.
  // Every value is UTF-8, as each of the three formats requires (a workbook with other bytes in
  // it is refused as damaged): one that is not, from a damaged or foreign form, is read as GBK.
  template <class Fn>
  void ForEachRow(Fn&& row, std::size_t most = std::numeric_limits<std::size_t>::max()) const {
    std::vector<std::string_view> values(columns_.size());
    std::vector<std::string> mended(columns_.size());
    auto give = [&] {
      for (std::size_t i = 0; i < values.size(); ++i)
        if (!gbk::IsValidUtf8(values[i])) values[i] = mended[i] = gbk::Utf8Text(values[i]);
      row(std::span<const std::string_view>(values));
    };
    std::size_t done = 0;
    for (const FormRecord& form : forms_) {
      if (done == most) return;
      if (table_ == kFormsSheet) {
        FormRow(form, values);
        give();
        ++done;
        continue;
      }
      const FormRecord::Table& table = form.tables[table_];
      Results in(table.rows);
      values[0] = form.file;
      for (std::size_t n = 0; n < table.count && done < most; ++n, ++done) {
        TakeRow(in, std::span<std::string_view>(values).subspan(1));
        give();
      }
    }
  }

 private:
  static constexpr std::size_t kFormsSheet = 3;

  static void FormRow(const FormRecord& form, std::vector<std::string_view>& values) {
    auto value = values.begin();
    *value++ = form.file;
    *value++ = form.award ? form.awardText : std::string_view();
    for (std::size_t f = 0; f < kPersonCount; ++f)
      if (f != kGuidAt) *value++ = form.person[f];
    *value++ = Verdict(form.checked, form.sections);
    *value++ = WithoutLineEnds(form.sections);
    *value++ = form.award == 9 ? "" : Verdict(form.checked, form.pages);
    *value++ = WithoutLineEnds(form.pages);
    *value++ = form.duplicates;
    *value++ = form.losses;
    *value++ = form.error;
    *value++ = form.person[kGuidAt];
    *value++ = form.sha256;
  }

  std::string name_;
  std::vector<std::string> columns_;
  const std::vector<FormRecord>& forms_;
  std::size_t table_ = kFormsSheet;
  std::size_t rows_ = 0;
};

std::vector<Sheet> Sheets(const std::vector<FormRecord>& forms, const TableShapes& shapes) {
  std::vector<Sheet> sheets{Sheet(forms)};
  for (std::size_t t = 0; t < 3; ++t) sheets.emplace_back(forms, shapes, t);
  return sheets;
}

// Appends a value as a CSV field: quoted, its quotes doubled, when it holds a separator.
void AppendCsvField(std::string& out, std::string_view value) {
  if (std::none_of(value.begin(), value.end(),
                   [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; })) {
    out += value;
    return;
  }
  out += '"';
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Writes a sheet's CSV text through a buffer of a fixed size, so that the text is never held
// whole.
void WriteCsvFile(const fs::path& path, const Sheet& sheet) {
  constexpr std::size_t kBuffer = 64 << 10;
  support::AtomicFile file(path);
  std::string text = "\xEF\xBB\xBF";  // spreadsheet programs then read the Chinese as UTF-8
  text.reserve(kBuffer + 4096);
  auto line = [&](const auto& values) {
    bool first = true;
    for (std::string_view value : values) {
      if (!first) text += ',';
      first = false;
      AppendCsvField(text, value);
    }
    text += "\r\n";
    if (text.size() >= kBuffer) {
      file.Write(text);
      text.clear();
    }
  };
  line(sheet.Columns());
  sheet.ForEachRow(line);
  file.Write(text);
  file.Commit();
}

// FILE holds the forms; each data table goes to FILE's name with the table's before ".csv".
// Each file is made and written on a thread of its own: most of a file's time is the wait for
// the disk (the file, then its folder, synced), which the files wait out together.
void WriteCsv(const fs::path& out, const std::vector<Sheet>& sheets) {
  std::vector<std::exception_ptr> failures(sheets.size());
  {
    std::vector<std::jthread> writers;
    for (std::size_t i = 0; i < sheets.size(); ++i)
      writers.emplace_back([&, i] {
        try {
          const Sheet& sheet = sheets[i];
          WriteCsvFile(sheet.Name() == "forms" ? out
                                               : out.parent_path() / (out.stem().string() + "." +
                                                                      sheet.Name() + ".csv"),
                       sheet);
        } catch (...) {
          failures[i] = std::current_exception();
        }
      });
  }  // every writer is done here
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// Where a table is written before it takes its name: beside it, a name of this process's own,
// so that two runs writing the same table never write into each other's.
fs::path TemporaryBeside(const fs::path& out) {
  const fs::path folder = out.parent_path();
  return folder / support::FitFileName("." + out.filename().string(),
                                       "." + std::to_string(::getpid()) + ".part",
                                       support::FileNameLimit(folder));
}

// The spreadsheet writer is opened when a workbook is first written, not when the component is
// loaded: only a collection writes one, and every fill would otherwise load it.
#define VARNEL_XLSXWRITER_FUNCTIONS(X) \
  X(workbook_new)                      \
  X(workbook_add_format)               \
  X(format_set_bold)                   \
  X(workbook_add_worksheet)            \
  X(worksheet_set_landscape)           \
  X(worksheet_set_column)              \
  X(worksheet_autofilter)              \
  X(worksheet_write_string)            \
  X(worksheet_freeze_panes)            \
  X(workbook_close)                    \
  X(lxw_strerror)

struct XlsxFunctions {
#define VARNEL_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  VARNEL_XLSXWRITER_FUNCTIONS(VARNEL_FUNCTION_POINTER)
#undef VARNEL_FUNCTION_POINTER
  bool complete = false;  // every function found
  std::string failure;    // why not
};

const XlsxFunctions& Xlsx() {
  static const XlsxFunctions functions = [] {
    XlsxFunctions found;
    static const support::SharedLibrary library(VARNEL_XLSXWRITER_LIBRARY);
    found.failure = library.Failure();
    bool all = static_cast<bool>(library);
#define VARNEL_BIND(name) all = support::Bind(library, found.name, #name) && all;
    VARNEL_XLSXWRITER_FUNCTIONS(VARNEL_BIND)
#undef VARNEL_BIND
    found.complete = all;
    if (!all && found.failure.empty()) found.failure = "a function of it is missing";
    return found;
  }();
  return functions;
}

// A workbook's texts write a character XML cannot hold as _xHHHH_ (the writer makes a carriage
// return _x000D_), so a text that holds such a sequence itself must escape its underscore,
// _x005F_, or a spreadsheet reads it as that character.
void EscapeForWorkbook(std::string_view value, std::string& text) {
  auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  text.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '_' && i + 6 < value.size() && (value[i + 1] == 'x' || value[i + 1] == 'X') &&
        std::all_of(value.begin() + i + 2, value.begin() + i + 6, isHex) && value[i + 6] == '_')
      text += "_x005F";
    text += value[i];
  }
}

void WriteXlsx(const fs::path& out, const std::vector<Sheet>& sheets) {
  const XlsxFunctions& xlsx = Xlsx();
  if (!xlsx.complete)
    throw Error("cannot write " + out.string() + ": the spreadsheet library " +
                VARNEL_XLSXWRITER_LIBRARY + " cannot be used (" + xlsx.failure + ")");
  const fs::path temp = TemporaryBeside(out);
  lxw_workbook* book = xlsx.workbook_new(temp.c_str());
  if (!book) throw Error("cannot create " + out.string());
  lxw_format* bold = xlsx.workbook_add_format(book);
  xlsx.format_set_bold(bold);
  // A column as wide as what it holds (a Chinese character takes two places), within reason.
  auto width = [](std::string_view text) {
    double places = 0;
    for (unsigned char c : text)
      if (c < 0x80 || c >= 0xC0) places += c < 0x80 ? 1 : 2;
    return places;
  };
  std::string text;  // the library takes text ending in a zero byte
  for (const Sheet& sheet : sheets) {
    const std::vector<std::string>& columns = sheet.Columns();
    lxw_worksheet* ws = xlsx.workbook_add_worksheet(book, sheet.Name().c_str());
    xlsx.worksheet_set_landscape(ws);
    std::vector<double> widest(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) widest[c] = width(columns[c]);
    sheet.ForEachRow(
        [&](std::span<const std::string_view> values) {
          for (std::size_t c = 0; c < values.size(); ++c)
            widest[c] = std::max(widest[c], width(values[c]));
        },
        1000);
    for (std::size_t c = 0; c < columns.size(); ++c)
      xlsx.worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                std::min(widest[c], 48.0) + 2, nullptr);
    if (sheet.RowCount() > 0)
      xlsx.worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(sheet.RowCount()),
                                static_cast<lxw_col_t>(columns.size() - 1));
    for (std::size_t c = 0; c < columns.size(); ++c)
      xlsx.worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), columns[c].c_str(), bold);
    xlsx.worksheet_freeze_panes(ws, 1, 1);
    lxw_row_t r = 1;
    sheet.ForEachRow([&](std::span<const std::string_view> values) {
      for (std::size_t c = 0; c < values.size(); ++c)
        if (!values[c].empty()) {
          EscapeForWorkbook(values[c], text);
          xlsx.worksheet_write_string(ws, r, static_cast<lxw_col_t>(c), text.c_str(), nullptr);
        }
      ++r;
    });
  }
  const lxw_error closed = xlsx.workbook_close(book);
  if (closed != LXW_NO_ERROR) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw Error("cannot write " + out.string() + ": " + xlsx.lxw_strerror(closed));
  }
  std::error_code error;
  fs::rename(temp, out, error);
  if (error) {
    fs::remove(temp, error);
    throw Error("cannot write " + out.string() + ": " + error.message());
  }
}

void WriteSqlite(const fs::path& out, const std::vector<Sheet>& sheets) {
  const fs::path temp = TemporaryBeside(out);
  std::error_code ignored;
  fs::remove(temp, ignored);
  sqlite3* db = nullptr;
  struct Closer {
    sqlite3*& db;
    const fs::path& temp;
    bool keep = false;
    ~Closer() {
      sqlite3_close_v2(db);
      std::error_code ignored;
      if (!keep) fs::remove(temp, ignored);
    }
  } closer{db, temp};
  auto fail = [&](const std::string& step) {
    throw Error("cannot write " + out.string() + " (" + step +
                "): " + (db ? sqlite3_errmsg(db) : "out of memory"));
  };
  if (sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    fail("open");
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail("begin");
  for (const Sheet& sheet : sheets) {
    const std::vector<std::string>& columns = sheet.Columns();
    std::string create = "CREATE TABLE \"" + sheet.Name() + "\" (";
    std::string insert = "INSERT INTO \"" + sheet.Name() + "\" VALUES (";
    for (std::size_t c = 0; c < columns.size(); ++c) {
      create += (c ? ", \"" : "\"") + columns[c] + "\" TEXT";
      insert += c ? ", ?" : "?";
    }
    if (sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      fail("create " + sheet.Name());
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &statement, nullptr) != SQLITE_OK)
      fail("insert into " + sheet.Name());
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(statement, sqlite3_finalize);
    sheet.ForEachRow([&](std::span<const std::string_view> values) {
      sqlite3_reset(statement);
      // The values outlive the step: the library need not copy them. An empty value is an
      // empty text, never NULL (which a view of nothing would bind).
      for (std::size_t c = 0; c < values.size(); ++c)
        sqlite3_bind_text(statement, static_cast<int>(c + 1),
                          values[c].empty() ? "" : values[c].data(),
                          static_cast<int>(values[c].size()), SQLITE_STATIC);
      if (sqlite3_step(statement) != SQLITE_DONE) fail("insert into " + sheet.Name());
    });
  }
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("commit");
  if (sqlite3_close_v2(db) != SQLITE_OK) fail("close");
  db = nullptr;
  std::error_code error;
  fs::rename(temp, out, error);
  if (error) fail(error.message());
  closer.keep = true;
}

// A private folder for the copies of the forms, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "varnel-collect-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw Error("cannot make a private folder to read forms in");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

std::string WhyNoTable(const std::string& out) {
  const std::string extension = fs::path(out).extension().string();
  if (extension == ".xlsx" || extension == ".csv" || extension == ".sqlite") return {};
  return "the table's file ends in .xlsx, .csv or .sqlite, not '" + out + "'";
}

CollectResult Collect(const CollectOptions& options) {
  const fs::path out(options.out);
  const std::string extension = out.extension().string();
  if (const std::string why = WhyNoTable(options.out); !why.empty()) throw Error(why);
  std::error_code error;
  const fs::path folder = fs::absolute(out, error).parent_path();
  if (!fs::is_directory(folder, error))
    throw Error("cannot write " + out.string() + ": there is no folder " + folder.string());
  const std::vector<FormFile> forms = ListForms(options.paths);
  if (forms.empty()) throw Error("there are no forms (.docx files) under the paths given");

  ScratchFolder scratch;
  const TableShapes shapes;
  Gathered gathered = ReadAll(forms, options, scratch.Path(), shapes);
  CollectResult result;
  result.forms = static_cast<int>(gathered.forms.size());
  result.duplicates = MarkDuplicates(gathered.forms);
  for (const FormRecord& s : gathered.forms) {
    if (!s.error.empty()) ++result.unreadable;
    if (s.checked && (!s.sections.empty() || !s.pages.empty())) ++result.incomplete;
  }
  const std::vector<Sheet> sheets = Sheets(gathered.forms, shapes);
  try {
    if (extension == ".xlsx")
      WriteXlsx(out, sheets);
    else if (extension == ".csv")
      WriteCsv(out, sheets);
    else
      WriteSqlite(out, sheets);
  } catch (const std::system_error& e) {  // the file's own step that failed, without its name
    throw Error("cannot write " + out.string() + ": " + e.what());
  }
  return result;
}

}  // namespace varnel
