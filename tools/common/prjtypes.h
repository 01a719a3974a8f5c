// The structure description of a base: every class record and every global variable of its
// system dictionary as plain data (names, byte offsets and widths of the fields, field type codes,
// the classes and record types a reference may hold), the table of field type widths, and the
// stored structure table written from a description. Tools layer, shared by both store tools.
#pragma once

#include <bitset>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/store/qxbsys.h"
#include "tools/common/tool_ui.h"

namespace tools {

// Messages (code page 1251).
// "Недопустимый тип поля": a field type code that gives no width.
inline constexpr const char* kMsgInvalidFieldType =
    "\xCD\xE5\xE4\xEE\xEF\xF3\xF1\xF2\xE8\xEC\xFB\xE9 \xF2\xE8\xEF \xEF\xEE\xEB\xFF";

// A value that does not fit its width in the description (more than 255 classes, a record above
// 65535 bytes, a declared length above 255) or in a destination field.
class TRangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Set of class indices 0..255; 0 stands for records with class byte 0 (every non-model record).
using TClassSet = std::bitset<256>;
// Set of record types: bit n allows record type n.
using TTypeSet = std::uint32_t;

// Record types whose objects are parts of their owner: {3, 5, 6, 7, 15, 18, 19, 21}.
inline constexpr TTypeSet kMemberRecordTypes = 0x002C80E8u;
inline constexpr TTypeSet TypeBit(unsigned t) { return 1u << t; }
// Record types of the records a base stores (not the kernel's own cells): what a reference of a
// record may name.
inline constexpr TTypeSet kStoredRecordTypes =
    TypeBit(core::otChStr) | TypeBit(core::otDate) | TypeBit(core::otSMemo) |
    TypeBit(core::otList) | TypeBit(core::otListNode) | TypeBit(core::otUserObject) |
    TypeBit(core::otPRJ) | TypeBit(core::otTDF) | TypeBit(core::otFDF) | TypeBit(core::otVDF) |
    TypeBit(core::otGO) | TypeBit(core::otAMemo) | TypeBit(core::otCDF) |
    TypeBit(core::otExpression) | TypeBit(core::otExtObj) | TypeBit(core::otString) |
    TypeBit(core::otBLOB);

// Width of a field of type `code` in a class record; `len` is the declared length (code 11).
// 0 for a code that is not a field type.
std::uint16_t FieldTypeSize(std::uint8_t code, std::uint16_t len);

struct TFieldDescr {
  std::string Name;              // at most 32 characters
  std::uint16_t Offset = 0;      // 1-based byte position in the class record
  std::uint8_t FieldType = 0;    // type code
  std::uint8_t ClassIndex = 0;   // code 20: the referenced class, else 0
  bool HasSets = false;          // codes 18, 19, 20, 27: the allowed sets below are filled
  TClassSet AllowedClasses;      // classes (0: non-model records) a reference may hold
  TTypeSet AllowedTypes = 0;     // record types a reference may hold
  std::uint8_t Length = 0;       // code 11: declared length, else 0
  std::int32_t DestOffset = -1;  // 1-based offset of the destination field; 0 or -1: none
  std::uint8_t DestType = 0;     // the destination field's type code
  std::string Text;              // the field definition's second text, at most 255 characters
  std::uint8_t Extra = 0;        // the last byte of the field definition
};

struct TClassDescr {
  std::string Name;                 // at most 32 characters
  std::uint16_t RecordSize = 0;     // sum of the field widths
  std::string Text;                 // the type definition's second text
  std::uint8_t SuperIndex = 0;      // class index of the superclass; 0 for none
  std::vector<TFieldDescr> Fields;  // inherited fields first
  std::int32_t FieldCount() const { return static_cast<std::int32_t>(Fields.size()); }
};

struct TGlobalDescr {
  std::string Name;             // at most 32 characters
  std::string Text;             // the variable definition's third text
  std::string FullName;         // the whole variable name
  std::uint8_t FieldType = 0;   // type code; 13, 20 and 21 become 20
  std::uint8_t ClassIndex = 0;  // code 20: the class of the object
  bool HasSets = false;         // codes 18, 19: the allowed sets are filled
  TClassSet AllowedClasses;
  TTypeSet AllowedTypes = 0;
  std::uint16_t DestIndex = 0;  // 1-based index of the destination global; 0 for none
};

// The description of one base. Classes are indexed from 1 in the order of the project's type
// list, globals from 1 in the order of its variable list (variables with the global flag only).
struct TStructTable {
  core::TSysQXBase* Base = nullptr;  // the described base; not owned
  std::vector<TClassDescr> Classes;
  std::vector<TGlobalDescr> Globals;
  std::int32_t ClassCount() const { return static_cast<std::int32_t>(Classes.size()); }
  std::int32_t GlobalCount() const { return static_cast<std::int32_t>(Globals.size()); }
  TClassDescr& Class(int index) { return Classes.at(static_cast<std::size_t>(index - 1)); }
  const TClassDescr& Class(int index) const {
    return Classes.at(static_cast<std::size_t>(index - 1));
  }
  TGlobalDescr& Global(int index) { return Globals.at(static_cast<std::size_t>(index - 1)); }
};

// The fields of `typeDef`, loaded: the root-most ancestor's fields first, then each subclass's
// down to the class itself, each in the order of its field list. A superclass chain that comes
// back to a class already passed ends there.
std::vector<core::TQXBPtr<core::TFDF>> CollectFields(core::TQXBase& base,
                                                     const core::TTDF& typeDef);

// The position (from 1) of `id` in the project's type list; 0 when absent.
std::int32_t TypeListIndex(core::TPRJ& project, core::TObjId id);

// Class indices i (1 <= i <= 255 of the project's type list, i != classIndex) that descend from
// `classIndex`: their superclass chain passes through it.
TClassSet DescendantClasses(core::TSysQXBase& base, core::TPRJ& project, int classIndex);

// "(" page "," cell ")" in decimal.
std::string ObjIdText(core::TObjId id);

// Describes `base` from its loaded project root. `invalid` is set when a field type or an
// element kind name is not valid; each invalid field type is shown through ui.ShowError with
// kMsgInvalidFieldType. TRangeError for limits the description cannot hold.
TStructTable BuildStructTable(core::TSysQXBase& base, core::TPRJ& project, TToolUi& ui,
                              bool& invalid);

// ---- Stored structure table ----------------------------------------------------------------
//
// Format (the project-version record of a base the tools build; record type 15, class byte 0,
// exactly these bytes, no kind byte):
//   per class, in class-index order: u16 LE RecordSize, then per field u16 LE
//     FieldType + ClassIndex (the two bytes added as numbers);
//   per global, in order: byte FieldType, byte ClassIndex.
// Length 2 * (sum over classes of (FieldCount + 1) + GlobalCount).
std::int32_t StructTableSize(const TStructTable& table);  // TRangeError above 32 bits
std::vector<std::uint8_t> FillStructTable(const TStructTable& table);

}  // namespace tools
