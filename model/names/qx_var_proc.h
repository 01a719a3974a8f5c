// The model layer's variable processors: the names of a project, of a device class (with its
// ancestors and the ports of its device instances) and of a behaviour, resolved for expressions
// and statements; the test of a new name in a scope; TIME and LOCALTIME; declarations read from
// text into a scope; the cycle test of the project constants. Model layer (unit qx_var,
// processor side). A processor lives for one job: made, pushed (core::TVarProcessorScope),
// used, popped and freed. The objects of its scope and every object a lookup answers belong to
// the processor and live as long as it does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_typedef.h"
#include "core/lang/qx_vt.h"
#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "model/database/qx_var.h"
#include "model/database/qxp_base.h"
#include "model/names/qx_var_decl.h"
#include "model/records/qxp.h"

namespace model {

// ---- Built-ins of the model layer ---------------------------------------------------------------
//
// Format: the numbers are stored in call records.
inline constexpr std::int32_t kBuiltinTime = 101;       // "TIME", doubleET, code name "Time"
inline constexpr std::int32_t kBuiltinLocalTime = 102;  // "LOCALTIME", doubleET, "LocalTime"

// The statements of a model's functions run only in a built model: a call gives no value in the
// workbench, and ErrorText says so (the function's name, then ": " and what the user can do),
// unless the function's body is a single return of an expression, which is evaluated.
inline constexpr std::string_view kMsgFunctionNotEvaluated =
    "Only a built model runs the statements of the function ";

// The built-ins the workbench's processors refuse while the model switch RestrictBuiltins is on
// (it is at start; the source generator turns it off): INTEGRAL, ROOT, MINFUN, INTERPOL,
// VECTORFROMFILE, MATRIXFROMFILE.
core::TBuiltinSet WorkbenchUnavailableBuiltins();

// ---- Names given ---------------------------------------------------------------------------------

// While a watch lives, every name a processor of this thread gives (VarName) for an object with
// the watched id is counted: a text printed meanwhile that names the object raises Count. Watches
// do not nest: the newest one counts until it ends, then none does.
class TNameWatch {
 public:
  explicit TNameWatch(core::TObjId id);
  ~TNameWatch();
  TNameWatch(const TNameWatch&) = delete;
  TNameWatch& operator=(const TNameWatch&) = delete;
  int Count() const { return count_; }
  // Counts `obj` when a watch of this thread has its id.
  static void Note(const core::TQXBObj* obj);

 private:
  core::TObjId id_;
  int count_ = 0;
  TNameWatch* outer_;  // the watch this one hides while it lives
};

// ---- Base processor -----------------------------------------------------------------------------
//
// Variables() is built outer to inner: FindVariable reads it from the last entry to the first
// (the innermost declaration wins), FindFunction from the first to the last (the outermost wins).
// The inner scope (where a new name must be unique) starts at the scope marks; -1 makes the whole
// list inner. Each entry's tag byte is 0 when it belongs to Base, 1 when inherited.
class TideVarProc : public core::TVarProcessor {
 public:
  TideVarProc();
  ~TideVarProc() override;

  // 0: the inherited answer (iteration parameters, independent variables); then Variables from
  //    last to first, TPhaseVar entries only, while Static only exact TConstant entries: the first
  //    with this Name decides (tag 0 loaded through its base; tag 1 of another base through
  //    MakeExternalRef, of Base loaded; other tags nil); then the literals of EnumTypes (a new
  //    TLiteral copy). Nil when none.
  core::TQXBObj* FindVariable(const std::string& name) override;
  // 1: a single part through FindVariable; more parts nil.
  core::TQXBObj* FindQualified(const std::vector<std::string>& names) override;
  // 2: the inherited answer unless undefET; a TPhaseVar (or an external reference's target) its
  //    type code's type; anything else errorET.
  core::TExpType VarType(core::TQXBObj* obj) override;
  // 4: a variable's definition loaded (none for a signal); anything else none.
  core::TTypeDefPtr VarTypeDef(core::TQXBObj* obj) override;
  // 6: Functions from first to last: the first TFunction named exactly `name`, loaded.
  core::TQXBObj* FindFunction(const std::string& name) override;
  // 7, 8: the result type and its definition of a TFunction (or an external reference's target).
  core::TExpType FunctionType(core::TQXBObj* fun) override;
  core::TTypeDefPtr FunctionTypeDef(core::TQXBObj* fun) override;
  // 9: a formal parameter per TFParam; a procedure raises expression error 0.
  core::TFormalParamList FunctionParams(core::TQXBObj* fun) override;
  // 10: "?" first; a signal parameter "<signal>.<name>"; a variable or function its Name; an
  //     external reference its target's.
  std::string VarName(core::TQXBObj* obj) override;
  // 11: the inherited answer when not null; else a variable's initial value evaluated.
  std::unique_ptr<core::TqxValue> VarValue(core::TQXBObj* obj) override;
  // 12: a function whose body is a single return of an expression (not external): that
  //     expression's value, its formal parameters bound to the arguments' values (a real
  //     parameter takes a whole number as a real), nested calls up to 64 deep; any other: no
  //     value, ErrorText := kMsgFunctionNotEvaluated, the function's name, ": " and what the
  //     user can do instead.
  std::unique_ptr<core::TqxValue> CallFunction(core::TQXBObj* fun, core::TExpArgs args) override;
  // 13: "TIME" 101, "LOCALTIME" 102 (any letter case); -1 for the restricted built-ins while
  //     RestrictBuiltins is on; else the inherited answer.
  std::int32_t FindBuiltin(const std::string& name) override;
  core::TExpType BuiltinType(std::int32_t n) override;            // 14: doubleET for 101, 102
  core::TFormalParamList BuiltinParams(std::int32_t n) override;  // 16: none for 101, 102
  // 17: the inherited operation (TIME and LOCALTIME get no value in the workbench).
  std::unique_ptr<core::TqxValue> CallBuiltin(std::int32_t n, core::TExpArgs args) override;
  // 18: "Time", "LocalTime"; else the inherited answer.
  std::string BuiltinCodeName(std::int32_t n, std::int32_t argCount) override;

  // 21: the Name of `obj`, about to be declared in the inner scope, is free: not a keyword
  //     (ErrorText "\"<name>\" is keyword"), an identifier ("Invalid identifier: <name>"), and
  //     no other object (by id) of the inner scope's variables, of any enumeration of EnumTypes
  //     or of the inner scope's functions has it ("Identifier redeclared: <name>").
  virtual bool CheckNewIdent(const TNamedObject& obj);
  // 22: the object of Base standing for `obj` of a library base; empty here.
  virtual core::TQXBPtr<core::TQXBObj> MakeExternalRef(core::TQXBObj& obj);

  // The value of `text` in this scope (new; null with ErrorText for an error or an empty text;
  // the first cause found is the one ErrorText keeps).
  std::unique_ptr<core::TqxValue> Evaluate(const std::string& text);
  // That value's text; empty when there is none.
  std::string EvaluateText(const std::string& text);
  // Declaration groups of `varClass` read from `lines` inside a temporary level and added to
  // this scope. The objects are not stored (a signal with parameters is, see ParseDeclaration)
  // and belong to the processor. Empty (with ErrorText, the level cancelled, the objects taken
  // out of the scope and freed) on an error.
  std::optional<std::vector<TPhaseVar*>> DeclareVars(const core::TQXBObjClass& varClass,
                                                     const std::vector<std::string>& lines);
  // The inner scope starts at the current ends of both lists.
  void MarkScope();
  // The entry of the outer scope (variables first, innermost first; then functions) that a new
  // object named like `obj` would hide; null when none. The entry stays the processor's.
  TNamedObject* FindHidden(const TNamedObject& obj);

  static core::TExpType ModelTypeToExpType(std::uint16_t code) {
    return model::ModelTypeToExpType(code);
  }
  static std::uint16_t ExpTypeToModelType(core::TExpType t) { return model::ExpTypeToModelType(t); }
  // Every item of `list` loaded into `dest` with its tag set to `tag`; nil items skipped; the
  // list's cursor is left where it was.
  static void AddListObjects(core::TqxbList& list, TObjList& dest, std::uint8_t tag);
  // The processor of an element shown in context: a TideClassVarProc for a TqxDevClass, a
  // TideBehavVarProc for a TBehavior (its owning class), null for anything else.
  static std::unique_ptr<TideVarProc> ForObject(core::TQXBObj* obj);

  const std::string& ErrorText() const { return errorText_; }
  void SetErrorText(std::string text) { errorText_ = std::move(text); }
  // Definitions of the enumeration variables of the scope; owned.
  const std::vector<core::TTypeDefPtr>& EnumTypes() const { return enumTypes_; }
  std::int32_t VarScopeMark() const { return varScopeMark_; }
  std::int32_t FunScopeMark() const { return funScopeMark_; }

 protected:
  // Keeps an object a lookup answers for the processor's life and answers it.
  core::TQXBObj* Keep(core::TQXBPtr<core::TQXBObj> obj);
  // Adopts every object of `objs` as a variable (or function) of the scope.
  void AddVariables(TObjList objs);
  void AddFunctions(TObjList objs);
  void SetScopeMarks(std::int32_t varMark, std::int32_t funMark) {
    varScopeMark_ = varMark;
    funScopeMark_ = funMark;
  }
  // Keeps the definitions of the enumerations of `vars`, whose literals then name values here.
  void AddEnumTypesOf(const TObjList& vars);
  // The test of `name` against `entries` from `from` to the end: an entry that is a named object
  // with this Name and is another element than `obj` (another instance that is not stored, or
  // another id).
  static bool ClashIn(const core::TqxList<core::TQXBPtr<core::TQXBObj>>& entries, std::int32_t from,
                      const std::string& name, const core::TQXBObj& obj);
  // ErrorText := "Identifier redeclared: " + name; false.
  bool Redeclared(const std::string& name);
  // The positions in Variables of the named objects called `name`, rising; null when none.
  // The scope's objects keep their names while they are in it.
  const std::vector<std::size_t>* VariablesNamed(const std::string& name);

 private:
  // Brings the index of the variables by name up to date: from the first position a removal
  // touched, or from the end of what was indexed.
  void SyncNames();

  std::string errorText_;                     // message of the last refused name or failure
  std::vector<core::TTypeDefPtr> enumTypes_;  // see EnumTypes
  std::int32_t varScopeMark_ = -1;            // index in Variables where the inner scope begins
  std::int32_t funScopeMark_ = -1;            // index in Functions where the inner scope begins
  core::TOwnedObjects answered_;              // objects the lookups answered; owned
  // The variables by name, so that a lookup or a new name's check costs no walk of a scope of
  // thousands: for each name the positions in Variables of the named objects, rising.
  std::unordered_map<std::string, std::vector<std::size_t>> byName_;
  std::vector<std::string> indexedNames_;  // the name indexed for each position ("" unnamed)
  std::vector<bool> indexedNamed_;         // the object at each position indexed is named
};

// ---- Project ------------------------------------------------------------------------------------

class TprjVarProc : public TideVarProc {
 public:
  // Variables: the project constants (CNL) and the literals of their enumerations; Functions: the
  // project functions (FPL); tag 0.
  explicit TprjVarProc(tQXP& base);

  bool CheckNewIdent(const TNamedObject& obj) override;

  // New lists of the loaded items of the root lists CNL and FPL, tag 0.
  static TObjList GetProjectConstants(tQXP& base);
  static TObjList GetProjectFunctions(tQXP& base);
  // A project-level name (class, constant, function) of `obj` (on a tQXP) is an identifier not yet
  // used among the objects of CL, CNL, FPL and TL (TideNamedObject::CheckName on `wnd`).
  static bool CheckNewName(const TNamedObject& obj, TWindowRef wnd, std::string& msg);
  // True when the initial values of the project constants depend on each other in a cycle;
  // `msg` is then "Initial assingments consist a cycle: " and the constants on the cycle
  // joined by " => ", each once (a => b).
  static bool CheckConstantsCycle(tQXP& base, std::string& msg);
};

// ---- Device class -------------------------------------------------------------------------------

// A qualified name of the class scope (instance "." port, or signal "." parameter) and the object
// it stands for (owned).
struct TPortName {
  std::string Name;                  // compared without regard to letter case
  core::TQXBPtr<core::TQXBObj> Obj;  // the port or signal parameter
};

class TideClassVarProc : public TideVarProc {
 public:
  // The scope of `cls`, which must outlive the processor: project constants and functions, then
  // the class's variables and functions with its ancestors' (GetAllVars, GetAllFunctions), the
  // enumeration definitions of those variables, and the ports of its device instances (see
  // PortNames). Raises when the class's chain cannot be loaded.
  explicit TideClassVarProc(TqxDevClass& cls);

  // 1: the inherited answer; when nil, the joined parts looked up in PortNames (any letter case)
  //    and the entry's object loaded through Base.
  core::TQXBObj* FindQualified(const std::vector<std::string>& names) override;
  // 10: the PortNames entry whose object has obj's id; else the inherited rule.
  std::string VarName(core::TQXBObj* obj) override;
  // 21: the class's own name (for another object), then the inherited test, then the class's
  //     own charts (mainBC, LBC) and continuous behaviours (LCF).
  bool CheckNewIdent(const TNamedObject& obj) override;
  // 22: a reference of Base to `obj` of the library class reached through ExternalAncestor.
  core::TQXBPtr<core::TQXBObj> MakeExternalRef(core::TQXBObj& obj) override;

  // The external reference through which `cls`'s chain reaches a library class; null when the
  // chain stays in its base. Owned by the base.
  static core::TqxbExtObj* FindExternalAncestor(TqxDevClass& cls);

  TqxDevClass& Class() const { return *class_; }
  core::TqxbExtObj* ExternalAncestor() const { return externalAncestor_; }
  // Built on first need: a scope whose names are only printed never loads the classes of its
  // instances.
  const std::vector<TPortName>& PortNames() { return MutablePortNames(); }

 protected:
  // ForObject's processors keep the class they were made for alive.
  void HoldClass(core::TQXBPtr<TqxDevClass> cls) { heldClass_ = std::move(cls); }
  std::vector<TPortName>& MutablePortNames() {
    if (!portNamesBuilt_) BuildPortNames();
    return portNames_;
  }

 private:
  friend class TideVarProc;
  void BuildPortNames();

  TqxDevClass* class_;                            // the class of the scope; not owned
  core::TQXBPtr<TqxDevClass> heldClass_;          // set when the processor keeps the class alive
  core::TqxbExtObj* externalAncestor_ = nullptr;  // owned by the base
  std::vector<TPortName> portNames_;              // see TPortName
  bool portNamesBuilt_ = false;                   // portNames_ holds the instances' ports
};

// ---- Behaviour ----------------------------------------------------------------------------------

class TideBehavVarProc : public TideClassVarProc {
 public:
  // The class scope, then (inner) the behaviour's local variables and local functions.
  TideBehavVarProc(TqxDevClass& cls, TBehavior& behavior);

  bool CheckNewIdent(const TNamedObject& obj) override;
  // The parameters of signal variable `signalVarId` registered as "<signal>.<parameter>".
  void AddSignalParams(core::TObjId signalVarId);
};

}  // namespace model
