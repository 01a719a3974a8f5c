// The rows of the error window, made from a check's report without any widget: each record as
// its element's display text (followed by "  -- " and the message), the image of the element's
// kind, and what a double click on it leads to. Workbench shell core (no Qt).
#pragma once

#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "model/report/ide_type.h"

namespace shell {

// Images of the error tree, in image-list order.
enum class TErrorImage : int {
  None = -1, Parameter = 0, Input = 1, Output = 2, State = 3, Constant = 4, Function = 5,
  BChart = 6, Continuous = 7, Structure = 8, DevClass = 9, DevInst = 10
};
// The icon resources of the images 0..10.
inline constexpr const char* kErrorImageNames[] = {"PARICO", "INPICO", "OUTICO", "STICO",
                                                   "CONICO", "FPICO",  "BCICO",  "EQICO",
                                                   "STRICO", "UMLCLASS", "UMLINST"};

struct TErrorRow {
  std::string Text;                  // display text of the element, "  -- " and the message
  TErrorImage Image = TErrorImage::None;
  core::TObjId ObjId = core::NilObjId;  // the record's element
  bool Loaded = false;    // the element could be loaded
  bool Editable = false;  // the element is a class, structure, continuous behaviour or chart
  bool Element = false;   // an equation, a phase variable (not local, formal or structure
                          // parameter), a chart node, a transition, an instance, a link or a
                          // function
  std::vector<TErrorRow> Children;
};

// The image of an element's kind (None for null or any other kind).
TErrorImage ErrorImageOf(const core::TQXBObj* element);

// The rows of `errors`, whose elements are read from `base`; the children of a record are shown
// under the scope of its element (a class or behaviour), else of the project.
std::vector<TErrorRow> BuildErrorRows(core::TQXBase& base, const model::TErrorList& errors);

struct TGotoTarget {
  core::TObjId ObjectId = core::NilObjId;   // the editable object to open
  core::TObjId ElementId = core::NilObjId;  // the element to select in it
};
// Where a double click on the last row of `path` (from the top row down) leads: going up from it,
// the first editable row gives the object (a row whose element did not load ends that search
// with nil), the first element row the element.
TGotoTarget ResolveGoto(const std::vector<const TErrorRow*>& path);

}  // namespace shell
