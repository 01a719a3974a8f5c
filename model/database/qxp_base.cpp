// The model database: roots, version check, factory and deletion by class byte; the system folder.
#include "model/database/qxp_base.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>

#include "kernel/qxbkernl.h"
#include "platform/dynamic_library.h"

namespace model {

using core::TObjId;

namespace {

// The words of the schema version record, in record order.
constexpr std::uint16_t kVersionWords[] = {
    18, 15, 27, 27, 5, 5, 26,                                              // 1 TProject
    12, 9, 4, 18,                                                          // 2 TNamedObject
    69, 9, 4, 18, 5, 19, 19, 19, 19, 19, 19, 27, 19, 19, 27, 19, 27, 25, 17,  // 3 TDevClass
    12, 18, 19, 19,                                                        // 4 TDevStr
    12, 1, 1, 1, 1, 1, 1,                                                  // 5 TDevClassEdInf
    16, 9, 4, 18, 1, 1,                                                    // 6 TVisNamedObject
    8, 18, 29,                                                             // 7 TAParameter
    32, 9, 4, 18, 1, 1, 18, 19, 25, 19,                                    // 8 TDevInst
    32, 9, 4, 18, 18, 18, 18, 18, 27,                                      // 9 TLink
    30, 9, 4, 18, 1, 1, 3, 27, 29, 17,                                     // 10 TPhaseVar
    30, 9, 4, 18, 1, 1, 3, 27, 29, 17,                                     // 11 TConstant
    39, 9, 4, 18, 1, 1, 3, 27, 29, 17, 2, 7,                               // 12 TItfComp
    43, 9, 4, 18, 1, 1, 3, 27, 29, 17, 2, 7, 18,                           // 13 TItfInst
    39, 9, 4, 18, 1, 1, 3, 27, 29, 17, 2, 7,                               // 14 TInput
    39, 9, 4, 18, 1, 1, 3, 27, 29, 17, 2, 7,                               // 15 TOutput
    30, 9, 4, 18, 1, 1, 3, 27, 29, 17,                                     // 16 TParameter
    30, 9, 4, 18, 1, 1, 3, 27, 29, 17,                                     // 17 TState
    31, 9, 4, 18, 1, 1, 3, 27, 29, 17, 2,                                  // 18 TFParam
    34, 9, 4, 18, 1, 1, 3, 27, 29, 17, 18,                                 // 19 TSParam
    30, 9, 4, 18, 1, 1, 3, 27, 29, 17,                                     // 20 TLVar
    34, 9, 4, 18, 19, 19, 3, 27, 19, 27,                                   // 21 TFunction
    28, 9, 4, 18, 18, 17, 19, 19,                                          // 22 TBehavior
    46, 9, 4, 18, 18, 17, 19, 19, 19, 19, 18, 50, 3,                       // 23 TBChart
    36, 9, 4, 18, 1, 1, 19, 19, 18, 17, 51,                                // 24 TBChartNode
    48, 9, 4, 18, 18, 18, 29, 18, 19, 29, 29, 19, 52,                      // 25 TTransition
    36, 9, 4, 18, 18, 17, 19, 19, 19, 19,                                  // 26 TCFunction
    25, 9, 4, 18, 10, 18, 18, 29,                                          // 27 TEquation
    16, 9, 4, 18, 19,                                                      // 28 TCSuperposition
    0,                                                                     // 29 TStatement
    4, 1, 1,                                                               // 30 TPosition
    16, 1, 1, 1, 1, 1, 1, 1, 1,                                            // 31 TNodeEdInf
    12, 27, 1, 1, 1, 1,                                                    // 32 TTransEdInf
    8, 18, 29,                                                             // 33 TAssignStm
    8, 18, 19,                                                             // 34 TProcCall
    30, 9, 4, 18, 1, 1, 3, 27, 29, 17,                                     // 35 TLoopParam
    20, 27, 29, 29, 29, 19,                                                // 36 TLoopStm
    8, 29, 19,                                                             // 37 TIfAlt
    8, 19, 19,                                                             // 38 TIfStm
    12, 18, 19, 19,                                                        // 39 TCaseStm
    8, 19, 19,                                                             // 40 TWhenAlt
    4, 29,                                                                 // 41 TExitStm
    4, 29,                                                                 // 42 TReturnStm
    8, 18, 19,                                                             // 43 TSendStm
    276, 19, 19, 19, 19, 19, 19,                                           // the roots
};
// Each word takes two bytes, so a word added to or dropped from the table without changing
// kSchemaVersionSize stops the build.
static_assert(sizeof(kVersionWords) == kSchemaVersionSize);

// Spreads the words into bytes, low byte first, whatever the byte order of the machine: 276
// (0x0114) becomes 0x14, 0x01, and 18 becomes 0x12, 0x00.
struct TVersionBytes {
  std::array<std::uint8_t, kSchemaVersionSize> bytes{};
  constexpr TVersionBytes() {
    for (std::size_t i = 0; i < std::size(kVersionWords); ++i) {
      bytes[2 * i] = static_cast<std::uint8_t>(kVersionWords[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(kVersionWords[i] >> 8);
    }
  }
};
constexpr TVersionBytes kVersionBytes;

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run and the
// caller owns nothing.
std::span<const std::uint8_t> SchemaVersionTable() { return kVersionBytes.bytes; }

// ---- tQXP ---------------------------------------------------------------------------------------

tQXP::tQXP()
    : PrjH(core::MakeQXBObj<TProject>(this)),
      CL(core::MakeQXBObj<core::TqxbList>(this)),
      CNL(core::MakeQXBObj<core::TqxbList>(this)),
      FPL(core::MakeQXBObj<core::TqxbList>(this)),
      TL(core::MakeQXBObj<core::TqxbList>(this)),
      LL(core::MakeQXBObj<core::TqxbList>(this)),
      CCL(core::MakeQXBObj<core::TqxbList>(this)) {}

tQXP::~tQXP() {
  // The roots go first, in root order, while the base still exists.
  PrjH = nullptr;
  CL = nullptr;
  CNL = nullptr;
  FPL = nullptr;
  TL = nullptr;
  LL = nullptr;
  CCL = nullptr;
}

// The order is a contract: position i goes with kRootNames[i] and with slot i of each level in
// keptRoots_. Moving an entry here alone would tie roots to the wrong global names.
std::array<core::TQXBObj*, 7> tQXP::Roots() const {
  return {PrjH.get(), CL.get(), CNL.get(), FPL.get(), TL.get(), LL.get(), CCL.get()};
}

// A derived base has to override this, as TqxlBase does, or it would hand out plain tQXP objects.
std::unique_ptr<core::TQXBase> tQXP::NewInstance() const { return std::make_unique<tQXP>(); }

// Opens the base in a fixed order: the inherited start, the schema check, the root ids by global
// name, then the loading of the roots. False comes only from the inherited start; a schema
// mismatch goes through Error(81).
bool tQXP::StartWork(const std::string& fileName, const std::string& keyWord) {
  if (!core::TQXBase::StartWork(fileName, keyWord)) return false;
  if (!CheckProjectVersion(SchemaVersionTable())) Error(81);
  const auto roots = Roots();
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // Set to nil on every round, so a name for which the lookup writes no id does not take over
    // the id of the root before it.
    TObjId id = core::NilObjId;
    FindGlobalObject(kRootNames[i], id);
    roots[i]->SetId(id);
  }
  LoadRoots();
  return true;
}

// Loads each root under the id it already holds; the ids must have been set before, since no name
// is looked up here. Each list then has its cursor put back to the start, while PrjH, which is no
// list, is only loaded.
void tQXP::LoadRoots() {
  for (core::TQXBObj* root : Roots()) {
    root->Load();
    if (auto* list = dynamic_cast<core::TqxbList*>(root)) list->Reset();
  }
}

// Only the ids of the roots are remembered, not their contents. The level, 1 to 8, is used
// directly as the index, and a level outside that range is ignored without a report.
void tQXP::KeepStaticObjects(std::int32_t level) {
  if (level < 1 || level > 8) return;
  const auto roots = Roots();
  for (std::size_t i = 0; i < roots.size(); ++i) keptRoots_[level][i] = roots[i]->Id();
}

void tQXP::RestoreStaticObjects(std::int32_t level) {
  if (level < 1 || level > 8) return;
  const auto roots = Roots();
  for (std::size_t i = 0; i < roots.size(); ++i) {
    roots[i]->SetId(keptRoots_[level][i]);
    // A root kept with a nil id gets the nil id back but is not loaded, as there is no record to
    // read.
    if (!core::IsNilObjId(roots[i]->Id())) roots[i]->Load();
  }
}

void tQXP::DeleteUserObject(TObjId id) { DeleteSchemaObject(*this, id); }

core::TQXBPtr<core::TQXBObj> tQXP::ObjectAt(TObjId id) {
  std::uint8_t type = 0;
  std::uint8_t cls = 0;
  GetObjDescr(id, type, cls);  // read once when the cache makes the instance
  // The low seven bits tell the kind of record and the top bit is a separate mark. User objects
  // are handled here with or without the mark, every other kind by the inherited factory.
  if ((type & 0x7F) != core::otUserObject) return core::TQXBase::ObjectAt(id);
  try {
    // The class byte is used only when the type byte carries no mark; with the mark set, nullptr
    // is passed in place of a class.
    return LoadSchemaObject(*this, id, type == core::otUserObject ? SchemaClassOf(cls) : nullptr);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler must stay first; after the
    // general one it would never run, and lack of memory would look like an unloadable record.
    throw;  // memory running out is no record that fails to load
  } catch (const std::exception&) {
    return {};  // as the inherited factory answers a record whose load fails
  }
}

// The inherited answer has precedence; the class stored with the record is asked for only when
// that answer is null.
const core::TQXBObjClass* tQXP::GetObjectClass(TObjId id) {
  if (const core::TQXBObjClass* cls = core::TQXBase::GetObjectClass(id)) return cls;
  return StoredSchemaClass(*this, id);
}

// Reads the roots again under their present ids, without repeating the schema check or the lookup
// by name that StartWork does.
void tQXP::Renew() { LoadRoots(); }

bool tQXP::CreateQXBase(const std::string& fileName, const std::string& templateFile) {
  if (!CreateBase(fileName, templateFile, 0)) return false;
  // The inherited start is called on purpose: this class's own StartWork would look up and load
  // roots that are only inserted and registered below.
  if (!core::TQXBase::StartWork(fileName, GetKeyWord())) return false;
  const auto roots = Roots();
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // The id is cleared first so that a root left over from earlier work is inserted as a new
    // record. Registration has to follow Insert, because it needs the id the new record received;
    // StartWork later finds the root under the same name.
    roots[i]->SetId(core::NilObjId);
    roots[i]->Insert();
    RegisterGlobalObject(kRootNames[i], roots[i]->Id());
  }
  return EndWork(true);
}

// Answers whether the file has this schema, without loading roots. It avoids the class's own
// StartWork, where a mismatch would end in Error(81) and not in a plain false. False also means
// that the work could not be started, so the two cases look alike to the caller.
bool tQXP::CheckAppVersion(const std::string& fileName) {
  if (!core::TQXBase::StartWork(fileName, GetKeyWord())) return false;
  const bool same = CheckProjectVersion(SchemaVersionTable());
  core::TQXBase::EndWork(false);
  return same;
}

// ---- The system folder --------------------------------------------------------------------------

std::string SystemFolder() {
  // QX_SYS wins when it is set and not empty; an empty value counts as unset. Otherwise the folder
  // is the parent of the executable's: "/opt/qx/bin" gives "/opt/qx". Empty when the executable's
  // folder is unknown.
  if (const char* sys = std::getenv("QX_SYS"); sys != nullptr && *sys != '\0') return sys;
  const std::string bin = platform::ExecutableDir();
  if (bin.empty()) return {};
  return std::filesystem::path(bin).parent_path().string();
}

// `when` counts seconds as time_t does and is shown in local time, so the same value gives
// different texts in different time zones.
std::string LibraryEntryText(const std::string& name, std::int64_t when) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  // An int takes at most 11 characters, so six fields, five separators and the closing zero need 6
  // * 11 + 5 + 1 = 72 bytes.
  char buf[80];  // wide enough for six int fields at their widest
  // tm_mon counts from 0 and tm_year from 1900, hence the corrections: 2 and 99 print as 03 and
  // 1999.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return name + "|" + buf;
}

std::string SystemLibFolder() {
  const std::string sys = SystemFolder();
  // Without this test an empty folder would give the relative path "Lib", which depends on the
  // current directory.
  if (sys.empty()) return {};
  return (std::filesystem::path(sys) / "Lib").string();
}

}  // namespace model
