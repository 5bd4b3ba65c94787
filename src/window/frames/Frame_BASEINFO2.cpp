#include "window/frames/Frame_BASEINFO2.h"

#include <vector>

#include "window/frames/FrameLayout.h"
#include "window/frames/FrameRecords.h"

namespace varnel {
namespace {

struct PairOfRow {
  const char* caption;
  const char* field;
  int columns = 1;  // 3: the editor runs over the next pair's place
};

// Up to three caption and editor pairs a row, in tab order.
const std::vector<std::vector<PairOfRow>>& PersonRows() {
  static const std::vector<std::vector<PairOfRow>> rows = {
      {{"姓名", "ZJ_NAME"}, {"性别", "XB_SEXNAME"}, {"民族", "MZ_NATIONNAME"}},
      {{"国籍", "GJ_NATIONALITYLIST"}, {"出生地", "ZJ_BPLACE"}, {"出生年月", "ZJ_BIRTHDAY"}},
      {{"证件类型", "ZJ_IDTYPE"}, {"证件号码", "ZJ_ID", 3}},
      {{"是否院士", "YS_ACADELIST"}, {"是否博导", "SF_BODAO"}, {"党派", "DP_SECTNAME"}},
      {{"最高学位", "XW_DEGNAME"}, {"何时获得", "XW_DEGGETTIME"}, {"何处获得", "XW_DEGGETPLACE"}},
      {{"现任职务", "ZJ_ADMINPOST"}, {"技术职称", "ZC_TITLENAME"}, {"文化程度", "WP_EDUNAME"}},
      {{"专家类型", "ZJ_TYPELIST", 3}, {"是否海外专家", "SF_OVERSEAS"}},
      {{"从事专业", "ZJ_WORKMAJOR", 3}, {"是否港澳台", "SF_HMT"}},
      {{"研究方向", "ZJ_STUDYFIELD", 3}, {"单位性质", "DW_PROPERTY"}},
      {{"工作单位", "ZJ_UNIT", 3}, {"组织机构代码", "ZJ_UNITID"}},
      {{"二级单位", "ZJ_SNDUNIT", 3}, {"单位电话", "ZJ_UNITTEL"}},
      {{"通讯地址", "ZJ_POSTADDR", 3}, {"邮政编码", "ZJ_POSTCODE"}},
      {{"家庭住址", "ZJ_HOMEADDR", 3}, {"家庭电话", "ZJ_HOMETEL"}},
      {{"移动电话", "ZJ_MPNO"}, {"联系电话", "ZJ_TEL", 3}},
      {{"常用信箱", "ZJ_EMAIL"}, {"备用信箱", "ZJ_BKEMAIL", 3}},
      {{"秘书姓名", "ZJ_SECNAME"}, {"移动电话", "ZJ_SECTEL"}, {"秘书电话", "ZJ_SECWORKTEL"}},
      {{"秘书邮箱", "ZJ_SECEMAIL", 3}, {"传真电话", "ZJ_FAX"}},
  };
  return rows;
}

constexpr int kListMemoHeight = 64;
constexpr int kListMemoLength = 400;

}  // namespace

TFram_BASEINFO2::TFram_BASEINFO2(QWidget* owner)
    : TFramBase(owner, TableOfDM(&TDM::T_ZJ_SPECIALIST)) {
  Printed = PrintedSection::ExpertInfo;
  auto* sheet = new FormSheet(pnlEdit);
  sheet->Note(QStringLiteral("注：浅蓝色底纹的文本框为必填项"));
  std::vector<QWidget*> tabOrder;
  for (const auto& row : PersonRows()) {
    sheet->NextRow();
    for (const PairOfRow& pair : row) {
      QWidget* editor = sheet->Text(pair.field);
      sheet->Pair(QString::fromUtf8(pair.caption), editor, pair.columns);
      tabOrder.push_back(editor);
    }
  }
  // The disciplines come from the code tree: the names are written through their rules, the
  // codes through the names' companion fields. The code editors carry no "DB" so that no rule
  // binds them; they only show the codes.
  std::vector<QWidget*> codes;
  for (const char* number : {"1", "2", "3"}) {
    sheet->NextRow();
    ui::DBTextEdit* name = sheet->Text(std::string("XK_MAJORNAME") + number);
    ui::DBTextEdit* code = sheet->Text(std::string("XK_MAJORCODE") + number, false);
    name->SetLayoutReadOnly(true);
    code->SetLayoutReadOnly(true);
    sheet->Pair(QStringLiteral("熟悉学科") + QString::fromUtf8(number), name, 3);
    sheet->Pair(QStringLiteral("代码"), code);
    tabOrder.push_back(name);
    codes.push_back(code);
  }
  for (const auto& [caption, field] :
       {std::pair{"评审经历", "ZJ_EVEXPLIST"}, std::pair{"专家兼职", "ZJ_ACADEMICLIST"}}) {
    sheet->NextRow();
    QWidget* memo = sheet->Memo(field, kListMemoLength, kListMemoHeight);
    sheet->Pair(QString::fromUtf8(caption), memo, 5);
    tabOrder.push_back(memo);
  }
  tabOrder.insert(tabOrder.end(), codes.begin(), codes.end());
  sheet->Finish(kPanelWidth, 0, tabOrder);

  HideRecordGrid();
  LoadBand("T_ZJ_SPECIALIST");
}

}  // namespace varnel
