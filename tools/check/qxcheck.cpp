// The database checker: arguments, the read-only system-mode open of the copy, the walk over
// every cell of every page that reads each live record whole, and the references those records
// hold (lists, dictionary records, model objects by the base's dictionary, expression nodes).
// Tools layer.
#include "tools/check/qxcheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

#include "core/store/qxbclass.h"
#include "core/store/qxbfiles.h"
#include "core/store/qxbsys.h"
#include "core/store/qxbtypes.h"
#include "kernel/qxbkernc.h"
#include "kernel/qxbkernl.h"
#include "core/lang/qx_exp.h"
#include "model/database/qxp_base.h"
#include "model/export/qxl_exp.h"
#include "model/records/qxp.h"
#include "platform/ini_file.h"
#include "platform/mapped_file.h"
#include "platform/ui_hook.h"

namespace tools {

namespace {

constexpr std::int64_t kPageSize = 32768;  // bytes of a page of the base file
constexpr std::uint32_t kCellsPerPage = 1310;
constexpr std::size_t kMaxKeyword = 4096;  // most bytes of a keyword read from the input

// The file format, as far as the walk over the raw cells reads it.
constexpr std::size_t kPageHeaderSize = 18;  // page number u16, flags, reserved
constexpr std::size_t kCellSize = 25;
constexpr std::uint8_t kCellLongLength = 0x80;    // head flags: u32 length at 7-10
constexpr std::uint8_t kCellContinuation = 0x01;  // flags of a continuation cell
constexpr std::uint8_t kTypeMask = 31;            // record type bits of the type byte
constexpr std::uint8_t kTypeFree = 1;
constexpr std::uint8_t kTypeSystem = 17;
constexpr std::uint8_t kTypeInvalid = 23;  // reported for an invalid id, never stored

// Record types of cells that head no live record: continuation, free, deleted, a placeholder of a
// temporary level, and the type of an invalid id.
bool HeadsLiveRecord(std::uint8_t type) {
  return type != 0 && type != core::otFree && type != core::otDeleted &&
         type != core::otPlaceholder && type != core::otInvalid;
}

// "(page,cell)" of an id.
std::string IdText(core::TObjId id) {
  return "(" + std::to_string(id & 0xFFFF) + "," + std::to_string(id >> 16) + ")";
}

// The number of a client layer's error ("Error number: 81"), else 0.
int ClientErrorNumber(const std::string& what) {
  const std::string prefix = "Error number: ";
  if (what.rfind(prefix, 0) != 0) return 0;
  return std::atoi(what.c_str() + prefix.size());
}

// What a kernel error met while reading a record says of the record, in words; a client layer's
// error ("Error number: 76") in its words; the text of an error of another kind as it is.
std::string ReadErrorInWords(const std::string& what) {
  if (const int number = ClientErrorNumber(what); number != 0) {
    if (const char* words = core::ClientErrorWords(number)) return words;
    return what;
  }
  const std::size_t at = what.find("qxb_Error ");
  if (at == std::string::npos) return what;
  const int number = std::atoi(what.c_str() + at + 10);
  if (const char* words = core::KernelErrorWords(number)) return words;
  return "it cannot be read (kernel error " + std::to_string(number) + ")";
}

// The raw cells of the base file, walked without the kernel: what the kernel's reads would pass
// over (a head of no record type, continuation cells no record leads to, a page that names
// another, a root cell of the wrong shape) is found here. Answers the problems, in file order.
class TRawWalk {
 public:
  explicit TRawWalk(std::vector<std::uint8_t> bytes)
      : bytes_(std::move(bytes)),
        pages_(static_cast<std::uint32_t>(bytes_.size() / kPageSize)),
        owned_(static_cast<std::size_t>(pages_) * kCellsPerPage, 0) {}

  std::vector<std::string> Problems() {
    std::vector<std::string> problems;
    for (std::uint32_t page = 1; page <= pages_; ++page) {
      const std::uint8_t* p = bytes_.data() + static_cast<std::size_t>(page - 1) * kPageSize;
      const std::uint32_t named = p[0] | (p[1] << 8);
      if (named != page) {
        problems.push_back("page " + std::to_string(page) + ": its header names page " +
                           std::to_string(named) + ": the page is zeroed or overwritten");
      }
    }
    CheckRoot(problems);
    // Cells of no kind, and the chains of the heads.
    for (std::uint32_t page = 1; page <= pages_; ++page) {
      for (std::uint32_t cell = 1; cell <= kCellsPerPage; ++cell) {
        const core::TObjId id = page + cell * 65536u;
        const std::uint8_t* c = Cell(id);
        const std::uint8_t flags = c[4], type = c[5] & kTypeMask;
        if (flags == kCellContinuation) continue;
        if ((flags != 0 && flags != kCellLongLength) || type == 0 || type == kTypeInvalid) {
          ++noKind_;
          if (firstNoKind_ == 0) firstNoKind_ = id;
          continue;
        }
        if (type != kTypeFree) FollowChain(id, problems);
      }
    }
    if (noKind_ > 0) {
      problems.push_back(std::to_string(noKind_) + " cell" + (noKind_ == 1 ? "" : "s") +
                         " from " + IdText(firstNoKind_) +
                         " are neither records, continuations nor free: zeroed or overwritten, "
                         "their records lost");
    }
    // Continuation cells no record leads to: the rest of a record whose head is lost.
    std::int64_t orphans = 0;
    core::TObjId firstOrphan = 0;
    for (std::uint32_t page = 1; page <= pages_; ++page) {
      for (std::uint32_t cell = 1; cell <= kCellsPerPage; ++cell) {
        const core::TObjId id = page + cell * 65536u;
        if (Cell(id)[4] != kCellContinuation || owned_[Index(id)] != 0) continue;
        if (orphans++ == 0) firstOrphan = id;
      }
    }
    if (orphans > 0) {
      problems.push_back(std::to_string(orphans) + " continuation cell" +
                         (orphans == 1 ? "" : "s") + " from " + IdText(firstOrphan) +
                         " belong to no record: the data of records whose heads are lost");
    }
    return problems;
  }

 private:
  bool Valid(core::TObjId id) const {
    const std::uint32_t page = id & 0xFFFF, cell = id >> 16;
    return page >= 1 && page <= pages_ && cell >= 1 && cell <= kCellsPerPage;
  }
  std::size_t Index(core::TObjId id) const {
    return static_cast<std::size_t>((id & 0xFFFF) - 1) * kCellsPerPage + (id >> 16) - 1;
  }
  const std::uint8_t* Cell(core::TObjId id) const {
    return bytes_.data() + static_cast<std::size_t>((id & 0xFFFF) - 1) * kPageSize +
           kPageHeaderSize + static_cast<std::size_t>((id >> 16) - 1) * kCellSize;
  }
  static std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  // Whether `id` is nil or heads a record (not free, no continuation, of a record type).
  bool NilOrHead(core::TObjId id, std::uint8_t wantedType = 0) const {
    if ((id & 0xFFFF) == 0) return true;
    if (!Valid(id)) return false;
    const std::uint8_t* c = Cell(id);
    const std::uint8_t type = c[5] & kTypeMask;
    if (c[4] == kCellContinuation || type == 0 || type == kTypeFree || type == kTypeInvalid) {
      return false;
    }
    return wantedType == 0 || type == wantedType;
  }
  void CheckRoot(std::vector<std::string>& problems) const {
    const core::TObjId root = 0x00010001;
    const std::uint8_t* c = Cell(root);
    if (c[4] != 0 || (c[5] & kTypeMask) != kTypeFree) {
      problems.push_back("the root cell (1,1) is damaged: its flags and type are " +
                         std::to_string(c[4]) + " and " + std::to_string(c[5]) +
                         ", not those of the root");
      return;
    }
    struct TField {
      const char* name;
      std::size_t at;
      std::uint8_t type;
    } fields[] = {{"system object", 0, kTypeSystem},
                  {"global-object list", 10, 0},
                  {"project object", 14, 0},
                  {"project-version record", 19, 0}};
    for (const TField& f : fields) {
      const core::TObjId id = Le32(c + f.at);
      if (!NilOrHead(id, f.type)) {
        problems.push_back(std::string("the root cell names ") + IdText(id) + " as its " + f.name +
                           ", which is no such record");
      }
    }
  }
  // Marks the continuation cells the head `id` leads to; a cell two records lead to is damage.
  void FollowChain(core::TObjId head, std::vector<std::string>& problems) {
    std::uint64_t steps = 0;
    for (core::TObjId next = Le32(Cell(head)); (next & 0xFFFF) != 0 && Valid(next);
         next = Le32(Cell(next))) {
      if (Cell(next)[4] != kCellContinuation) return;  // the kernel's read tells this one
      if (owned_[Index(next)] != 0) {
        problems.push_back(IdText(head) + ": its chain runs into " + IdText(next) +
                           ", which another record's chain holds");
        return;
      }
      owned_[Index(next)] = 1;
      if (++steps > owned_.size()) return;
    }
  }

  std::vector<std::uint8_t> bytes_;   // the whole base file
  std::uint32_t pages_;               // whole pages in it
  std::vector<std::uint8_t> owned_;   // per cell: 1 when a head's chain leads to it
  std::int64_t noKind_ = 0;           // cells neither record, continuation nor free
  core::TObjId firstNoKind_ = 0;      // the first of them
};

// ---- references ---------------------------------------------------------------------------------

std::uint32_t Le32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A record type in words, with its article.
std::string TypeInWords(std::uint8_t type) {
  switch (type) {
    case core::otChStr:
      return "a short string";
    case core::otDate:
      return "a date";
    case core::otSMemo:
      return "a text";
    case core::otList:
      return "a list";
    case core::otListNode:
      return "a list node";
    case core::otUserObject:
      return "a model object";
    case core::otPRJ:
      return "the dictionary's root";
    case core::otTDF:
      return "a class definition";
    case core::otFDF:
      return "a field definition";
    case core::otVDF:
      return "a variable definition";
    case core::otGO:
      return "a global-object entry";
    case core::otAMemo:
      return "a byte block";
    case core::otCDF:
      return "a constant definition";
    case kTypeSystem:
      return "the system object";
    case core::otExpression:
      return "an expression";
    case core::otExtObj:
      return "an external reference";
    case core::otString:
      return "a long string";
    default:
      return "a record of type " + std::to_string(type);
  }
}

// What a field may name: nil always; otherwise a live record of one of `types` (none: any live
// record), and for a model object of `cls`, of that class or a descendant.
struct TWanted {
  std::vector<std::uint8_t> types;  // empty: any live record
  int cls = 0;                      // otUserObject only: the class (0: any)
  const char* words = "";           // what the field should name, in words
};

// One reference field of a record: its name, its offset, what it may name.
struct TRefField {
  std::string name;
  std::uint32_t offset = 0;
  TWanted wanted;
};

// The references records hold, checked against what they name. Model objects (type 9) are read
// by the base's own dictionary: its classes in Types order (the class byte is the position), each
// class's fields after its ancestors', widths by field kind. The dictionary stores a byte block,
// an owned id and an expression id as kind 20 (a member) like the model's members: for a class
// that the model schema holds under the same number and name, what its fields may name comes
// from the schema's own codes.
class TReferenceWalk {
 public:
  explicit TReferenceWalk(core::TQXBase& base) : base_(base) {}

  // Reads the dictionary; a problem when it cannot be read (model objects are then not checked).
  void LoadDictionary(std::vector<std::string>& problems) {
    const core::TObjId prjId = base_.GetPrjIndex();
    if ((prjId & 0xFFFF) == 0 || base_.GetObjType(prjId) != core::otPRJ) return;
    try {
      auto prj = core::MakeQXBObj<core::TPRJ>(&base_);
      prj->SetId(prjId);
      prj->Load();
      const std::int32_t count = prj->Types().Count();
      auto tdf = core::MakeQXBObj<core::TTDF>(&base_);
      auto fdf = core::MakeQXBObj<core::TFDF>(&base_);
      std::map<core::TObjId, int> numberOf;
      struct TRaw {
        std::string name;
        core::TObjId ancestor;
        std::vector<std::tuple<std::string, std::uint8_t, std::uint32_t>> fields;
      };
      std::vector<TRaw> raw;
      for (std::int32_t i = 1; i <= count; ++i) {
        prj->Types().LoadItem(i, *tdf);
        numberOf[tdf->Id()] = i;
        TRaw r{tdf->Name().Value(), tdf->Ancestor, {}};
        for (std::int32_t k = 1; k <= tdf->Fields().Count(); ++k) {
          tdf->Fields().LoadItem(k, *fdf);
          r.fields.emplace_back(fdf->Name().Value(), fdf->Kind, fdf->Ref);
        }
        raw.push_back(std::move(r));
      }
      classes_.assign(raw.size() + 1, {});
      for (std::size_t i = 0; i < raw.size(); ++i) {
        classes_[i + 1].name = raw[i].name;
        auto a = numberOf.find(raw[i].ancestor);
        classes_[i + 1].parent = a == numberOf.end() ? 0 : a->second;
      }
      // Own fields at offsets after the ancestors' record: the ancestors' lengths first.
      for (std::size_t i = 1; i < classes_.size(); ++i)
        Layout(static_cast<int>(i), raw, numberOf, 0);
      haveDictionary_ = true;
    } catch (const std::exception& e) {
      problems.push_back("the system dictionary cannot be read (" + ReadErrorInWords(e.what()) +
                         "): its model objects were not checked");
    }
  }

  // Whether the dictionary is the model schema's: at least one of its classes stands under the
  // schema's number and name.
  bool ModelDictionary() const {
    for (std::size_t k = 1; k < classes_.size() && k <= 255; ++k) {
      const model::TSchemaClassInfo* schema = model::SchemaClassInfo(static_cast<std::uint8_t>(k));
      if (schema != nullptr && schema->name == classes_[k].name) return true;
    }
    return false;
  }

  // The references of the record `id` (of `type` and `cls`, read whole into `data`).
  void Check(core::TObjId id, std::uint8_t type, std::uint8_t cls,
             const std::vector<std::uint8_t>& data, std::vector<std::string>& problems) {
    id_ = id;
    problems_ = &problems;
    switch (type) {
      case core::otList:
        CheckList(data);
        break;
      case core::otUserObject:
        CheckModelObject(cls, data);
        break;
      case core::otExpression:
        CheckExpression(cls, data);
        break;
      case core::otPRJ:
        Fields(data, "the dictionary's root",
               {{"Name", 0, Short()},
                {"AuxList", 4, List()},
                {"Constants", 8, List()},
                {"Types", 12, List()},
                {"Variables", 16, List()},
                {"AuxText", 20, Short()},
                {"Text", 24, Short()}});
        break;
      case core::otTDF:
        Fields(data, "a class definition",
               {{"Name", 0, Short()},
                {"Ancestor", 5, {{core::otTDF}, 0, "a class definition"}},
                {"Fields", 9, List()},
                {"Comment", 13, Short()}});
        break;
      case core::otFDF:
        if (data.size() >= 9) {
          const std::uint8_t kind = data[4];
          std::vector<TRefField> f{{"Name", 0, Short()}, {"Comment", 9, Short()}};
          if (kind == 18 || kind == 19 || kind == 27) f.push_back({"Ref", 5, List()});
          if (kind == core::kFieldKindMember) {
            f.push_back({"Ref", 5, {{core::otTDF}, 0, "a class definition"}});
          }
          Fields(data, "a field definition", f);
        }
        break;
      default:
        break;
    }
  }

 private:
  struct TClass {
    std::string name;               // the class name in the dictionary
    int parent = 0;                 // its ancestor's class number, 0: none
    std::vector<TRefField> fields;  // reference fields of the whole record, ancestors' first
    std::uint32_t length = 0;       // the record length the fields reach
    bool laidOut = false;
  };

  static TWanted Short() { return {{core::otChStr}, 0, "a short string"}; }
  static TWanted List() { return {{core::otList}, 0, "a list"}; }
  static TWanted Expression() { return {{core::otExpression}, 0, "an expression"}; }
  // An element that lives elsewhere: a model object (perhaps of another base, through an external
  // reference), or an expression that stands for one.
  static TWanted Element() {
    return {{core::otUserObject, core::otExtObj, core::otExpression}, 0, "a model element"};
  }
  // A variable an expression names: a model object, an external reference, or the parameter of
  // an iteration (a long string).
  static TWanted Variable() {
    return {{core::otUserObject, core::otExtObj, core::otString}, 0, "a variable"};
  }

  // Width of a field of dictionary kind `kind` in a model object's record.
  static std::uint32_t Width(std::uint8_t kind, std::uint32_t ref) {
    return static_cast<std::uint32_t>(core::FieldKindSize(kind, static_cast<std::int32_t>(ref)));
  }

  // What a reference field of code `code` may name, for the codes that the dictionary and the
  // model schema share; false for any other code.
  static bool SharedWanted(std::uint8_t code, TWanted& wanted) {
    switch (code) {
      case 9:
        wanted = {{core::otString}, 0, "a long string"};
        return true;
      case 15:
        wanted = Short();
        return true;
      case 17:
        wanted = {{core::otSMemo}, 0, "a text"};
        return true;
      case 19:
        wanted = List();
        return true;
      case 26:
        wanted = {{core::otAMemo}, 0, "a byte block"};
        return true;
      case 18:
        wanted = Element();
        return true;
      case 27:
        wanted = {{}, 0, "an owned record"};
        return true;
      case 29:
        wanted = Expression();
        return true;
      default:
        return false;
    }
  }

  // What a field of kind `kind` may name; false for a field that names nothing.
  static bool WantedOf(std::uint8_t kind, TWanted& wanted) {
    if (SharedWanted(kind, wanted)) return true;
    if (kind == 16) {
      wanted = {{core::otDate}, 0, "a date"};
      return true;
    }
    if (kind == core::kFieldKindMember) {
      // The dictionary's kind 20 may stand for a byte block, owned id or expression id too.
      wanted = {{}, 0, "a member object"};
      return true;
    }
    return false;
  }

  // What a field of the model schema's code `code` may name; false for a value.
  static bool SchemaWanted(std::uint8_t code, TWanted& wanted) {
    if (SharedWanted(code, wanted)) return true;
    if (code > 20 && code - 20 <= model::kLastSchemaClass) {
      wanted = {{core::otUserObject}, code - 20, "a member object"};
      return true;
    }
    return false;
  }

  template <class TRawList>
  std::uint32_t Layout(int k, const TRawList& raw, const std::map<core::TObjId, int>& numberOf,
                       int depth) {
    TClass& c = classes_[static_cast<std::size_t>(k)];
    if (c.laidOut || depth > static_cast<int>(classes_.size())) return c.length;
    std::uint32_t at = 0;
    std::vector<TRefField> fields;
    if (c.parent != 0 && c.parent != k) {
      at = Layout(c.parent, raw, numberOf, depth + 1);
      fields = classes_[static_cast<std::size_t>(c.parent)].fields;
    }
    const model::TSchemaClassInfo* schema =
        k <= 255 ? model::SchemaClassInfo(static_cast<std::uint8_t>(k)) : nullptr;
    const auto& own = raw[static_cast<std::size_t>(k - 1)].fields;
    if (schema != nullptr && (schema->name != c.name || schema->ownFields.size() != own.size())) {
      schema = nullptr;
    }
    for (std::size_t i = 0; i < own.size(); ++i) {
      const auto& [name, kind, ref] = own[i];
      TWanted wanted;
      const bool names = schema != nullptr ? SchemaWanted(schema->ownFields[i].code, wanted)
                                           : WantedOf(kind, wanted);
      if (names) fields.push_back({name, at, wanted});
      at += Width(kind, ref);
    }
    c.fields = std::move(fields);
    c.length = at;
    c.laidOut = true;
    return at;
  }

  // Whether the class `cls` is `wanted` or descends from it.
  bool IsOfClass(int cls, int wanted) const {
    for (int k = cls, steps = 0; k > 0 && k < static_cast<int>(classes_.size()) &&
                                 steps <= static_cast<int>(classes_.size());
         k = classes_[static_cast<std::size_t>(k)].parent, ++steps) {
      if (k == wanted) return true;
    }
    return false;
  }

  // The record `what` (of `id_`) names `target` in its part `part`: damage when that is no live
  // record of the wanted kind.
  void Reference(const std::string& what, const std::string& part, core::TObjId target,
                 const TWanted& wanted) {
    if ((target & 0xFFFF) == 0) return;
    const std::uint8_t type = base_.GetObjType(target);
    std::string found;
    switch (type) {
      case kTypeInvalid:
        found = "no cell of the file";
        break;
      case 0:
        found = "a cell inside another record";
        break;
      case kTypeFree:
        found = "a free cell";
        break;
      case core::otDeleted:
        found = "a deleted record";
        break;
      case core::otPlaceholder:
        found = "a record still being made";
        break;
      default:
        break;
    }
    if (!found.empty()) {
      problems_->push_back(IdText(id_) + ", " + what + ": its " + part + " names " +
                           IdText(target) + ", which is no record but " + found);
      return;
    }
    bool fits = wanted.types.empty() ? type != kTypeSystem
                                     : std::find(wanted.types.begin(), wanted.types.end(), type) !=
                                           wanted.types.end();
    if (fits && type == core::otUserObject && wanted.cls != 0 && haveDictionary_) {
      fits = IsOfClass(base_.GetObjUserDescr(target), wanted.cls);
      if (!fits) {
        problems_->push_back(IdText(id_) + ", " + what + ": its " + part + " names " +
                             IdText(target) + ", " + ClassWords(base_.GetObjUserDescr(target)) +
                             ", not " + ClassWords(wanted.cls));
        return;
      }
    }
    if (!fits) {
      problems_->push_back(IdText(id_) + ", " + what + ": its " + part + " names " +
                           IdText(target) + ", which is " + TypeInWords(type) + ", not " +
                           wanted.words);
    }
  }

  std::string ClassWords(int cls) const {
    if (cls > 0 && cls < static_cast<int>(classes_.size())) {
      return "a " + classes_[static_cast<std::size_t>(cls)].name;
    }
    return "an object of class " + std::to_string(cls);
  }

  void Fields(const std::vector<std::uint8_t>& data, const std::string& what,
              const std::vector<TRefField>& fields) {
    for (const TRefField& f : fields) {
      if (f.offset + 4 > data.size()) continue;
      Reference(what, "field " + f.name, Le32At(data, f.offset), f.wanted);
    }
  }

  void CheckModelObject(std::uint8_t cls, const std::vector<std::uint8_t>& data) {
    if (!haveDictionary_) return;
    if (cls == 0 || cls >= classes_.size()) {
      problems_->push_back(IdText(id_) + ": a model object of class " + std::to_string(cls) +
                           ", which the base's dictionary does not name");
      return;
    }
    Fields(data, "a " + classes_[cls].name, classes_[cls].fields);
  }

  // A list: its nodes in order, each leading back to the one before, each naming a live record;
  // as many as its count, the last one the header names.
  void CheckList(const std::vector<std::uint8_t>& data) {
    if (data.size() < static_cast<std::size_t>(core::kListHeaderSize)) return;
    const core::TObjId last = Le32At(data, 4);
    const std::uint32_t count = data[12] | (data[13] << 8);
    core::TObjId prev = core::NilObjId;
    core::TObjId node = Le32At(data, 0);
    std::uint32_t n = 0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(core::kListNodeSize));
    const TWanted nodeWanted{{core::otListNode}, 0, "a list node"};
    while ((node & 0xFFFF) != 0) {
      const std::string part = n == 0 ? "first node" : "node " + std::to_string(n) + "'s next node";
      if (n >= count) {
        problems_->push_back(IdText(id_) + ", a list: its nodes run on past its count " +
                             std::to_string(count) + " at " + IdText(node));
        return;
      }
      const std::size_t before = problems_->size();
      Reference("a list", part, node, nodeWanted);
      if (problems_->size() != before) return;
      try {
        base_.ReadObj(node, core::otListNode, 0, bytes.data(), core::kListNodeSize);
      } catch (const std::exception&) {
        return;  // the node's own read reports it
      }
      ++n;
      if (Le32At(bytes, 0) != prev) {
        problems_->push_back(IdText(id_) + ", a list: its node " + std::to_string(n) + " " +
                             IdText(node) + " does not lead back to the node before it");
      }
      Reference("a list", "item " + std::to_string(n), Le32At(bytes, 4), {{}, 0, "an item"});
      prev = node;
      node = Le32At(bytes, 8);
    }
    if (n != count) {
      problems_->push_back(IdText(id_) + ", a list: it holds " + std::to_string(n) +
                           " nodes where its count says " + std::to_string(count));
    } else if (prev != last) {
      problems_->push_back(IdText(id_) + ", a list: its last node is " + IdText(prev) +
                           ", its header names " + IdText(last));
    }
  }

  // An expression node by its node class: the parts it names, and the length of its record.
  void CheckExpression(std::uint8_t cls, const std::vector<std::uint8_t>& data) {
    struct TNode {
      std::uint8_t cls;
      const char* name;
      std::int32_t length;  // -1: variable
      std::vector<TRefField> parts;
    };
    static const std::vector<TNode> kNodes = {
        {1,
         "an operation",
         9,
         {{"left operand", 1, Expression()}, {"right operand", 5, Expression()}}},
        {3, "a variable reference", 4, {{"variable", 0, Variable()}}},
        {4, "a function call", 12, {{"function", 4, Variable()}, {"argument list", 8, List()}}},
        {6,
         "an indexed variable",
         12,
         {{"variable", 0, Variable()},
          {"first index", 4, Expression()},
          {"second index", 8, Expression()}}},
        {7,
         "an iterative literal",
         28,
         {{"first parameter", 0, {{core::otString}, 0, "an iteration parameter"}},
          {"second parameter", 4, {{core::otString}, 0, "an iteration parameter"}},
          {"first lower bound", 8, Expression()},
          {"first upper bound", 12, Expression()},
          {"second lower bound", 16, Expression()},
          {"second upper bound", 20, Expression()},
          {"element", 24, Expression()}}},
        {9,
         "a conditional expression",
         12,
         {{"condition", 0, Expression()},
          {"then part", 4, Expression()},
          {"else part", 8, Expression()}}},
    };
    if (cls == 5) {  // a matrix: its type definition, then its elements
      if (data.size() < 4 || data.size() % 4 != 0) {
        problems_->push_back(IdText(id_) + ", a matrix expression: its length " +
                             std::to_string(data.size()) + " is no whole number of ids");
        return;
      }
      Reference("a matrix expression", "type definition", Le32At(data, 0),
                {{core::otAMemo}, 0, "a type definition"});
      for (std::size_t at = 4; at < data.size(); at += 4) {
        Reference("a matrix expression", "element " + std::to_string(at / 4), Le32At(data, at),
                  Expression());
      }
      return;
    }
    for (const TNode& node : kNodes) {
      if (node.cls != cls) continue;
      if (static_cast<std::int32_t>(data.size()) != node.length) {
        problems_->push_back(IdText(id_) + ", " + node.name + ": its length " +
                             std::to_string(data.size()) + " is not the " +
                             std::to_string(node.length) + " bytes of its kind");
        return;
      }
      Fields(data, node.name, node.parts);
      return;
    }
  }

  core::TQXBase& base_;
  std::vector<TClass> classes_;  // by class number; entry 0 unused
  bool haveDictionary_ = false;  // classes_ was read from the base's dictionary
  core::TObjId id_ = 0;          // the record being checked
  std::vector<std::string>* problems_ = nullptr;
};

// An operation (expression node class 1: its kind, left operand, right operand) that lacks an
// operand its kind needs: the reader writes it with a part missing. A sign, "not" and the
// transpose (kinds 5, 6, 17 and 21) have a right operand only.
void CheckOperands(core::TObjId id, std::uint8_t cls, const std::vector<std::uint8_t>& data,
                   std::vector<std::string>& problems) {
  if (cls != 1 || data.size() != 9) return;
  const std::uint8_t op = data[0];
  const bool leftMayLack = op == 5 || op == 6 || op == 17 || op == 21;
  const bool noLeft = (Le32At(data, 1) & 0xFFFF) == 0;
  const bool noRight = (Le32At(data, 5) & 0xFFFF) == 0;
  if (noRight || (noLeft && !leftMayLack)) {
    problems.push_back(IdText(id) + ", an operation: it lacks its " +
                       (noRight ? "right" : "left") +
                       " operand, so its expression is read with a part missing");
  }
}

// The argument's value after its switch ("/B", "/b"), or nothing when it is another switch.
bool Switch(const std::string& arg, char letter, std::string& value) {
  if (arg.size() < 2 || arg[0] != '/' || (arg[1] != letter && arg[1] != letter + ('a' - 'A'))) {
    return false;
  }
  value = arg.substr(2);
  return true;
}

// The message boxes of one check: none is shown; each is answered No (the kernel then leaves a
// broken free list as it is) and its text kept.
class TQuietBoxes {
 public:
  TQuietBoxes()
      : previous_(
            platform::SetMessageBoxHook([this](const std::string& text, const std::string&,
                                               platform::TMsgButtons buttons, platform::TMsgIcon) {
              texts_.push_back(text);
              return buttons == platform::TMsgButtons::Ok ? platform::TMsgAnswer::Ok
                                                          : platform::TMsgAnswer::No;
            })) {}
  ~TQuietBoxes() { platform::SetMessageBoxHook(std::move(previous_)); }
  TQuietBoxes(const TQuietBoxes&) = delete;
  TQuietBoxes& operator=(const TQuietBoxes&) = delete;
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  platform::TMessageBoxHook previous_;  // restored at the end
  std::vector<std::string> texts_;      // texts of the boxes asked for
};

// Whether the base's root names a project header: a project of the workbench, not another base.
bool IsProject(core::TQXBase& base) {
  try {
    const core::TObjId header = base.GetPrjIndex();
    return core::IsObjId(header) && base.GetObjType(header) == core::otPRJ;
  } catch (const std::exception&) {
    return false;
  }
}

// What is wrong with the project-version record of the open base `base`, in words: the root names
// none, or names a record that is no byte block or cannot be read whole; empty when it reads as a
// version record (of this schema or another).
std::string BrokenVersionRecord(core::TQXBase& base) {
  const core::TObjId id = ::GetProjectVerIndex(base.BaseHandle(), base.UserNumber());
  if (!core::IsObjId(id)) return "the root cell (1,1) names no project-version record";
  const std::uint8_t type = base.GetObjType(id);
  if (type != core::otAMemo) {
    return "the root cell (1,1) names " + IdText(id) + " as its project-version record, which is " +
           TypeInWords(type) + ", not a version record";
  }
  const std::int32_t length = base.GetObjLength(id);
  if (length <= 0 || length % 2 != 0) {
    return "the project-version record " + IdText(id) + " has a length of " +
           std::to_string(length) + " bytes, no table of versions";
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  try {
    base.ReadObj(id, core::otAMemo, 0, bytes.data(), length);
  } catch (const std::exception& e) {
    return "the project-version record " + IdText(id) + " cannot be read: " +
           ReadErrorInWords(e.what());
  }
  return {};
}

// The project `file` opened read-only as the workbench opens it (its version checked, its roots
// found and loaded): empty when it opens, else what refused it. `earlierSchema` is set when the
// version check found the schema of an earlier version, which the workbench does not refuse but
// offers to convert (nothing else is then read as the workbench reads it).
std::string RefusedAsProject(const std::string& file, const std::string& keyword,
                             bool& earlierSchema) {
  earlierSchema = false;
  TQuietBoxes boxes;
  ::SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmReadOnly), 1);
  model::tQXP project;
  std::string why;
  try {
    if (!project.StartWork(file, keyword)) why = "it cannot be opened";
  } catch (const std::exception& e) {
    why = ReadErrorInWords(e.what());
    // The version check fails for an earlier schema, which the workbench offers to convert, and
    // for a version record that is missing or damaged, which is damage.
    if (ClientErrorNumber(e.what()) == core::kErrProjectVersion && project.IsOpen()) {
      const std::string broken = BrokenVersionRecord(project);
      earlierSchema = broken.empty();
      if (!broken.empty()) why = broken;
    }
  }
  ::SetQXBaseMode(-1, 0, 0, 0);  // no one-shot bits left for a later open
  if (why.empty()) {
    const bool roots = project.PrjH && project.CL && project.CNL && project.FPL && project.LL &&
                       project.CCL;
    if (!roots) why = "a root of the project (its header or one of its lists) cannot be loaded";
  }
  try {
    if (project.IsOpen()) project.EndWork(false);
  } catch (const std::exception&) {
  }
  if (why.empty() || earlierSchema) return {};
  return "the workbench refuses to open it as a project: " + why;
}

// The library folders the workbench gives the project `file`: the system's "Lib", then the
// folders of the project's settings file ("<folder>/<name>.ini", [DIRECTORIES] LibPath).
std::string WorkbenchLibraryPath(const std::string& file) {
  const std::string ini = std::filesystem::path(file).replace_extension(".ini").string();
  const std::string libs = platform::TIniFile(ini).ReadString("DIRECTORIES", "LibPath", "");
  return model::SystemLibFolder() + (libs.empty() ? "" : ";" + libs);
}

// The project `file` read as the workbench reads it when it opens it (read-only, with its library
// folders): its external references resolved, every entry of its root lists loaded as the project
// manager's tree loads them, and the whole project written as its text in memory, as the opening
// does to find damage and as Export writes it. What the workbench would refuse the file for, or
// pass over and lose (an external reference that resolves to nothing, a class or an entry left
// out of the text, an expression with a part missing), one line each.
std::vector<std::string> LostByTheWorkbench(const std::string& file, const std::string& keyword,
                                            const std::string& settingsOf) {
  std::vector<std::string> lost;
  TQuietBoxes boxes;
  ::SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmReadOnly), 1);
  model::tQXP project;
  project.SetLibraryPath(WorkbenchLibraryPath(settingsOf));
  // The export reports each expression it writes incomplete: nothing goes to stderr.
  const core::TExpLoadDiagnostic previous =
      core::TExpression::SetLoadDiagnostic([](core::TQXBase*, core::TObjId, const std::string&) {});
  try {
    if (project.StartWork(file, keyword) && project.PrjH && project.CL && project.CNL &&
        project.FPL && project.LL && project.CCL) {
      // Each box of the opening (an external reference that does not resolve) is a loss.
      for (const std::string& text : boxes.Texts())
        lost.push_back("an external reference does not resolve, and what refers to it is lost: " +
                       text);
      const struct {
        const char* what;
        core::TqxbList* list;
      } roots[] = {{"class", project.CL.get()},
                   {"global constant", project.CNL.get()},
                   {"global function", project.FPL.get()},
                   {"library entry", project.LL.get()}};
      for (const auto& root : roots) {
        for (std::int32_t k = 1; k <= root.list->Count(); ++k) {
          try {
            root.list->GetItemObject(k);
          } catch (const std::exception& e) {
            lost.push_back("the workbench refuses to open it as a project: its " +
                           std::string(root.what) + " " + std::to_string(k) +
                           " cannot be loaded (" + ReadErrorInWords(e.what()) + ")");
          }
        }
      }
      const model::TExportReport report = model::TryProjectText(project);
      for (const std::string& problem : report.Problems)
        lost.push_back("reading it as the workbench does loses a part: " +
                       ReadErrorInWords(problem));
    }
  } catch (const std::exception& e) {
    lost.push_back("the workbench refuses to open it as a project: " + ReadErrorInWords(e.what()));
  }
  core::TExpression::SetLoadDiagnostic(previous);
  ::SetQXBaseMode(-1, 0, 0, 0);  // no one-shot bits left for a later open
  try {
    if (project.IsOpen()) project.EndWork(false);
  } catch (const std::exception&) {
  }
  return lost;
}

// The one line of a check that found `problems` (none: the base is sound) in `records` records on
// `pages` pages; `refusal` (an undo file no open applies) keeps a base without damage from being
// taken as sound; `note` is told after a sound base's line.
void Verdict(const std::string& file, TCheckReport& report, std::int64_t records,
             std::int64_t pages, const std::string& note) {
  const auto& problems = report.problems;
  if (!problems.empty()) {
    report.line = "check: " + file + ": damaged: " + std::to_string(problems.size()) + " problem" +
                  (problems.size() == 1 ? "" : "s") + "; first: " + problems.front();
    if (!report.refusal.empty()) report.line += "; and " + report.refusal;
    report.exitCode = kCheckDamaged;
    return;
  }
  report.line = "check: " + file + ": no damage found in " + std::to_string(records) +
                " records on " + std::to_string(pages) + " pages";
  if (!note.empty()) report.line += "; " + note;
  if (!report.refusal.empty()) {
    report.line += "; but " + report.refusal;
    report.exitCode = kCheckDamaged;
    return;
  }
  report.exitCode = kCheckSound;
}

// A base that could not be checked: the line says why, no damage is claimed.
TCheckReport NotChecked(const std::string& file, const std::string& why) {
  TCheckReport report;
  report.refusal = why;
  report.line = "check: " + file + ": cannot be checked: " + why;
  report.exitCode = kCheckDamaged;
  return report;
}

TCheckReport Damaged(const std::string& file, std::vector<std::string> problems,
                     const std::string& refusal = {}) {
  TCheckReport report;
  report.problems = std::move(problems);
  report.refusal = refusal;
  Verdict(file, report, 0, 0, "");
  return report;
}

constexpr const char* kInUse = "it is in use by another program";

TCheckReport CheckFile(const std::string& file, const std::string& keyword,
                       const std::string& settingsOf) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return NotChecked(file, "it cannot be read: " + ec.message());
  if (size == 0 || size % kPageSize != 0) {
    return Damaged(file, {"its size " + std::to_string(size) + " is no whole number of pages"});
  }
  // A program that holds the base for writing changes it and its undo file while they are read:
  // what would be found is no state of the base.
  {
    platform::TMappedFile probe;
    const int e = probe.Open(file, platform::TMapAccess::ReadOnly);
    if (e == EWOULDBLOCK) return NotChecked(file, kInUse);
  }
  // The undo file beside the base, read as the base's next open reads it: one that stops every
  // open, or one that no open applies, is told naming it.
  std::string refusal;
  const core::TUndoFileReport undo = core::ExamineUndoFile(file);
  switch (undo.kind) {
    case core::TUndoFileKind::NotAFile:
    case core::TUndoFileKind::Unreadable:
      return NotChecked(file, undo.words);
    case core::TUndoFileKind::Damaged:
      return Damaged(file, {undo.words});
    case core::TUndoFileKind::Foreign:
    case core::TUndoFileKind::Unproven:
      refusal = undo.words;
      break;
    default:
      break;
  }

  // The raw walk over the copy's cells; its problems come first. Beside an undo file that rolls
  // the base back, the file's cells are no state of the base (pages of an unfinished save): the
  // kernel's reads below give the last save, and the walk is left out.
  std::vector<std::string> raw;
  if (undo.kind != core::TUndoFileKind::RollsBack) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (bytes.size() != size) {
      raw.push_back("it cannot be read whole");
    } else {
      raw = TRawWalk(std::move(bytes)).Problems();
    }
  }

  TQuietBoxes boxes;
  // The next open makes the base read-only and in system mode: the copy is not changed, and a
  // model record may be read as its own class whatever the dictionary says.
  ::SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmSystem | QXB_bmReadOnly), 1);
  core::TSysQXBase base;
  bool opened = false;
  errno = 0;
  try {
    opened = base.StartWork(file, keyword);
  } catch (const std::exception& e) {
    raw.push_back(std::string("it cannot be opened: ") + ReadErrorInWords(e.what()));
    return Damaged(file, raw, refusal);
  }
  if (!opened) {
    const int cause = errno;
    if (cause == EWOULDBLOCK) return NotChecked(file, kInUse);
    std::string why = "it cannot be opened";
    if (!boxes.Texts().empty()) {
      why += ": " + boxes.Texts().front();
    } else if (cause == kernel::kDamagedFileCause) {
      why += ": its root cell, its free-cell list or its system record cannot be read";
    } else if (cause != 0) {
      why += ": " + std::string(std::strerror(cause));
    }
    raw.push_back(why);
    return Damaged(file, raw, refusal);
  }

  std::vector<std::string> problems;
  TReferenceWalk references(base);
  references.LoadDictionary(problems);
  std::int64_t records = 0;
  const std::int64_t pages = static_cast<std::int64_t>(size) / kPageSize;
  std::vector<std::uint8_t> buf;
  for (std::int64_t page = 1; page <= pages; ++page) {
    for (std::uint32_t cell = 1; cell <= kCellsPerPage; ++cell) {
      const core::TObjId id = static_cast<core::TObjId>(page) + cell * 65536u;
      const std::uint8_t type = base.GetObjType(id);
      if (!HeadsLiveRecord(type)) continue;
      ++records;
      const std::uint8_t cls = base.GetObjUserDescr(id);
      const std::int32_t length = base.GetObjLength(id);
      if (length < 0 || static_cast<std::uintmax_t>(length) > size) {
        problems.push_back(IdText(id) + ": length " + std::to_string(length) + " beyond the file");
        continue;
      }
      buf.assign(static_cast<std::size_t>(length) + 1, 0);
      try {
        base.ReadObj(id, type, cls, buf.data(), length);
      } catch (const std::exception& e) {
        problems.push_back(IdText(id) + ": " + ReadErrorInWords(e.what()));
        continue;
      }
      buf.resize(static_cast<std::size_t>(length));
      references.Check(id, type, cls, buf, problems);
      if (type == core::otExpression) CheckOperands(id, cls, buf, problems);
    }
  }
  // A base of another dictionary without the model's version record is no project (the store
  // tools keep any base): the workbench's opening is no measure of it.
  const bool project = IsProject(base) &&
                       (references.ModelDictionary() ||
                        core::IsObjId(::GetProjectVerIndex(base.BaseHandle(), base.UserNumber())));
  base.EndWork(false);
  problems.insert(problems.begin(), raw.begin(), raw.end());
  // A project whose records are whole may still be refused by the workbench's own opening, which
  // reads the project's version and its roots: that refusal is damage too. A schema of an earlier
  // version is no damage: the workbench offers to convert it.
  std::string note;
  bool earlierSchema = false;
  if (problems.empty() && project) {
    const std::string why = RefusedAsProject(file, keyword, earlierSchema);
    if (!why.empty()) problems.push_back(why);
    if (earlierSchema) {
      note = "its project schema is of an earlier version, which the workbench offers to convert "
             "when it opens it";
    }
  }
  // What the workbench's reading of an opened project would refuse or lose is damage too.
  if (problems.empty() && project && !earlierSchema) {
    problems = LostByTheWorkbench(file, keyword, settingsOf.empty() ? file : settingsOf);
  }
  TCheckReport report;
  report.problems = std::move(problems);
  report.refusal = refusal;
  Verdict(file, report, records, pages, note);
  return report;
}

int Check(const std::vector<std::string>& args, std::istream& input, std::string& line) {
  std::string file;
  bool keyOnInput = false;
  for (const std::string& arg : args) {
    std::string value;
    if (Switch(arg, 'B', value)) {
      file = value;
    } else if (Switch(arg, 'K', value) && value.empty()) {
      keyOnInput = true;
    } else if (!Switch(arg, 'S', value) && !(Switch(arg, 'H', value) && value.empty())) {
      file.clear();
      break;
    }
  }
  if (file.empty()) {
    line = "check: usage: check /B<base file> [/K] [/S<caller>] [/H]";
    return kCheckDamaged;
  }
  std::string keyword;
  if (keyOnInput) {
    keyword.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    if (keyword.size() > kMaxKeyword) keyword.resize(kMaxKeyword);
  }
  const TCheckReport report = CheckFile(file, keyword, file);
  line = report.line;
  return report.exitCode;
}

}  // namespace

TCheckReport CheckBaseFile(const std::string& file, const std::string& keyword,
                           const std::string& settingsOf) {
  try {
    return CheckFile(file, keyword, settingsOf.empty() ? file : settingsOf);
  } catch (const std::exception& e) {
    return NotChecked(file, e.what());
  }
}

int RunCheck(const std::vector<std::string>& args, std::istream& input, std::string& line) {
  try {
    return Check(args, input, line);
  } catch (const std::exception& e) {
    line = std::string("check: ") + e.what();
    return kCheckDamaged;
  }
}

}  // namespace tools
