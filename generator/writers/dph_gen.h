// The generator's run: walks the open project database and writes the Pascal sources of the
// executable model into the output folder: "common.pas", the project file ("model.dpr" or
// "qxs_hmod.dpr"), "t__bench.pas", the class units, the class icons and "modimage.rc". Each file
// is made whole in memory and written to a temporary name beside its own, then synced through
// the same descriptor (in batches, as files are taken, and the last batch at the end); once
// every file is written and synced they are renamed to their names and the folder synced, so
// that a failure or a cancel never leaves a partial file and the sources are on disk when the
// run ends.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/util/qx_txtwr.h"
#include "generator/core/gen_glob.h"
#include "generator/core/gen_pes.h"
#include "generator/writers/gen_group.h"
#include "model/database/qxp_base.h"
#include "platform/file.h"

namespace generator {

class TDelphiGen {
 public:
  // Told the part being generated ("Project global elements", then each class name).
  using TProgress = std::function<void(const std::string&)>;

  // `db` is open; files go to `outputFolder`. The elements set is made on the database.
  TDelphiGen(model::tQXP& db, TGenOptions options, std::string outputFolder,
             const TCancelFlag& cancel, TProgress progress = {});
  virtual ~TDelphiGen();
  TDelphiGen(const TDelphiGen&) = delete;
  TDelphiGen& operator=(const TDelphiGen&) = delete;

  // The whole run; raises TGenError (exit 1), TGenCancelled, or what the database raises.
  void Execute();

  // The steps of Execute.
  void WriteCommonUnit();
  void CollectClasses(core::TObjId id);
  void CollectClassObject(TObjPtr obj);
  void CollectLinkEnds();
  void WriteClassIcons();
  void WriteProjectFiles();
  // The class unit of class `index` ("u_<class>.pas"; the class unit writer).
  virtual void WriteClassUnit(model::TDevClass& cls, std::int32_t index);

  // The classes a class unit names: the parent unless "CDevice", then the classes of its device
  // instances, each once.
  std::vector<core::TQXBPtr<model::TDevClass>> GetUsedClasses(model::TDevClass& cls);
  // The inputs of the class and its ancestors that are link ends somewhere.
  std::vector<TObjPtr> LinkEndInputs(model::TDevClass& cls);
  // The variables of the collected classes that something besides actions writes: the left
  // variable of every equation and every unknown of the continuous behaviours, an output of a
  // class that a link of its own structure feeds, and whatever a procedure that a function of a
  // class can reach assigns or takes as an out argument (a function itself writes only its own
  // locals). Where each routine of the classes is declared is noted on the way (RoutineOwner).
  // Run once the classes are collected.
  void CollectWrittenVariables();
  // Whether `var` is a state or output that only actions write (see CollectWrittenVariables):
  // it keeps its value throughout an integrator's step.
  bool HeldBetweenActions(core::TQXBObj& var) const;
  // Where a routine of a class is declared, as CollectWrittenVariables found it.
  enum class TRoutineOwner { None, Class, Chart, Behaviour };
  TRoutineOwner RoutineOwner(const core::TQXBObj& fun) const;
  // Whether routine `fun` of a class (a method, or local to a chart or continuous behaviour) has
  // an interval twin (gen_interval.h), written beside it by the unit that writes the routine:
  // it is made of returns and ifs, and every routine it calls has a twin. Worked out once a
  // routine, without asking a name.
  bool HasRoutineTwin(model::TFunction& fun);

  TProjectElementsSet& Elements() { return *elements_; }
  const std::vector<core::TQXBPtr<model::TDevClass>>& Classes() const { return classes_; }
  const std::vector<TObjPtr>& LinkEnds() const { return linkEnds_; }
  std::int32_t IconCount() const { return iconCount_; }
  const TGenOptions& Options() const { return options_; }
  const std::string& OutputFolder() const { return outputFolder_; }
  // The path of `name` in the output folder.
  std::string OutputPath(const std::string& name) const;
  // The name of the interval twin that common.pas holds of project function `fun`
  // (gen_interval.h); empty when it holds none. Known once WriteCommonUnit has run.
  std::string FunctionTwinName(const core::TQXBObj& fun) const;

  // Takes the text of `writer` as `name` in the output folder: first a check that every name in
  // it was resolved and that no cancel is pending, then the whole file written to a temporary
  // name beside it, kept open until its batch is synced, put in place by PutFilesInPlace.
  // GenError(1) when it cannot be written or synced.
  void Commit(const std::string& name, core::TBufferTextWriter& writer);
  void CommitBytes(const std::string& name, const std::string& bytes);
  // The files taken and not yet synced synced, then all renamed to their names, then the folder
  // synced: at the end of a run. GenError(1) when one cannot be synced or renamed; the temporary
  // files not yet renamed are removed.
  void PutFilesInPlace();
  // The temporary files not put in place removed (a failed or cancelled run).
  void DiscardFiles();
  // The most files taken and kept open for their sync at a time (at least 1); by default half
  // the process's limit of open files, at most 4096. A full batch is synced and closed.
  void SetOpenFileLimit(std::size_t files) { openLimit_ = std::max<std::size_t>(1, files); }
  // Class units grouped when a model has more than `from` of them, `perUnit` classes to a unit
  // (by default kGroupUnitsFrom and kClassesPerUnit, gen_group.h).
  void SetUnitGrouping(std::size_t from, std::size_t perUnit) {
    groupFrom_ = from;
    perUnit_ = std::max<std::size_t>(1, perUnit);
  }

 protected:
  model::tQXP& db_;
  const TCancelFlag& cancel_;

 private:
  void Progress(const std::string& text);
  void CheckUnresolved();
  // The grouped layout of the class units, when the model has more than groupFrom_ of them: the
  // classes other than the test bench in groups of perUnit_, each group after the classes its
  // units use; the test bench's unit stays its own ("t__bench.pas" names it).
  void PlanUnitGroups();
  // The class unit of class `index`, written alone or kept for its group (committed once the
  // group is whole).
  void WriteClassUnitOf(std::size_t index);

  // The grouped layout of this run; groupOf_ empty when every class has its own unit.
  std::size_t groupFrom_ = kGroupUnitsFrom;
  std::size_t perUnit_ = kClassesPerUnit;
  std::vector<std::ptrdiff_t> groupOf_;  // per class index: its group, -1 for none
  struct TUnitGroup {
    std::string Unit;                      // the unit's name, "u_" + its first class
    std::string Comment;                   // after the unit line: the classes' model names
    std::vector<std::size_t> Members;      // class indexes, in the unit's order
    std::vector<TClassUnitParts> Parts;    // per member, once written
    std::size_t Written = 0;               // the members written so far
  };
  std::vector<TUnitGroup> groups_;
  std::unordered_map<std::string, std::string> unitOf_;  // class unit name -> the unit holding it

  TGenOptions options_;
  std::string outputFolder_;
  TProgress progress_;
  std::unique_ptr<TProjectElementsSet> elements_;
  std::vector<core::TQXBPtr<model::TDevClass>> classes_;
  core::TQXBPtr<model::TDevInst> rootInstance_;
  std::vector<TObjPtr> linkEnds_;
  std::unordered_set<core::TObjId> linkEndIds_;  // the ids of linkEnds_
  // What CollectWrittenVariables found: the variables written otherwise than by actions, by
  // base and id (a port redefinition as the port it redefines).
  std::set<std::pair<const core::TQXBase*, core::TObjId>> written_;
  // The routines of the collected classes by base and id, with where each is declared; and
  // HasRoutineTwin's answers, and the routines it is working out (a routine met again calls
  // itself).
  std::map<std::pair<const core::TQXBase*, core::TObjId>, TRoutineOwner> routineOwners_;
  std::map<std::pair<const core::TQXBase*, core::TObjId>, bool> routineTwins_;
  std::set<std::pair<const core::TQXBase*, core::TObjId>> routineTwinsBusy_;
  // The twins of project functions in common.pas: their names by the functions' ids.
  std::unordered_map<core::TObjId, std::string> functionTwins_;
  // The classes collected, by base and id.
  struct TClassKeyHash {
    std::size_t operator()(const std::pair<const core::TQXBase*, core::TObjId>& k) const {
      return std::hash<const void*>()(k.first) ^ (std::hash<core::TObjId>()(k.second) * 31);
    }
  };
  std::unordered_set<std::pair<const core::TQXBase*, core::TObjId>, TClassKeyHash> collected_;
  // The files still open synced side by side and closed; GenError(1) for the first that cannot
  // be synced.
  void SyncOpenFiles();

  // Files written under a temporary name: (temporary, final path), in the order taken.
  std::vector<std::pair<std::string, std::string>> pending_;
  // The last files of pending_, still open from their writing: synced in batches of
  // openLimit_ and at the end, each without being opened again.
  std::vector<platform::TFile> open_;
  std::size_t openLimit_ = 1;
  std::int32_t iconCount_ = 0;
};

}  // namespace generator
