// TDM, the data module: the form's three memory tables, the connection to the base database,
// the store cycle that loads the tables from the document and saves them back, the small
// record operations of the section frames, and the component's common error display.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "document/WriteBook.h"
#include "form/FormContext.h"
#include "platform/Error.h"
#include "platform/data/DataSet.h"
#include "platform/jet/Jet.h"
#include "store/XMXMLDataAccess.h"

namespace varnel {

class TDM {
 public:
  // The data module of one visit to the form `form` tells of: its award type picks the form's
  // document and data cell, its folder the base database.
  explicit TDM(FormContext form);
  ~TDM();
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // The common error display: the message, a blank and the help context in a box titled
  // "提示：". A duplicate-key failure from the database shows one fixed text instead.
  static void ShowError(const std::string& message, int helpContext);

  // A new GUID in its 38-character registry form.
  static std::string NewGuidText();
  // What the visit is about; its person GUID once EnsurePersonGuid has run.
  const FormContext& Form() const { return form_; }

  // Makes sure the person record exists; its GUID, which the visit's context keeps from now on.
  const std::string& EnsurePersonGuid();
  // The largest value of the field over all rows (never below 0), plus 1.
  int NextNumber(data::DataSet& table, const std::string& fieldName);
  // Numbers the rows 1..n in table order, editing only rows whose number differs.
  void RenumberRecords(data::DataSet& table, const std::string& fieldName);
  // Swaps the contents (not the order numbers) of the current row and its neighbour
  // (direction 0 = up, 1 = down). True when it swapped.
  bool MoveRecord(data::DataSet& table, const std::string& orderField, int direction);

  // The store cycle, on the base database in the context's folder. Without `loadBlock` the
  // tables are not loaded from the document: for a caller that loads them from elsewhere (a
  // fill), reading the form's own block would be work thrown away.
  bool OpenStore(bool loadBlock = true);
  // Closes the base database and, when `save`, writes the tables back into the document. False
  // when a save was asked for and did not happen.
  bool CloseStore(bool save);
  // False when the block could not be read (shown).
  bool LoadFromDocument();
  // False when nothing was saved: the block is kept (see XmlLoadFailed, BlockLoadLost), the
  // tables were never loaded, or the write failed (shown).
  bool SaveToDocument();
  // Writes `block` as the document's data block, under the same conditions as SaveToDocument.
  bool SaveBlockToDocument(const std::string& block);

  // The data block of the three tables, lines joined with "\r\n".
  std::string DataBlockText();
  // Per table, the texts typed into the fields of its current record and not yet handed to it.
  using TypedValues = std::map<std::string, std::map<std::string, std::string>>;
  // The data block of the three tables without moving a cursor or changing a state. Null
  // `typed`: the stored rows only, what has been confirmed. Else the tables as they stand on
  // the screen: the records being edited or inserted, with the texts of `typed` on them.
  std::string SnapshotBlockText(const TypedValues* typed) const;
  // What reading a data block came to.
  struct BlockReading {
    bool parsed = false;           // a block was there and parsed
    int tables = 0;                // how many of the three table elements it holds
    std::vector<LoadLoss> losses;  // what the tables did not take as the block gave it
  };
  // Fills the three tables from a data cell's text as read (end-of-cell mark included): a text
  // under 3 bytes gives empty tables, a block that does not parse is reported and sets
  // XmlLoadFailed, one that parses clears it. The person table keeps the block's first person;
  // further person rows are among the losses.
  BlockReading LoadDataBlock(std::string cellText);
  // The losses of a load as the user is told of them, one line each (at most a screenful).
  static std::string LossReport(const std::vector<LoadLoss>& losses);

  // The base database file is kept behind an 8-byte prefix. Both show nothing; false when the
  // file could not be read or replaced (it is then as it was). A file already in the wanted
  // state is left alone.
  static bool StripBasePrefix(const std::filesystem::path& file);
  static bool RestoreBasePrefix(const std::filesystem::path& file);
  static bool StartsWithBasePrefix(std::string_view bytes);

  // The tables and the base database as the section writer reads them.
  TFormData FormData();

  jet::Connection conBase;
  data::MemTable T_ZJ_SPECIALIST;
  data::MemTable T_RZ_ADMINEXP;
  data::MemTable T_CJ_ACHIEVEMENT;
  std::filesystem::path BasePath;
  // Set when the document's data block did not parse; while set, nothing is saved over it. A
  // near-empty data cell leaves it as the last block read left it.
  bool XmlLoadFailed = false;
  // Set when the document's block loaded with losses (reported when it was read): as for a
  // block that did not parse, SaveToDocument then leaves the block in the document as it is,
  // so that what the tables could not take is not saved away.
  bool BlockLoadLost = false;

 private:
  bool ConnectBase();
  FormContext form_;
  // A form has one person: rows after the block's first are dropped and added to `losses`.
  void KeepFirstPerson(std::vector<LoadLoss>& losses);
};

// One visit to a form, and the owner of its data module: the module is made with the visit's
// context, and on every way out the store is closed (saving when asked) and the module freed.
class DataModuleVisit {
 public:
  explicit DataModuleVisit(FormContext form, bool saveOnClose = false);
  ~DataModuleVisit();
  DataModuleVisit(const DataModuleVisit&) = delete;
  DataModuleVisit& operator=(const DataModuleVisit&) = delete;

  // OpenStore on the folder of base.orv the context names.
  bool Open(bool loadBlock = true);
  // Closes the store now, saving as the visit was made to or as `save` says (once; later calls
  // answer the same). False when a save was asked for and did not happen, or the close failed
  // (shown).
  bool Close() { return Close(save_); }
  bool Close(bool save);

  TDM& Data() { return *data_; }
  TDM* operator->() { return data_.get(); }

 private:
  std::unique_ptr<TDM> data_;
  bool save_;
  bool closed_ = false;
  bool closedWell_ = false;
};

// Runs `body`; a failure is shown with ShowError (an abort was shown where it happened) and
// gives false. Nothing escapes, so this can stand at the component's boundary.
template <class Body>
bool ShowingErrors(Body&& body) {
  try {
    body();
    return true;
  } catch (const AbortError&) {
  } catch (const Error& e) {
    TDM::ShowError(e.Message(), e.HelpContext());
  } catch (const std::exception& e) {
    TDM::ShowError(e.what(), 0);
  } catch (...) {
    TDM::ShowError("Unknown failure", 0);
  }
  return false;
}

// Stores a text into a field: for a date an empty text clears it and a text that is no date
// in the regional format leaves it as it was; every other field takes the text as its value.
void AssignFieldText(data::Field& field, const std::string& text);

// The connection string of the base database at `file`.
std::string BaseConnectionString(const std::filesystem::path& file);

// Opens the base database at `file` on `connection`: the one way the store, the maintenance
// commands and the update's check all open one. The database is read behind the prefix where
// it lies (a file without the prefix, or left stripped, from its start), and keyed with the
// password in each way the component writes its files (jet::Connection::Open). A file no
// longer than the prefix holds no database: it is refused rather than opened as a new, empty
// one. `readOnly`: nothing is written to the file. Raises jet::JetError.
void OpenBaseDatabase(jet::Connection& connection, const std::filesystem::path& file,
                      bool readOnly = false);

// True for the bookkeeping columns a memory table may carry; they are not form data.
bool IsBookkeepingField(const std::string& name);

}  // namespace varnel
