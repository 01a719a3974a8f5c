// The phase-variable dialog's editing object: the identifier, the type (through "Choose type"),
// the initial value (through "New value" or "Choose enumerated value") and the comment of one
// variable of a class or of the project, checked on OK and committed or cancelled as a whole
// inside one temporary level of the variable's base, held from the start to OK or Cancel.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_typedef.h"
#include "core/store/qxbase.h"
#include "editors/core/d_numval.h"
#include "editors/core/d_types.h"
#include "model/names/qx_var_proc.h"
#include "model/records/qxp.h"

namespace model {
class TideDevClass;
}

namespace editors {

// The check a full check on OK runs: the project's or the owner class's.
enum class TCheckKind { Project, Class };
// Runs the check of `kind` (its error window shows a failure); answers whether it passed.
using TCheckRunner = std::function<bool(TCheckKind kind)>;

class TPhaseVarEditSession {
 public:
  // `ownerClass` declares `var` (null for a project constant); `fullCheck` is the project option;
  // `runCheck` is asked only when it is on.
  TPhaseVarEditSession(model::TPhaseVar& var, model::TideDevClass* ownerClass, bool isNew,
                       bool readOnly, bool fullCheck, TCheckRunner runCheck);
  ~TPhaseVarEditSession();
  TPhaseVarEditSession(const TPhaseVarEditSession&) = delete;
  TPhaseVarEditSession& operator=(const TPhaseVarEditSession&) = delete;

  // "Constant", "State", "Input", "Output" or "Parameter" (the exact class).
  std::string Caption() const;
  const std::string& StartName() const { return startName_; }
  const std::string& StartComment() const { return startComment_; }
  std::string TypeText() const;
  std::string ValueText() const;
  bool ReadOnly() const { return readOnly_; }
  bool ValueEnabled() const { return !readOnly_ && var_.TypeCode != kCodeSignal; }
  // The names of the variable's scope (current while a value is parsed).
  model::TideVarProc& Scope() { return *scope_; }

  // "Type ...": the nested editing object (its own level), then TypeChosen after its OK.
  std::unique_ptr<TTypeEditSession> BeginType(IInputQuery& query);
  void TypeChosen(TTypeEditSession& types);

  // "Value ...": an enumerated variable chooses among its literals, any other edits its text.
  bool ValueIsEnumerated() const { return var_.TypeCode == kCodeEnumerated; }
  std::unique_ptr<TEnumValueChoice> BeginEnumValue();
  std::unique_ptr<TValueEditSession> BeginValue();
  // After the value dialog's OK: its result (null: no value).
  void ValueChosen(core::TQXBPtr<core::TExpression> value);

  // OK with the identifier and comment as edited: StayOpen on a refusal (a box told why), Ok when
  // stored and committed, Cancel when nothing changed (the level cancelled).
  TDialogEnd Ok(const std::string& name, const std::string& comment);
  // Cancel and the close box: the level cancelled and the variable reloaded.
  void Cancel();

 private:
  bool CheckName();
  bool CheckValue();
  void MakeDefaultValue();
  void DropValue();

  model::TPhaseVar& var_;
  model::TideDevClass* ownerClass_;
  bool isNew_, readOnly_, fullCheck_;
  TCheckRunner runCheck_;
  std::optional<core::TTempLevelScope> level_;
  std::unique_ptr<model::TideVarProc> scope_;
  core::TQXBPtr<core::TTypeDef> typeDef_;
  core::TQXBPtr<core::TExpression> value_;
  std::vector<core::TObjId> literalIds_;  // literals of every definition the variable had
  bool typeChanged_ = false, valueChanged_ = false;
  std::string startName_, startComment_;
};

}  // namespace editors
