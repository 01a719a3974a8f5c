// The parameters window's rules without widgets: for one device instance of a structure, a row
// per parameter of the instance's class (inherited ones first) with its default value, or with
// the instance's own value (an actual parameter) when it has one; values typed in are parsed,
// checked against the parameter's type and stored as the instance's actual parameters, defaults
// restored, and every change of one showing kept or discarded as a whole through one temporary
// level. Editors core (no Qt).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "model/database/qx_var.h"
#include "model/names/qx_var_proc.h"
#include "model/records/qxp.h"

namespace editors {

inline constexpr const char* kCaptionParameters = "Parameters";
inline constexpr const char* kCaptionInvalidParameterValue = "Invalid parameter value";

struct TParamRow {
  core::TQXBPtr<model::TPhaseVar> Param;      // the parameter of the instance's class
  std::string DefaultText;                    // the text of its default value
  core::TQXBPtr<model::TAParameter> Actual;   // the instance's own value; empty: the default
  std::string Text;                           // the value shown
};

class TParamGrid {
 public:
  // The rows of `inst`'s parameters; `ownerClass` holds the structure (null: the test bench),
  // whose names the values may use: its resolver is current while the grid lives. Raises when
  // the instance's class cannot be had.
  TParamGrid(model::TDevInst& inst, model::TqxDevClass* ownerClass);
  // A level still open is cancelled.
  ~TParamGrid();
  TParamGrid(const TParamGrid&) = delete;
  TParamGrid& operator=(const TParamGrid&) = delete;

  // The window shows: every later change goes into one temporary level of the instance's base.
  void Show();
  // The window closes: the level committed, or cancelled when `cancelled` (nothing of the
  // showing stays).
  void Close(bool cancelled);

  const std::vector<TParamRow>& Rows() const { return rows_; }
  // `text` as row `row`'s value: parsed in the scope, checked against the parameter's type, then
  // stored as the row's actual parameter (its old value expression deleted) or as a new one
  // appended to the instance's list. On an error a box "Invalid parameter value" tells why,
  // nothing is changed and the answer is false.
  bool ApplyCellValue(int row, const std::string& text);
  // Row `row` back to its default: its actual parameter leaves the instance's list and is
  // deleted with its value.
  void RestoreDefault(int row);

 private:
  core::TQXBPtr<model::TAParameter> FindRedefinition(const model::TPhaseVar& param);

  model::TDevInst& inst_;
  core::TQXBase& base_;
  std::unique_ptr<model::TideVarProc> resolver_;
  std::optional<core::TVarProcessorScope> scope_;
  std::optional<core::TTempLevelScope> level_;
  std::vector<TParamRow> rows_;
};

}  // namespace editors
