// The form's data block as the store reads it from the data cell (any text at all), and the
// promise that keeps a form readable: whatever the store took in, the block it writes back
// parses again and reads back as the same rows, and saving again changes nothing.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "form/CallContext.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/support/Text.h"
#include "platform/win/Locale.h"
#include "store/DataModule.h"

namespace {

std::shared_ptr<ui::ScriptedDialogs> dialogs;

// Every row of the three tables, one text per value. Texts are compared trimmed: a value cut to
// its field's size may end in a blank, which reading trims.
std::vector<std::string> Rows(varnel::TDM& dm) {
  std::vector<std::string> rows;
  for (data::DataSet* table : {static_cast<data::DataSet*>(&dm.T_ZJ_SPECIALIST),
                               static_cast<data::DataSet*>(&dm.T_RZ_ADMINEXP),
                               static_cast<data::DataSet*>(&dm.T_CJ_ACHIEVEMENT)}) {
    rows.push_back("table");
    for (table->First(); !table->Eof(); table->Next()) {
      std::string row;
      for (int i = 0; i < table->FieldCount(); ++i)
        row += support::Trim(table->Fields(i).AsString()) + '\x1f';
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("VARNEL_REGISTRY", (fuzz::ScratchFolder() / "registry.reg").c_str(), 1);
  // The short date format the component keeps while it works on a form.
  win::SetLocaleInfo(win::LOCALE_USER_DEFAULT, win::LOCALE_SSHORTDATE, "yyyy-MM-dd");
  win::SendMessageTimeout(win::HWND_BROADCAST, win::WM_SETTINGCHANGE, 0, 0, 0, 10);
  dialogs = std::make_shared<ui::ScriptedDialogs>();
  ui::SetDialogBackend(dialogs);
  varnel::CurrentAwardType = 9;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using varnel::TDM;
  TDM first{varnel::RecordedFormContext()};
  first.LoadDataBlock(std::string(reinterpret_cast<const char*>(data), size));
  dialogs->Clear();
  if (first.XmlLoadFailed) return 0;

  const std::string written = first.DataBlockText();
  TDM second{varnel::RecordedFormContext()};
  second.LoadDataBlock(written);
  fuzz::Check(!second.XmlLoadFailed, "the block the store wrote does not parse again");
  fuzz::Check(dialogs->Count() == 0, "reading the block the store wrote reports something");
  fuzz::Check(Rows(second) == Rows(first), "the block the store wrote reads back other rows");
  // From the second save on, saving what was read gives the same block.
  const std::string again = second.DataBlockText();
  TDM third{varnel::RecordedFormContext()};
  third.LoadDataBlock(again);
  fuzz::Check(!third.XmlLoadFailed && third.DataBlockText() == again,
              "saving what was read back keeps changing the block");
  return 0;
}
