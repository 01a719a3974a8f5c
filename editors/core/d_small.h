// The editing objects of four small dialogs of the model editors: the position of one diagram
// box, the alignment of the selected boxes to the first, a class's icon (inside a temporary level
// of its own), and the variables a continuous behaviour's algebraic equations are solved for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "editors/core/d_types.h"
#include "model/database/qx_var.h"

namespace model {
class TideContinuous;
}

namespace editors {

// "<name>" position: OK with the four values as given ends with Cancel.
struct TBoxPosition {
  std::int32_t Top = 0, Left = 0, Height = 0, Width = 0;
  bool operator==(const TBoxPosition&) const = default;
};
inline constexpr std::int32_t kPositionMax = 10000;
inline constexpr std::int32_t kPositionMinSize = 1;  // the least width and height of a box
std::string PositionCaption(const std::string& name);
// The one rule of a box in a structure's frame: it lies wholly inside the frame (its edges may
// touch the frame's). A new box is placed by it and the Position dialog keeps to it.
bool LiesInside(const TBoxPosition& box, const TBoxPosition& frame);
// `box` of its own size moved the least way that puts it inside `frame`: a box from a click near
// the right or bottom edge is shifted left or up; a box larger than the frame keeps the frame's
// left or top edge.
TBoxPosition ShiftedInside(const TBoxPosition& box, const TBoxPosition& frame);
// With `frame` a box that does not lie inside it (LiesInside), also one left as it was given, is
// refused with a message that names the room the frame gives (StayOpen); otherwise `edited` equal
// to `given` ends with Cancel; a width or height below kPositionMinSize is refused with a message
// that names the least size (StayOpen); else Ok and `result` := `edited`.
TDialogEnd PositionOk(const TBoxPosition& given, const TBoxPosition& edited, TBoxPosition& result,
                      const std::optional<TBoxPosition>& frame = std::nullopt);

// "Align according to first": the items of the two groups, index 0 "No change".
inline constexpr const char* kAlignHorizontalItems[] = {"No change", "Left sides", "Centres",
                                                        "Right sides", "Width"};
inline constexpr const char* kAlignVerticalItems[] = {"No change", "Tops", "Centers", "Bottoms",
                                                      "Height"};

// "Class icon editing": the icon value of a class, loaded from an icon file or cleared inside a
// temporary level; Cancel rolls the level back and gives the value the picture it started with.
class TIconEditSession {
 public:
  // `icon` is the class's icon value (the caller's); `readOnly` also when the project is.
  TIconEditSession(core::TqxbIcon& icon, bool readOnly);
  ~TIconEditSession();
  bool CanChange() const { return !readOnly_; }
  // The icon value edited (its picture shown by the dialog).
  const core::TqxbIcon& Icon() const { return icon_; }
  // "Edit ..." reads "New ..." when the value holds no picture at the start.
  std::string EditCaption() const { return start_ ? "Edit ..." : "New ..."; }
  static constexpr const char* kFilter = "Icons (*.ico)|*.ico";
  // "Load ...": the file's bytes become the picture and the value is stored, when they are an
  // icon (IsIconImage); otherwise, or when the file cannot be read, a message says so and the
  // value keeps its picture. True when the picture was replaced.
  bool Load(const std::string& fileName);
  // "Clear": a stored value is deleted, the picture emptied.
  void Clear();
  void Ok();
  void Cancel();

 private:
  core::TqxbIcon& icon_;
  bool readOnly_;
  std::optional<core::TTempLevelScope> level_;
  std::optional<std::vector<std::uint8_t>> start_;  // the picture at the start; none: no picture
  core::TObjId startId_;
};

// An icon file's bytes: a directory (reserved 0, type 1, at least one entry) whose entries each
// point past the directory at an image wholly inside the bytes, the image a device-independent
// bitmap (a header of 40, 52, 56, 108 or 124 bytes, sizes not zero, 1 plane, 1 to 32 bits a
// pixel, its rows inside the entry) or a PNG picture (whole chunks with right CRCs, IHDR first,
// IEND last); or a PNG picture alone.
bool IsIconImage(std::span<const std::uint8_t> bytes);

// "Select <n> found variables": candidates and chosen variables moved between two lists; OK with
// exactly n chosen replaces the behaviour's find list, any other number warns and changes nothing.
class TFindVarsSession {
 public:
  explicit TFindVarsSession(model::TideContinuous& behaviour);
  std::string Caption() const;
  std::vector<std::string> CandidateNames() const;
  std::vector<std::string> ChosenNames() const;
  void Add(int candidate);  // ">"
  void Remove(int chosen);  // "<"
  // Ok when the list was replaced; Cancel when nothing was moved, or the warning was confirmed
  // (the stored list then stays as it was); StayOpen when the warning was cancelled.
  TDialogEnd Ok();
  // The warning for m chosen of n equations ("" for m = n).
  static std::string CountMessage(int m, int n);

 private:
  model::TideContinuous& behaviour_;
  int n_;
  model::TObjList candidates_, chosen_;
  bool changed_ = false;
};

}  // namespace editors
