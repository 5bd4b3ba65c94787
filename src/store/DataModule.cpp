#include "store/DataModule.h"

#include "platform/ui/Dialogs.h"

namespace varnel {

void TDM::ShowError(const std::string& message, int helpContext) {
  // The database reports a duplicate primary key with this phrase, wherever it stands.
  const bool duplicateKey = message.find("主关键字") != std::string::npos;
  ui::Message box;
  box.owner = ui::Owner::Application();
  box.caption = "提示：";
  box.text = duplicateKey ? "保存错误，排名编号有重复请检查"
                          : message + " " + std::to_string(helpContext);
  ui::ShowMessage(box);
}

}  // namespace varnel
