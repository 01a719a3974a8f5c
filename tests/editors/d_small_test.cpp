// The position, icon and find-variables dialogs on their editing objects.
#include <fstream>

#include "editors/core/d_small.h"
#include "tests/editors/dialog_fixture.h"
#include "tests/model/fun_fixture.h"

namespace qxtest {
namespace {

using editors::TDialogEnd;
using platform::TMsgAnswer;

TEST(PositionDialog, UnchangedValuesEndWithCancel) {
  EXPECT_EQ(editors::PositionCaption("Dev_1"), "\"Dev_1\" position");
  const editors::TBoxPosition given{10, 20, 50, 60};
  struct TCase {
    editors::TBoxPosition edited;
    TDialogEnd end;
  };
  const TCase cases[] = {
      {{10, 20, 50, 60}, TDialogEnd::Cancel},
      {{11, 20, 50, 60}, TDialogEnd::Ok},
      {{10, 20, 50, 0}, TDialogEnd::Ok},
  };
  for (const TCase& c : cases) {
    editors::TBoxPosition result;
    EXPECT_EQ(editors::PositionOk(given, c.edited, result), c.end);
    EXPECT_EQ(result, c.end == TDialogEnd::Ok ? c.edited : editors::TBoxPosition{});
  }
}

class IconDialogTest : public DialogTest {};

TEST_F(IconDialogTest, CancelAfterLoadRestoresTheStartPictureAndRollsBack) {
  const std::string file = dir_.File("a.ico");
  std::ofstream(file, std::ios::binary) << std::string("\0\0\1\0icon-bytes", 14);
  // A stored icon to start from.
  auto icon = core::MakeQXBObj<core::TqxbIcon>(&db_);
  std::uint8_t* data = icon->SetSize(3);
  data[0] = 1, data[1] = 2, data[2] = 3;
  icon->Insert();
  const TObjId id = icon->Id();
  const std::string before = Image();
  {
    editors::TIconEditSession s(*icon, false);
    EXPECT_EQ(s.EditCaption(), "Edit ...");
    EXPECT_EQ(Depth(), entryDepth_ + 1);
    s.Load(file);
    EXPECT_EQ(icon->GetSize(), 14);
    s.Clear();
    EXPECT_FALSE(icon->HasIcon());
    s.Load(file);
    s.Cancel();
  }
  EXPECT_EQ(Depth(), entryDepth_);
  EXPECT_EQ(Image(), before);
  ASSERT_EQ(icon->GetSize(), 3);
  EXPECT_EQ(icon->GetData()[2], 3);
  EXPECT_TRUE(core::ObjIdEqual32(icon->Id(), id));
  {
    editors::TIconEditSession s(*icon, false);
    s.Load(file);
    s.Ok();
  }
  EXPECT_EQ(Load<core::TqxbIcon>(id)->GetSize(), 14);
}

TEST_F(IconDialogTest, AClassWithoutIconOffersNewAndClearOnlyEmptiesThePicture) {
  auto icon = core::MakeQXBObj<core::TqxbIcon>(&db_);
  const std::string before = Image();
  editors::TIconEditSession s(*icon, false);
  EXPECT_EQ(s.EditCaption(), "New ...");
  s.Clear();
  EXPECT_FALSE(icon->HasIcon());
  s.Cancel();
  EXPECT_EQ(Image(), before);
}

class FindVarsDialogTest : public DialogTestOf<FunctionTest> {
 protected:
  void Flow(const Lines& body) {
    std::string msg;
    ASSERT_EQ(Apply(FlowWith(body), msg), model::kApplyAccepted) << msg;
  }
  std::vector<std::string> Stored() {
    std::vector<std::string> names;
    auto flow = FunctionTest::Flow();
    for (std::int32_t k = 1; k <= flow->Unknowns->Count(); ++k) {
      auto v = flow->Unknowns->GetItemObject(k);
      names.push_back(static_cast<model::TNamedObject&>(*v).Name->Value);
    }
    return names;
  }
};

TEST_F(FindVarsDialogTest, ExactlyNChosenReplaceTheListOtherwiseOnlyAWarning) {
  Flow({"  0 = z-x-y;", "  0 = y-x;", "  find z, y;"});
  auto flow = FunctionTest::Flow();
  editors::TFindVarsSession s(*flow);
  EXPECT_EQ(s.Caption(), "Select 2 found variables");
  EXPECT_EQ(s.ChosenNames(), (std::vector<std::string>{"z", "y"}));
  for (const std::string& c : s.CandidateNames()) EXPECT_TRUE(c != "z" && c != "y") << c;
  s.Remove(0);
  EXPECT_EQ(s.ChosenNames(), (std::vector<std::string>{"y"}));
  EXPECT_EQ(s.CandidateNames().back(), "z");
  // One chosen of two: the warning; Cancel returns to the dialog, OK leaves the list alone.
  boxes_.answers = {TMsgAnswer::Cancel, TMsgAnswer::Ok};
  EXPECT_EQ(s.Ok(), TDialogEnd::StayOpen);
  EXPECT_EQ(boxes_.shown.at(0).text,
            "Number of the unrestriked variables (1) is less than number of the algebraic "
            "equations (2)");
  EXPECT_EQ(boxes_.shown.at(0).caption, "Attention !");
  EXPECT_EQ(s.Ok(), TDialogEnd::Cancel);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"z", "y"}));
  // Two of two again, in a new order: stored so.
  s.Add(static_cast<int>(s.CandidateNames().size()) - 1);
  s.Add(-1);  // no selection: nothing
  EXPECT_EQ(s.Ok(), TDialogEnd::Ok);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"y", "z"}));
}

TEST_F(FindVarsDialogTest, MessagesAndAnUntouchedDialog) {
  EXPECT_EQ(editors::TFindVarsSession::CountMessage(3, 2),
            "Number of the unrestriked variables (3) is more than number of the algebraic "
            "equations (2)");
  EXPECT_EQ(editors::TFindVarsSession::CountMessage(2, 2), "");
  Flow({"  d( x )/dt = -x;"});
  auto flow = FunctionTest::Flow();
  editors::TFindVarsSession s(*flow);
  EXPECT_EQ(s.Caption(), "Select 0 found variables");
  EXPECT_EQ(s.Ok(), TDialogEnd::Cancel);
}

}  // namespace
}  // namespace qxtest
