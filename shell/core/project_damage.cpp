// The reading of an opened project for damage.
#include "shell/core/project_damage.h"

#include <cstdint>
#include <exception>

#include "core/store/qxbmisc.h"
#include "kernel/qxbkernc.h"
#include "platform/file.h"

namespace shell {

namespace {

// The file format, as far as this reading looks at the raw cells: the kernel's.
using kernel::CellSize;
using kernel::CellsPerPage;
using kernel::cfContinuation;
using kernel::cfLongLength;
using kernel::kTypeMask;
using kernel::PageHeaderSize;
using kernel::PageSize;

// Cells of no kind in the raw file; the pages whose header names another page.
void FindRawDamage(const std::string& bytes, std::vector<std::string>& damage) {
  const std::size_t pages = bytes.size() / PageSize;
  std::size_t noKind = 0;
  core::TObjId first = core::NilObjId;
  for (std::size_t page = 1; page <= pages; ++page) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + (page - 1) * PageSize;
    if ((p[0] | (p[1] << 8)) != static_cast<int>(page))
      damage.push_back("page " + std::to_string(page) + " is zeroed or overwritten");
    for (std::uint32_t cell = 1; cell <= CellsPerPage; ++cell) {
      if (page == 1 && cell == 1) continue;  // the root
      const std::uint8_t* c = p + PageHeaderSize + (cell - 1) * CellSize;
      const std::uint8_t flags = c[4], type = c[5] & kTypeMask;
      if (flags == cfContinuation) continue;
      if ((flags != 0 && flags != cfLongLength) || type == 0 || type == core::otInvalid) {
        if (noKind++ == 0) first = kernel::MakeObjId(static_cast<std::uint32_t>(page), cell);
      }
    }
  }
  if (noKind > 0)
    damage.push_back(std::to_string(noKind) + (noKind == 1 ? " cell" : " cells") + " from " +
                     core::ObjIdToText(first) + " zeroed or overwritten, the records there lost");
}

bool HeadsLiveRecord(std::uint8_t type) {
  return type != 0 && type != core::otFree && type != core::otDeleted &&
         type != core::otPlaceholder && type != core::otInvalid;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& data, std::size_t at) {
  return data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
         (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

// What an expression node's part may name.
enum class TPart { Operand, Variable };

// The part `part` of the expression record `id` names `target`: damage when that is no live
// record of the kind the part takes (an expression for an operand; a model object, an external
// reference or a parameter for a variable). A nil part is left to the caller.
void CheckPart(core::TQXBase& base, core::TObjId id, const char* what, const char* part,
               core::TObjId target, TPart kind, std::vector<std::string>& damage) {
  if (core::IsNilObjId(target)) return;
  std::uint8_t type = 0;
  try {
    type = base.GetObjType(target) & kTypeMask;
  } catch (const std::exception&) {
    type = core::otInvalid;
  }
  const bool fits = kind == TPart::Operand ? type == core::otExpression
                                           : type == core::otUserObject ||
                                                 type == core::otExtObj || type == core::otString;
  if (!fits)
    damage.push_back("the expression record " + core::ObjIdToText(id) + ", " + what + ", names " +
                     core::ObjIdToText(target) + " as its " + part + ", which is no " +
                     (kind == TPart::Operand ? "expression" : "variable") +
                     ", so the expression is incomplete");
}

// The parts an expression node of class `cls` names, read from its record `data`; an operation
// also needs the operands of its kind (a sign, "not" and the transpose have only a right one).
void CheckExpression(core::TQXBase& base, core::TObjId id, std::uint8_t cls,
                     const std::vector<std::uint8_t>& data, std::size_t length,
                     std::vector<std::string>& damage) {
  switch (cls) {
    case 1: {  // an operation: its kind, left operand, right operand
      if (length < 9) return;
      const char* what = "an operation";
      const std::uint8_t op = data[0];
      const core::TObjId left = Le32(data, 1), right = Le32(data, 5);
      const bool leftMayLack = op == 5 || op == 6 || op == 17 || op == 21;
      if (core::IsNilObjId(right) || (core::IsNilObjId(left) && !leftMayLack)) {
        damage.push_back("the expression record " + core::ObjIdToText(id) + ", " + what +
                         ", lacks its " + (core::IsNilObjId(right) ? "right" : "left") +
                         " operand, so the expression is incomplete");
        return;
      }
      CheckPart(base, id, what, "left operand", left, TPart::Operand, damage);
      CheckPart(base, id, what, "right operand", right, TPart::Operand, damage);
      return;
    }
    case 3:  // a variable reference
      if (length < 4) return;
      if (core::IsNilObjId(Le32(data, 0))) {
        damage.push_back("the expression record " + core::ObjIdToText(id) +
                         ", a variable reference, names no variable, so the expression is "
                         "incomplete");
        return;
      }
      CheckPart(base, id, "a variable reference", "variable", Le32(data, 0), TPart::Variable,
                damage);
      return;
    case 6:  // an indexed variable: the variable, two indices
      if (length < 12) return;
      CheckPart(base, id, "an indexed variable", "variable", Le32(data, 0), TPart::Variable,
                damage);
      CheckPart(base, id, "an indexed variable", "first index", Le32(data, 4), TPart::Operand,
                damage);
      CheckPart(base, id, "an indexed variable", "second index", Le32(data, 8), TPart::Operand,
                damage);
      return;
    case 9:  // a conditional expression: condition, then part, else part
      if (length < 12) return;
      for (std::size_t k = 0; k < 3; ++k)
        CheckPart(base, id, "a conditional expression",
                  k == 0 ? "condition" : k == 1 ? "then part" : "else part", Le32(data, 4 * k),
                  TPart::Operand, damage);
      return;
    default:
      return;
  }
}

}  // namespace

std::vector<std::string> FindBaseDamage(core::TQXBase& base, const std::string& file) {
  std::vector<std::string> damage;
  std::string bytes;
  if (platform::ReadWholeFile(file, bytes) != 0) return damage;
  FindRawDamage(bytes, damage);
  const std::size_t pages = bytes.size() / PageSize;
  std::vector<std::uint8_t> buf;
  for (std::size_t page = 1; page <= pages; ++page) {
    for (std::uint32_t cell = 1; cell <= CellsPerPage; ++cell) {
      if (page == 1 && cell == 1) continue;
      const core::TObjId id = kernel::MakeObjId(static_cast<std::uint32_t>(page), cell);
      const auto* c = reinterpret_cast<const std::uint8_t*>(bytes.data()) +
                      (page - 1) * PageSize + PageHeaderSize + (cell - 1) * CellSize;
      const std::uint8_t type = c[5] & kTypeMask;
      if (c[4] == cfContinuation || !HeadsLiveRecord(type)) continue;
      std::uint8_t stored = 0, cls = 0;
      std::int32_t length = 0;
      try {
        base.GetObjDescr(id, stored, cls);
        length = base.GetObjLength(id);
        if (length < 0 || static_cast<std::size_t>(length) > bytes.size()) {
          damage.push_back("record " + core::ObjIdToText(id) + " is longer than the file");
          continue;
        }
        buf.assign(static_cast<std::size_t>(length) + 1, 0);
        base.ReadObj(id, stored, cls, buf.data(), length);
      } catch (const std::exception&) {
        damage.push_back("record " + core::ObjIdToText(id) + " cannot be read whole");
        continue;
      }
      if (type == core::otExpression)
        CheckExpression(base, id, cls, buf, static_cast<std::size_t>(length), damage);
    }
  }
  return damage;
}

std::string DamageWarning(const std::vector<std::string>& damage, const std::string& file) {
  std::string text = "Reading the project met damage: " + damage.front();
  if (damage.size() > 1) text += " (and " + std::to_string(damage.size() - 1) + " more)";
  return text +
         ". Parts of the project may be missing or wrong; keep a copy of the file before you save "
         "over it - [" +
         file + "]";
}

}  // namespace shell
