// The system-mode base and the class-ancestry tables: the walk over the project's type list and
// each type's ancestors, read through the exported functions or directly from a base the kernel
// holds open, and the kernel's builder that this unit installs when it is loaded.
// Core layer (unit qxbSys).
#include <array>
#include <map>
#include <set>
#include <vector>

#include "core/store/qxbsys.h"
#include "kernel/qxbkern.h"
#include "kernel/qxbkernl.h"

namespace core {

namespace {

std::uint32_t GetU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Where the dictionary's records are read from.
class TDictReader {
 public:
  virtual ~TDictReader() = default;
  virtual TObjId PrjIndex() = 0;
  // The first `size` bytes of record `id`, read as `type` with class byte 0 (the rest zero).
  virtual void Read(TObjId id, std::uint8_t type, std::uint8_t* buf, std::int32_t size) = 0;
};

// Through an open-database object (the exported functions).
class TBaseReader final : public TDictReader {
 public:
  explicit TBaseReader(TQXBase& base) : base_(base) {}
  TObjId PrjIndex() override { return base_.GetPrjIndex(); }
  void Read(TObjId id, std::uint8_t type, std::uint8_t* buf, std::int32_t size) override {
    base_.ReadObj(id, type, 0, buf, size);
  }

 private:
  TQXBase& base_;  // the open base
};

// Directly from the storage engine of a base the kernel holds open.
class TKernelReader final : public TDictReader {
 public:
  TKernelReader(kernel::TQXB_ph& base, int user) : base_(base), user_(user) {}
  TObjId PrjIndex() override { return base_.ReadRoot().PrjIndex(); }
  void Read(TObjId id, std::uint8_t type, std::uint8_t* buf, std::int32_t size) override {
    base_.ReadObj(user_, id, type, 0, buf, size);
  }

 private:
  kernel::TQXB_ph& base_;  // the open base; its critical section is held by the caller
  int user_;               // the user whose view is read
};

// The items of the stored list `listId`, in order; empty for a nil id. At most Count nodes are
// walked, so that a damaged chain cannot loop.
std::vector<TObjId> ListItems(TDictReader& reader, TObjId listId) {
  std::vector<TObjId> items;
  if (IsNilObjId(listId)) return items;
  std::array<std::uint8_t, kListHeaderSize> header{};
  reader.Read(listId, otList, header.data(), kListHeaderSize);
  const std::int32_t count = header[12] | (header[13] << 8);
  TObjId node = GetU32(&header[0]);
  for (std::int32_t i = 0; i < count && IsObjId(node); ++i) {
    std::array<std::uint8_t, kListNodeSize> rec{};
    reader.Read(node, otListNode, rec.data(), kListNodeSize);
    items.push_back(GetU32(&rec[4]));
    node = GetU32(&rec[8]);
  }
  return items;
}

// The Ancestor field of type definitions, each record read once.
class TAncestors {
 public:
  explicit TAncestors(TDictReader& reader) : reader_(reader) {}
  TObjId Of(TObjId typeDef) {
    auto it = known_.find(typeDef);
    if (it != known_.end()) return it->second;
    std::array<std::uint8_t, kTDFSize> rec{};
    reader_.Read(typeDef, otTDF, rec.data(), kTDFSize);
    const TObjId ancestor = GetU32(&rec[5]);
    known_.emplace(typeDef, ancestor);
    return ancestor;
  }

 private:
  TDictReader& reader_;             // the base read
  std::map<TObjId, TObjId> known_;  // type definition -> its Ancestor
};

// The ancestor set of `typeDef`: the walk along Ancestor, ending at nil or at a definition
// already passed (a cycle in a damaged dictionary).
kernel::TClassInfo AddAncestors(const std::map<TObjId, std::size_t>& positions,
                                TAncestors& ancestors, TObjId typeDef) {
  kernel::TClassInfo set;
  std::set<TObjId> passed{typeDef};
  for (TObjId a = ancestors.Of(typeDef); IsObjId(a) && passed.insert(a).second;
       a = ancestors.Of(a)) {
    auto it = positions.find(a);
    if (it != positions.end() && it->second <= 255) set.set(it->second);
  }
  return set;
}

std::unique_ptr<kernel::TClassTable> BuildTable(TDictReader& reader) {
  auto table = std::make_unique<kernel::TClassTable>();
  table->entries.emplace_back();  // entry 0
  const TObjId prj = reader.PrjIndex();
  if (IsNilObjId(prj)) return table;
  std::array<std::uint8_t, kPRJSize> rec{};
  reader.Read(prj, otPRJ, rec.data(), kPRJSize);
  const std::vector<TObjId> types = ListItems(reader, GetU32(&rec[12]));
  std::map<TObjId, std::size_t> positions;  // type definition -> its first position, from 1
  for (std::size_t k = 0; k < types.size(); ++k) positions.emplace(types[k], k + 1);
  TAncestors ancestors(reader);
  for (TObjId type : types) {
    if (IsNilObjId(ancestors.Of(type))) {
      table->entries.emplace_back();
    } else {
      table->entries.emplace_back(AddAncestors(positions, ancestors, type));
    }
  }
  return table;
}

// The builder the kernel calls at a base's first open and after each keep.
std::unique_ptr<kernel::TClassAncestry> BuildForKernel(kernel::TQXB_ph& base, int user) {
  return TSysQXBase::BuildClassTable(base, user);
}

// Installed when the library holding this unit is loaded.
const bool kBuilderInstalled = [] {
  kernel::Kernel().SetClassTableBuilder(&BuildForKernel);
  return true;
}();

}  // namespace

// ---- System-mode base ---------------------------------------------------------------------------

bool TSysQXBase::StartWork(const std::string& fileName, const std::string& keyWord) {
  const bool opened = TQXBase::StartWork(fileName, keyWord);
  if (IsOpen()) {
    ::SetQXBaseMode(BaseHandle(), UserNumber(), static_cast<std::int32_t>(QXB_bmSystem), 1);
  }
  return opened;
}

TQXBPtr<TQXBObj> TSysQXBase::ObjectAt(TObjId id) {
  if (TQXBPtr<TQXBObj> obj = TQXBase::ObjectAt(id)) return obj;
  const TQXBObjClass* cls = nullptr;
  switch (GetObjType(id) & 0x7F) {
    case otUserObject:
      cls = &TQXBObj::kClass;
      break;
    case otTDF:
      cls = &TTDF::kClass;
      break;
    case otFDF:
      cls = &TFDF::kClass;
      break;
    case otVDF:
      cls = &TVDF::kClass;
      break;
    case otCDF:
      cls = &TCDF::kClass;
      break;
    default:
      return {};
  }
  return cls->CreateLoaded(this, id);
}

std::unique_ptr<kernel::TClassTable> TSysQXBase::BuildClassTable() {
  TBaseReader reader(*this);
  return BuildTable(reader);
}

std::unique_ptr<kernel::TClassTable> TSysQXBase::BuildClassTable(kernel::TQXB_ph& base, int user) {
  static_cast<void>(kBuilderInstalled);
  TKernelReader reader(base, user);
  return BuildTable(reader);
}

}  // namespace core
