// The workbench's copy buffer of model elements: what a copy or a cut put into it (the element's
// id and class, its text lines, the window that filled it) and the paste of variables from it.
// Model layer (unit ide_temp).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "model/database/qx_var.h"
#include "model/records/qxp.h"

namespace model {

class TideTempObj {
 public:
  // Writes the element's text into the lines.
  using TTextProc = std::function<void(std::vector<std::string>& lines)>;

  TideTempObj() { Clear(); }

  // ObjId nil, Kind none, Data none, not cut, no lines.
  void Clear();
  // Clear; then the element `id` of class `kind` put in by window `data`, its text written by
  // `proc` (when given). `cut`: the element was taken out of its list and a paste moves it.
  void SetFromProc(core::TObjId id, const core::TQXBObjClass* kind, const TTextProc& proc,
                   const void* data, bool cut = false);
  // Clear; then the element and the one line `text`.
  void SetText(core::TObjId id, const core::TQXBObjClass* kind, const std::string& text,
               const void* data, bool cut = false);

  // The objects to insert into a target list of class `kind`, the caller's:
  // - after a cut of a variable, pasted as a variable: that very variable (same id), loaded from
  //   `cls`'s base, converted by TidePhaseVar::ChangeKind when `kind` differs from the buffered
  //   kind (a null entry when the change is not allowed);
  // - else, for a variable kind: new variables of `kind` declared from the lines in the scope of
  //   `behavior` of `cls`, of `cls`, or of the workbench's open project, each stored as a new
  //   record and loaded again, in declaration order;
  // - for any other kind: none.
  // Any error: a message box with the error's text captioned "Illegal temporary buffer" and no
  // list; nothing is left stored by the paste. A name the target already has ("Identifier
  // redeclared: ") is followed by a line on renaming it in the buffer first.
  std::optional<std::vector<core::TQXBPtr<core::TQXBObj>>> PasteObjects(
      TqxDevClass* cls, TBehavior* behavior, const core::TQXBObjClass& kind);

  core::TObjId ObjId = core::NilObjId;        // the buffered element; nil: only text
  const core::TQXBObjClass* Kind = nullptr;   // its class; null when empty
  std::vector<std::string> Lines;             // its text, one line per entry
  const void* Data = nullptr;                 // the window that filled the buffer
  bool Cut = false;                           // filled by a cut: a paste moves the element
};

// The workbench's one copy buffer (main thread only).
TideTempObj& TempBuffer();

}  // namespace model
