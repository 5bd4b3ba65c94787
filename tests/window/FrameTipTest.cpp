// The tip frame of a section typed straight into the document: its page, the place of the
// picture and its caption, and the switch to the word processor by a click on either.
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ExpertFormFixture.h"
#include "window/FrameTip.h"

namespace {

using window_test::ExpertForm;

// A window that holds a tip frame, as the main window holds it.
struct TipWindow {
  QWidget window;
  varnel::TFramTip* tip = new varnel::TFramTip(&window);
  varnel::TFrameItem item;

  explicit TipWindow(const std::string& bookmark, const std::string& tipText = "") {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tip);
    item.BookMark = bookmark;
    item.TipText = tipText;
    tip->SetItem(&item);
    window.resize(800, 500);
    window.show();
  }
};

using TipPage = ExpertForm;

TEST_F(TipPage, ShowsTheSectionsInstructionsAndThePictureWithItsCaption) {
  TipWindow page("ORVIK_ZJ_OTHERINFO", "本部分在Word中直接填写。");
  EXPECT_EQ(page.tip->MemoTip->toPlainText().toStdString(), "本部分在Word中直接填写。");
  EXPECT_TRUE(page.tip->MemoTip->isReadOnly());
  EXPECT_EQ(page.tip->BookMark, "ORVIK_ZJ_OTHERINFO");
  EXPECT_EQ(page.tip->Item, &page.item);
  EXPECT_EQ(page.tip->LabelWord->text().toStdString(), "进入word填写");
  EXPECT_TRUE(page.tip->LabelWord->isVisible());
  EXPECT_TRUE(page.tip->imgWord->isVisible());
  EXPECT_FALSE(page.tip->imgWord->pixmap().isNull());
  EXPECT_EQ(page.tip->LabelWord->palette().color(QPalette::WindowText), QColor(2, 127, 194));
  EXPECT_TRUE(page.tip->LabelWord->font().bold());
}

TEST_F(TipPage, AnEmptyTipTextLeavesAnEmptyPageWithThePicture) {
  TipWindow page("ORVIK_ZJ_OTHERINFO");
  EXPECT_TRUE(page.tip->MemoTip->toPlainText().isEmpty());
  EXPECT_TRUE(page.tip->imgWord->isVisible());
  EXPECT_TRUE(page.tip->LabelWord->isVisible());
}

// ---- where the picture and its caption stand ----

struct PlaceCase {
  std::string name;
  int width, height;
};

void PrintTo(const PlaceCase& test, std::ostream* out) {
  *out << test.name;
}

class PicturePlace : public ::testing::TestWithParam<PlaceCase> {};

// Under the instructions, the picture and under it its caption, both centred; none of the
// three overlaps another or leaves the page, whatever its size.
TEST_P(PicturePlace, CentredUnderTheInstructionsWithoutOverlap) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tip = new varnel::TFramTip(&window);
  layout->addWidget(tip);
  window.resize(GetParam().width, GetParam().height);
  window.show();
  QApplication::processEvents();
  const QRect memo = tip->MemoTip->geometry();
  const QRect picture = tip->imgWord->geometry();
  const QRect caption = tip->LabelWord->geometry();
  const int middle = tip->pnl1->width() / 2;
  EXPECT_NEAR(picture.center().x(), middle, 1);
  EXPECT_NEAR(caption.center().x(), middle, 1);
  EXPECT_GT(picture.top(), memo.bottom());
  EXPECT_GT(caption.top(), picture.bottom());
  EXPECT_TRUE(tip->pnl1->rect().contains(caption));
  EXPECT_GE(caption.width(), tip->LabelWord->sizeHint().width()) << "the caption whole";
  // On a tall page the picture stays right under the instructions.
  EXPECT_LE(picture.top() - memo.bottom(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PicturePlace,
                         ::testing::Values(PlaceCase{"AsDesigned", 761, 520},
                                           PlaceCase{"Tall", 761, 1200},
                                           PlaceCase{"Narrow", 200, 400},
                                           PlaceCase{"Short", 761, 180}),
                         [](const auto& info) { return info.param.name; });

// ---- the switch to the word processor ----

struct SwitchCase {
  std::string name;
  std::string bookmark;
  bool onCaption;  // click the caption, else the picture
  int section;     // where the selection lands; 0: it does not move
};

void PrintTo(const SwitchCase& test, std::ostream* out) {
  *out << test.name;
}

class SwitchToWord : public ExpertForm, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchToWord, MovesTheSelectionAndClosesOrShowsTheErrorAndStays) {
  const SwitchCase& test = GetParam();
  TipWindow page(test.bookmark);
  QSignalSpy switched(page.tip, &varnel::TFramTip::SwitchedToWord);
  const int before = Form().Selection().Start();

  QTest::mouseClick(test.onCaption ? page.tip->LabelWord : page.tip->imgWord, Qt::LeftButton);

  if (test.section > 0) {
    EXPECT_EQ(Form().Selection().Start(), Form().Sections().Item(test.section).Range().Start());
    EXPECT_EQ(dialogs_->Count(), 0u);
    EXPECT_FALSE(page.window.isVisible()) << "the window closes";
    EXPECT_EQ(switched.count(), 1);
  } else {
    EXPECT_EQ(Form().Selection().Start(), before);
    ASSERT_EQ(dialogs_->Count(), 1u);
    EXPECT_EQ(dialogs_->Last().caption, "提示：");
    EXPECT_EQ(dialogs_->Last().text, "The requested member of the collection does not exist. 0");
    EXPECT_TRUE(page.window.isVisible()) << "the window stays open";
    EXPECT_EQ(switched.count(), 0);
  }
}

// The expert form's free-text sections follow their bookmarks' sections 8 and 10.
INSTANTIATE_TEST_SUITE_P(
    Bookmarks, SwitchToWord,
    ::testing::Values(SwitchCase{"OtherInfoByCaption", "ORVIK_ZJ_OTHERINFO", true, 9},
                      SwitchCase{"RecommendationByPicture", "ORVIK_ZJ_RECOMMEND", false, 11},
                      SwitchCase{"MissingBookmarkByCaption", "ORVIK_NO_SUCH_PLACE", true, 0},
                      SwitchCase{"MissingBookmarkByPicture", "ORVIK_NO_SUCH_PLACE", false, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
