// The generator's run and the files other than the class units.
#include "generator/writers/dph_gen.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include <sys/resource.h>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "generator/core/gen_order.h"
#include "generator/core/gen_varproc.h"
#include "generator/writers/gen_class.h"
#include "generator/writers/gen_interval.h"
#include "generator/writers/gen_rout.h"
#include "platform/file.h"

namespace generator {

namespace fs = std::filesystem;

namespace {

// ValueMode on for one scope.
class TValueModeScope {
 public:
  explicit TValueModeScope(TProjectElementsSet& set) : set_(set), keep_(set.ValueMode) {
    set.ValueMode = true;
  }
  ~TValueModeScope() { set_.ValueMode = keep_; }

 private:
  TProjectElementsSet& set_;
  bool keep_;
};

}  // namespace

TDelphiGen::TDelphiGen(model::tQXP& db, TGenOptions options, std::string outputFolder,
                       const TCancelFlag& cancel, TProgress progress)
    : db_(db),
      cancel_(cancel),
      options_(options),
      outputFolder_(std::move(outputFolder)),
      progress_(std::move(progress)) {
  // Half the descriptors the process may open are left to everything else.
  struct rlimit files {};
  const rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 64;
  SetOpenFileLimit(static_cast<std::size_t>(std::min<rlim_t>(soft / 2, 4096)));
  elements_ = std::make_unique<TProjectElementsSet>(db_);
  if (db_.PrjH && !core::IsNilObjId(db_.PrjH->RootInst)) {
    rootInstance_ = core::MakeQXBObj<model::TDevInst>(&db_);
    rootInstance_->SetId(db_.PrjH->RootInst);
    rootInstance_->Load();
  }
}

TDelphiGen::~TDelphiGen() { DiscardFiles(); }

void TDelphiGen::Progress(const std::string& text) {
  if (progress_) progress_(text);
}

std::string TDelphiGen::OutputPath(const std::string& name) const {
  return (fs::path(outputFolder_) / name).string();
}

void TDelphiGen::Execute() {
  core::TExpDialectScope pascal(core::TExpDialect::Pascal);
  // The run reads the classes and writes none of them: each class's members are read once, and
  // each list once for the unit at hand.
  model::TClassReadStore store;
  const bool keepBounds = core::TExpression::GetCheckBounds();
  core::TExpression::SetCheckBounds(options_.CheckBounds);
  try {
    core::TFunCall::GeneratedFunctions().clear();
    core::TExpression::PartFunctions().clear();
    WriteCommonUnit();
    cancel_.Check();
    CollectClasses(db_.PrjH->RootClass);
    CollectLinkEnds();
    CollectWrittenVariables();
    WriteClassIcons();
    cancel_.Check();
    WriteProjectFiles();
    store.ForgetListItems();
    PlanUnitGroups();
    for (std::size_t i = 0; i < classes_.size(); ++i) {
      cancel_.Check();
      if (!elements_->IsSystemRoot(*classes_[i])) {
        Progress(classes_[i]->Name->Value);
        WriteClassUnitOf(i);
        store.ForgetListItems();
      }
      store.ForgetGroup(static_cast<std::uint32_t>(i) + 1);  // the class's lists, see above
    }
    cancel_.Check();
    PutFilesInPlace();
  } catch (...) {
    DiscardFiles();
    core::TExpression::SetCheckBounds(keepBounds);
    throw;
  }
  core::TExpression::SetCheckBounds(keepBounds);
}

// ---- Output files -------------------------------------------------------------------------------

void TDelphiGen::CheckUnresolved() {
  const std::vector<std::string>& names = elements_->Unresolved();
  if (names.empty()) return;
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  elements_->ClearUnresolved();
  throw TGenError(std::string(kMsgUnresolvedName) + list);
}

void TDelphiGen::CommitBytes(const std::string& name, const std::string& bytes) {
  cancel_.Check();
  const std::string path = OutputPath(name);
  platform::TFile file;
  std::string temporary;
  int err = platform::CreateUniqueFile(path + ".tmp", file, temporary);
  if ((err == EMFILE || err == ENFILE) && !open_.empty()) {
    SyncOpenFiles();  // descriptors are short: the batch goes now
    err = platform::CreateUniqueFile(path + ".tmp", file, temporary);
  }
  if (err == 0 && !bytes.empty()) err = file.WriteAt(bytes.data(), bytes.size(), 0);
  if (err != 0) {
    file.Close();
    if (!temporary.empty()) platform::RemoveFile(temporary);
    throw TGenError(std::string(kGenErrorMessages[1]) + ": " + path + ": " + std::strerror(err));
  }
  pending_.emplace_back(std::move(temporary), path);
  // Kept open for its sync: a file is opened once. A batch is synced once it is full, so that
  // the files open at a time stay within the limit.
  open_.push_back(std::move(file));
  if (open_.size() >= openLimit_) SyncOpenFiles();
}

void TDelphiGen::SyncOpenFiles() {
  // The syncs go side by side: the file system commits the waiting ones together.
  std::vector<int> errors(open_.size(), 0);
  std::atomic<std::size_t> next{0};
  auto sync = [&] {
    for (std::size_t i = next++; i < open_.size(); i = next++) errors[i] = open_[i].Sync();
  };
  const std::size_t workers = std::min<std::size_t>(16, open_.size());
  if (workers > 1) {
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    // A thread the system cannot give (memory or threads running out) leaves its share to the
    // others: every worker takes the next file until none is left.
    try {
      for (std::size_t k = 1; k < workers; ++k) threads.emplace_back(sync);
    } catch (const std::system_error&) {
    }
    sync();
    for (std::thread& t : threads) t.join();
  } else {
    sync();
  }
  const std::size_t first = pending_.size() - open_.size();
  open_.clear();  // closes them
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (errors[i] != 0) {
      const std::string path = pending_[first + i].second;
      DiscardFiles();
      throw TGenError(std::string(kGenErrorMessages[1]) + ": " + path + ": " +
                      std::strerror(errors[i]));
    }
  }
}

void TDelphiGen::PutFilesInPlace() {
  SyncOpenFiles();
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (const int e = platform::RenameFile(pending_[i].first, pending_[i].second); e != 0) {
      const std::string path = pending_[i].second;
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
      DiscardFiles();
      throw TGenError(std::string(kGenErrorMessages[1]) + ": " + path + ": " + std::strerror(e));
    }
  }
  // The names are in place: as for a single file put in place, a folder that cannot be synced
  // is no failure of the run.
  if (!pending_.empty()) platform::SyncFolderOf(pending_.front().second);
  pending_.clear();
}

void TDelphiGen::DiscardFiles() {
  open_.clear();
  for (const auto& [temporary, path] : pending_) platform::RemoveFile(temporary);
  pending_.clear();
}

void TDelphiGen::Commit(const std::string& name, core::TBufferTextWriter& writer) {
  CheckUnresolved();
  CommitBytes(name, writer.Text());
}

// ---- Class units in groups ----------------------------------------------------------------------

void TDelphiGen::PlanUnitGroups() {
  groupOf_.clear();
  groups_.clear();
  unitOf_.clear();
  std::vector<std::size_t> units;
  for (std::size_t i = 0; i < classes_.size(); ++i) {
    if (!elements_->IsSystemRoot(*classes_[i])) units.push_back(i);
  }
  if (units.size() <= groupFrom_) return;
  // Classes are registered after the classes their units use (Classes is in pre-order, the
  // registration in post-order), so runs of the registration order use earlier runs only.
  std::vector<std::size_t> order;
  for (std::size_t i : units) {
    if (i != 0) order.push_back(i);
  }
  std::vector<std::int32_t> rank(classes_.size(), 0);
  for (std::size_t i : order) rank[i] = elements_->IndexOfClass(*classes_[i]);
  std::stable_sort(order.begin(), order.end(),
                   [&rank](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
  std::vector<std::vector<std::size_t>> runs = GroupClasses(order, perUnit_);
  if (!elements_->IsSystemRoot(*classes_[0])) runs.push_back({0});
  groupOf_.assign(classes_.size(), -1);
  for (std::vector<std::size_t>& run : runs) {
    TUnitGroup g;
    g.Unit = "u_" + elements_->GetPlainName(classes_[run.front()].get());
    g.Comment = classes_[run.front()]->Name->Value;
    if (run.size() > 1) {
      g.Comment += " .. " + classes_[run.back()]->Name->Value + " (" +
                   std::to_string(run.size()) + " classes)";
    }
    for (std::size_t i : run) {
      groupOf_[i] = static_cast<std::ptrdiff_t>(groups_.size());
      unitOf_["u_" + elements_->GetPlainName(classes_[i].get())] = g.Unit;
    }
    g.Parts.resize(run.size());
    g.Members = std::move(run);
    groups_.push_back(std::move(g));
  }
}

void TDelphiGen::WriteClassUnitOf(std::size_t index) {
  model::TDevClass& cls = *classes_[index];
  if (groupOf_.empty() || groupOf_[index] < 0) {
    WriteClassUnit(cls, static_cast<std::int32_t>(index));
    return;
  }
  TUnitGroup& g = groups_[static_cast<std::size_t>(groupOf_[index])];
  core::TBufferTextWriter w;
  TClassUnitWriter writer(*this, cls, static_cast<std::int32_t>(index));
  writer.Write(w);
  CheckUnresolved();
  const std::size_t at = static_cast<std::size_t>(
      std::find(g.Members.begin(), g.Members.end(), index) - g.Members.begin());
  if (!SplitClassUnit(w.Text(), g.Parts[at])) {
    throw TGenError(kMsgUnitNotGrouped + cls.Name->Value);
  }
  if (++g.Written < g.Members.size()) return;
  CommitBytes(g.Unit + ".pas", GroupUnitText(g.Unit, g.Comment, g.Parts, unitOf_));
  g.Parts.clear();
  g.Parts.shrink_to_fit();
}

// ---- Classes ------------------------------------------------------------------------------------

void TDelphiGen::CollectClasses(core::TObjId id) { CollectClassObject(LoadObject(&db_, id)); }

void TDelphiGen::CollectClassObject(TObjPtr obj) {
  auto cls = core::QXBObjCast<model::TDevClass>(std::move(obj));
  if (!cls) return;
  if (!collected_.emplace(cls->Base(), cls->Id()).second) return;
  // The class takes its place before the classes it names; it is put there once registered.
  const std::size_t slot = classes_.size();
  classes_.emplace_back();
  core::TQXBase* base = cls->Base();
  // A class collected before is passed over without being loaded again (an external reference
  // is loaded: its target lives in a base of its own).
  auto collect = [this, base](core::TObjId id) {
    if (!core::IsNilObjId(id) && (base->GetObjType(id) & 0x1F) != core::otExtObj &&
        collected_.count({base, id}) != 0) {
      return;
    }
    CollectClassObject(LoadObject(base, id));
  };
  collect(cls->Ancestor);
  if (!core::IsNilObjId(cls->Structure)) {
    auto str = LoadStructure(base, cls->Structure);
    for (const TObjPtr& item : ListObjects(*str->LS)) {
      if (auto* inst = As<model::TDevInst>(item.get())) collect(inst->DevClass);
    }
  }
  {
    // The lists read to register the class's names are kept until its unit is written.
    model::TClassReadStore* store = model::TClassReadStore::Current();
    const std::uint32_t group = static_cast<std::uint32_t>(slot) + 1;
    const std::uint32_t before = store ? store->KeepListItemsFor(group) : 0;
    try {
      elements_->AddClass(*cls);
    } catch (...) {
      if (store) store->KeepListItemsFor(before);
      throw;
    }
    if (store) store->KeepListItemsFor(before);
  }
  classes_[slot] = std::move(cls);
}

std::vector<core::TQXBPtr<model::TDevClass>> TDelphiGen::GetUsedClasses(model::TDevClass& cls) {
  std::vector<core::TQXBPtr<model::TDevClass>> used;
  auto add = [&used](TObjPtr obj) {
    auto c = core::QXBObjCast<model::TDevClass>(std::move(obj));
    if (!c) return;
    for (const auto& u : used) {
      if (u->Base() == c->Base() && u->Id() == c->Id()) return;
    }
    used.push_back(std::move(c));
  };
  // Every ancestor, not only the parent: a class's charts and nodes name the behaviours and
  // chart classes of any ancestor, and a Pascal unit sees only the units it uses itself.
  // The compiler refuses a cyclic chain of superclasses; the count only bounds the walk.
  core::TQXBase* base = cls.Base();
  core::TObjId ancestor = cls.Ancestor;
  for (std::size_t n = 0; n <= classes_.size(); ++n) {
    auto parent = model::TqxDevClass::LoadKeptClass(base, ancestor);  // read once for the unit
    if (!parent || elements_->IsSystemRoot(*parent)) break;
    base = parent->Base();
    ancestor = parent->Ancestor;
    add(std::move(parent));
  }
  if (!core::IsNilObjId(cls.Structure)) {
    auto str = LoadStructure(cls.Base(), cls.Structure);
    for (const TObjPtr& item : ListObjects(*str->LS)) {
      if (auto* inst = As<model::TDevInst>(item.get())) {
        add(LoadObject(cls.Base(), inst->DevClass));
      }
    }
  }
  return used;
}

void TDelphiGen::CollectLinkEnds() {
  for (const auto& cls : classes_) {
    if (core::IsNilObjId(cls->Structure)) continue;
    auto str = LoadStructure(cls->Base(), cls->Structure);
    for (const TObjPtr& item : ListObjects(*str->Links)) {
      auto* link = As<model::TLink>(item.get());
      if (link == nullptr) continue;
      for (core::TObjId end : {link->Comp1, link->Comp2}) {
        TObjPtr comp = LoadObject(cls->Base(), end);
        if (!comp) continue;
        if (linkEndIds_.insert(comp->Id()).second) linkEnds_.push_back(std::move(comp));
      }
    }
  }
}

std::vector<TObjPtr> TDelphiGen::LinkEndInputs(model::TDevClass& cls) {
  std::vector<TObjPtr> inputs;
  // The class and its ancestors, the class's own ports last.
  std::vector<core::TQXBPtr<model::TDevClass>> chain;
  core::TQXBPtr<model::TDevClass> c = Reload(&cls);
  for (int guard = 0; c && guard < 1000; ++guard) {
    TObjPtr parent = LoadObject(c->Base(), c->Ancestor);
    chain.insert(chain.begin(), std::move(c));
    c = core::QXBObjCast<model::TDevClass>(std::move(parent));
  }
  for (const auto& k : chain) {
    for (const TObjPtr& port : ListObjects(*k->IL)) {
      if (linkEndIds_.count(port->Id()) != 0) inputs.push_back(Reload(port.get()));
    }
  }
  return inputs;
}

// ---- Icons --------------------------------------------------------------------------------------

void TDelphiGen::WriteClassIcons() {
  iconCount_ = 0;
  std::string rc;
  for (std::size_t i = 0; i < classes_.size(); ++i) {
    model::TDevClass& cls = *classes_[i];
    if (core::IsNilObjId(cls.Icon)) continue;
    auto icon = core::MakeQXBObj<core::TqxbIcon>(cls.Base());
    icon->SetId(cls.Icon);
    icon->Load();
    if (!icon->HasIcon()) continue;
    ++iconCount_;
    const std::string n = std::to_string(i);
    const auto bytes = icon->Data();
    CommitBytes("ci" + n + ".ico", std::string(reinterpret_cast<const char*>(bytes.data()),
                                               bytes.size()));
    rc += "CI" + n + std::string(19, ' ') + "ICON" + std::string(4, ' ') +
          "IMPURE DISCARDABLE \"ci" + n + ".ico\"\r\n";
  }
  std::error_code ec;
  fs::remove(OutputPath("modimage.rc"), ec);
  if (iconCount_ > 0) CommitBytes("modimage.rc", rc);
}

// ---- common.pas ---------------------------------------------------------------------------------

std::string TDelphiGen::FunctionTwinName(const core::TQXBObj& fun) const {
  auto it = functionTwins_.find(fun.Id());
  return it != functionTwins_.end() ? it->second : std::string();
}

void TDelphiGen::WriteCommonUnit() {
  Progress("Project global elements");
  TProjectElementsSet& set = *elements_;
  TgenPrjVarProc vp(set, db_);
  core::TVarProcessorScope current(&vp);
  std::vector<TObjPtr> constants = OrderInitialValues(ListObjects(*db_.CNL), "project constants");
  std::vector<TObjPtr> functions = ListObjects(*db_.FPL);

  // Which functions have interval twins (gen_interval.h), found before any name of a function's
  // scope is made: a function's twin may call the twin of one written after it.
  functionTwins_.clear();
  std::unordered_set<core::TObjId> projectFunctions, busy;
  for (const TObjPtr& f : functions) projectFunctions.insert(f->Id());
  std::unordered_map<core::TObjId, bool> bounded;
  std::function<std::string(model::TFunction&)> dryTwin = [&](model::TFunction& g) -> std::string {
    const core::TObjId id = g.Id();
    if (projectFunctions.count(id) == 0) return {};
    if (auto it = bounded.find(id); it != bounded.end()) return it->second ? "_" : "";
    // A function reached again while its own twin is worked out calls itself.
    if (!busy.insert(id).second) return {};
    const bool ok = FunctionTwin(set, g, dryTwin, true).has_value();
    busy.erase(id);
    bounded[id] = ok;
    return ok ? "_" : "";
  };
  for (const TObjPtr& f : functions) {
    auto* fun = As<model::TFunction>(f.get());
    if (fun != nullptr && !dryTwin(*fun).empty())
      functionTwins_[fun->Id()] = set.GetPlainName(fun) + "_iv";
  }
  auto twinName = [this](model::TFunction& g) { return FunctionTwinName(g); };

  core::TBufferTextWriter w;
  w.WriteLn("unit Common;");
  w.NewLine();
  w.WriteLn("interface");
  w.IncIndent();
  w.WriteLn(functionTwins_.empty()
                ? "uses WinTypes, WinProcs, SysUtils, qx_pdf, em_glob;"
                : "uses WinTypes, WinProcs, SysUtils, qx_pdf, em_glob, em_interval;");
  w.NewLine();
  if (!constants.empty()) {
    w.WriteLn("var { project constants }");
    w.IncIndent();
    std::vector<std::string> literals;
    for (const TObjPtr& c : constants) {
      auto* var = As<model::TPhaseVar>(c.get());
      w.WriteLn(set.GetName(c.get()) + ": " + (var ? PascalTypeName(*var) : "?") + "; // " +
                TProjectElementsSet::ModelName(*c));
      if (var != nullptr) {
        for (std::string& line : EnumLiteralLines(set, *var)) literals.push_back(std::move(line));
      }
    }
    w.DecIndent();
    w.NewLine();
    if (!literals.empty()) {
      // In the interface: the classes' units name them too.
      w.WriteLn("const { enumerated literals of project constants }");
      w.IncIndent();
      for (const std::string& line : literals) w.WriteLn(line);
      w.DecIndent();
      w.NewLine();
    }
  }
  core::TStringsTextWriter bodies;  // the routine bodies, written after "implementation"
  for (const TObjPtr& f : functions) {
    cancel_.Check();
    auto* fun = As<model::TFunction>(f.get());
    if (fun == nullptr) continue;
    set.BeginFunction(*fun);
    try {
      w.WriteLn(FunctionHeader(set, *fun, ""));
      bodies.NewLine();
      TValueModeScope values(set);
      WriteFunctionBody(set, "", vp, bodies, *fun);
      if (functionTwins_.count(fun->Id()) != 0) {
        // Its bound over intervals of its arguments, for the relations the run watches.
        // It prints as its check found it would, unless a name in it is unresolved, which
        // fails the unit when it is taken.
        std::optional<TFunctionTwin> twin = FunctionTwin(set, *fun, twinName);
        if (!twin && set.Unresolved().empty())
          throw TGenError("Internal error: no interval form of " + fun->Name->Value);
        if (twin) {
          w.WriteLn(twin->Header);
          bodies.NewLine();
          bodies.WriteLn(twin->Header);
          bodies.WriteLn("begin");
          bodies.WriteLn("  Result:=" + twin->Body + ";");
          bodies.WriteLn("end {" + twin->Name + "};");
        }
      }
    } catch (...) {
      set.EndFunction();
      throw;
    }
    set.EndFunction();
  }
  w.NewLine();
  w.DecIndent();
  w.WriteLn("implementation");
  w.NewLine();
  w.IncIndent();
  std::vector<std::string>& bodyLines = bodies.Lines();
  for (std::size_t i = 0; i + 1 < bodyLines.size(); ++i) {
    if (bodyLines[i].empty()) {
      w.NewLine();
    } else {
      w.WriteLn(bodyLines[i]);
    }
  }
  w.NewLine();
  w.DecIndent();
  w.WriteLn("initialization");
  w.NewLine();
  w.IncIndent();
  for (const TObjPtr& c : constants) {
    auto* var = As<model::TPhaseVar>(c.get());
    if (var == nullptr) {
      w.WriteLn(set.GetName(c.get()) + ":=?;");
      continue;
    }
    // A constant that fails is told when the model starts (the exception would end the
    // program in the unit's initialization, before it can say which constant failed).
    for (const std::string& l : ConstantLines(
             set.GetName(c.get()), *var, TProjectElementsSet::ModelName(*c), "ConstantFailed")) {
      w.WriteLn(l);
    }
  }
  if (!options_.CheckBounds) w.WriteLn("qx_pdf.M_Checking:=false;");
  w.NewLine();
  w.DecIndent();
  w.NewLine();
  w.WriteLn("end {Common}.");
  Commit("common.pas", w);
}

// ---- Project files and the test bench -----------------------------------------------------------

void TDelphiGen::WriteProjectFiles() {
  const bool automation = options_.qxsAuto;
  if (options_.ModelType == 0) {
    core::TBufferTextWriter w;
    w.WriteLn("program Model;");
    w.NewLine();
    w.WriteLn("uses Forms, main, em_Str, t__bench");
    if (automation) w.WriteLn("     ,qxsModel_TLB, qxs_auto");
    w.WriteLn("     ;");
    w.NewLine();
    if (automation) w.WriteLn("{$R *.TLB}");
    w.WriteLn("{$R *.RES}");
    w.NewLine();
    w.WriteLn("begin");
    w.NewLine();
    w.IncIndent();
    w.WriteLn("Application.Initialize;");
    w.WriteLn("mainDevClass:=_CTestBench;");
    if (automation) w.WriteLn("if ModelRegistry then exit;");
    w.WriteLn("Application.CreateForm(TwMain, wMain);");
    w.WriteLn("Application.Run;");
    w.NewLine();
    w.DecIndent();
    w.WriteLn("end.");
    Commit("model.dpr", w);
  } else if (options_.ModelType == 1) {
    core::TBufferTextWriter w;
    w.WriteLn("library qxs_hmod;");
    w.IncIndent();
    w.NewLine();
    if (automation) {
      // The automation units go inside the uses clause, before its ";".
      w.WriteLn("uses SysUtils, Classes, hmod, em_Str, t__bench");
      w.WriteLn("     ,qxsModel_TLB, qxs_auto");
      w.WriteLn("     ;");
    } else {
      w.WriteLn("uses SysUtils, Classes, hmod, em_Str, t__bench;");
    }
    w.NewLine();
    w.DecIndent();
    w.WriteLn("begin");
    w.NewLine();
    w.IncIndent();
    w.WriteLn("mainDevClass:=_CTestBench;");
    w.WriteLn("HModInit;");
    w.NewLine();
    w.DecIndent();
    w.WriteLn("end.");
    Commit("qxs_hmod.dpr", w);
  }

  TProjectElementsSet& set = *elements_;
  const std::string tb = classes_.empty() ? std::string("?") : set.GetName(classes_[0].get());
  core::TBufferTextWriter w;
  w.WriteLn("unit t__bench;");
  w.NewLine();
  w.WriteLn("interface");
  w.IncIndent();
  w.WriteLn("uses em_str, em_Var, em_Value, em_glob, qx_pdf, u_" + tb + ";");
  w.NewLine();
  if (iconCount_ > 0) w.WriteLn("{$R modimage.res}");
  w.NewLine();
  w.WriteLn("type");
  w.IncIndent();
  w.WriteLn("_CTestBench =");
  w.WriteLn("class (" + tb + ")");
  w.WriteLn("public");
  w.WriteLn("  constructor Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean); reintroduce;");
  w.WriteLn("  class function _New(_xId: ansistring; _xG: emDevice; _xCMB: boolean): Pointer; override;");
  w.WriteLn("end {_CTestBench};");
  w.DecIndent();
  w.DecIndent();
  w.NewLine();
  w.WriteLn("implementation");
  w.NewLine();
  w.IncIndent();
  w.WriteLn("constructor _CTestBench.Create(_xId: ansistring; _xG: emDevice; _xCMB: boolean);");
  w.WriteLn("begin");
  w.IncIndent();
  bool hasParams = false;
  if (rootInstance_) {
    TgenPrjVarProc vp(set, db_);
    core::TVarProcessorScope current(&vp);
    TValueModeScope values(set);
    for (const TObjPtr& item : ListObjects(*rootInstance_->Params)) {
      auto* ap = As<model::TAParameter>(item.get());
      if (ap == nullptr) continue;
      hasParams = true;
      TObjPtr param = LoadObject(ap->Base(), ap->Param);
      core::TQXBPtr<core::TExpression> value =
          core::TExpression::LoadExpression(ap->Base(), ap->Value);
      const std::string name = param ? TProjectElementsSet::ModelName(*param) : std::string("?");
      const core::TExpType type = value ? value->ResultType() : core::TExpType::nullET;
      w.WriteLn("emParam.Redefine('" + name + "'," + EmTypeName(type) + ".Create(" +
                (value ? value->GetText() : std::string("?")) + "));");
    }
  }
  w.WriteLn("ModTitle:='" + QuoteString(db_.PrjH->Name->Value()) + "';");
  w.WriteLn("inherited Create(_xId,_xG,true);");
  if (hasParams) w.WriteLn("emParam.ResetRedefined;");
  w.DecIndent();
  w.WriteLn("end {Create};");
  w.NewLine();
  w.WriteLn("class function _CTestBench._New(_xId: ansistring; _xG: emDevice; _xCMB: boolean): Pointer;");
  w.WriteLn("begin");
  w.WriteLn("  Result:=_CTestBench.Create(_xId,_xG,_xCMB);");
  w.WriteLn("end {_New};");
  w.DecIndent();
  w.NewLine();
  w.WriteLn("end {t__bench}.");
  Commit("t__bench.pas", w);
}

}  // namespace generator
