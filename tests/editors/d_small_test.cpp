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
      {{10, 20, 1, 1}, TDialogEnd::Ok},
  };
  for (const TCase& c : cases) {
    editors::TBoxPosition result;
    EXPECT_EQ(editors::PositionOk(given, c.edited, result), c.end);
    EXPECT_EQ(result, c.end == TDialogEnd::Ok ? c.edited : editors::TBoxPosition{});
  }
}

class PositionDialogTest : public DialogTest {};

// A box needs a width and a height of at least 1: OK with less stays open after a box that
// names the least size.
TEST_F(PositionDialogTest, NoWidthOrHeightIsRefusedWithTheLeastSize) {
  const editors::TBoxPosition given{10, 20, 50, 60};
  for (const editors::TBoxPosition edited :
       {editors::TBoxPosition{10, 20, 50, 0}, editors::TBoxPosition{10, 20, 0, 60},
        editors::TBoxPosition{0, 0, 0, 0}}) {
    boxes_.answers.push_back(TMsgAnswer::Ok);
    editors::TBoxPosition result;
    EXPECT_EQ(editors::PositionOk(given, edited, result), TDialogEnd::StayOpen);
    EXPECT_EQ(result, editors::TBoxPosition{});
  }
  ASSERT_EQ(boxes_.shown.size(), 3u);
  EXPECT_EQ(boxes_.shown[0].caption, "Invalid position");
  EXPECT_EQ(boxes_.shown[0].text, "Width and Height must be at least 1");
}

// With its frame the dialog keeps to the rule a new box is placed by: a box that does not lie
// inside the frame is refused, also when OK is pressed on the values it was given; a box that lies
// inside, edges on the frame's edges, is taken.
TEST_F(PositionDialogTest, ABoxOutsideItsFrameIsRefusedAlsoUnchanged) {
  const editors::TBoxPosition frame{20, 20, 200, 300};  // Top, Left, Height, Width
  struct TCase {
    editors::TBoxPosition given, edited;
    TDialogEnd end;
  };
  const TCase cases[] = {
      {{170, 308, 50, 60}, {170, 308, 50, 60}, TDialogEnd::StayOpen},  // past the right edge
      {{170, 250, 50, 60}, {177, 250, 50, 60}, TDialogEnd::StayOpen},  // past the bottom
      {{170, 250, 50, 60}, {170, 260, 50, 60}, TDialogEnd::Ok},        // right edge on the frame's
      {{170, 250, 50, 60}, {170, 250, 50, 60}, TDialogEnd::Cancel},
  };
  for (const TCase& c : cases) {
    if (c.end == TDialogEnd::StayOpen) boxes_.answers.push_back(TMsgAnswer::Ok);
    editors::TBoxPosition result;
    EXPECT_EQ(editors::PositionOk(c.given, c.edited, result, frame), c.end) << c.edited.Left;
  }
  ASSERT_EQ(boxes_.shown.size(), 2u);
  EXPECT_EQ(boxes_.shown[0].text,
            "The box must lie inside its frame: Left from 20 and Left + Width up to 320, Top from "
            "20 and Top + Height up to 220");
  // A new box goes where the same rule puts it: shifted in from the click, the least way.
  EXPECT_EQ(editors::ShiftedInside({210, 308, 50, 60}, frame),
            (editors::TBoxPosition{170, 260, 50, 60}));
  EXPECT_EQ(editors::ShiftedInside({30, 40, 50, 60}, frame),
            (editors::TBoxPosition{30, 40, 50, 60}));
  EXPECT_EQ(editors::ShiftedInside({30, 10, 50, 400}, frame),
            (editors::TBoxPosition{30, 20, 50, 400}));
}

class IconDialogTest : public DialogTest {};

// An icon file of one 1 x 1 picture of 32 bits a pixel; `tail` bytes more picture data.
std::string IconBytes() {
  std::string b;
  auto put = [&](std::uint32_t v, int size) {
    for (int k = 0; k < size; ++k) b += static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  put(0, 2), put(1, 2), put(1, 2);                        // directory: an icon of one entry
  put(1, 1), put(1, 1), put(0, 2), put(1, 2), put(32, 2);  // 1 x 1, 1 plane, 32 bits
  put(40 + 4 + 4, 4), put(22, 4);                          // its size and offset
  put(40, 4), put(1, 4), put(2, 4), put(1, 2), put(32, 2);  // bitmap header
  for (int k = 0; k < 6; ++k) put(0, 4);
  put(0xFF00FF00u, 4), put(0, 4);                          // the pixel, the mask row
  return b;
}

// Only bytes laid out as an icon (or a PNG picture) are an icon.
TEST(IconBytes, TheDirectoryAndEachPictureAreChecked) {
  const std::string good = IconBytes();
  auto is = [](const std::string& b) {
    return editors::IsIconImage(
        std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
  };
  EXPECT_TRUE(is(good));
  // A PNG signature before bytes that are no PNG chunks.
  EXPECT_FALSE(is(std::string("\x89PNG\r\n\x1A\n-picture", 16)));
  // A bitmap header claiming more pixels than the entry holds.
  std::string huge = good.substr(0, 22 + 40);
  huge.replace(14, 4, std::string("\x28\0\0\0", 4));
  huge.replace(22 + 4, 8, std::string("\xA0\x86\x01\0\x40\x0D\x03\0", 8));
  EXPECT_FALSE(is(huge));
  EXPECT_FALSE(is(std::string("\x89PNG\r\n\x1A\n", 8)));
  EXPECT_FALSE(is(""));
  EXPECT_FALSE(is(good.substr(0, good.size() - 1)));
  std::string planes = good;
  planes[22 + 12] = 2;
  EXPECT_FALSE(is(planes));
  std::string bits = good;
  bits[22 + 14] = 33;
  EXPECT_FALSE(is(bits));
}

TEST_F(IconDialogTest, CancelAfterLoadRestoresTheStartPictureAndRollsBack) {
  const std::string file = dir_.File("a.ico");
  std::ofstream(file, std::ios::binary) << IconBytes();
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
    EXPECT_TRUE(s.Load(file));
    EXPECT_EQ(icon->GetSize(), static_cast<std::int32_t>(IconBytes().size()));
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
  EXPECT_EQ(Load<core::TqxbIcon>(id)->GetSize(), static_cast<std::int32_t>(IconBytes().size()));
}

// A file that is no icon changes nothing: a box says so and the value keeps its picture.
TEST_F(IconDialogTest, AFileThatIsNoIconKeepsThePicture) {
  const std::string good = dir_.File("good.ico"), junk = dir_.File("junk.ico");
  std::ofstream(good, std::ios::binary) << IconBytes();
  std::ofstream(junk, std::ios::binary) << "icon-bytes";
  auto icon = core::MakeQXBObj<core::TqxbIcon>(&db_);
  editors::TIconEditSession s(*icon, false);
  ASSERT_TRUE(s.Load(good));
  boxes_.answers.push_back(TMsgAnswer::Ok);
  EXPECT_FALSE(s.Load(junk));
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, junk + " is not a valid icon");
  EXPECT_EQ(boxes_.shown[0].caption, "Class icon editing");
  const auto bytes = icon->Data();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), IconBytes());
  s.Ok();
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
