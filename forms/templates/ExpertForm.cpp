// The expert recommendation form (award type 9). The component fills its printed tables from
// the data entered in its window: the cover and the personal data (sections 1 and 2), the
// disciplines and review experience (section 3), the positions held (the section of
// T_RZ_ADMINEXP), the research experience and the academic results (the sections of
// ORVIK_T_XX_PARTICULAR and ORVIK_ZJ_STUDYCHIEF). Section 4 keeps the data block, out of print.
#include <stdexcept>

#include "Forms.h"

namespace forms {
namespace {

const char* const kTitle = "Tesmar计划评审专家推荐表";

void Expect(const Body& body, int section, const char* part) {
  if (body.CurrentSection() != section)
    throw std::logic_error(std::string("the expert form's ") + part + " must be section " +
                           std::to_string(section));
}

void Cover(Body& body) {
  ParaStyle centred;
  centred.align = Align::Center;
  body.Paragraph("编号：__________", {"", Align::Right, 0, 0, 0, false});
  ParaStyle title;
  title.style = "FormTitle";
  body.Paragraph("Tesmar计划", title);
  body.Paragraph("评审专家推荐表", {"FormTitle", Align::Center, 0, 900, 0, false});

  // Cover table: caption and value, six rows (name, expert type, employer, its telephone,
  // mobile telephone, e-mail).
  TableSpec table;
  table.grid = {2268, 5103};
  const char* captions[] = {"专 家 姓 名", "专 家 类 型", "工 作 单 位",
                            "单 位 电 话", "移 动 电 话", "电 子 邮 箱"};
  for (const char* caption : captions) {
    table.rows.push_back(CoverRow(caption));
  }
  body.Table(table);
  RunStyle large;
  large.halfPoints = 28;
  body.Paragraph("推荐单位（盖章）：____________________", {"", Align::Center, 1200, 240, 0, false},
                 large);
  body.Paragraph("填 表 日 期：______年____月____日", {"", Align::Center, 0, 900, 0, false}, large);
  large.eastAsiaFont = "黑体";
  body.Paragraph("Tesmar计划管理办公室 制", centred, large);
  body.EndSection({SectionStart::NextPage, true, false});
}

// Personal data: 17 rows of caption and value pairs; the values sit in columns 2, 4 and 6.
void PersonalData(Body& body) {
  Heading(body, "一、基本信息");
  TableSpec table;
  table.grid = {1300, 1700, 1300, 1600, 1500, 1670};
  auto three = [&](const char* a, const char* b, const char* c) {
    RowSpec row;
    row.cells = {Label(a), Value(), Label(b), Value(), Label(c), Value()};
    table.rows.push_back(row);
  };
  auto wideLeft = [&](const char* a, const char* b) {  // value 1 over three columns
    RowSpec row;
    row.cells = {Label(a), Value("", 3), Label(b), Value()};
    table.rows.push_back(row);
  };
  auto wideRight = [&](const char* a, const char* b) {  // value 2 over three columns
    RowSpec row;
    row.cells = {Label(a), Value(), Label(b), Value("", 3)};
    table.rows.push_back(row);
  };
  three("姓    名", "性    别", "民    族");
  three("国    籍", "出 生 地", "出生年月");
  wideRight("证件类型", "证件号码");
  three("是否院士", "是否博导", "党    派");
  three("最高学位", "获得时间", "获得单位");
  three("现任职务", "技术职称", "文化程度");
  wideLeft("专家类型", "是否海外专家");
  wideLeft("从事专业", "是否港澳台");
  wideLeft("研究方向", "单位性质");
  wideLeft("工作单位", "组织机构代码");
  wideLeft("二级单位", "单位电话");
  wideLeft("通讯地址", "邮政编码");
  wideLeft("家庭住址", "家庭电话");
  wideRight("移动电话", "联系电话");
  wideRight("常用信箱", "备用信箱");
  three("秘书姓名", "秘书手机", "秘书电话");
  wideLeft("秘书邮箱", "传真电话");
  for (RowSpec& row : table.rows) row.height = 567;
  body.Table(table);
  Note(body, "注：本表由推荐系统根据录入的数据自动生成，请勿直接修改。");
  body.EndSection(kPartSection);
}

// Disciplines (three, each with three levels and a code) and the review experience and
// part-time academic posts.
void Disciplines(Body& body) {
  Heading(body, "二、熟悉学科及评审经历");
  TableSpec table;
  table.grid = {1300, 500, 1300, 3470, 1200, 1300};
  const char* numbers[] = {"1", "2", "3"};
  const char* levels[] = {"二级学科", "三级学科"};
  for (int n = 0; n < 3; ++n) {
    for (int level = 0; level < 3; ++level) {
      const int index = n * 3 + level;  // 0..8
      CellSpec side = Label(index == 4 ? "熟悉学科" : "");
      side.openTop = index > 0;
      side.openBottom = index < 8;
      CellSpec number = Label(level == 0 ? numbers[n] : "");
      number.openTop = level > 0;
      number.openBottom = level < 2;
      RowSpec row;
      if (level == 0)
        row.cells = {side, number, Label("一级学科"), Value(), Label("学科代码"), Value()};
      else
        row.cells = {side, number, Label(levels[level - 1]), Value("", 3)};
      row.height = 510;
      table.rows.push_back(row);
    }
  }
  RowSpec review;
  review.cells = {Label("评审经历", 2), Value("", 4)};
  review.height = 2835;
  table.rows.push_back(review);
  RowSpec academic;
  academic.cells = {Label("学术兼职", 2), Value("", 4)};
  academic.height = 2835;
  table.rows.push_back(academic);
  body.Table(table);
  Note(body, "注：学科名称及代码按《学科分类与代码》填写，由推荐系统从学科代码表中选取。");
  body.EndSection(kPartSection);
}

// Positions: a heading row and 16 rows of six columns; the component copies the block (heading
// and table) for every further 16 positions.
void Positions(Body& body) {
  Heading(body, "三、主要任职经历", "T_RZ_ADMINEXP");
  Note(body,
       "注：请按任职时间列出担任的行政管理、财务管理职务（行政职务为副处级以上，财务管理职务为"
       "副科级以上）。");
  TableSpec table;
  table.grid = {700, 2900, 1700, 1250, 1250, 1270};
  RowSpec heading;
  heading.header = true;
  heading.height = 567;
  heading.cells = {Label("序号"),     Label("单    位"), Label("所任职务"),
                   Label("起始时间"), Label("终止时间"), Label("级  别")};
  table.rows.push_back(heading);
  for (int i = 0; i < 16; ++i) {
    RowSpec row;
    row.height = 510;
    row.cells = {Value(), Value(), Value(), Value(), Value(), Value()};
    row.cells[0].align = Align::Center;
    row.cells[3].align = Align::Center;
    row.cells[4].align = Align::Center;
    row.cells[5].align = Align::Center;
    table.rows.push_back(row);
  }
  body.Table(table);
  body.EndSection(kPartSection);
}

// A part of one large cell the component fills with a long text.
void TextBox(Body& body, const std::string& heading, const std::string& bookmark,
             const std::string& note) {
  Heading(body, heading, bookmark);
  Note(body, note);
  TableSpec table;
  table.grid = {kTextWidth};
  RowSpec row;
  row.height = 11907;
  row.cells = {Value()};
  table.rows.push_back(row);
  body.Table(table);
  body.EndSection(kPartSection);
}

}  // namespace

FormTemplate ExpertForm() {
  Body body;
  Cover(body);
  Expect(body, 2, "personal data");
  PersonalData(body);
  Expect(body, 3, "disciplines");
  Disciplines(body);

  Expect(body, 4, "data section");
  body.Table(ReservedRow());
  body.EndSection(kReservedSection);

  Positions(body);
  TextBox(body, "四、主要科研经历", "ORVIK_T_XX_PARTICULAR",
          "（主要研究简介，不描述具体项目，限1000中文字）");
  TextBox(body, "五、代表性学术成果", "ORVIK_ZJ_STUDYCHIEF",
          "（论文、专著、专利、奖励等，限1000汉字）");

  WriteFreeParts(
      body,
      {{.heading = "六、其他需要说明的情况",
        .bookmark = "ORVIK_ZJ_OTHERINFO",
        .instructions = {"（限500字。如承担过Tesmar计划项目或课题、与推荐单位存在隶属关系、近三"
                         "年内受到过科研诚信方面的处理等，请在此说明；无需说明的，请填写“无”。"
                         "）"},
        .placeholder = {"（请在此处填写）"},
        .blankLines = 14},
       {.heading = "七、推荐单位意见",
        .bookmark = "ORVIK_ZJ_RECOMMEND",
        .instructions = {"（推荐单位应对被推荐专家的政治素质、学术水平、职业道德和评审能力作出"
                         "评价，并对推荐材料的真实性负责，限300字。）"},
        .placeholder = {"（请在此处填写）"},
        .blankLines = 10}});
  body.EndSection(kFreeSection);

  ParaStyle right;
  right.align = Align::Right;
  body.Paragraph("");
  body.Paragraph("推荐单位负责人（签字）：________________", right);
  body.Paragraph("推荐单位（盖章）", right);
  body.Paragraph("______年____月____日", right);
  body.EndSection(kReservedSection);

  Heading(body, "八、本人承诺");
  ParaStyle text;
  text.style = "FreeText";
  body.Paragraph(
      "本人自愿担任Tesmar计划评审专家，承诺以上所填内容真实、准确。在参加评审工作期间，"
      "遵守国家有关法律法规和Tesmar计划管理的各项规定，坚持独立、客观、公正的原则，严格"
      "执行回避制度，保守评审秘密，不利用评审专家身份谋取不正当利益，自觉接受有关部门的"
      "监督和管理。",
      text);
  body.Paragraph("如有违反上述承诺的行为，本人愿意承担相应责任，并接受取消评审专家资格等处理。",
                 text);
  body.Paragraph("");
  body.Paragraph("");
  body.Paragraph("专家本人（签字）：________________", right);
  body.Paragraph("______年____月____日", right);

  FormTemplate form;
  form.fileName = std::string(kTitle) + ".docx";
  form.package.title = kTitle;
  form.package.body = body.DocumentXml(kPartSection);
  form.package.protectionPassword = kProtectionPassword;
  form.package.saltSeed = kTitle;
  return form;
}

}  // namespace forms
