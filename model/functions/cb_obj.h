// Continuous behaviours of device classes: one equation with its compiler and its text
// (TideEquation), a whole behaviour with its text form, the parser of that text, deletion,
// editing as text through the shell's text editor, and its structural checks with the balance of
// algebraic unknowns and equations (TideContinuous). Model layer (unit cb_obj).
//
// Text form of a behaviour (written by GetText, read by ParseText):
//   continuous behavior class <name> is
//   -- <comment line>                       one per line of the comment
//   state                                   when there are local variables
//     <declaration>                         one per local variable
//   <function text>                         per local function, further lines indented by two
//   body
//     d( x )/dt = <expr>;  0 = <expr>;  y = <expr>;  v[i] = <expr>;   one per equation
//     find a,b;                             when there are unknowns
//   end <name>;
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "model/database/qx_var.h"
#include "model/records/qxp.h"
#include "model/report/ide_type.h"

namespace model {

class TideBehavVarProc;
class TideContinuous;

// ---- Messages -----------------------------------------------------------------------------------

inline constexpr int kEquationMessageCount = 14;
// Equation message `n`; "?" outside 1..kEquationMessageCount. A text holding "=>" gets the current token in double
// quotes appended without a blank ('Unknown identifier =>"x"').
std::string_view EquationMessages(int n);

inline constexpr int kEquationCheckMessageCount = 17;
// Behaviour message `n` (spelled as the system shows it); empty outside 1..17.
std::string_view EquationCheckMessages(int n);

// Texts of the behaviour check.
inline constexpr std::string_view kLocalCycleText =
    "Initial assingments for the local state variables consist a cycle";
inline constexpr std::string_view kFormulaCycleText = "Formulas consist a cycle";

// True when the initial values of `behavior`'s local state variables (a chart's or a continuous
// behaviour's) depend on each other in a cycle; `msg` is then kLocalCycleText, ": " and the
// variables on the cycle joined by " => ".
bool CheckLocalInitCycle(TBehavior& behavior, std::string& msg);
inline constexpr std::string_view kClearQuestion = "Do you want clear this continuous behavior ?";
inline constexpr std::string_view kClearCaption = "Confirm";
inline constexpr std::string_view kEditorCaption = "continuous behavior ";

// The result types an algebraic right part may have: a number (a scalar), a vector or a matrix;
// a vector or matrix must also have a known number of rows.
bool IsAlgebraicType(core::TExpType type);

// ---- One equation -------------------------------------------------------------------------------

class TideEquation : public TEquation {
 public:
  explicit TideEquation(core::TQXBase* base);

  // Use the caller's resolver (pushed and popped by the caller); Behavior and DevClass are then
  // loaded by Compile when needed.
  void SetVarProc(TideBehavVarProc* varProc);
  // "d( x )/dt = <right>", "0 = <right>" or "x = <right>" ("v[i] = <right>" for an element);
  // "?" for a left or right part that does not load.
  std::string GetText();
  // One equation read from `scanner` (its current token starts it) into this object, stored,
  // and a new one put into the behaviour's Equations at `index` (1-based; 0 appends). Kind #0 is
  // taken from the text. Owner must be set. Runs in a temporary level; raises on every failure
  // (TEqException with an EquationMessages text or the expression parser's text, TExpError 25
  // for a conditional at the top of the right part), the level then cancelled.
  bool Compile(int index, core::TScaner& scanner);
  // Raises TEqException with message `n` (see EquationMessages).
  [[noreturn]] void Error(int n) const;
  // The "=" of the equation must be current: a ":=" there is message 14 ("\"=\" expected"),
  // another lexem message `n`.
  void ExpectEqual(int n) const;

  core::TQXBPtr<TqxDevClass> DevClass;     // the class owning the behaviour; while in scope
  core::TScaner* Scanner = nullptr;        // the scanner of the current Compile; borrowed
  core::TQXBPtr<TideContinuous> Behavior;  // the behaviour named by Owner; while in scope
  std::unique_ptr<core::TExpProcessor> Parser;  // made for one Compile
  TideBehavVarProc* VarProc = nullptr;     // the resolver of the equation's scope
  bool SharedVarProc = false;              // VarProc is the caller's
  // The LeftPart of every other equation of the behaviour, kept by a caller that compiles a
  // whole body one equation after another; null: Compile reads the behaviour's equations.
  // Borrowed.
  const std::unordered_set<core::TObjId>* OtherLeftParts = nullptr;

 protected:
  ~TideEquation() override;

 private:
  void BeginScope();
  void EndScope();
  void LoadScopeObjects();
  // Some other equation of the behaviour has `varId` as its LeftPart.
  bool LeftPartTaken(core::TObjId varId);
  void ParseDifferential();
  void ParseAlgebraic();
  void ParseFormula();
  // The parsed right part with the checks every kind shares: a tree (else TEqException with
  // the parser's text) without a conditional at its top (else expression error 25).
  core::TQXBPtr<core::TExpression> ParseRight(std::int32_t flags);
  // The old right part deleted, `right` stored, RightPart := its id.
  void PutRight(core::TExpression& right);

  std::unique_ptr<TideBehavVarProc> ownVarProc_;  // VarProc when not shared
};

// ---- A behaviour --------------------------------------------------------------------------------

class TideContinuous : public TCFunction {
 public:
  explicit TideContinuous(core::TQXBase* base) : TCFunction(base) {}

  // DeleteParts, then the record and its members.
  void Delete() override;
  // The equations, Unknowns emptied without deleting its variables, the statement parts of every
  // local function and then the local functions, the local variables (items and records).
  // CheckContents first, so that a refused delete leaves everything in place.
  void DeleteParts();
  // The body of every local function through TideStatement::CheckListParts; nothing changes.
  void CheckContents();
  // Empties the behaviour before its text is read anew: the same as DeleteParts, so that the
  // statement parts of the local functions do not stay behind.
  void ClearParts();
  // Some equation other than `exceptId` has `varId` as its LeftPart.
  bool HasEquationFor(core::TObjId exceptId, core::TObjId varId);

  // The behaviour's text (see the head of this file).
  std::vector<std::string> GetText();
  void AddTextTo(std::vector<std::string>& lines);
  // Replaces the contents by the text read from `scanner` (before or on its first token). The
  // comment lines after the head replace the stored comment. Raises on any error (the caller's
  // temporary level undoes the changes).
  void ParseText(core::TScaner& scanner);
  // Asks before clearing a behaviour with contents ("Do you want clear this continuous behavior
  // ?", "Confirm"; No: false), then runs the shell's editor on `lines` with ApplyText as its
  // callback. Accepted: the behaviour stored, a reload posted to its controller, true.
  bool EditAsText(std::vector<std::string>& lines);
  // The apply callback: -1 accepted and committed; else the error position (at least 1, each
  // line end counting two) with `errorText`, and the behaviour as stored before. Never raises.
  int ApplyText(std::vector<std::string>& lines, std::string& errorText);

  // -- checks ------------------------------------------------------------------------------------
  // The check-function form (ide_type.h). Local initial values and their cycle, local functions,
  // each equation and the formula cycle, the kind of the unknowns, and while the balance check is
  // on (model_switches.h) the count of unknowns against algebraic equations and their matching.
  bool Check(TErrorList& errors);
  // The per-kind checks (while LocalChecks is on) and the formula cycle; nodes into `errors`.
  bool CheckEquations(TErrorList& errors);
  // Empty `msg` when the equation is sound, else the message. Never raise.
  void CheckDifferential(TEquation& eq, std::string& msg);
  void CheckAlgebraic(TEquation& eq, std::string& msg);
  void CheckFormula(TEquation& eq, std::string& msg);
  // Equations of kind 'A'.
  int AlgebraicCount();
  // The variables the algebraic right parts use, each once, without parameters, inputs,
  // constants and every variable some equation has on its left.
  TObjList UnknownCandidates();
  // Every unknown paired, in list order, with the first free algebraic equation of a fitting
  // shape (a double: a scalar, else a 1 x 1 vector; a vector: a vector of its sizes, else a
  // scalar when it has one row). The matched equations go to `matched` in the order of the
  // unknowns when it is given. Raises "There is not appropriate algebraic equation for variable
  // <name>" for the first unknown without one.
  bool MatchUnknowns(std::vector<core::TQXBPtr<TEquation>>* matched = nullptr);
  // Sets the balance check (model_switches.h).
  static void SetBalanceCheck(bool value);

  // Raise std::runtime_error with message `n`, and with ': "<name>"' appended.
  [[noreturn]] static void CheckError(int n);
  [[noreturn]] static void CheckErrorName(int n, const std::string& name);

 protected:
  ~TideContinuous() override = default;

 private:
  struct TKeywords {
    std::int32_t End = -1, Is = -1, Function = -1, Procedure = -1, Class = -1, Extends = -1,
                 State = -1, Behavior = -1, Body = -1, Continuous = -1, Find = -1;
  };
  void ParseStates(core::TScaner& scanner, TideBehavVarProc& vp);
  void ParseLocalFunction(core::TScaner& scanner, TideBehavVarProc& vp, TqxDevClass& cls);
  void ParseFind(core::TScaner& scanner, TideBehavVarProc& vp);
  bool IsKeyword(const core::TScaner& scanner, std::int32_t number) const;

  TKeywords kw_;  // keyword numbers of the current table, taken by ParseText
};

}  // namespace model
