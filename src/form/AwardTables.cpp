#include "form/AwardTables.h"

#include <array>

namespace varnel {
namespace {

struct AwardRow {
  const char* titlePrefix;
  const char* windowCaption;
  const char* versionId;
};

// Row n belongs to award type n.
constexpr std::array<AwardRow, 9> kAwardRows = {{
    {"", "", ""},
    {"", "", ""},
    {"Kelvaro技术发明奖", "Kelvaro技术发明奖", "KRV-3-2.0"},
    {"Kelvaro科技进步奖", "Kelvaro科技进步奖", "KRV-4-2.0"},
    {"", "", ""},
    {"6", "6", "6"},
    {"7", "7", "7"},
    {"8", "8", "8"},
    {"Tesmar计划评审专家推荐表", "Tesmar计划评审专家推荐表", "ZJ-9-2.0"},
}};

const AwardRow* RowOf(int awardType) {
  if (awardType < 1 || awardType > static_cast<int>(kAwardRows.size())) return nullptr;
  return &kAwardRows[awardType - 1];
}

}  // namespace

std::string TitlePrefix(int awardType) {
  const AwardRow* row = RowOf(awardType);
  return row ? row->titlePrefix : "";
}

std::string WindowCaption(int awardType) {
  const AwardRow* row = RowOf(awardType);
  return row ? row->windowCaption : "";
}

std::string TemplateVersionId(int awardType) {
  const AwardRow* row = RowOf(awardType);
  return row ? row->versionId : "";
}

}  // namespace varnel
