// The system dictionary of a base and the system-mode base that reads it: the project record with
// its lists of type, variable and constant definitions, the definitions themselves, and the
// class-ancestry table that the kernel's access check of model records uses.
// Core layer (unit qxbSys), carried by the kernel library. Owns the dictionary records' layouts
// and the building of class-ancestry tables; installs that builder in the kernel when loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "kernel/qxbkernc.h"

namespace core {

// ---- Record layouts -----------------------------------------------------------------------------
//
// Format (integers little-endian, ids u32, no padding; the class byte is 0). Every text of a
// definition is a short-string record (TqxbChStr), every list a stored list (TqxbList), both
// owned by the definition.
//
//   record (type)  offset  size  field      meaning
//   TPRJ (10)      0       4     Name       the dictionary's name
//                  4       4     AuxList    a further list, kept as it is
//                  8       4     Constants  list of TCDF
//                  12      4     Types      list of TTDF; position k (from 1) is class number k,
//                                           the class byte of that class's model records
//                  16      4     Variables  list of TVDF
//                  20      4     AuxText    a further text, kept as it is
//                  24      4     Text       a text kept by the in-memory dictionary
//   TTDF (11)      0       4     Name       the class name
//                  4       1     Kind       kind byte, kept as it is
//                  5       4     Ancestor   the ancestor's TTDF; nil for a root class
//                  9       4     Fields     list of TFDF: the class's own fields in record order
//                  13      4     Comment
//   TFDF (12)      0       4     Name       the field name
//                  4       1     Kind       field kind code (kFieldKind... below)
//                  5       4     Ref        kind 11: declared length in the low 16 bits; kinds
//                                           18, 19, 27: a type-name list; kind 20: a TTDF
//                  9       4     Comment
//                  13      1     Flag       a byte carried into the in-memory dictionary
//   TVDF (13)      0       4     Name
//                  4       1     Kind       field kind code
//                  5       4     Ref        as in TFDF
//                  9       1     Listed     non-zero: taken into the in-memory dictionary
//                  10      4     Comment
//                  14      4     Text       a text kept by the in-memory dictionary
//   TCDF (16)      0       4     Name
//                  4       4     Comment
//                  8       1     Kind       field kind code of the constant's type
//                  9       4     Expr       the expression record giving the value (not owned)
//
// A type-name list is a TqxbList of short strings, each a class name of the dictionary or one of
// "CHSTR", "STRING", "DATE", "AMEMO", "SMEMO", "LIST".
inline constexpr std::int32_t kPRJSize = 28;  // format
inline constexpr std::int32_t kTDFSize = 17;  // format
inline constexpr std::int32_t kFDFSize = 14;  // format
inline constexpr std::int32_t kVDFSize = 18;  // format
inline constexpr std::int32_t kCDFSize = 13;  // format

// Field kinds whose Ref names a type-name list.
inline constexpr std::uint8_t kFieldKindShortString = 11;  // inline short string; Ref: length
inline constexpr std::uint8_t kFieldKindReference = 18;    // referenced object, not owned
inline constexpr std::uint8_t kFieldKindList = 19;         // owned list
inline constexpr std::uint8_t kFieldKindMember = 20;       // member object; Ref: its TTDF
inline constexpr std::uint8_t kFieldKindOnDemand = 27;     // owned object loaded on demand

// Width in bytes of a field of `kind` in a model record; `declaredLength` is the low 16 bits of
// Ref for kind 11. Unknown kinds have width 0.
std::int32_t FieldKindSize(std::uint8_t kind, std::int32_t declaredLength);

// ---- Definitions --------------------------------------------------------------------------------
//
// Each definition holds its texts and lists as owned member objects on its own base, and its
// scalars by value. The record protocol:
//   Load    the record, then each member's id from it, each member loaded (a nil member id leaves
//           that member empty)
//   Store   the members, then the record from their ids and the scalars
//   Insert  the members (so that they have ids), then a new record
//   Delete  the members (those with an id), then the record
// in the member orders given with each class.

// A definition that can be copied whole: slot 16 of the persistent objects.
class TSysQxbObj : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  using TQXBObj::TQXBObj;
  // A new definition of the same class on the same base, already inserted, with the same
  // contents: texts copied into new records, scalars copied.
  virtual TQXBPtr<TSysQxbObj> Clone() const = 0;
};

// One class of the dictionary. Load and Store: Name, Fields, Comment; Insert: Name, Comment,
// Fields; Delete: each field definition of Fields (with its own Delete), then Name, Fields,
// Comment, then the record. Clone clones each field definition into the new Fields list, in order.
class TTDF : public TSysQxbObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TTDF(TQXBase* base);

  void Load() override;
  void Store() override;
  void Insert() override;
  void Delete() override;
  void SetBase(TQXBase* base) override;
  std::int32_t GetRecordSize() const override { return kTDFSize; }
  void PackRecord(std::span<std::uint8_t> buf) const override;
  void UnpackRecord(std::span<const std::uint8_t> buf) override;
  TQXBPtr<TSysQxbObj> Clone() const override;

  TqxbChStr& Name() { return *name_; }
  const TqxbChStr& Name() const { return *name_; }
  TqxbList& Fields() { return *fields_; }
  const TqxbList& Fields() const { return *fields_; }
  TqxbChStr& Comment() { return *comment_; }
  const TqxbChStr& Comment() const { return *comment_; }
  std::uint8_t Kind = 0;       // kind byte, kept as it is
  TObjId Ancestor = NilObjId;  // the ancestor's TTDF; nil for a root class

 private:
  TQXBPtr<TqxbChStr> name_;     // the class name
  TQXBPtr<TqxbList> fields_;    // TFDF items in record order
  TQXBPtr<TqxbChStr> comment_;  // free text
};

// One field of a class. Load, Store, Insert and Delete: Name, Comment. Delete also deletes the
// type-name list of kinds 18 and 19 with its name records. Clone copies the type-name list of
// kinds 18, 19 and 27 into a new list of new name records.
class TFDF : public TSysQxbObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TFDF(TQXBase* base);

  void Load() override;
  void Store() override;
  void Insert() override;
  void Delete() override;
  void SetBase(TQXBase* base) override;
  std::int32_t GetRecordSize() const override { return kFDFSize; }
  void PackRecord(std::span<std::uint8_t> buf) const override;
  void UnpackRecord(std::span<const std::uint8_t> buf) override;
  TQXBPtr<TSysQxbObj> Clone() const override;

  TqxbChStr& Name() { return *name_; }
  const TqxbChStr& Name() const { return *name_; }
  TqxbChStr& Comment() { return *comment_; }
  const TqxbChStr& Comment() const { return *comment_; }
  std::uint8_t Kind = 0;  // field kind code
  std::uint32_t Ref = 0;  // declared length (kind 11), type-name list or TTDF id (see above)
  std::uint8_t Flag = 0;  // carried into the in-memory dictionary

 private:
  TQXBPtr<TqxbChStr> name_;     // the field name
  TQXBPtr<TqxbChStr> comment_;  // free text
};

// One variable. Load: Name, Comment, Text; Store: Name, Text, Comment; Insert and Delete: Name,
// Comment, Text. Clone copies the type-name list of kind 19.
class TVDF : public TSysQxbObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TVDF(TQXBase* base);

  void Load() override;
  void Store() override;
  void Insert() override;
  void Delete() override;
  void SetBase(TQXBase* base) override;
  std::int32_t GetRecordSize() const override { return kVDFSize; }
  void PackRecord(std::span<std::uint8_t> buf) const override;
  void UnpackRecord(std::span<const std::uint8_t> buf) override;
  TQXBPtr<TSysQxbObj> Clone() const override;

  TqxbChStr& Name() { return *name_; }
  const TqxbChStr& Name() const { return *name_; }
  TqxbChStr& Comment() { return *comment_; }
  const TqxbChStr& Comment() const { return *comment_; }
  TqxbChStr& Text() { return *text_; }
  const TqxbChStr& Text() const { return *text_; }
  std::uint8_t Kind = 0;    // field kind code
  std::uint32_t Ref = 0;    // as in TFDF (kinds 19 and 20 are read)
  std::uint8_t Listed = 0;  // non-zero: in the in-memory dictionary

 private:
  TQXBPtr<TqxbChStr> name_;     // the variable name
  TQXBPtr<TqxbChStr> comment_;  // free text
  TQXBPtr<TqxbChStr> text_;     // kept by the in-memory dictionary
};

// One constant. Load, Store, Insert and Delete: Name, Comment; the expression record is not
// owned: Delete leaves it and Clone shares it.
class TCDF : public TSysQxbObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TCDF(TQXBase* base);

  void Load() override;
  void Store() override;
  void Insert() override;
  void Delete() override;
  void SetBase(TQXBase* base) override;
  std::int32_t GetRecordSize() const override { return kCDFSize; }
  void PackRecord(std::span<std::uint8_t> buf) const override;
  void UnpackRecord(std::span<const std::uint8_t> buf) override;
  TQXBPtr<TSysQxbObj> Clone() const override;

  TqxbChStr& Name() { return *name_; }
  const TqxbChStr& Name() const { return *name_; }
  TqxbChStr& Comment() { return *comment_; }
  const TqxbChStr& Comment() const { return *comment_; }
  std::uint8_t Kind = 0;   // field kind code of the constant's type
  TObjId Expr = NilObjId;  // expression record of the value

 private:
  TQXBPtr<TqxbChStr> name_;     // the constant name
  TQXBPtr<TqxbChStr> comment_;  // free text
};

// The root of the dictionary (its id is the base's PrjIndex). Load, Store, Insert and Delete:
// Name, AuxList, Constants, Types, Variables, AuxText, Text; the lists' Delete follows the
// list-ownership mode.
class TPRJ : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  explicit TPRJ(TQXBase* base);

  void Load() override;
  void Store() override;
  void Insert() override;
  void Delete() override;
  void SetBase(TQXBase* base) override;
  std::int32_t GetRecordSize() const override { return kPRJSize; }
  void PackRecord(std::span<std::uint8_t> buf) const override;
  void UnpackRecord(std::span<const std::uint8_t> buf) override;

  TqxbChStr& Name() { return *name_; }
  TqxbList& AuxList() { return *auxList_; }
  TqxbList& Constants() { return *constants_; }
  TqxbList& Types() { return *types_; }
  TqxbList& Variables() { return *variables_; }
  TqxbChStr& AuxText() { return *auxText_; }
  TqxbChStr& Text() { return *text_; }

 private:
  TQXBPtr<TqxbChStr> name_;      // the dictionary's name
  TQXBPtr<TqxbList> auxList_;    // kept as it is
  TQXBPtr<TqxbList> constants_;  // TCDF items
  TQXBPtr<TqxbList> types_;      // TTDF items; position = class number
  TQXBPtr<TqxbList> variables_;  // TVDF items
  TQXBPtr<TqxbChStr> auxText_;   // kept as it is
  TQXBPtr<TqxbChStr> text_;      // kept by the in-memory dictionary
};

// ---- System-mode base and class ancestry --------------------------------------------------------
//
// Class-ancestry table of a base: entry k belongs to the k-th type of the project's Types list
// (entry 0 is empty). Entry k is empty when type k has no Ancestor; otherwise bit j of its set is
// on when type j is an ancestor of type k: its Ancestor, that one's Ancestor, and so on. An
// ancestor that is not in the Types list, or stands above position 255, sets no bit, but the walk
// goes on through it; a chain that comes back to a type already passed ends there. A base without
// a project record, or whose project has no Types list, gets the one empty entry.
//
// The kernel builds the table of a base at its first successful open and again after each keep of
// a copy (KeepQXBase), through the builder this unit installs when the library is loaded. The
// builder reads the base directly, under the kernel's lock of that base, never through the
// exported functions. An error reading the dictionary is raised into the kernel call.

// An open-database object in system mode (marks, class changes, keyword read-back), as the store
// tools use it; it also builds class-ancestry tables.
class TSysQXBase : public TQXBase {
 public:
  TSysQXBase() = default;
  // The inherited StartWork, then system mode on for this user's base; the answer is the
  // inherited one.
  bool StartWork(const std::string& fileName, const std::string& keyWord) override;
  // The inherited factory first; for what it does not know, by the stored record type (bit 7
  // masked off): 9 a plain TQXBObj, 11 TTDF, 12 TFDF, 13 TVDF, 16 TCDF, made on this base, given
  // the id and loaded (empty when Load raises); any other type: empty.
  TQXBPtr<TQXBObj> ObjectAt(TObjId id) override;

  // The class-ancestry table of this object's open base.
  std::unique_ptr<kernel::TClassTable> BuildClassTable();
  // The same for a base the kernel holds open, read directly as `user` sees it (the caller holds
  // the base's critical section).
  static std::unique_ptr<kernel::TClassTable> BuildClassTable(kernel::TQXB_ph& base, int user);
};

}  // namespace core
