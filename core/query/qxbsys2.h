// The system dictionary of a base in memory, as the query processor searches it: the classes with
// the offset and width of every field of their model records (inherited fields included), the
// record types and classes a reference field may hold, the listed variables, and the constants
// with their evaluated values; and the variable processor through which a constant's expression
// names other constants.
// Core layer (unit qxbSys2). Built once from the dictionary records (core/store/qxbsys.h); it never
// writes to the base and is not refreshed when the base changes.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/lang/qx_value.h"
#include "core/lang/qx_vt.h"
#include "core/store/qxbase.h"
#include "core/store/qxbsys.h"

namespace core {

class TqxbProject;

// Record types 0..31 a reference or list field may refer to.
using TRecordTypeSet = std::bitset<32>;
// Class numbers 0..255 a reference or list field may refer to (0 stands for "no class").
using TClassSet = std::bitset<256>;

// Errors of a damaged dictionary, raised as QXB_Error with the class's or constant's name
// appended: an ancestor chain that comes back to a class already passed, and a constant whose
// value depends on itself.
inline constexpr std::string_view kMsgCyclicAncestry = "Cyclic ancestry of class ";
inline constexpr std::string_view kMsgCyclicConstant = "Cyclic constant ";

// ---- Fields
// ---------------------------------------------------------------------------------------
//
// Record layout of a class's model records (type 9, class byte = class number): the fields one
// after the other without padding, the oldest ancestor's own fields first, then each descendant's
// down to the class's own; each field as wide as its kind's size (FieldKindSize). Offsets are
// 1-based: a field's bytes start at record[Offset - 1].
//
// A field is an object in memory only (made on no base), so that a variable processor can hand it
// out as the object a name stands for.
class TqxbField : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TqxbField(TqxbProject* project);

  // The width of the field in a model record: FieldKindSize of Kind (kind 11: Length + 1).
  std::int32_t DataSize() const;

  TObjId FdfId = NilObjId;         // its TFDF
  bool Inherited = false;          // declared in an ancestor of the class
  std::string Name;                // as declared (compared exactly)
  std::int32_t Offset = 0;         // 1-based position of its first byte in the record
  std::uint8_t Kind = 0;           // field kind code (core/store/qxbsys.h)
  std::int32_t ClassIndex = 0;     // kind 20: class number of the member's class; 0 for none
  TRecordTypeSet TypeFlags;        // kinds 18, 19, 20, 27: record types it may refer to
  TClassSet ClassSet;              // kinds 18, 19, 20, 27: classes it may refer to
  std::int32_t Length = 0;         // kind 11: declared length in characters
  std::string Comment;             // free text of the definition
  std::uint8_t Flag = 0;           // carried from the definition
  TqxbProject* Project = nullptr;  // the dictionary it belongs to; not owned

 protected:
  ~TqxbField() override;
};

// ---- Classes
// --------------------------------------------------------------------------------------

class TqxbClass {
 public:
  explicit TqxbClass(TqxbProject* project) : Project(project) {}

  // The first field 1.. named exactly `name`; null when none.
  TqxbField* FieldByName(const std::string& name) const;
  // True when class `k` is this class's ancestor, or that one's, and so on; a class does not
  // descend from itself.
  bool DescendsFrom(std::int32_t k) const;
  // Fields 1..FieldCount(); Field(0) is null.
  std::int32_t FieldCount() const { return static_cast<std::int32_t>(Fields.size()) - 1; }
  TqxbField* Field(std::int32_t i) const { return Fields[static_cast<std::size_t>(i)].get(); }

  TQXBase* Base = nullptr;                 // the base of the dictionary
  std::string Name;                        // the class name (compared exactly)
  std::int32_t AncestorIndex = 0;          // class number of the ancestor; 0 for none
  std::int32_t RecordSize = 0;             // bytes of the class's model records
  std::vector<TQXBPtr<TqxbField>> Fields;  // slot 0 empty, then in record order
  std::string Comment;                     // free text of the definition
  TObjId TdfId = NilObjId;                 // its TTDF
  TqxbProject* Project = nullptr;          // not owned
};

// ---- Variables and constants
// -----------------------------------------------------------------------

struct TqxbVar {
  std::string Name;             // as declared
  std::string Text;             // the definition's text
  std::uint8_t Kind = 0;        // field kind code
  std::int32_t ClassIndex = 0;  // kind 20: class number of the definition's TTDF
  TRecordTypeSet TypeFlags;     // kind 19: record types of the type-name list
  TClassSet ClassSet;           // kind 19: classes of the type-name list
};

struct TqxbConst {
  std::string Name;                 // as declared
  std::string Comment;              // free text
  std::uint8_t Kind = 0;            // field kind code of the constant's type
  std::unique_ptr<TqxValue> Value;  // the evaluated expression; null when it gives none
};

// ---- Dictionary
// -----------------------------------------------------------------------------------

// Classes are numbered by their position in the project's Types list, the class byte of their
// model records. Building reads the whole dictionary; errors of the base pass through, and so do
// the errors of a constant's expression (after its processor was made current and left again).
//
// Invariants:
//   1. Classes[0] is null; Classes[k] belongs to the k-th type of the Types list.
//   2. In every class, Fields[0] is null, Field(1).Offset is 1, each further field's Offset is the
//      previous one's plus its DataSize, and RecordSize is the last field's Offset + DataSize - 1
//      (0 without fields); inherited fields come first, the oldest ancestor's first.
class TqxbProject {
 public:
  // Reads the dictionary whose root is Base's project record: Error(76) for a base without one;
  // QXB_Error kMsgCyclicAncestry or kMsgCyclicConstant for a damaged dictionary.
  explicit TqxbProject(TQXBase* base);
  ~TqxbProject();
  TqxbProject(const TqxbProject&) = delete;
  TqxbProject& operator=(const TqxbProject&) = delete;

  // The number of the first class 1..N named exactly `name`; 0 when none.
  std::int32_t IndexOfClass(const std::string& name) const;
  // The number of the first class whose TdfId is `id`; 0 when none.
  std::int32_t ClassIndexOfTdf(TObjId id) const;
  // What the type-name list `listId` allows. Nil list: every class 0..N (as far as 255) and the
  // record types {3, 5, 6, 7, 9, 15, 18, 19, 21}. Otherwise class 0 and type 0, and per name (any
  // letter case): a class with its descendants, and type 9; else the record type of "CHSTR" 3,
  // "STRING" 21, "DATE" 5, "AMEMO" 15, "SMEMO" 6, "LIST" 7; any other name type 0.
  void ClassSetOf(TObjId listId, TRecordTypeSet& typeFlags, TClassSet& classSet) const;

  std::int32_t ClassCount() const { return static_cast<std::int32_t>(Classes.size()) - 1; }
  TqxbClass* Class(std::int32_t k) const { return Classes[static_cast<std::size_t>(k)].get(); }

  // Checks invariants 1 and 2; raises std::logic_error naming the broken one.
  void CheckInvariants() const;

  std::string Name;                                   // the project record's name
  std::vector<std::unique_ptr<TqxbConst>> Constants;  // in list order
  std::vector<std::unique_ptr<TqxbClass>> Classes;    // slot 0 empty; slot k = class k
  std::vector<std::unique_ptr<TqxbVar>> Variables;    // listed variables, in list order
  std::string Text;                                   // the project record's text
  TQXBPtr<TPRJ> Prj;                                  // the loaded project record
  TQXBase* Base = nullptr;                            // not owned

 private:
  // Appends the fields of `tdf` (and first, of its ancestors') to `cls`; `passed` holds the TTDFs
  // on the way down, for the loop check.
  void BuildFields(TqxbClass& cls, const TTDF& tdf, bool inherited, std::set<TObjId>& passed);
  void BuildVariables();
  void BuildConstants();
};

// ---- Constants in expressions -------------------------------------------------------------------

// The variable processor of a dictionary constant's expression: a name is the last constant of the
// project with exactly that name. The constants' definitions are loaded on first use and kept
// while the processor lives.
class TqxbeVarProc : public TVarProcessor {
 public:
  // Over the constants list of `prj` (not owned; it must outlive the processor).
  explicit TqxbeVarProc(TPRJ* prj);
  ~TqxbeVarProc() override;

  // The last constant named exactly `name` (a loaded TCDF); else the inherited answer.
  TQXBObj* FindVariable(const std::string& name) override;
  // A constant: its name; else the inherited answer.
  std::string VarName(TQXBObj* obj) override;
  // A constant: its expression evaluated (null when the expression does not load); QXB_Error
  // kMsgCyclicConstant when that expression needs the constant's own value. Else the inherited
  // answer.
  std::unique_ptr<TqxValue> VarValue(TQXBObj* obj) override;
  // A constant: the expression type of its kind (TExpression::FieldKindToExpType); else the
  // inherited answer.
  TExpType VarType(TQXBObj* obj) override;

  std::int32_t Count() const { return count_; }

 private:
  TPRJ* prj_;                             // not owned
  std::int32_t count_;                    // constants in the list
  TQXBPtr<TqxbList> list_;                // the constants list, walked by this processor
  std::vector<TQXBPtr<TCDF>> constants_;  // position k-1: constant k, loaded on first use
  std::set<TObjId> evaluating_;           // TCDF ids whose values are being computed
};

}  // namespace core
