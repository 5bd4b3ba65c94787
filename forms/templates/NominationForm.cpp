// The two nomination forms of the organisation's awards: technology invention (award type 3)
// and science and technology progress (award type 4). Their parts are written in the word
// processor; the component keeps the data block in section 4 and the lock, scratch and status
// cells in the reserved row of section 2, locks the free-text parts between the bookmarks
// ORVIK_SCIENCE_INNOVATION, ORVIK_EVALUATION_APPLICATION, ORVIK_GETAWARD and from
// ORVIK_ATTACHMENT to the end, and checks the page limits of those parts.
#include <stdexcept>

#include "Forms.h"

namespace forms {
namespace {

struct Kind {
  const char* titlePrefix;
  const char* awardName;
  const char* innovationHeading;
  const char* innovationInstructions;
};

const Kind kInvention = {
    "Kelvaro技术发明奖", "技术发明奖", "三、主要技术发明",
    "（限3页）围绕项目的技术发明点，逐条描述其创造性：每项技术发明点应简明扼要地说明所"
    "解决的技术难题、采用的技术方案和达到的技术指标，并与国内外同类技术进行比较，说明其"
    "创新性。技术发明点按重要程度排序，每项之后注明支持该发明点成立的知识产权和论文专著"
    "（见第七部分）的序号。"};
const Kind kProgress = {
    "Kelvaro科技进步奖", "科技进步奖", "三、主要科技创新",
    "（限3页）简要介绍项目的立项背景，围绕项目的科技创新点，逐条描述其技术内容、创新性"
    "及其与当前国内外同类技术的比较：每项科技创新点应说明所属的学科分类、关键技术及其"
    "实现的主要技术指标。科技创新点按重要程度排序，并注明支持该创新点成立的知识产权和"
    "论文专著（见第七部分）的序号。"};

void Expect(const Body& body, int section, const char* part) {
  if (body.CurrentSection() != section)
    throw std::logic_error(std::string("the nomination form's ") + part + " must be section " +
                           std::to_string(section));
}

RowSpec Row(std::vector<CellSpec> cells, int height = 567) {
  RowSpec row;
  row.cells = std::move(cells);
  row.height = height;
  return row;
}

// A ruled form of captions in its first row and `rows` blank rows, filled by hand.
TableSpec Listing(const std::vector<int>& grid, const std::vector<std::string>& captions,
                  int rows) {
  TableSpec table;
  table.grid = grid;
  RowSpec heading;
  heading.header = true;
  heading.height = 680;
  for (const std::string& caption : captions) heading.cells.push_back(Label(caption));
  table.rows.push_back(heading);
  for (int i = 0; i < rows; ++i) {
    RowSpec row;
    row.height = 567;
    for (std::size_t c = 0; c < captions.size(); ++c) row.cells.push_back(Value());
    table.rows.push_back(row);
  }
  return table;
}

void Cover(Body& body, const Kind& kind) {
  body.Paragraph("推荐号：__________", {"", Align::Right, 0, 0, 0, false});
  body.Paragraph(std::string("Kelvaro") + kind.awardName,
                 {"FormTitle", Align::Center, 1200, 0, 0, false});
  body.Paragraph("推 荐 书", {"FormTitle", Align::Center, 0, 900, 0, false});
  TableSpec table;
  table.grid = {2268, 5103};
  for (const char* caption :
       {"项 目 名 称", "推 荐 单 位", "主要完成人", "主要完成单位", "推 荐 等 级", "推 荐 日 期"}) {
    table.rows.push_back(CoverRow(caption));
  }
  body.Table(table);
  body.Paragraph("");
  RunStyle large;
  large.halfPoints = 28;
  large.eastAsiaFont = "黑体";
  body.Paragraph("Kelvaro奖励工作办公室 制", {"", Align::Center, 1800, 0, 0, false}, large);
  body.EndSection({SectionStart::NextPage, true, false});
}

void Instructions(Body& body, const Kind& kind) {
  body.Table(ReservedRow());  // lock, scratch and status cells
  body.Paragraph("填 写 说 明", {"Heading1", Align::Center, -1, 240, 0, true});
  ParaStyle text;
  text.style = "FreeText";
  const std::string award = kind.awardName;
  for (const std::string& line :
       {"一、推荐书是" + award +
            "评审的主要依据，推荐单位应按要求认真、如实填写，所填"
            "内容须客观、准确，并对其真实性负责。",
        std::string("二、推荐书各部分须在规定的篇幅内填写，超出页数限制的部分在评审时不予"
                    "考虑。页数限制由推荐系统的完整性检查逐项核对。"),
        std::string("三、推荐书第二至第五部分及附件由推荐单位在本文档中直接填写；填写完成"
                    "并通过完整性检查后，应将推荐书锁定，锁定后的内容不能再修改。"),
        std::string("四、推荐书中的知识产权、论文专著和获奖情况，应与附件中提供的证明材料"
                    "一致；未提供证明材料的，不作为评审依据。"),
        std::string("五、推荐书一律使用A4幅面纸张，正文使用小四号宋体，单倍行距，不得自行"
                    "改变格式或删除栏目。")})
    body.Paragraph(line, text);
  body.EndSection(kPartSection);
}

void BasicData(Body& body) {
  Heading(body, "一、项目基本情况");
  TableSpec table;
  table.grid = {2200, 2600, 1800, 2470};
  table.rows = {
      Row({Label("项目名称"), Value("", 3)}),
      Row({Label("推荐单位"), Value("", 3)}),
      Row({Label("学科分类名称"), Value(), Label("学科代码"), Value()}),
      Row({Label("所属国民经济行业"), Value(), Label("行业代码"), Value()}),
      Row({Label("任务来源"), Value("", 3)}),
      Row({Label("具体计划、基金的\n名称和编号"), Value("", 3)}, 1134),
      Row({Label("授权发明专利（项）"), Value(), Label("其他知识产权（项）"), Value()}),
      Row({Label("项目起始时间"), Value("______年____月____日"), Label("完成时间"),
           Value("______年____月____日")}),
      Row({Label("主要完成人"), Value("", 3)}, 1134),
      Row({Label("主要完成单位"), Value("", 3)}, 1134),
  };
  body.Table(table);
  Note(body, "注：学科分类和国民经济行业按国家标准填写代码；本部分可在文档中直接填写。");
}

}  // namespace

FormTemplate NominationForm(int award) {
  if (award != 3 && award != 4) throw std::logic_error("no nomination form for this award type");
  const Kind& kind = award == 3 ? kInvention : kProgress;
  Body body;
  Cover(body, kind);
  Expect(body, 2, "reserved row");
  Instructions(body, kind);
  BasicData(body);
  body.EndSection({SectionStart::NextPage, false, true});  // filled in directly
  Expect(body, 4, "data section");
  body.Table(ReservedRow());
  body.EndSection(kReservedSection);

  TableSpec person;
  person.grid = {1300, 1700, 1300, 1700, 1300, 1770};
  person.rows = {
      Row({Label("姓    名"), Value(), Label("性    别"), Value(), Label("排    名"), Value()}),
      Row({Label("国    籍"), Value(), Label("出生年月"), Value(), Label("民    族"), Value()}),
      Row({Label("身份证号"), Value("", 3), Label("技术职称"), Value()}),
      Row({Label("工作单位"), Value("", 3), Label("最高学位"), Value()}),
      Row({Label("完成单位"), Value("", 3), Label("联系电话"), Value()}),
      Row({Label("对本项目\n的贡献"), Value("", 5)}, 2835),
      Row({Label("本人签名"), Value("", 5)}, 851),
  };
  TableSpec unit;
  unit.grid = {1600, 2935, 1600, 2935};
  unit.rows = {
      Row({Label("单位名称"), Value("", 3)}),
      Row({Label("排    名"), Value(), Label("所 在 地"), Value()}),
      Row({Label("单位性质"), Value(), Label("联 系 人"), Value()}),
      Row({Label("联系电话"), Value(), Label("电子邮箱"), Value()}),
      Row({Label("对本项目\n的贡献"), Value("", 3)}, 2835),
      Row({Label("单位盖章"), Value("", 3)}, 1134),
  };

  // The parts written in the word processor. The lock covers the stretches from
  // ORVIK_SCIENCE_INNOVATION to ORVIK_GETAWARD and from ORVIK_ATTACHMENT to the end.
  WriteFreeParts(
      body,
      {{.heading = "二、项目简介",
        .bookmark = "ORVIK_PROJECT_BRIEF",
        .instructions = {"（限1页）简要介绍项目所属科学技术领域、主要技术内容、授权专利情况、"
                         "技术经济指标、应用推广及经济效益和社会效益等，突出项目的创新性和先进"
                         "性。"},
        .placeholder = {"（请在此处填写，填写时删除本行）"},
        .blankLines = 16},
       {.heading = kind.innovationHeading,
        .bookmark = "ORVIK_SCIENCE_INNOVATION",
        .instructions = {kind.innovationInstructions},
        .placeholder = {"1．", "", "2．", "", "3．"},
        .blankLines = 14},
       {.heading = "四、客观评价",
        .bookmark = "ORVIK_EVALUATION_APPLICATION",
        .instructions = {"围绕创新性、先进性、应用效果和对行业科技进步的作用，客观、真实、准确"
                         "地评价项目。可引用国家相关部门正式作出的技术检测报告、验收意见、鉴定"
                         "结论，国内外重要科技奖励，国内外公开发行的学术刊物及专著中的评价等。"
                         "请注明来源，不得采用推荐单位自行评价。"},
        .placeholder = {"（请在此处填写）"},
        .blankLines = 14},
       {.heading = "五、应用情况、经济效益和社会效益",
        .bookmark = "ORVIK_APPLICATION",
        .instructions = {"（第四、五部分合计限5页）概述项目的应用推广情况，列出主要应用单位；"
                         "说明近三年直接经济效益（单位：万元人民币），及其在推动行业科技进步、"
                         "保护生态环境、改善民生等方面的社会效益。经济效益须附应用单位出具的"
                         "证明。"},
        .tables = {Listing({2700, 1900, 1700, 1300, 1470},
                           {"应用单位名称", "应用技术", "应用的起止时间", "应用单位联系人/电话",
                            "新增销售额（万元）"},
                           5),
                   Listing({1400, 1920, 1920, 1920, 1910},
                           {"年  份", "新增销售额", "新增利润", "新增税收", "节支总额"}, 3)},
        .placeholder = {"主要社会效益：", "（请在此处填写）"},
        .blankLines = 6,
        .headingOpen = true},
       {.heading = "六、本项目曾获科技奖励情况",
        .bookmark = "ORVIK_GETAWARD",
        .instructions = {"（列出本项目获得的省部级以上科技奖励，须与附件中的获奖证书一致。）"},
        .tables = {Listing({2670, 1300, 1900, 1300, 1900},
                           {"获奖项目名称", "获奖时间", "奖项名称", "奖励等级", "授奖部门（单位）"},
                           5)},
        .blankLines = 2},
       {.heading = "七、主要知识产权和论文专著目录",
        .bookmark = "ORVIK_INTELLECTUAL_PROPERTY",
        .instructions = {"（不超过10件。知识产权须已授权，论文专著须已公开发表；按对项目的重要"
                         "程度排序。）"},
        .tables = {Listing(
            {1200, 900, 1500, 1200, 1400, 1370, 1500},
            {"知识产权（标准）类别", "国（区）别", "授权号（标准编号）", "授权（标准发布）日期",
             "权利人（标准起草单位）", "发明人（标准起草人）", "有效状态"},
            10)},
        .blankLines = 1},
       {.heading = "八、主要完成人情况",
        .bookmark = "ORVIK_FINISHMAN",
        .instructions = {"（每人一表，按对项目的贡献大小排序。）"},
        .tables = {person},
        .blankLines = 1},
       {.heading = "九、主要完成单位情况",
        .bookmark = "ORVIK_FINISHUNIT",
        .instructions = {"（每个单位一表，按贡献大小排序。）"},
        .tables = {unit},
        .blankLines = 1},
       {.heading = "十、推荐单位意见",
        .bookmark = "ORVIK_RECOMADV",
        .instructions = {"（推荐单位应根据项目的创新性、先进性、应用效果和对行业科技进步的作"
                         "用，写明推荐理由和推荐等级，限600字。）"},
        .placeholder = {"（请在此处填写）"},
        .blankLines = 10,
        .closing = {"推荐等级：______________", "", "推荐单位（盖章）：______________",
                    "______年____月____日"}},
       {.heading = "附件",
        .bookmark = "ORVIK_ATTACHMENT",
        .instructions = {"（限3页）附主要知识产权证明、获奖证书、经济效益证明和应用证明等材料"
                         "的复印件或扫描件，按第六、七部分和应用情况表中的顺序排列。"},
        .placeholder = {"附件1：", "附件2：", "附件3："},
        .blankLines = 10}});

  FormTemplate form;
  form.fileName = std::string(kind.titlePrefix) + "推荐书.docx";
  form.package.title = std::string(kind.titlePrefix) + "推荐书";
  form.package.body = body.DocumentXml(kFreeSection);
  form.package.protectionPassword = kProtectionPassword;
  form.package.saltSeed = kind.titlePrefix;
  return form;
}

}  // namespace forms
