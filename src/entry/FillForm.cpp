#include "entry/FillForm.h"

#include <filesystem>
#include <iterator>

#include "document/WriteBook.h"
#include "entry/DateTimeFormat.h"
#include "form/AwardTables.h"
#include "form/FormAddresses.h"
#include "platform/win/Wait.h"
#include "platform/win/XmlEncoding.h"
#include "store/DataModule.h"

namespace varnel {
namespace {

constexpr int kExpertAward = 9;

// A block prepared outside a form may leave out the keys the window gives a record it adds:
// the person's GUID and each row's link to the person. A row's own GUID (RZ_GUID, CJ_GUID)
// stays as the block gives it; nothing assigns one.
void CompletePersonKeys(TDM& dm) {
  auto fillEmpty = [](data::DataSet& table, const std::string& value) {
    data::Field& target = table.FieldByName("ZJ_GUID");
    if (!target.AsString().empty()) return;
    table.Edit();
    target.SetAsString(value);
    table.Post();
  };
  data::DataSet& person = dm.T_ZJ_SPECIALIST;
  person.First();
  fillEmpty(person, TDM::NewGuidText());
  const std::string& guid = dm.EnsurePersonGuid();
  for (data::DataSet* rows : {&dm.T_RZ_ADMINEXP, &dm.T_CJ_ACHIEVEMENT}) {
    for (rows->First(); !rows->Eof(); rows->Next()) fillEmpty(*rows, guid);
    rows->First();
  }
}

// One loss as the fill's report line tells it.
std::string LossLine(const LoadLoss& loss) {
  std::string line = loss.table + " row " + std::to_string(loss.row);
  if (!loss.field.empty()) line += ", " + loss.field;
  line += ": ";
  const std::string value = "'" + loss.ShownValue() + "'";
  switch (loss.what) {
    case LoadLoss::What::Cut:
      return line + "cut to " + std::to_string(loss.size) + " bytes, the size of its field";
    case LoadLoss::What::NotADate:
      return line + value + " is not a date (yyyy-MM-dd); dropped";
    case LoadLoss::What::NotANumber:
      return line + value + " is not a whole number; dropped";
    case LoadLoss::What::NotTaken:
      return line + value + " cannot be taken; dropped";
    case LoadLoss::What::RowNotStored:
      return line + "the row cannot be stored (" + loss.value + "); dropped";
    case LoadLoss::What::ExtraPerson:
      return line + "a form holds one person, the block's first; this one (" + value +
             ") is dropped";
    case LoadLoss::What::NoSuchField:
      return line + value + " is under a name the table has no field of; dropped";
    case LoadLoss::What::NoSuchTable:
      return loss.table + ": a table the form's data have not; its " + std::to_string(loss.row) +
             (loss.row == 1 ? " row is" : " rows are") + " dropped";
  }
  return line;
}

}  // namespace

std::string DeclarationOverruled(const gbk::XmlText& read) {
  return "the data block declares the encoding " + read.declared + ", but its bytes are " +
         read.readAs + ": read as " + read.readAs;
}

void FillForm(const std::string& baseFolder, int awardType, int year, const std::string& block,
              const FillOptions& options) {
  // A form's own block takes a few kilobytes. The cost of a fill grows in step with the block,
  // but the printed form takes some 16 KB of memory for each position: a block past this size
  // is refused before anything is done.
  if (block.size() > kLargestDataBlock)
    throw Error("the data block takes " + std::to_string(block.size()) + " bytes, more than the " +
                std::to_string(kLargestDataBlock >> 20) +
                " MiB a fill takes; the form is unchanged");
  gbk::XmlText read;
  try {
    read = gbk::ReadXmlBytes(block);
  } catch (const gbk::XmlEncodingError& e) {
    throw Error(std::string("the data block cannot be read: ") + e.what() +
                "; the form is unchanged");
  }
  if (read.overruled && options.told) options.told(DeclarationOverruled(read));
  std::string text = std::move(read.utf8);
  if (text.find("</XM>") == std::string::npos)
    throw Error("the data block holds no complete XM element; the form is unchanged");

  // Dates travel as text in the short date format; the data-entry window keeps it at
  // yyyy-MM-dd, and so does a fill, which stands in for the window.
  EnsureDateFormats();

  const FormContext form{awardType, year, baseFolder, {}};
  win::ImmediateWaits noWaits;
  win::ScopedWaitService waits(noWaits);

  // The store lifts the protection to read and write the data cell; a protected form is
  // protected again once it is filled.
  bool wasProtected = false;
  {
    TCtrlDoc doc;
    doc.AttachDocument(TitlePrefix(awardType), false);
    wasProtected = doc.Document().ProtectionType() != word::wdNoProtection;
    // Lifted here already, so that a form protected by someone else's password is said as such
    // rather than as data that could not be read.
    if (wasProtected) {
      try {
        doc.Document().Unprotect(kProtectPassword);
      } catch (const word::AutomationError&) {
        throw Error(
            "the form is protected with another password than the component's, so its data "
            "cell cannot be written (lift that protection in the word processor first); the "
            "form is unchanged");
      }
    }
  }

  // A fill that fails on the way closes the store without saving. The form's own block is not
  // read: the block given replaces it.
  DataModuleVisit visit(form);
  if (!visit.Open(/*loadBlock=*/false))
    throw Error("the form's data or its base database " +
                (std::filesystem::path(baseFolder) / kBaseFileName).string() +
                " could not be opened; the form is unchanged");
  TDM& dm = visit.Data();
  const TDM::BlockReading reading = dm.LoadDataBlock(std::move(text));
  // A block that is refused leaves the form's own block as it was: the visit closes unsaved.
  auto refuse = [](const std::string& why) { throw Error(why + "; the form is unchanged"); };
  if (!reading.parsed) refuse("the data block does not parse");
  // Such a block would leave the form without any data.
  if (reading.tables == 0)
    refuse(
        "the data block holds none of the tables T_ZJ_SPECIALIST, T_RZ_ADMINEXP and "
        "T_CJ_ACHIEVEMENT");
  const int rows = dm.T_RZ_ADMINEXP.RecordCount() + dm.T_CJ_ACHIEVEMENT.RecordCount();
  if (rows > kMostRows)
    refuse("the data block holds " + std::to_string(rows) +
           " positions and achievements, more than the " + std::to_string(kMostRows) +
           " a form takes");
  if (options.lost)
    for (const LoadLoss& loss : reading.losses) options.lost(LossLine(loss));
  if (options.strict && !reading.losses.empty())
    refuse("the form's fields do not take the data block whole (" +
           std::to_string(reading.losses.size()) + " values or rows cut or dropped)");
  // The block given replaces the form's own, whatever that one lost when it was read.
  dm.BlockLoadLost = false;
  dm.EnsurePersonGuid();
  CompletePersonKeys(dm);
  // As a save of the positions' and the achievements' frames does: the order numbers become
  // 1..n in the rows' order, before the sections are written.
  dm.RenumberRecords(dm.T_RZ_ADMINEXP, "RZ_NO");
  dm.RenumberRecords(dm.T_CJ_ACHIEVEMENT, "CJ_NO");
  // The protection, lifted above, stays lifted while the sections and the block are written,
  // and is put back once at the end.
  if (awardType == kExpertAward) {
    TWriteBook book(awardType, dm.FormData());
    book.WriteSections({std::begin(kPrintedSections), std::end(kPrintedSections)},
                       /*protectAfter=*/false);
  }
  if (!visit.Close(/*save=*/true)) throw Error("the data block could not be stored in the form");
  if (wasProtected) TWriteBook::SetProtection(true, kProtectPassword, awardType);
}

}  // namespace varnel
