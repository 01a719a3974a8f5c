// The model schema: the 43 classes whose objects make up a model, each stored as one record of type
// 9 whose class byte is its class number, with the class table that the model base's factory,
// deletion and system dictionary share, and the deletion of the parts of stored statements.
// Model layer (unit qxp). The record scheme and the sixteen slots are in qxp_fields.h; each class
// below lists its own fields with their record offsets. After construction and Clear every value
// is 0 and every id nil.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "model/records/qxp_fields.h"

namespace model {

using core::NilObjId;
using core::TObjId;

// Declares what every schema class has beyond its fields: its class reference, its constructor
// (the inherited one, then the members in field order on the same base) and its field list.
#define QXP_SCHEMA_CLASS(Cls)                                             \
 public:                                                                  \
  static const core::TQXBObjClass kClass;                                 \
  const core::TQXBObjClass& ClassType() const override { return kClass; } \
  explicit Cls(core::TQXBase* base);                                      \
  void OwnFields(TFieldList& f)

// ---- Attribute bits of TNamedObject.Attr (format) -----------------------------------------------
inline constexpr std::int32_t atDo = 1;                  // chart node: replaces the inherited "do"
inline constexpr std::int32_t atOverride = 4;            // keeps its own diagram layout
inline constexpr std::int32_t atEntry = 8;               // chart node: replaces the entry actions
inline constexpr std::int32_t atExit = 16;               // chart node: replaces the exit actions
inline constexpr std::int32_t atEvent = 32;              // transition: replaces the event
inline constexpr std::int32_t atGuard = 64;              // transition: replaces the guard
inline constexpr std::int32_t atActions = 0x80;          // transition: replaces the actions
inline constexpr std::int32_t atInstOverride = 0x100;    // device instance redefined in a subclass
inline constexpr std::int32_t atNewHeader = 0x40000000;  // function: header not compiled yet
inline constexpr std::int32_t atExternal = static_cast<std::int32_t>(0x80000000u);  // external

// ---- Project, class and structure records (class bytes 1..9)
// -------------------------------------

// 1: the project header of a base, 18 bytes.
//   0 Name (15) | 4 RootInst (27) | 8 RootClass (27) | 12 IsLibrary (5) | 13 ReadOnly (5) |
//   14 Memo (26)
class TProject : public TSchemaObject<TProject, core::TQXBObj, 1, 18> {
  QXP_SCHEMA_CLASS(TProject);
  TMember<core::TqxbChStr> Name{this};  // the project name
  TObjId RootInst = NilObjId;           // root device instance of the test bench (TDevInst)
  TObjId RootClass = NilObjId;          // the test-bench class "_CTestBench" (TDevClass)
  bool IsLibrary = false;               // the base is a class library, not a model
  bool ReadOnly = false;                // the project is read-only
  TMember<core::TqxbAMemo> Memo{this};  // a byte block kept with the project; never read
};

// 2: base of every named element, 12 bytes.
//   0 Name (9) | 4 Attr (4) | 8 Ancestor (18)
class TNamedObject : public TSchemaObject<TNamedObject, core::TQXBObj, 2, 12> {
  QXP_SCHEMA_CLASS(TNamedObject);
  TMember<core::TqxbString> Name{this};  // the element's name; query field "Name"
  std::int32_t Attr = 0;                 // attribute bits (at...)
  TObjId Ancestor = NilObjId;  // superclass of a class; the inherited element a redefinition names
};

// 5: a box in a structure diagram, 12 bytes.
//   0 Top | 2 Left | 4 Height | 6 Width | 8 IconX | 10 IconY   (all 1, signed 16-bit)
class TDevClassEdInf : public TSchemaObject<TDevClassEdInf, core::TQXBObj, 5, 12> {
  QXP_SCHEMA_CLASS(TDevClassEdInf);
  std::int16_t Top = 0;     // top of the box
  std::int16_t Left = 0;    // left of the box
  std::int16_t Height = 0;  // height
  std::int16_t Width = 0;   // width
  std::int16_t IconX = 0;   // X of the icon point
  std::int16_t IconY = 0;   // Y of the icon point
};

// 3: a device class, 69 bytes. Its lists hold only what the class itself declares.
//   12 Final (5) | 13 IL | 17 OL | 21 PL | 25 SL | 29 CL | 33 Functions (19) | 37 mainBC (27) |
//   41 LBC | 45 LCF (19) | 49 Structure (27) | 53 ReservedItems (19) | 57 Icon (27) |
//   61 EdInf (25) | 65 Comment (17)
class TDevClass : public TSchemaObject<TDevClass, TNamedObject, 3, 69> {
  QXP_SCHEMA_CLASS(TDevClass);
  bool Final = false;                           // may not be named as a superclass
  TMember<core::TqxbList> IL{this};             // inputs (TInput)
  TMember<core::TqxbList> OL{this};             // outputs (TOutput)
  TMember<core::TqxbList> PL{this};             // parameters (TParameter)
  TMember<core::TqxbList> SL{this};             // state variables (TState)
  TMember<core::TqxbList> CL{this};             // class constants (TConstant)
  TMember<core::TqxbList> Functions{this};      // functions and procedures (TFunction)
  TObjId mainBC = NilObjId;                     // the main chart (TBChart "main")
  TMember<core::TqxbList> LBC{this};            // the other charts (TBChart)
  TMember<core::TqxbList> LCF{this};            // continuous behaviours (TCFunction)
  TObjId Structure = NilObjId;                  // the structure (TDevStr); nil: none of its own
  TMember<core::TqxbList> ReservedItems{this};  // kept, copied and deleted; nothing adds to it
  TObjId Icon = NilObjId;                       // the class icon (TqxbIcon); nil: none
  TMember<TDevClassEdInf> EdInf{this};          // the class box
  TMember<core::TqxbSMemo> Comment{this};       // comment text
};

// 4: the structure of one device class, 12 bytes.
//   0 Owner (18) | 4 LS (19) | 8 Links (19)
class TDevStr : public TSchemaObject<TDevStr, core::TQXBObj, 4, 12> {
  QXP_SCHEMA_CLASS(TDevStr);
  TObjId Owner = NilObjId;              // the device class whose structure this is
  TMember<core::TqxbList> LS{this};     // device instances (TDevInst); query field "LS"
  TMember<core::TqxbList> Links{this};  // links (TLink)
};

// 6: a named element drawn with a name label, 16 bytes.
//   12 PnmX (1) | 14 PnmY (1)
class TVisNamedObject : public TSchemaObject<TVisNamedObject, TNamedObject, 6, 16> {
  QXP_SCHEMA_CLASS(TVisNamedObject);
  std::int16_t PnmX = 0;  // X of the name label
  std::int16_t PnmY = 0;  // Y of the name label
};

// 7: the value a device instance gives to one parameter of its class, 8 bytes.
//   0 Param (18) | 4 Value (29)
class TAParameter : public TSchemaObject<TAParameter, core::TQXBObj, 7, 8> {
  QXP_SCHEMA_CLASS(TAParameter);
  TObjId Param = NilObjId;  // the TParameter of the instance's class
  TObjId Value = NilObjId;  // the actual value (expression)
};

// 8: a device instance in a structure, 32 bytes.
//   16 DevClass (18) | 20 Params (19) | 24 EdInf (25) | 28 Ports (19)
class TDevInst : public TSchemaObject<TDevInst, TVisNamedObject, 8, 32> {
  QXP_SCHEMA_CLASS(TDevInst);
  TObjId DevClass = NilObjId;            // the instance's class (or an external reference)
  TMember<core::TqxbList> Params{this};  // actual parameters (TAParameter)
  TMember<TDevClassEdInf> EdInf{this};   // the instance's box
  TMember<core::TqxbList> Ports{this};   // placements of the class's ports (TItfInst)
};

// 9: a link between two ports, 32 bytes. An end with a nil instance is a port of the enclosing
// class. 12 Inst1 | 16 Inst2 | 20 Comp1 | 24 Comp2 (18) | 28 Line (27)
class TLink : public TSchemaObject<TLink, TNamedObject, 9, 32> {
  QXP_SCHEMA_CLASS(TLink);
  TObjId Inst1 = NilObjId;  // device instance of the first end; nil: the enclosing class
  TObjId Inst2 = NilObjId;  // device instance of the second end
  TObjId Comp1 = NilObjId;  // port (TItfComp) of the first end
  TObjId Comp2 = NilObjId;  // port of the second end
  TObjId Line = NilObjId;   // the link's polyline (TqxbPolyline)
};

// ---- Variable and function records (class bytes 10..21) -----------------------------------------

// 10: a model variable; base of every variable class, 30 bytes.
//   16 TypeCode (3) | 18 TypeDef (27) | 22 InitValue (29) | 26 Comment (17)
class TPhaseVar : public TSchemaObject<TPhaseVar, TVisNamedObject, 10, 30> {
  QXP_SCHEMA_CLASS(TPhaseVar);
  std::uint16_t TypeCode = 0;              // model type code
  TObjId TypeDef = NilObjId;               // type definition (TTypeDef) for a compound type
  TObjId InitValue = NilObjId;             // initial value (a constant's value); nil: none
  TMember<core::TqxbSMemo> Comment{this};  // comment text
};

// 11: a constant; the record of TPhaseVar.
class TConstant : public TSchemaObject<TConstant, TPhaseVar, 11, 30> {
  QXP_SCHEMA_CLASS(TConstant);
};

// Sides of a port on its box (TItfComp.Side).
inline constexpr std::uint8_t kSideNone = 0;
inline constexpr std::uint8_t kSideTop = 1;
inline constexpr std::uint8_t kSideRight = 2;
inline constexpr std::uint8_t kSideBottom = 3;
inline constexpr std::uint8_t kSideLeft = 4;

// 12: an interface component (port) with its place on the class box, 39 bytes.
//   30 Side (2) | 31 Disp (7, unaligned)
class TItfComp : public TSchemaObject<TItfComp, TPhaseVar, 12, 39> {
  QXP_SCHEMA_CLASS(TItfComp);
  std::uint8_t Side = kSideNone;  // 1 Top, 2 Right, 3 Bottom, 4 Left; 0 none set
  double Disp = 0.0;  // place on the side, as a fraction of its length from its left or top end
};

// 13: the placement of a class's port on one device instance's box, 43 bytes.
//   39 ItfComp (18)
// Deleting it leaves a type definition it shares with its port (the same id) to the port.
class TItfInst : public TSchemaObject<TItfInst, TItfComp, 13, 43> {
  QXP_SCHEMA_CLASS(TItfInst);
  void DeleteMembers() override;
  TObjId ItfComp = NilObjId;  // the port (TInput or TOutput) this placement shows
};

// 14, 15: an input and an output; the record of TItfComp.
class TInput : public TSchemaObject<TInput, TItfComp, 14, 39> {
  QXP_SCHEMA_CLASS(TInput);
};
class TOutput : public TSchemaObject<TOutput, TItfComp, 15, 39> {
  QXP_SCHEMA_CLASS(TOutput);
};

// 16, 17: a parameter and a state variable; the record of TPhaseVar.
class TParameter : public TSchemaObject<TParameter, TPhaseVar, 16, 30> {
  QXP_SCHEMA_CLASS(TParameter);
};
class TState : public TSchemaObject<TState, TPhaseVar, 17, 30> {
  QXP_SCHEMA_CLASS(TState);
};

// Passing modes of a formal parameter (TFParam.Mode).
inline constexpr std::uint8_t kModeIn = 0;
inline constexpr std::uint8_t kModeOut = 1;
inline constexpr std::uint8_t kModeInOut = 2;

// 18: a formal parameter of a function or procedure, 31 bytes.
//   30 Mode (2)
class TFParam : public TSchemaObject<TFParam, TPhaseVar, 18, 31> {
  QXP_SCHEMA_CLASS(TFParam);
  std::uint8_t Mode = kModeIn;  // 0 "in", 1 "out", 2 "in out"
};

// 19: a parameter of a signal, 34 bytes.
//   30 Signal (18)
class TSParam : public TSchemaObject<TSParam, TPhaseVar, 19, 34> {
  QXP_SCHEMA_CLASS(TSParam);
  TObjId Signal = NilObjId;  // the signal variable this parameter belongs to
};

// 20: a local variable of a function or procedure; the record of TPhaseVar.
class TLVar : public TSchemaObject<TLVar, TPhaseVar, 20, 30> {
  QXP_SCHEMA_CLASS(TLVar);
};

// 21: an algorithmic function or procedure, 34 bytes.
//   12 FParams (19) | 16 LVars (19) | 20 ResultType (3) | 22 ResultTypeDef (27) | 26 Body (19) |
//   30 ExtSpec (27)
class TFunction : public TSchemaObject<TFunction, TNamedObject, 21, 34> {
  QXP_SCHEMA_CLASS(TFunction);
  TMember<core::TqxbList> FParams{this};  // formal parameters (TFParam), in order
  TMember<core::TqxbList> LVars{this};    // local variables (TLVar)
  std::uint16_t ResultType = 0;           // model type code of the result; 0: a procedure
  TObjId ResultTypeDef = NilObjId;        // type definition of the result
  TMember<core::TqxbList> Body{this};     // the statements of the body
  TObjId ExtSpec = NilObjId;  // external function: TqxbSMemo with library and entry; else nil
};

// ---- Behaviour, chart and equation records (class bytes 22..28) ---------------------------------

// 22: base of the behaviours, 28 bytes.
//   12 Owner (18) | 16 Comment (17) | 20 LocalVars (19) | 24 LocalFuns (19)
class TBehavior : public TSchemaObject<TBehavior, TNamedObject, 22, 28> {
  QXP_SCHEMA_CLASS(TBehavior);
  TObjId Owner = NilObjId;                  // the device class the behaviour belongs to
  TMember<core::TqxbSMemo> Comment{this};   // comment text
  TMember<core::TqxbList> LocalVars{this};  // local state variables (TState)
  TMember<core::TqxbList> LocalFuns{this};  // local functions and procedures (TFunction)
};

// 30: a point, 4 bytes.
//   0 X (1) | 2 Y (1)
class TPosition : public TSchemaObject<TPosition, core::TQXBObj, 30, 4> {
  QXP_SCHEMA_CLASS(TPosition);
  std::int16_t X = 0;  // horizontal coordinate
  std::int16_t Y = 0;  // vertical coordinate
};

// 31: node geometry of a chart diagram (left and top are X and Y), 16 bytes.
//   4 Height | 6 Width | 8 FootLeft | 10 FootTop | 12 FootWidth | 14 FootHeight  (all 1)
class TNodeEdInf : public TSchemaObject<TNodeEdInf, TPosition, 31, 16> {
  QXP_SCHEMA_CLASS(TNodeEdInf);
  std::int16_t Height = 0;      // node height
  std::int16_t Width = 0;       // node width
  std::int16_t FootLeft = 0;    // footnote left
  std::int16_t FootTop = 0;     // footnote top
  std::int16_t FootWidth = 0;   // footnote width
  std::int16_t FootHeight = 0;  // footnote height
};

// 32: transition geometry of a chart diagram, 12 bytes.
//   0 Line (27) | 4 FootLeft | 6 FootTop | 8 FootWidth | 10 FootHeight  (1)
class TTransEdInf : public TSchemaObject<TTransEdInf, core::TQXBObj, 32, 12> {
  QXP_SCHEMA_CLASS(TTransEdInf);
  TObjId Line = NilObjId;       // the transition's polyline (TqxbPolyline)
  std::int16_t FootLeft = 0;    // footnote left
  std::int16_t FootTop = 0;     // footnote top
  std::int16_t FootWidth = 0;   // footnote width
  std::int16_t FootHeight = 0;  // footnote height
};

// 23: a behaviour chart, 46 bytes.
//   28 NL (19) | 32 Transitions (19) | 36 InitNode (18) | 40 InitPos (50) | 44 Reserved (3)
class TBChart : public TSchemaObject<TBChart, TBehavior, 23, 46> {
  QXP_SCHEMA_CLASS(TBChart);
  TMember<core::TqxbList> NL{this};           // the nodes (TBChartNode); query field "NL"
  TMember<core::TqxbList> Transitions{this};  // the transitions (TTransition)
  TObjId InitNode = NilObjId;                 // the initial node (one of NL)
  TMember<TPosition> InitPos{this};           // where the initial-node marker is drawn
  std::uint16_t Reserved = 0;                 // kept and copied; nothing reads it
};

// 24: a node (state) of a chart, 36 bytes.
//   16 EntryActions (19) | 20 ExitActions (19) | 24 DoBehavior (18) | 28 Comment (17) |
//   32 EdInf (51)
class TBChartNode : public TSchemaObject<TBChartNode, TVisNamedObject, 24, 36> {
  QXP_SCHEMA_CLASS(TBChartNode);
  TMember<core::TqxbList> EntryActions{this};  // statements run on entering the node
  TMember<core::TqxbList> ExitActions{this};   // statements run on leaving the node
  TObjId DoBehavior = NilObjId;                // behaviour active while the node is; nil: none
  TMember<core::TqxbSMemo> Comment{this};      // comment text
  TMember<TNodeEdInf> EdInf{this};             // node geometry
};

// 25: a transition of a chart, 48 bytes.
//   12 Source (18) | 16 Target (18) | 20 Guard (29) | 24 WhenSignal (18) | 28 ReservedList (19) |
//   32 After (29) | 36 When (29) | 40 Actions (19) | 44 EdInf (52)
class TTransition : public TSchemaObject<TTransition, TNamedObject, 25, 48> {
  QXP_SCHEMA_CLASS(TTransition);
  TObjId Source = NilObjId;                    // the node the transition leaves
  TObjId Target = NilObjId;                    // the node it enters
  TObjId Guard = NilObjId;                     // the Boolean guard; nil: none
  TObjId WhenSignal = NilObjId;                // signal of a signal event; nil: none
  TMember<core::TqxbList> ReservedList{this};  // kept, copied and deleted
  TObjId After = NilObjId;                     // delay of an "after" event; nil: none
  TObjId When = NilObjId;                      // condition of a "when" event; nil: none
  TMember<core::TqxbList> Actions{this};       // statements run when it fires
  TMember<TTransEdInf> EdInf{this};            // transition geometry
};

// 26: a continuous behaviour, 36 bytes.
//   28 Equations (19) | 32 Unknowns (19)
// The items of Unknowns belong to the class: deleting the behaviour empties Unknowns first,
// leaving its items.
class TCFunction : public TSchemaObject<TCFunction, TBehavior, 26, 36> {
  QXP_SCHEMA_CLASS(TCFunction);
  void DeleteMembers() override;
  TMember<core::TqxbList> Equations{this};  // its equations (TEquation), in order
  TMember<core::TqxbList> Unknowns{this};   // the algebraic unknowns (variables of the class)
};

// Kinds of equation (TEquation.Kind).
inline constexpr char kEqDifferential = 'D';
inline constexpr char kEqAlgebraic = 'A';
inline constexpr char kEqFormula = 'F';

// 27: an equation of a continuous behaviour, 25 bytes.
//   12 Kind (10) | 13 Owner (18) | 17 LeftPart (18) | 21 RightPart (29)
// LeftPart is stored as a reference; when it names a stored expression (an element of a
// variable) that expression is the equation's own: duplicated with a copy, deleted with it.
class TEquation : public TSchemaObject<TEquation, TNamedObject, 27, 25> {
  QXP_SCHEMA_CLASS(TEquation);
  void CopyTo(core::TQXBObj& dest) const override;
  void DeleteMembers() override;
  char Kind = '\0';             // 'D', 'A' or 'F'
  TObjId Owner = NilObjId;      // the continuous behaviour (TCFunction)
  TObjId LeftPart = NilObjId;   // the left variable, or a stored indexed-variable expression
  TObjId RightPart = NilObjId;  // the right part
};

// 28: a named element with one list, 16 bytes.
//   12 Items (19)
class TCSuperposition : public TSchemaObject<TCSuperposition, TNamedObject, 28, 16> {
  QXP_SCHEMA_CLASS(TCSuperposition);
  TMember<core::TqxbList> Items{this};  // the element's list
};

// ---- Statements (class bytes 29, 33..43) and the loop parameter (35) ----------------------------
//
// Statement lists (TFunction.Body, TBChartNode.EntryActions and ExitActions, TTransition.Actions
// and the lists below) hold statements in execution order, and may hold text items (TqxbString).

// 29: base of the statements; 0 bytes.
class TStatement : public TSchemaObject<TStatement, core::TQXBObj, 29, 0> {
  QXP_SCHEMA_CLASS(TStatement);
};

// 33: an assignment, 8 bytes. 0 Target (18) | 4 Value (29)
// Target is stored as a reference; when it names a stored indexed expression (an element of a
// variable) that expression is the statement's own: duplicated with a copy, deleted with it.
class TAssignStm : public TSchemaObject<TAssignStm, TStatement, 33, 8> {
  QXP_SCHEMA_CLASS(TAssignStm);
  void CopyTo(core::TQXBObj& dest) const override;
  void DeleteMembers() override;
  TObjId Target = NilObjId;  // the variable, or a stored TVarIndexed expression
  TObjId Value = NilObjId;   // the assigned value
};

// 34: a procedure call, 8 bytes. 0 Proc (18) | 4 Args (19)
class TProcCall : public TSchemaObject<TProcCall, TStatement, 34, 8> {
  QXP_SCHEMA_CLASS(TProcCall);
  TObjId Proc = NilObjId;              // the called procedure (TFunction)
  TMember<core::TqxbList> Args{this};  // argument expressions, one per formal parameter
};

// 35: the parameter of a for-loop; the record of TPhaseVar (TypeCode 2).
class TLoopParam : public TSchemaObject<TLoopParam, TPhaseVar, 35, 30> {
  QXP_SCHEMA_CLASS(TLoopParam);
};

// 36: a loop, 20 bytes: for (LoopParam, FromExpr, ToExpr), while (WhileExpr) or endless (none).
//   0 LoopParam (27) | 4 FromExpr | 8 ToExpr | 12 WhileExpr (29) | 16 Body (19)
class TLoopStm : public TSchemaObject<TLoopStm, TStatement, 36, 20> {
  QXP_SCHEMA_CLASS(TLoopStm);
  TObjId LoopParam = NilObjId;         // the loop parameter (TLoopParam)
  TObjId FromExpr = NilObjId;          // lower bound
  TObjId ToExpr = NilObjId;            // upper bound
  TObjId WhileExpr = NilObjId;         // condition of a while-loop
  TMember<core::TqxbList> Body{this};  // the statements of the loop
};

// 37: one branch of an if statement, 8 bytes. 0 Cond (29) | 4 Stms (19)
class TIfAlt : public TSchemaObject<TIfAlt, TStatement, 37, 8> {
  QXP_SCHEMA_CLASS(TIfAlt);
  TObjId Cond = NilObjId;              // the branch condition
  TMember<core::TqxbList> Stms{this};  // the statements of the branch
};

// 38: an if statement, 8 bytes. 0 Alts (19) | 4 ElseStms (19)
class TIfStm : public TSchemaObject<TIfStm, TStatement, 38, 8> {
  QXP_SCHEMA_CLASS(TIfStm);
  TMember<core::TqxbList> Alts{this};      // the branches (TIfAlt), "if" first
  TMember<core::TqxbList> ElseStms{this};  // the "else" statements; empty when none
};

// 39: a case statement, 12 bytes. 0 Selector (18) | 4 Alts (19) | 8 Others (19)
class TCaseStm : public TSchemaObject<TCaseStm, TStatement, 39, 12> {
  QXP_SCHEMA_CLASS(TCaseStm);
  TObjId Selector = NilObjId;            // the selector variable
  TMember<core::TqxbList> Alts{this};    // the alternatives (TWhenAlt), in source order
  TMember<core::TqxbList> Others{this};  // the statements of "when others"
};

// 40: one alternative of a case statement, 8 bytes. 0 Choices (19) | 4 Stms (19)
class TWhenAlt : public TSchemaObject<TWhenAlt, TStatement, 40, 8> {
  QXP_SCHEMA_CLASS(TWhenAlt);
  TMember<core::TqxbList> Choices{this};  // the choice expressions
  TMember<core::TqxbList> Stms{this};     // the statements of the alternative
};

// 41: a loop exit, 4 bytes. 0 Cond (29)
class TExitStm : public TSchemaObject<TExitStm, TStatement, 41, 4> {
  QXP_SCHEMA_CLASS(TExitStm);
  TObjId Cond = NilObjId;  // the "when" condition; nil: unconditional
};

// 42: a return, 4 bytes. 0 Value (29)
class TReturnStm : public TSchemaObject<TReturnStm, TStatement, 42, 4> {
  QXP_SCHEMA_CLASS(TReturnStm);
  TObjId Value = NilObjId;  // the returned value; nil: none
};

// 43: the sending of a signal, 8 bytes. 0 Signal (18) | 4 Args (19)
class TSendStm : public TSchemaObject<TSendStm, TStatement, 43, 8> {
  QXP_SCHEMA_CLASS(TSendStm);
  TObjId Signal = NilObjId;            // the output signal variable
  TMember<core::TqxbList> Args{this};  // argument expressions, one per signal parameter
};

// Statement lists nested deeper than this (a body inside a body ...) are refused, by the
// statement processor and by the deletion below alike.
inline constexpr int kMaxStmNesting = 100;
inline constexpr std::string_view kStmTooDeepText = "Statements are nested too deeply";

// Deletes the parts of stored statements that a plain delete of their records would leave.
class TideStatement : public TStatement {
 public:
  static const core::TQXBObjClass kClass;
  const core::TQXBObjClass& ClassType() const override { return kClass; }
  using TStatement::TStatement;

  // TProcCall, TSendStm: every item of Args deleted. TWhenAlt: every item of Choices, then
  // DeleteListParts of Stms. TLoopStm: DeleteListParts of Body. TIfStm: of Alts, then of
  // ElseStms. TIfAlt: of Stms. TCaseStm: of Alts, then of Others. Other statements: nothing.
  static void DeleteStmParts(TStatement& stm);
  // First CheckListParts; then from the first item to the last: each statement item loaded,
  // DeleteStmParts, released. Items that are not statement records (text items) are passed
  // over. The items stay in the list.
  static void DeleteListParts(core::TqxbList& stms);
  // Walks the statements of `stms` and of every list inside them without changing anything;
  // TAlgException kStmTooDeepText when they nest deeper than kMaxStmNesting or a statement is
  // met twice (a list that holds, at some depth, its own statement: a damaged base). Run before
  // a delete, so that a refused delete leaves every record in place.
  static void CheckListParts(core::TqxbList& stms);
};

// ---- The class table ----------------------------------------------------------------------------

inline constexpr std::uint8_t kFirstSchemaClass = 1;
inline constexpr std::uint8_t kLastSchemaClass = 43;

// One stored field of a class's own, as the schema's version table and system dictionary name it.
struct TSchemaField {
  std::string_view name;  // the field's name, e.g. "IL"
  std::uint8_t code;      // field-kind code (qxp_fields.h); 20 + class byte for a model member
};

// One class of the schema (format: the class table).
struct TSchemaClassInfo {
  std::uint8_t classByte;                   // 1..43
  std::string_view name;                    // e.g. "TDevClass"
  std::uint8_t parent;                      // class byte of the superclass; 0 for TQXBObj
  std::int32_t recordSize;                  // bytes of its record
  std::span<const TSchemaField> ownFields;  // its own fields, in record order
  const core::TQXBObjClass* cls;            // its class reference
};

// The 43 classes in class-byte order.
std::span<const TSchemaClassInfo> SchemaClasses();
// The class of class byte k; null outside 1..43.
const TSchemaClassInfo* SchemaClassInfo(std::uint8_t k);
const core::TQXBObjClass* SchemaClassOf(std::uint8_t k);

// ---- Factory and deletion by class byte (the model base's slots build on these) -----------------

// A new loaded object of the class that the stored class byte of type-9 record `id` names; empty
// for another record type or a class byte outside 1..43. Errors of the load raise.
core::TQXBPtr<core::TQXBObj> LoadSchemaObject(core::TQXBase& base, TObjId id);
// The same for a caller that already knows the record's schema class (null: empty).
core::TQXBPtr<core::TQXBObj> LoadSchemaObject(core::TQXBase& base, TObjId id,
                                              const core::TQXBObjClass* cls);
// The schema class of a stored type-9 record; null for anything else.
const core::TQXBObjClass* StoredSchemaClass(core::TQXBase& base, TObjId id);
// Deletes the stored model object `id` with all it owns: an object of its stored class is loaded
// and deleted (its parts first). Nothing for a class byte outside 1..43.
void DeleteSchemaObject(core::TQXBase& base, TObjId id);

// ---- System dictionary --------------------------------------------------------------------------

// Writes the schema's system dictionary into the open base, which must have none yet: a project
// record named `name` whose Types list holds the 43 classes in class-byte order, each with its
// ancestor and its own fields (a model member as field kind 20 naming its class's definition;
// references, lists and owned ids with no type-name list, so any class may stand there). The
// base's project index is set to it. The kernel builds the class-ancestry table from it the next
// time the base is opened. QXB_Error when the base already has a dictionary.
// The seven roots get a global variable definition each (see AddRootVariables).
TObjId RegisterSchemaDictionary(core::TQXBase& base, std::string_view name = "QXP");

// The names under which the seven roots of a model base are registered, in root order: the
// project header (a TProject) and six lists.
inline constexpr std::array<const char*, 7> kSchemaRootNames = {"PrjH", "CL",  "CNL", "FPL",
                                                                "TL",   "LL", "CCL"};

// Gives each root that has none a variable definition in the base's system dictionary, listed as
// a global: the header as a member of class TProject, the lists as lists open to every class. The
// store tools describe a base's global objects from these definitions (and build its version
// record from them). Answers how many were added: 0 for a dictionary that has them all. A base
// without a dictionary, or whose dictionary has no class TProject, raises QXB_Error.
int AddRootVariables(core::TQXBase& base);

}  // namespace model
