// The project checks and the check runner.
#include "shell/core/ide_base.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "core/lang/qx_exp.h"
#include "core/store/qxbtypes.h"
#include "model/functions/qx_fun.h"
#include "model/names/ide_anal.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"
#include "shell/core/shell_seams.h"

namespace shell {
namespace {

void ShowProcessed(const std::string& text) { model::ShellServices().Progress->ShowProcessed(text); }

// An object that is no TNamedObject, or a null pointer, gives an empty string, since dynamic_cast
// then answers null.
std::string NameOf(core::TQXBObj* obj) {
  auto* named = dynamic_cast<model::TNamedObject*>(obj);
  return named != nullptr ? named->Name->Value : std::string();
}

}  // namespace

// Compares ids rather than addresses, because CheckProject and CollectUsedClasses pass objects
// they have loaded themselves, not the ones held in UsedClasses.
bool TideBase::IsUsedClass(const core::TQXBObj& cls) const {
  if (!UsedClasses) return true;
  return std::any_of(UsedClasses->begin(), UsedClasses->end(),
                     [&cls](const auto& c) { return c->Id() == cls.Id(); });
}

// Walks the instances depth first. UsedClasses must be set beforehand: while it is null,
// IsUsedClass answers true for every class, so nothing would be added or followed. The starting
// class itself is not added; it enters the list only if some class below it instantiates it.
void TideBase::CollectUsedClasses(model::TDevClass& cls) {
  if (core::IsNilObjId(cls.Structure)) return;
  auto str = core::LoadQXBObj<model::TDevStr>(this, cls.Structure);
  auto inst = core::MakeQXBObj<model::TDevInst>(this);
  str->LS->Reset();
  while (!str->LS->Eof()) {
    str->LS->NextItem(*inst);
    // An instance without an id or without a device class names nothing to load.
    if (core::IsNilObjId(inst->Id()) || core::IsNilObjId(inst->DevClass)) continue;
    auto used = core::MakeQXBObj<model::TideDevClass>(this);
    used->SetId(inst->DevClass);
    used->Load();
    if (used->Base() != this || IsUsedClass(*used)) continue;  // library classes are not checked
    // The reference is taken before the move, since `used` gives up the object to the vector.
    model::TideDevClass& added = *used;
    UsedClasses->push_back(std::move(used));
    // The class is already in the list when its own instances are followed, which is what ends
    // cycles. If A instantiates B and B instantiates A, starting from A collects B, then A, and
    // then finds B present and stops.
    CollectUsedClasses(added);
  }
}

bool CheckUpProject(TideBase& base, model::TErrorList& errors,
                    std::vector<model::TIdleBehaviour>& idle,
                    std::vector<model::TChartWarning>* charts) {
  // The answer is fixed here; the searches below add warnings but never change it. They run after
  // a failed check too, so their findings can join its records.
  const bool ok = base.CheckProject(errors);
  try {
    idle = model::FindIdleBehaviours(base);
  } catch (const std::exception&) {
    // Clearing discards whatever the caller's vector held before, so a failed search never leaves
    // old warnings behind. The second search has its own try block and still runs.
    idle.clear();  // a class that does not load is the check's to report
  }
  if (charts != nullptr) {
    try {
      *charts = model::FindLikelyMistakes(base);
    } catch (const std::exception&) {
      charts->clear();
    }
  }
  // On success the warnings stay out of `errors`, and the caller has them in `idle` and `charts`,
  // from which ValidButIdleText can make its text.
  if (!ok) {
    for (const model::TIdleBehaviour& b : idle)
      errors.push_back(std::make_unique<model::TErrorInfo>(b.Id, IdleBehaviourMessage(b)));
    if (charts != nullptr) {
      for (const model::TChartWarning& w : *charts)
        errors.push_back(std::make_unique<model::TErrorInfo>(w.Id, w.Text));
    }
  }
  return ok;
}

// Written without an end stop because ValidButIdleText adds one after each line.
std::string IdleBehaviourMessage(const model::TIdleBehaviour& behaviour) {
  return "computes the output \"" + behaviour.Output +
         "\", but no node of a chart runs it: drag it onto a node (onto Init to run it from the "
         "start)";
}

// The idle behaviours must come first and take exactly one line each: ValidButIdleText finds the
// start of the second group by the size of `idle`.
std::vector<std::string> CheckUpWarnings(const std::vector<model::TIdleBehaviour>& idle,
                                         const std::vector<model::TChartWarning>& charts) {
  std::vector<std::string> lines;
  for (const model::TIdleBehaviour& b : idle)
    lines.push_back("Continuous behavior " + b.ClassName + "." + b.Name + " " +
                    IdleBehaviourMessage(b));
  for (const model::TChartWarning& w : charts) lines.push_back(w.Kind + " " + w.Where + ": " + w.Text);
  return lines;
}

// Builds one or two headed groups from the flat list of CheckUpWarnings. With both vectors empty
// the result is an empty string.
std::string ValidButIdleText(const std::vector<model::TIdleBehaviour>& idle,
                             const std::vector<model::TChartWarning>& charts) {
  const std::vector<std::string> lines = CheckUpWarnings(idle, charts);
  std::string text;
  if (!idle.empty())
    text = "Project is valid, but its results will not hold what these behaviours compute:";
  // The likely mistakes are the charts' unless a formula or a function is among them.
  const bool chartsOnly = std::all_of(charts.begin(), charts.end(),
                                      [](const model::TChartWarning& w) { return w.Kind == "Chart"; });
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k == idle.size()) {
      if (chartsOnly)
        text += idle.empty() ? "Project is valid, but its charts hold likely mistakes:"
                             : "\n\nIts charts hold likely mistakes:";
      else
        text += idle.empty() ? "Project is valid, but it holds likely mistakes:"
                             : "\n\nIt holds likely mistakes:";
    }
    text += "\n\n" + lines[k] + ".";
  }
  return text;
}

bool TideBase::CheckProject(model::TErrorList& errors) {
  bool ok = true;
  try {
    // The resolver is declared before the scope that takes its address, so it is destroyed after
    // it, also when an exception leaves the block. Both cover every stage of the check.
    model::TprjVarProc resolver(*this);
    core::TVarProcessorScope scope(&resolver);

    ShowProcessed("global constants");
    {
      model::TFormulaAnalyser analyser;
      model::TObjList constants = model::TprjVarProc::GetProjectConstants(*this);
      for (auto& item : constants) {
        auto* var = dynamic_cast<model::TPhaseVar*>(item.get());
        if (var == nullptr) continue;
        // Every formula goes to the analyser before Analyse runs, so a cycle is found whatever the
        // order of the constants. A bad initial value is recorded without ending the loop.
        analyser.AddFormula(var, var->Id(), var->InitValue);
        std::string msg;
        if (!model::TideVar::CheckInitialValue(*var, 0, msg)) {
          errors.push_back(std::make_unique<model::TErrorInfo>(var->Id(), msg));
          ok = false;
        }
      }
      std::vector<core::TQXBObj*> cycle;
      if (!analyser.Analyse(cycle)) {
        std::string names;
        // The owners' names are joined in the order CycleMembers gives them, so three constants A,
        // B and C read as "A => B => C". The record carries the nil id because the cycle belongs
        // to no single constant.
        for (core::TQXBObj* owner : model::TFormulaAnalyser::CycleMembers(cycle))
          names += (names.empty() ? "" : " => ") + NameOf(owner);
        errors.push_back(std::make_unique<model::TErrorInfo>(
            core::NilObjId, std::string(kGlobalConstantsCycle) + ": " + names));
        ok = false;
      }
    }

    ShowProcessed("global functions");
    {
      auto fun = core::MakeQXBObj<model::TideAlgFunction>(this);
      FPL->Reset();
      // `ok` still carries the result of the constants, so a fault there skips the functions
      // altogether.
      while (ok && !FPL->Eof()) {
        FPL->NextItem(*fun);
        if (core::IsNilObjId(fun->Id())) break;
        fun->SetScope(nullptr, nullptr);
        ok = fun->Check(errors);
      }
    }

    {
      // One object serves the whole walk: NextItem fills it with each class in turn, so nothing
      // may keep a reference to it across rounds.
      auto cls = core::MakeQXBObj<model::TideDevClass>(this);
      CL->Reset();
      while (!CL->Eof()) {
        CL->NextItem(*cls);
        if (core::IsNilObjId(cls->Id())) break;
        if (!IsUsedClass(*cls)) continue;
        ShowProcessed("class " + cls->Name->Value);
        // Check stands on the left of && so that it runs even after an earlier failure. The other
        // way round, short-circuiting would skip the remaining classes and their records.
        ok = cls->Check(errors) && ok;
      }
    }

    ShowProcessed("test bench");
    if (PrjH && core::IsObjId(PrjH->RootClass)) {
      auto bench = core::LoadQXBObj<model::TideDevClass>(this, PrjH->RootClass);
      // During CheckForBuild the root class is normally absent from UsedClasses, so this is the
      // step that checks it. It is loaded even when `ok` is false, and a failure to load is then
      // recorded by the handler below.
      if (ok) ok = bench->Check(errors);
    }
  } catch (const std::exception& e) {
    errors.push_back(std::make_unique<model::TErrorInfo>(core::NilObjId, ExceptionText(e, *this)));
    ok = false;
  }
  return ok;
}

// Creating the empty list switches IsUsedClass from accepting everything to accepting only
// collected ids. Without a root class the list stays empty and the class loop of CheckProject
// checks no class.
bool TideBase::CheckForBuild(model::TErrorList& errors) {
  UsedClasses = std::make_unique<std::vector<core::TQXBPtr<model::TideDevClass>>>();
  bool ok = false;
  try {
    if (PrjH && core::IsObjId(PrjH->RootClass)) {
      auto bench = core::LoadQXBObj<model::TideDevClass>(this, PrjH->RootClass);
      CollectUsedClasses(*bench);
    }
    ok = CheckProject(errors);
  } catch (const std::exception& e) {
    // CheckProject turns its own standard exceptions into records, so what arrives here comes from
    // loading the root class or collecting.
    errors.push_back(std::make_unique<model::TErrorInfo>(core::NilObjId, ExceptionText(e, *this)));
    ok = false;
  }
  // Reached after success and after a caught exception alike. A list left in place would keep
  // later calls of CheckProject restricted to these classes.
  UsedClasses.reset();
  return ok;
}

std::string LibraryFoldersText(const core::TQXBase& base) {
  std::string text;
  const std::string& path = base.LibraryPath();
  std::size_t start = 0;
  // The bound includes path.size(), and the last part sets `start` one past it, which ends the
  // loop. Empty parts add nothing: "a;;b" gives "a, b".
  while (start <= path.size()) {
    std::size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) text += (text.empty() ? "" : ", ") + path.substr(start, end - start);
    start = end + 1;
  }
  return text.empty() ? std::string("no folder") : text;
}

// A kernel error's text "<FILE>: qxb_Error <n>[ at (<p>,<c>)]" inside `text` said in words.
std::string KernelErrorInWords(const std::string& text) {
  const std::size_t at = text.find(": qxb_Error ");
  if (at == std::string::npos) return text;
  // 12 is the length of ": qxb_Error ", so atoi starts at the first digit and stops at the first
  // character that is none.
  const int number = std::atoi(text.c_str() + at + 12);
  std::size_t end = at + 12;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  std::string id;
  if (text.compare(end, 5, " at (") == 0) {
    const std::size_t close = text.find(')', end);
    if (close != std::string::npos) {
      // `end` stands on the blank before "at (", so end + 4 is the opening bracket and the id
      // keeps both brackets: " at (3,17)" gives "(3,17)". Without a closing bracket the id stays
      // empty and that text remains in the tail.
      id = text.substr(end + 4, close + 1 - (end + 4));
      end = close + 1;
    }
  }
  // (0,0) names no record: the error is the file's.
  if (id == "(0,0)") id.clear();
  const std::string record = id.empty() ? std::string("a record") : "the record " + id;
  std::string words;
  const char* said = core::KernelErrorWords(number);
  switch (number) {
    case 83: words = "the file takes no changes: it is open read-only"; break;
    case 84: words = "the file is damaged"; break;
    case 86: words = std::string("the file is damaged: ") + said; break;
    default:
      words = said != nullptr ? record + " cannot be read: " + said
                              : record + " cannot be read (error " + std::to_string(number) + ")";
  }
  // The kernel names the file in capitals before the number: the words go in its place.
  std::size_t from = text.rfind(": ", at == 0 ? 0 : at - 1);
  // The search started before `at`, so it finds the separator ahead of the file name. In "Load:
  // DEMO: qxb_Error 84 at (0,0)" `at` is 10, the earlier separator is at 4 and `from` becomes 6,
  // which gives "Load: the file is damaged".
  from = from == std::string::npos ? 0 : from + 2;
  return text.substr(0, from) + words + text.substr(end);
}

// The library case is told by the exception's type, not its text, so it must be tested before
// falling back to what().
std::string ExceptionText(const std::exception& e, const core::TQXBase& base) {
  if (dynamic_cast<const core::TqxbExtObjException*>(&e) != nullptr)
    return "An element of a class library cannot be read: its library was not found in " +
           LibraryFoldersText(base);
  return KernelErrorInWords(e.what());
}

bool RunProjectCheck(const TCheckFunc& check, core::TQXBase& base, IErrorWindowHost& host) {
  host.CloseErrorWindow();
  model::TErrorList errors;
  model::IProgressService& progress = *model::ShellServices().Progress;
  progress.Begin(kCaptionProjectChecking);
  bool ok = false;
  try {
    ok = check(errors);
  } catch (const std::exception& e) {
    // Records that `check` appended before it threw are kept, and this one follows them.
    errors.push_back(std::make_unique<model::TErrorInfo>(core::NilObjId, ExceptionText(e, base)));
    ok = false;
  }
  // Comes after the handler so that progress ends for a check that threw as well, and before the
  // error window opens.
  progress.End();
  // The window takes over the records. When the check passes, the local list is dropped, so
  // anything appended to it is not shown.
  if (!ok) host.ShowErrors(base, std::move(errors));
  return ok;
}

// The throw comes after Show returns. A handler that displays what() again would repeat the
// message.
void ShowAndRaise(const std::string& msg) {
  model::ShellServices().Messages->Show(msg, "Error", platform::TMsgButtons::Ok,
                                        platform::TMsgIcon::Error);
  throw std::runtime_error(msg);
}

}  // namespace shell
