// The model database: an object base whose content is one model, reached through seven named
// roots; the library-aware model base that refers to objects of class libraries; and where the
// programs find the system folder (its "Lib" holds the template base and the system library).
// Model layer (units qxp and qxlbase).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "model/records/qxp.h"

namespace model {

// The schema version record: 336 little-endian words (per class byte 1..43 its record length and
// its field-kind codes, then one code per root), compared byte for byte.
inline constexpr std::size_t kSchemaVersionSize = 672;
std::span<const std::uint8_t> SchemaVersionTable();

// The names under which the seven roots are registered, in root order.
inline constexpr std::array<const char*, 7> kRootNames = kSchemaRootNames;

// The model database.
//
// Invariants:
//   1. The seven roots exist from construction to destruction, all on this base.
//   2. KeptRoots[level] holds the root ids as they were when temporary level `level` was opened.
class tQXP : public core::TQXBase {
 public:
  tQXP();
  ~tQXP() override;

  // Inherited StartWork; then the version check (Error(81) when it fails: the base stays open,
  // the roots are not loaded); then each root found by its registered name and loaded (the lists
  // with their cursor reset). False when the inherited StartWork is.
  bool StartWork(const std::string& fileName, const std::string& keyWord) override;
  void KeepStaticObjects(std::int32_t level) override;
  // Each root's id from the kept set; reloaded when not nil.
  void RestoreStaticObjects(std::int32_t level) override;
  void DeleteOldStaticObjects(std::int32_t level) override {}
  // The stored model object deleted with its parts; nothing for a class byte outside 1..43.
  void DeleteUserObject(core::TObjId id) override;
  // Type 9: a loaded object of the class its class byte names (empty outside 1..43 or when its
  // load fails); other types: the inherited answer.
  core::TQXBPtr<core::TQXBObj> ObjectAt(core::TObjId id) override;
  const core::TQXBObjClass* GetObjectClass(core::TObjId id) override;
  void Renew() override;  // the seven roots loaded again

  // A new model base `fileName` from `templateFile` (empty: a fresh file) with the seven empty
  // roots registered, saved and closed. It has no version record.
  bool CreateQXBase(const std::string& fileName, const std::string& templateFile);
  // Opens `fileName` without the check, answers whether its version record matches, closes it.
  bool CheckAppVersion(const std::string& fileName);

  core::TQXBPtr<TProject> PrjH;   // the project header
  core::TQXBPtr<core::TqxbList> CL;   // device classes of the project
  core::TQXBPtr<core::TqxbList> CNL;  // project constants
  core::TQXBPtr<core::TqxbList> FPL;  // project functions
  core::TQXBPtr<core::TqxbList> TL;   // kept with the others; nothing adds to it
  core::TQXBPtr<core::TqxbList> LL;   // libraries the project uses (TqxbChStr)
  core::TQXBPtr<core::TqxbList> CCL;  // local copies of library classes

  // The roots in root order.
  std::array<core::TQXBObj*, 7> Roots() const;

 protected:
  std::unique_ptr<core::TQXBase> NewInstance() const override;

 private:
  void LoadRoots();
  std::array<std::array<core::TObjId, 7>, 9> keptRoots_{};  // per level 1..8
};

// The model database that refers to objects of class libraries.
class TqxlBase : public tQXP {
 public:
  // The inherited answer when not nil; else, for an object of another base reached through
  // `owner`, an external reference by the object's kind (variables, charts, continuous behaviours,
  // chart nodes, device instances); nil for anything it cannot express.
  core::TObjId GetObjRef(core::TQXBObj* owner, core::TQXBObj* obj) override;
  // This base's external reference for a class, chart or continuous behaviour of another base;
  // empty for anything else.
  core::TqxbExtObj* ExternalRefFor(core::TQXBObj* obj);
  // The reference to "CDevice" of "SysLib".
  core::TObjId CDeviceId();
  // GetExtObjectId with the library object the query selects remembered per (library, context,
  // query): a library's objects stay where they are while it is open, so a later call only looks
  // up this base's loaded reference to it (running the query again when there is none).
  core::TObjId CachedExtObjectId(const std::string& libName, core::TObjId contextId,
                                 const std::string& query);
  // A qualified name ("<LIB>.<class>") is looked up in CCL, any other in CL; exact comparison.
  core::TObjId FindClassId(const std::string& name);
  core::TObjId FindLibClassId(const std::string& name);
  // Rewrites the class byte of stored object `id`; its cached instance is dropped.
  void ChangeObjClass(core::TObjId id, std::uint8_t classNo);

  // -- class transfer (the work is done by the class-transfer unit of the model layer, which
  //    installs it when the model library loads; without it these raise std::logic_error) -----
  // A class of this base standing for `src`: src itself when it is of this base; else the local
  // copy "<LIB>.<class>" of CCL, made when there is none. Empty when the copy failed; the base
  // is then as it was.
  core::TQXBPtr<TDevClass> ImportClass(TDevClass& src);
  // Asks, refuses a name `lib` already has, and copies `cls` into `lib`'s class list.
  bool ExportClassToLibrary(TDevClass& cls, TqxlBase& lib);
  // Every class of CL other than `cls`, and the test-bench class: instances of `cls` lose the
  // placements of ports `cls` no longer has.
  void PurgeItfInstancesOf(TDevClass& cls);

  struct TClassTransfer {
    core::TQXBPtr<TDevClass> (*Import)(TqxlBase& base, TDevClass& src) = nullptr;
    bool (*Export)(TDevClass& cls, TqxlBase& lib) = nullptr;
    void (*Purge)(TqxlBase& base, TDevClass& cls) = nullptr;
  };
  static void SetClassTransfer(const TClassTransfer& transfer);

 protected:
  std::unique_ptr<core::TQXBase> NewInstance() const override;

 private:
  // By (library, context, query): the library base the target was selected in, and the target.
  std::map<std::tuple<std::string, core::TObjId, std::string>,
           std::pair<core::TQXBase*, core::TObjId>>
      extTargets_;
};

// The first class of `list` named exactly `name`; nil when none.
core::TObjId FindClassInList(core::TqxbList& list, const std::string& name);

// The query of the root class in "SysLib".
inline constexpr const char* kCDeviceQuery = "select TDevClass from CL where Name='CDevice';";

// The text of an entry of a project's library list (LL): the library's name, "|", and the date
// and time `when` (seconds since the epoch, shown in local time) as "dd.mm.yyyy hh:mm:ss". The
// compiler's imports and the project manager's added libraries both write entries with it.
std::string LibraryEntryText(const std::string& name, std::int64_t when);

// The system folder: $QX_SYS when set and not empty, else the folder above the running program's
// folder (Bin). Empty when neither can be told.
std::string SystemFolder();
// "<system folder>/Lib": the template "new.qxb" and the system library "SysLib.qxb".
std::string SystemLibFolder();

}  // namespace model
