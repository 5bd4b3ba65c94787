#include "entry/FillForm.h"

#include "document/WriteBook.h"
#include "entry/DateTimeFormat.h"
#include "form/AwardTables.h"
#include "form/CallContext.h"
#include "platform/win/Gbk.h"
#include "platform/win/Wait.h"
#include "store/DataModule.h"

namespace varnel {
namespace {

// The printed sections of the expert form, in the order the window's frames come.
constexpr const char* kPrintedSections[] = {"TFRAM_BASEINFO2", "TFRAM_AWARD", "TFRAM_RECOMADV",
                                            "TFRAM_BRIEF"};
constexpr int kExpertAward = 9;

// A block prepared outside a form may leave out the keys the window gives a record it adds:
// the person's GUID and each row's link to the person. A row's own GUID (RZ_GUID, CJ_GUID)
// stays as the block gives it; nothing assigns one.
void CompletePersonKeys() {
  auto fillEmpty = [](data::DataSet& table, const std::string& value) {
    data::Field& target = table.FieldByName("ZJ_GUID");
    if (!target.AsString().empty()) return;
    table.Edit();
    target.SetAsString(value);
    table.Post();
  };
  data::DataSet& person = DM->T_ZJ_SPECIALIST;
  person.First();
  fillEmpty(person, TDM::NewGuidText());
  CurrentPersonGuid = person.FieldByName("ZJ_GUID").AsString();
  for (data::DataSet* rows : {&DM->T_RZ_ADMINEXP, &DM->T_CJ_ACHIEVEMENT}) {
    for (rows->First(); !rows->Eof(); rows->Next()) fillEmpty(*rows, CurrentPersonGuid);
    rows->First();
  }
}

}  // namespace

void FillForm(const std::string& baseFolder, int awardType, int year, const std::string& block) {
  std::string text = gbk::IsValidUtf8(block) ? block : gbk::ToUtf8(block);
  if (text.find("</XM>") == std::string::npos)
    throw Error("the data block holds no complete XM element; the form is unchanged");

  // Dates travel as text in the short date format; the data-entry window keeps it at
  // yyyy-MM-dd, and so does a fill, which stands in for the window.
  EnsureDateFormats();
  SavedShortDateFormat = ReadLocaleText(win::LOCALE_SSHORTDATE);

  CurrentDocumentPath = baseFolder;
  CurrentAwardType = awardType;
  CurrentYear = year;
  win::ImmediateWaits noWaits;
  win::ScopedWaitService waits(noWaits);

  // The store lifts the protection to read and write the data cell; a protected form is
  // protected again once it is filled.
  bool wasProtected = false;
  {
    TCtrlDoc doc;
    doc.AttachDocument(TitlePrefix(awardType), false);
    wasProtected = doc.Document().ProtectionType() != word::wdNoProtection;
  }

  // A fill that fails on the way closes the store without saving.
  DataModuleVisit visit;
  if (!visit.Open(baseFolder))
    throw Error("the form's data or its base database could not be opened");
  const bool formBlockFailed = XmlLoadFailed;
  DM->LoadDataBlock(std::move(text));
  if (XmlLoadFailed) {
    // The form's own block is as it was; only the new one failed.
    XmlLoadFailed = formBlockFailed;
    throw Error("the data block does not parse; the form is unchanged");
  }
  DM->EnsurePersonGuid();
  CompletePersonKeys();
  // As a save of the positions' and the achievements' frames does: the order numbers become
  // 1..n in the rows' order, before the sections are written.
  DM->RenumberRecords(DM->T_RZ_ADMINEXP, "RZ_NO");
  DM->RenumberRecords(DM->T_CJ_ACHIEVEMENT, "CJ_NO");
  if (awardType == kExpertAward) {
    for (const char* section : kPrintedSections) {
      TWriteBook book(DM->FormData());
      book.WriteSection(awardType, section, CurrentPersonGuid);
    }
  }
  if (!visit.Close(/*save=*/true)) throw Error("the data block could not be stored in the form");
  if (wasProtected) TWriteBook::SetProtection(1, kProtectPassword);
}

}  // namespace varnel
