// Class transfer between two open model bases, and the import, export and purge operations of
// the library-aware model base. Model layer (unit ide_import).
#include "model/classes/lib_class.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "core/lang/qx_typedef.h"
#include "model/classes/ide_inst.h"
#include "model/database/qx_names.h"
#include "model/functions/cb_obj.h"
#include "model/functions/fun_impl.h"
#include "model/functions/qx_fun.h"
#include "model/functions/qxl_fun.h"
#include "model/services/ide_services.h"
#include "model/statements/qx_alg.h"

namespace model {

using core::TExpression;
using core::TObjId;
using core::TQXBPtr;
using fun_impl::LoadAs;
using fun_impl::LoadNew;

namespace {

// Bases with a transfer level open in this thread: a nested import or export joins the level
// of the outermost one, so a deep chain of superclasses stays within the kernel's nesting.
thread_local std::vector<core::TQXBase*> transferLevels;
// Written when CopyFrom fails and not cleared by a later success, so it means something only right
// after a failure. An enclosing CopyFrom appends it to its own message, which builds a chain such
// as "Class B: Superclass A can not be imported: Class A: ...".
thread_local std::string lastTransferError;

// Holds a temporary level on a base for the span of a transfer. Only the object that opened the
// level has owner_ set; for a joined one Commit and Cancel do nothing. A nested failure therefore
// leaves its records in place until the outermost transfer cancels, so it must be passed outwards
// and not swallowed.
class TTransferLevel {
 public:
  explicit TTransferLevel(core::TQXBase& base) : base_(base) {
    if (std::find(transferLevels.begin(), transferLevels.end(), &base) != transferLevels.end()) {
      return;  // joined
    }
    base.BeginTempLevel();
    transferLevels.push_back(&base);
    owner_ = true;
  }
  // Leaving the scope without Commit discards the level. Exceptions stop here because the
  // destructor may run while another one is unwinding the stack, and a second would end the
  // program.
  ~TTransferLevel() {
    try {
      Cancel();
    } catch (...) {
      // A failed discard leaves the kernel's level to the base's own recovery.
    }
  }
  TTransferLevel(const TTransferLevel&) = delete;
  TTransferLevel& operator=(const TTransferLevel&) = delete;
  void Commit() { End(true); }
  void Cancel() { End(false); }

 private:
  void End(bool commit) {
    if (!owner_ || ended_) return;
    // The object is marked as ended and the base taken off the list before the kernel call. If
    // that call raises, the destructor does not try to end the same level again.
    ended_ = true;
    // The search succeeds because an owner put its base on the list and nothing but this line
    // takes it off.
    transferLevels.erase(std::find(transferLevels.begin(), transferLevels.end(), &base_));
    if (commit)
      base_.CommitTempLevel();
    else
      base_.CancelTempLevel();
  }
  core::TQXBase& base_;
  bool owner_ = false;
  bool ended_ = false;
};

// Gives an empty string for null as well as for an object without a name, since dynamic_cast of
// null yields null.
std::string NameOfObj(const core::TQXBObj* obj) {
  const auto* named = dynamic_cast<const TNamedObject*>(obj);
  return named != nullptr ? named->Name->Value : std::string();
}

// The stored expression `id` of `srcBase` printed and parsed again on `dest` in the current
// scope; nil for nil. The parser's text raises when it does not parse.
TObjId ReparseExpression(core::TQXBase& srcBase, TObjId id, core::TQXBase& dest) {
  if (core::IsNilObjId(id)) return core::NilObjId;
  auto e = TExpression::LoadExpression(&srcBase, id);
  if (!e) throw std::runtime_error(std::string(core::ExpMessages(0)));
  // The expression travels as text because its ids hold only in the source base. Names in the text
  // are bound again when parsed, so the caller must first make the destination's scope current.
  const std::string text = e->GetText();
  core::TStringScaner scanner(0xE000);
  scanner.SetText(text);
  core::TExpProcessor parser(&dest);
  auto parsed = parser.Parse(scanner, 0);
  if (!parsed) throw std::runtime_error(parser.ErrorText());
  parsed->Insert();
  return parsed->Id();
}

// A new record on `dest` holding a copy of record `id` of `src`; nil for nil.
TObjId CopyRecord(core::TQXBase& src, TObjId id, core::TQXBase& dest) {
  if (core::IsNilObjId(id)) return core::NilObjId;
  auto copy = dest.DuplicateFrom(src, id);
  return copy ? copy->Id() : core::NilObjId;
}

// The id under which `dest` refers to `obj`: its own id, else an external reference made
// through `owner`.
TObjId RefIn(TqxlBase& dest, core::TQXBObj* owner, core::TQXBObj* obj) {
  // A null obj, typically a name that was not found, becomes a nil reference and raises nothing.
  if (obj == nullptr) return core::NilObjId;
  if (obj->Base() == &dest) return obj->Id();
  return dest.GetObjRef(owner, obj);
}

}  // namespace

std::string LastTransferError() { return lastTransferError; }

// ---- Chart with ancestor ------------------------------------------------------------------------

void TLibBChart::LoadWithAncestor(TObjId id, TideDevClass* parent) {
  // Fills the lists with the ancestor's elements first and the chart's own after them, an order
  // the two Find methods depend on. The ancestor is the chart of the same name reached through
  // parent. The object can be loaded again after the stored chart has grown, because the lists are
  // rebuilt from empty.
  SetId(id);
  Load();
  AncestorChart = nullptr;
  NodeList.clear();
  TransitionList.clear();
  if (parent != nullptr) {
    const TObjId ancId = parent->GetBChartIdByName(Name->Value);
    if (!core::IsNilObjId(ancId)) {
      AncestorChart = core::MakeQXBObj<TLibBChart>(parent->Base());
      AncestorChart->SetId(ancId);
      AncestorChart->Load();
      NodeList = fun_impl::LoadItemsNew<TBChartNode>(*AncestorChart->NL);
      TransitionList = fun_impl::LoadItemsNew<TTransition>(*AncestorChart->Transitions);
    }
  }
  for (auto& n : fun_impl::LoadItemsNew<TBChartNode>(*NL)) NodeList.push_back(std::move(n));
  for (auto& t : fun_impl::LoadItemsNew<TTransition>(*Transitions)) {
    TransitionList.push_back(std::move(t));
  }
}

// Searches from the back so that a chart's own node hides the inherited one of the same name. With
// the list A, B from the ancestor and then A from the chart, "A" gives the third entry. The result
// is a freshly loaded object, not the one in the list.
TQXBPtr<TBChartNode> TLibBChart::FindNodeByName(const std::string& name) const {
  for (auto it = NodeList.rbegin(); it != NodeList.rend(); ++it) {
    if ((*it)->Name->Value == name) return LoadNew<TBChartNode>(*(*it)->Base(), (*it)->Id());
  }
  return {};
}

// Same backward search as for nodes: an own transition is found before an inherited one of that
// name.
TQXBPtr<TTransition> TLibBChart::FindTransitionByName(const std::string& name) const {
  for (auto it = TransitionList.rbegin(); it != TransitionList.rend(); ++it) {
    if ((*it)->Name->Value == name) return LoadNew<TTransition>(*(*it)->Base(), (*it)->Id());
  }
  return {};
}

// ---- Whole class --------------------------------------------------------------------------------

TqxlBase& TLibDevClass::Dest() const {
  // A base that is not library-aware raises std::bad_cast here, since external references and
  // class imports need TqxlBase.
  auto* db = dynamic_cast<TqxlBase*>(Base());
  if (db == nullptr) throw std::bad_cast();
  return *db;
}

// Copies everything src holds into this class, which must already be inserted because its id
// becomes the owner of the structure, charts and behaviours. The steps run from what is referred
// to towards what refers to it. Failures derived from std::exception come back as false with
// ErrorText set; the object in memory may then be half filled and should be dropped.
bool TLibDevClass::CopyFrom(TDevClass& src, bool final) {
  ErrorText.clear();
  TqxlBase& db = Dest();
  TTransferLevel level(db);
  try {
    srcBase_ = src.Base();
    // This second object of the source class is the scope from which functions and charts are
    // printed. It is kept only while the copy runs.
    srcClass_ = LoadNew<TqxDevClass>(*srcBase_, src.Id());
    // 1: the parent, imported first.
    auto srcParent = LoadAs<TDevClass>(*srcBase_, src.Ancestor);
    // The climb through the superclasses ends here: a class without a loadable parent, or directly
    // under CDevice, gets the destination's own root reference.
    if (!srcParent || srcParent->Name->Value == "CDevice") {
      Ancestor = db.CDeviceId();
    } else {
      auto imported = db.ImportClass(*srcParent);
      if (!imported) {
        throw std::runtime_error("Superclass " + srcParent->Name->Value +
                                 " can not be imported: " + lastTransferError);
      }
      Ancestor = imported->Id();
    }
    // Kept for the later steps, which look up inherited charts and instances in it by name.
    ParentClass = LoadNew<TideDevClass>(db, Ancestor);
    // 2: attributes, box, comment, icon, an empty structure.
    Attr = src.Attr;
    Final = final;
    EdInf->Top = src.EdInf->Top;
    EdInf->Left = src.EdInf->Left;
    EdInf->Height = src.EdInf->Height;
    EdInf->Width = src.EdInf->Width;
    EdInf->IconX = src.EdInf->IconX;
    EdInf->IconY = src.EdInf->IconY;
    Comment->Lines = src.Comment->Lines;
    // The icon is duplicated because the source's id means nothing in another base.
    Icon = CopyRecord(*srcBase_, src.Icon, db);
    // The structure is created empty so that the class record can name it from the start;
    // CopyStructure loads it again by this id and fills it.
    auto str = core::MakeQXBObj<TDevStr>(&db);
    str->Owner = Id();
    str->Insert();
    Structure = str->Id();
    Store();
    // 3, 4: variables and functions.
    CopyVarList(*src.PL, *PL);
    CopyVarList(*src.IL, *IL);
    CopyVarList(*src.OL, *OL);
    CopyVarList(*src.SL, *SL);
    CopyVarList(*src.CL, *CL);
    CopyFunctions(*src.Functions, *Functions, nullptr, nullptr);
    // 5, 6: initial values in the class's scope.
    TideClassVarProc vp(*this);
    // Makes this class the scope in which ReparseExpression resolves names. Charts and behaviours
    // put their own scope over it while they are copied; the actual parameters in the structure
    // are parsed under this one.
    core::TVarProcessorScope current(&vp);
    CopyVarValues(*src.PL, *PL);
    CopyVarValues(*src.IL, *IL);
    CopyVarValues(*src.OL, *OL);
    CopyVarValues(*src.SL, *SL);
    CopyVarValues(*src.CL, *CL);
    // 7: charts and continuous behaviours.
    TQXBPtr<TBChart> srcMain = LoadNew<TBChart>(*srcBase_, src.mainBC);
    TQXBPtr<TBChart> main;
    if (srcMain) {
      main = CopyBChart(*srcMain);
      mainBC = main->Id();
      Store();
    }
    CopyContinuousList(*src.LCF);
    CopyBCharts(*src.LBC);
    // The main chart's nodes get their behaviours only now, because they are looked up by name
    // among the charts and continuous behaviours copied just above.
    if (srcMain) CopyLocalBehaviors(*srcMain, *LoadNew<TBChart>(db, mainBC));
    Store();
    // 8: the structure.
    CopyStructure(src);
    level.Commit();
    srcClass_ = nullptr;
    return true;
  } catch (const std::exception& e) {
    // The message is built before the level is cancelled, and the enclosing transfer finds it in
    // lastTransferError.
    ErrorText = "Class " + src.Name->Value + ": " + e.what();
    lastTransferError = ErrorText;
    srcClass_ = nullptr;
    level.Cancel();
    return false;
  }
}

// ---- Variables and functions --------------------------------------------------------------------

TQXBPtr<TPhaseVar> TLibDevClass::CopyVar(TPhaseVar& src) {
  // Copies one variable with its type and comment and returns it already inserted. InitValue is
  // left out; CopyVarValues adds it where the scope is complete.
  core::TQXBase& from = *src.Base();
  // The class written in the record decides what is created, since src may have been loaded as a
  // different C++ class. The object's own class serves only when the record gives none.
  const core::TQXBObjClass* cls = StoredSchemaClass(from, src.Id());
  if (cls == nullptr) cls = &src.ClassType();
  auto var = core::QXBObjCast<TPhaseVar>(cls->Create(&Dest()));
  if (!var) throw std::runtime_error("Invalid variable " + src.Name->Value);
  var->Name->Value = src.Name->Value;
  var->PnmX = src.PnmX;
  var->PnmY = src.PnmY;
  var->Attr = src.Attr;
  var->TypeCode = src.TypeCode;
  core::TTypeDefPtr typeDef;
  // The type definition gets a record of its own in the destination, made before the variable so
  // that its id can be stored with it.
  if (core::TTypeDefPtr def = LoadTypeDef(&from, src.TypeDef)) {
    typeDef = core::MakeQXBObj<core::TTypeDef>(&Dest());
    def->CopyTo(*typeDef);
    typeDef->Insert();
    var->TypeDef = typeDef->Id();
  }
  var->Comment->Lines = src.Comment->Lines;
  if (auto* port = dynamic_cast<TItfComp*>(var.get())) {
    // The reference cast raises std::bad_cast if the stored class is a port but src was loaded as
    // something else.
    const auto& srcPort = dynamic_cast<const TItfComp&>(src);
    port->Side = srcPort.Side;
    port->Disp = srcPort.Disp;
  }
  if (auto* param = dynamic_cast<TFParam*>(var.get())) {
    param->Mode = dynamic_cast<const TFParam&>(src).Mode;
  }
  // The insert must precede the loop below, which writes the new variable's id into the signal
  // parameters.
  var->Insert();
  // The parameters of a copied signal belong to the copy, not to the source's signal.
  if (typeDef) {
    for (auto& item : typeDef->Items) {
      if (auto* param = dynamic_cast<TSParam*>(item.get())) {
        param->Signal = var->Id();
        param->Store();
      }
    }
  }
  return var;
}

// Appends the copies in source order, which CopyVarValues needs to pair them up again.
void TLibDevClass::CopyVarList(core::TqxbList& src, core::TqxbList& dest) {
  for (auto& var : fun_impl::LoadItems<TPhaseVar>(src)) {
    auto copy = CopyVar(*var);
    dest.AddLastItem(*copy);
  }
}

// Pairs variables by position: the third source variable's value goes to the third destination
// variable. Both lists must therefore be in the same order, and surplus entries of the longer one
// are left alone.
void TLibDevClass::CopyVarValues(core::TqxbList& src, core::TqxbList& dest) {
  const auto srcIds = fun_impl::ItemIds(src);
  const auto destIds = fun_impl::ItemIds(dest);
  for (std::size_t i = 0; i < srcIds.size() && i < destIds.size(); ++i) {
    auto from = LoadAs<TPhaseVar>(*src.Base(), srcIds[i]);
    if (!from || core::IsNilObjId(from->InitValue)) continue;
    auto to = LoadAs<TPhaseVar>(Dest(), destIds[i]);
    to->InitValue = ReparseExpression(*src.Base(), from->InitValue, Dest());
    to->Store();
  }
}

// Prints each function in the source's scope and compiles the text into a new record in this
// class, so that its names bind to the copied variables. With a behavior given, the function is
// local to it; null for both behaviours means a function of the class. Copies join dest one at a
// time, so those ahead in the list are present when the next one compiles.
void TLibDevClass::CopyFunctions(core::TqxbList& src, core::TqxbList& dest, TBehavior* behavior,
                                 TBehavior* srcBehavior) {
  for (const TObjId id : fun_impl::ItemIds(src)) {
    auto fun = LoadNew<TideAlgFunction>(*src.Base(), id);
    fun->SetScope(srcClass_.get(), srcBehavior);
    std::vector<std::string> lines = fun->GetText();
    lines.insert(lines.begin(), std::string(kNoCheckLine));
    auto copy = core::MakeQXBObj<TFunction>(&Dest());
    copy->Insert();
    TFunCompiler compiler(this, behavior, nullptr, copy.get());
    std::string msg;
    const int answer = compiler.CompileText(lines, msg);
    // Only -1 together with an empty message counts as success; any other pair stops the whole
    // class copy.
    if (answer != -1 || !msg.empty()) {
      throw std::runtime_error("Function " + fun->Name->Value + ": " + msg);
    }
    copy->Load();
    dest.AddLastItem(*copy);
  }
}

// ---- Charts -------------------------------------------------------------------------------------

void TLibDevClass::CopyStatements(core::TqxbList& src, core::TqxbList& dest, TideVarProc& destScope,
                                  TideVarProc& srcScope, const std::string& element) {
  // Statements are printed with the source's scope and compiled with the destination's, so names
  // are what joins the two. An empty list is left at once, without printing or compiling.
  if (src.Count() == 0) return;
  TAlgStmProc printer(&srcScope);
  const TStmStringList text = printer.StatementsText(src, 0);
  core::TStringArrayScaner scanner(0xE000);
  scanner.SetSource(text);
  TAlgStmProc compiler(&destScope);
  // These statements are entry, exit or transition actions and not function bodies, so a return
  // has no place in them.
  compiler.ReturnAllowed = false;
  if (!compiler.Compile(dest, scanner)) {
    throw std::runtime_error(element + ": " + compiler.ErrorText);
  }
}

// Builds the chart in passes, each storing what the next looks up: local variables, nodes, initial
// node, transitions. The result is stored but not put into a list, which is up to the caller. The
// nodes' DoBehavior stays unset until CopyLocalBehaviors.
TQXBPtr<TBChart> TLibDevClass::CopyBChart(TBChart& src) {
  TqxlBase& db = Dest();
  // 1, 2: the record, local variables and functions.
  auto chart = core::MakeQXBObj<TBChart>(&db);
  chart->Name->Value = src.Name->Value;
  chart->Attr = src.Attr;
  chart->Owner = Id();
  chart->InitPos->X = src.InitPos->X;
  chart->InitPos->Y = src.InitPos->Y;
  chart->Comment->Lines = src.Comment->Lines;
  chart->Reserved = src.Reserved;
  chart->Insert();
  CopyVarList(*src.LocalVars, *chart->LocalVars);
  CopyFunctions(*src.LocalFuns, *chart->LocalFuns, chart.get(), &src);
  chart->Store();
  // 3, 4: the scopes, local initial values, the chart with its ancestor.
  TideBehavVarProc destScope(*this, *chart);
  core::TVarProcessorScope current(&destScope);
  CopyVarValues(*src.LocalVars, *chart->LocalVars);
  auto lib = core::MakeQXBObj<TLibBChart>(&db);
  // At this point the new chart has no nodes, so the lists hold inherited elements only. CopyNode
  // relies on that: a node's name finds the node it redefines, not a copy made a moment ago.
  lib->LoadWithAncestor(chart->Id(), ParentClass.get());
  TideBehavVarProc srcScope(*srcClass_, src);
  // 5: nodes.
  for (auto& node : fun_impl::LoadItemsNew<TBChartNode>(*src.NL)) {
    auto copy = CopyNode(*node, *lib, destScope, srcScope);
    chart->NL->AddLastItem(*copy);
  }
  // The chart must be stored before the reload, which reads it by id. From then on lib also knows
  // the copied nodes, as the initial node and the transition ends require.
  chart->Store();
  lib->LoadWithAncestor(chart->Id(), ParentClass.get());
  // 6: the chart it extends and the initial node.
  chart->Ancestor = lib->AncestorChart ? db.LocalIdOf(lib->AncestorChart.get()) : core::NilObjId;
  if (auto init = LoadAs<TBChartNode>(*src.Base(), src.InitNode)) {
    // An initial node whose name is not found leaves InitNode nil without an error.
    if (auto found = lib->FindNodeByName(init->Name->Value)) {
      chart->InitNode = RefIn(db, lib->AncestorChart.get(), found.get());
    }
  }
  // 7: transitions.
  for (auto& tr : fun_impl::LoadItemsNew<TTransition>(*src.Transitions)) {
    // The copied transitions do not enter lib, which is not reloaded, so the search for a
    // redefined transition still sees only the inherited ones.
    auto copy = CopyTransition(*tr, *lib, destScope, srcScope);
    chart->Transitions->AddLastItem(*copy);
  }
  chart->Store();
  return chart;
}

// Copies a node's fields, then compiles its entry and exit actions into the inserted record and
// reads that record back. The redefined node is found by name in chart, whose lists must hold only
// inherited nodes at that time.
TQXBPtr<TBChartNode> TLibDevClass::CopyNode(TBChartNode& src, const TLibBChart& chart,
                                            TideVarProc& destScope, TideVarProc& srcScope) {
  TqxlBase& db = Dest();
  auto node = core::MakeQXBObj<TBChartNode>(&db);
  node->Name->Value = src.Name->Value;
  node->Attr = src.Attr;
  if (auto inherited = LoadAs<TBChartNode>(*src.Base(), src.Ancestor)) {
    if (auto found = chart.FindNodeByName(inherited->Name->Value)) {
      node->Ancestor = db.LocalIdOf(found.get());
    }
  }
  node->PnmX = src.PnmX;
  node->PnmY = src.PnmY;
  node->Comment->Lines = src.Comment->Lines;
  node->EdInf->X = src.EdInf->X;
  node->EdInf->Y = src.EdInf->Y;
  node->EdInf->Height = src.EdInf->Height;
  node->EdInf->Width = src.EdInf->Width;
  node->EdInf->FootLeft = src.EdInf->FootLeft;
  node->EdInf->FootTop = src.EdInf->FootTop;
  node->EdInf->FootWidth = src.EdInf->FootWidth;
  node->EdInf->FootHeight = src.EdInf->FootHeight;
  node->Insert();
  CopyStatements(*src.EntryActions, *node->EntryActions, destScope, srcScope,
                 "Entry actions of node " + src.Name->Value);
  CopyStatements(*src.ExitActions, *node->ExitActions, destScope, srcScope,
                 "Exit actions of node " + src.Name->Value);
  node->Load();
  return node;
}

// Copies one transition. The signal must be settled first, because its parameters are names that
// the guard, the time expressions and the actions may use. chart must already contain the copied
// nodes.
TQXBPtr<TTransition> TLibDevClass::CopyTransition(TTransition& src, const TLibBChart& chart,
                                                  TideBehavVarProc& destScope,
                                                  TideVarProc& srcScope) {
  TqxlBase& db = Dest();
  core::TQXBase& from = *src.Base();
  auto tr = core::MakeQXBObj<TTransition>(&db);
  // 1, 2: name, the inherited transition, attributes, geometry with its footnote.
  tr->Name->Value = src.Name->Value;
  if (auto inherited = LoadAs<TTransition>(from, src.Ancestor)) {
    if (auto found = chart.FindTransitionByName(inherited->Name->Value)) {
      tr->Ancestor = db.LocalIdOf(found.get());
    }
  }
  tr->Attr = src.Attr;
  tr->EdInf->Line = CopyRecord(from, src.EdInf->Line, db);
  tr->EdInf->FootLeft = src.EdInf->FootLeft;
  tr->EdInf->FootTop = src.EdInf->FootTop;
  tr->EdInf->FootWidth = src.EdInf->FootWidth;
  tr->EdInf->FootHeight = src.EdInf->FootHeight;
  // 3: source and target by name.
  auto bind = [&](TObjId srcNode) -> TObjId {
    auto node = LoadAs<TBChartNode>(from, srcNode);
    if (!node) return core::NilObjId;
    auto found = chart.FindNodeByName(node->Name->Value);
    return found ? RefIn(db, chart.AncestorChart.get(), found.get()) : core::NilObjId;
  };
  tr->Source = bind(src.Source);
  tr->Target = bind(src.Target);
  // 4: the signal, by name in the destination's scope.
  std::unique_ptr<TideBehavVarProc> signalScope;
  if (auto signal = LoadAs<TPhaseVar>(from, src.WhenSignal)) {
    core::TQXBObj* found = destScope.FindVariable(signal->Name->Value);
    // Unlike a missing end node, a missing signal aborts the copy.
    if (found == nullptr) throw std::runtime_error("Undeclared variable " + signal->Name->Value);
    tr->WhenSignal = found->Id();
  }
  tr->Insert();
  // 5: the signal parameters.
  for (auto& param : fun_impl::LoadItems<TPhaseVar>(*src.ReservedList)) {
    auto copy = CopyVar(*param);
    if (auto* sp = dynamic_cast<TSParam*>(copy.get())) {
      // CopyVar leaves a signal parameter without the right owner, so it is tied to the
      // destination's signal found above.
      sp->Signal = tr->WhenSignal;
      sp->Store();
    }
    tr->ReservedList->AddLastItem(*copy);
  }
  // 6, 7: the conditions and the actions; the signal's parameters are names of their scope.
  TideVarProc* scope = &destScope;
  if (!core::IsNilObjId(tr->WhenSignal)) {
    // A separate scope takes the parameters because destScope is shared by all transitions of the
    // chart, and names added there would still be visible to the next one.
    signalScope = std::make_unique<TideBehavVarProc>(*this, *LoadNew<TBChart>(db, chart.Id()));
    signalScope->AddSignalParams(tr->WhenSignal);
    scope = signalScope.get();
  }
  {
    // The expressions use the current scope, which this block limits to the three lines below;
    // CopyStatements is handed its scope as an argument.
    core::TVarProcessorScope current(scope);
    tr->Guard = ReparseExpression(from, src.Guard, db);
    tr->When = ReparseExpression(from, src.When, db);
    tr->After = ReparseExpression(from, src.After, db);
  }
  // The expression ids must be written now, since the Load at the end reads the record back and
  // would lose values held only in memory.
  tr->Store();
  // Printing names a signal parameter "<signal>.<name>" in any scope.
  CopyStatements(
      *src.Actions, *tr->Actions, *scope, srcScope,
      "Actions of transition " + (src.Name->Value.empty() ? std::string("?") : src.Name->Value));
  tr->Load();
  return tr;
}

// Sets what the nodes run, once all the behaviours of the class have been copied. Nodes are paired
// by position, as CopyBChart kept their order, and the behaviour is found by name. A node whose
// behaviour does not load, or is neither a chart nor a continuous behaviour, keeps its nil
// DoBehavior.
void TLibDevClass::CopyLocalBehaviors(TBChart& srcChart, TBChart& destChart) {
  const auto srcNodes = fun_impl::ItemIds(*srcChart.NL);
  const auto destNodes = fun_impl::ItemIds(*destChart.NL);
  for (std::size_t i = 0; i < srcNodes.size() && i < destNodes.size(); ++i) {
    auto src = LoadAs<TBChartNode>(*srcChart.Base(), srcNodes[i]);
    if (!src) continue;
    auto behavior = LoadAs<core::TQXBObj>(*srcChart.Base(), src->DoBehavior);
    if (!behavior) continue;
    auto node = LoadAs<TBChartNode>(Dest(), destNodes[i]);
    if (dynamic_cast<TBChart*>(behavior.get()) != nullptr) {
      node->DoBehavior = GetBChartIdByName(NameOfObj(behavior.get()));
    } else if (dynamic_cast<TCFunction*>(behavior.get()) != nullptr) {
      node->DoBehavior = GetContinuousIdByName(NameOfObj(behavior.get()));
    } else {
      continue;
    }
    node->Store();
  }
}

// Two passes are needed because charts may refer to one another. If a node of the first chart runs
// the second, that chart has no copy yet while the first is being copied.
void TLibDevClass::CopyBCharts(core::TqxbList& src) {
  auto sources = fun_impl::LoadItemsNew<TBChart>(src);
  std::vector<TQXBPtr<TBChart>> copies;
  for (auto& chart : sources) {
    copies.push_back(CopyBChart(*chart));
    LBC->AddLastItem(*copies.back());
  }
  for (std::size_t i = 0; i < sources.size(); ++i) {
    CopyLocalBehaviors(*sources[i], *LoadNew<TBChart>(Dest(), copies[i]->Id()));
  }
}

// ---- Continuous behaviours ----------------------------------------------------------------------

TQXBPtr<TCFunction> TLibDevClass::CopyContinuous(TCFunction& src) {
  // Copies a continuous behaviour: local variables and functions first, then the initial values,
  // and last the unknowns and equations, which refer to variables by name. The behaviour is
  // inserted early because the equations take its id as their owner.
  TqxlBase& db = Dest();
  auto cf = core::MakeQXBObj<TCFunction>(&db);
  cf->Name->Value = src.Name->Value;
  cf->Attr = src.Attr;
  cf->Owner = Id();
  cf->Comment->Lines = src.Comment->Lines;
  cf->Insert();
  CopyVarList(*src.LocalVars, *cf->LocalVars);
  CopyFunctions(*src.LocalFuns, *cf->LocalFuns, cf.get(), &src);
  cf->Store();
  TideBehavVarProc destScope(*this, *cf);
  core::TVarProcessorScope current(&destScope);
  CopyVarValues(*src.LocalVars, *cf->LocalVars);
  for (const TObjId id : fun_impl::ItemIds(*src.Unknowns)) {
    auto unknown = LoadAs<TPhaseVar>(*src.Base(), id);
    const std::string name = unknown ? unknown->Name->Value : std::string("?");
    core::TQXBObj* found = destScope.FindVariable(name);
    if (found == nullptr) throw std::runtime_error("Undeclared variable " + name);
    // The list receives the existing variable itself, not a copy; a name the scope does not know
    // ends the class copy.
    cf->Unknowns->AddLastItem(*found);
  }
  for (const TObjId id : fun_impl::ItemIds(*src.Equations)) {
    auto from = LoadNew<TideEquation>(*src.Base(), id);
    from->SetVarProc(&destScope);
    const std::string text = from->GetText();
    auto eq = core::MakeQXBObj<TideEquation>(&db);
    // Kind, scope and owner are all set before Compile, which is passed no more than a position
    // and the scanner.
    eq->Kind = from->Kind;
    eq->SetVarProc(&destScope);
    eq->Owner = cf->Id();
    core::TStringScaner scanner(0xE000);
    scanner.SetText(text);
    eq->Compile(0, scanner);
  }
  cf->Load();
  cf->Store();
  return cf;
}

// Runs before any CopyLocalBehaviors call, since nodes find continuous behaviours by name.
void TLibDevClass::CopyContinuousList(core::TqxbList& src) {
  for (auto& cf : fun_impl::LoadItemsNew<TCFunction>(src)) {
    auto copy = CopyContinuous(*cf);
    LCF->AddLastItem(*copy);
  }
}

// ---- Structure ----------------------------------------------------------------------------------

void TLibDevClass::CopyStructure(TDevClass& src) {
  // Instances are copied before links, because a link end at a sub-device is found by the
  // instance's name. If the source has no loadable structure, the empty one made by CopyFrom
  // remains.
  auto srcStr = LoadNew<TDevStr>(*src.Base(), src.Structure);
  if (!srcStr) return;
  auto str = LoadNew<TDevStr>(Dest(), Structure);
  for (auto& inst : fun_impl::LoadItemsNew<TDevInst>(*srcStr->LS)) {
    auto copy = CopyInstance(*inst);
    str->LS->AddLastItem(*copy);
  }
  for (auto& link : fun_impl::LoadItemsNew<TLink>(*srcStr->Links)) {
    auto copy = CopyLink(*link);
    str->Links->AddLastItem(*copy);
  }
  str->Store();
}

// Copies a sub-device and brings its class into the destination first, which can start a whole
// nested import. Parameters and ports are resolved against that imported class, so an instance
// without a loadable class is copied without them.
TQXBPtr<TDevInst> TLibDevClass::CopyInstance(TDevInst& src) {
  TqxlBase& db = Dest();
  core::TQXBase& from = *src.Base();
  auto inst = core::MakeQXBObj<TDevInst>(&db);
  inst->Name->Value = src.Name->Value;
  inst->Attr = src.Attr;
  // For a redefinition the counterpart is found by name in the parent's copy. An empty name is
  // filled from the inherited instance, because link ends look instances up by name.
  if (auto inherited = LoadNew<TideDevInst>(from, src.Ancestor)) {
    if (ParentClass) inst->Ancestor = ParentClass->GetInstanceIdByName(inherited->Name->Value);
    if (inst->Name->Value.empty()) inst->Name->Value = inherited->Name->Value;
  }
  inst->PnmX = src.PnmX;
  inst->PnmY = src.PnmY;
  inst->EdInf->Top = src.EdInf->Top;
  inst->EdInf->Left = src.EdInf->Left;
  inst->EdInf->Height = src.EdInf->Height;
  inst->EdInf->Width = src.EdInf->Width;
  inst->EdInf->IconX = src.EdInf->IconX;
  inst->EdInf->IconY = src.EdInf->IconY;
  TQXBPtr<TideDevClass> destClass;
  if (auto srcClass = LoadAs<TDevClass>(from, src.DevClass)) {
    auto imported = db.ImportClass(*srcClass);
    if (!imported) {
      throw std::runtime_error("Class " + srcClass->Name->Value + " of device instance " +
                               src.Name->Value + " can not be imported: " + lastTransferError);
    }
    inst->DevClass = imported->Id();
    destClass = LoadNew<TideDevClass>(db, imported->Id());
  }
  // Has to come after DevClass is set and before the lists are filled, so that the record exists
  // when its parameters and ports are added.
  inst->Insert();
  if (destClass) {
    for (auto& ap : fun_impl::LoadItems<TAParameter>(*src.Params)) {
      auto copy = CopyActualParam(*destClass, *ap);
      inst->Params->AddLastItem(*copy);
    }
    for (auto& ii : fun_impl::LoadItems<TItfInst>(*src.Ports)) {
      auto copy = CopyItfInst(*destClass, *ii);
      inst->Ports->AddLastItem(*copy);
    }
  }
  inst->Store();
  return inst;
}

// The formal parameter is searched by name in the sub-device's class, but the value is parsed in
// the current scope, that of the enclosing class, since its names belong there. A parameter that
// is not found leaves Param nil.
TQXBPtr<TAParameter> TLibDevClass::CopyActualParam(TideDevClass& destClass, TAParameter& src) {
  auto ap = core::MakeQXBObj<TAParameter>(&Dest());
  if (auto param = LoadAs<TPhaseVar>(*src.Base(), src.Param)) {
    auto found = destClass.FindElementByName(param->Name->Value);
    ap->Param = RefIn(Dest(), &destClass, found.get());
  }
  ap->Value = ReparseExpression(*src.Base(), src.Value, Dest());
  ap->Insert();
  return ap;
}

// CopyVar has already inserted the record, so the port reference is added with Store. The port is
// matched by name in destClass and stays nil when absent.
TQXBPtr<TItfInst> TLibDevClass::CopyItfInst(TideDevClass& destClass, TItfInst& src) {
  auto copy = core::QXBObjCast<TItfInst>(CopyVar(src));
  if (auto port = LoadAs<TPhaseVar>(*src.Base(), src.ItfComp)) {
    auto found = destClass.FindElementByName(port->Name->Value);
    copy->ItfComp = RefIn(Dest(), &destClass, found.get());
    copy->Store();
  }
  return copy;
}

// Finds the copy of the link that a source link redefines. It climbs the source superclasses to
// the one that holds the link and takes the link at the same position in that class's copy: index
// 2 there gives copied[2]. Position is used because a link's name may be empty. If no counterpart
// is found it raises, so no redefinition is stored without its ancestor.
TObjId TLibDevClass::InheritedLinkId(TObjId srcAncestor) {
  auto inherited = LoadAs<TLink>(*srcBase_, srcAncestor);
  if (!inherited) throw std::runtime_error("The link a link redefines does not load");
  // Stops the climb if the superclass chain comes back on itself. The base is part of the key
  // because ids are unique only within one base.
  std::set<std::pair<const core::TQXBase*, TObjId>> seen;
  auto cls = LoadAs<TDevClass>(*srcBase_, srcClass_->Ancestor);
  while (cls && seen.insert({cls->Base(), cls->Id()}).second) {
    if (auto str = LoadNew<TDevStr>(*cls->Base(), cls->Structure)) {
      const std::vector<TObjId> links = fun_impl::ItemIds(*str->Links);
      const auto at = std::find(links.begin(), links.end(), inherited->Id());
      // The base is compared too, as an equal id in another base would be a different link.
      if (cls->Base() == inherited->Base() && at != links.end()) {
        // The copy of that class (made before this one) holds its links in the same order.
        auto copy = Dest().ImportClass(*cls);
        if (!copy) break;
        auto destStr = LoadNew<TDevStr>(Dest(), copy->Structure);
        const std::vector<TObjId> copied =
            destStr ? fun_impl::ItemIds(*destStr->Links) : std::vector<TObjId>();
        const auto index = static_cast<std::size_t>(at - links.begin());
        if (index < copied.size()) return copied[index];
        break;
      }
    }
    cls = LoadAs<TDevClass>(*cls->Base(), cls->Ancestor);
  }
  throw std::runtime_error("The link a link redefines is in no superclass");
}

// Both ends and the ancestor are resolved before the insert, so the record is written complete.
// The line geometry gets its own duplicate in the destination.
TQXBPtr<TLink> TLibDevClass::CopyLink(TLink& src) {
  auto link = core::MakeQXBObj<TLink>(&Dest());
  // The name goes along: layout statements and redefinitions in subclasses find a link by it.
  link->Name->Value = src.Name->Value;
  link->Attr = src.Attr;
  if (!core::IsNilObjId(src.Ancestor)) link->Ancestor = InheritedLinkId(src.Ancestor);
  ResolveLinkEnd(src.Inst1, src.Comp1, link->Inst1, link->Comp1);
  ResolveLinkEnd(src.Inst2, src.Comp2, link->Inst2, link->Comp2);
  link->Line = CopyRecord(*src.Base(), src.Line, Dest());
  link->Insert();
  return link;
}

// Sets one end of a link by names. A nil srcInst means a port of the enclosing class, searched in
// this class; otherwise the port is searched in the class of the instance with the same name. Both
// results start as nil, so a port that is not found leaves a free end and raises nothing.
void TLibDevClass::ResolveLinkEnd(TObjId srcInst, TObjId srcComp, TObjId& inst, TObjId& comp) {
  TqxlBase& db = Dest();
  auto port = LoadAs<TPhaseVar>(*srcBase_, srcComp);
  const std::string portName = port ? port->Name->Value : std::string();
  inst = core::NilObjId;
  comp = core::NilObjId;
  if (core::IsNilObjId(srcInst)) {
    if (auto found = FindElementByName(portName)) comp = RefIn(db, this, found.get());
    return;
  }
  // Loaded as TideDevInst because its Load fills in the name and class of a redefining instance,
  // which the plain record may lack.
  auto srcInstance = LoadNew<TideDevInst>(*srcBase_, srcInst);
  inst = GetInstanceIdByName(srcInstance->Name->Value);
  auto destInst = LoadNew<TideDevInst>(db, inst);
  if (!destInst) return;
  auto cls = LoadNew<TideDevClass>(db, destInst->DevClass);
  if (!cls) return;
  if (auto found = cls->FindElementByName(portName)) comp = RefIn(db, cls.get(), found.get());
}

// ---- Import, export and purge of the library-aware base -----------------------------------------

namespace {

// Returns the class under which db can use src: src itself when it lives in db, an earlier import
// when there is one, or else a new copy. An empty result means failure, with the cause in
// lastTransferError.
TQXBPtr<TDevClass> ImportClassImpl(TqxlBase& db, TDevClass& src) {
  if (src.Base() == &db) return LoadNew<TideDevClass>(db, src.Id());
  const std::string& name = src.Name->Value;
  // Class "Valve" from a base named "Pumps" becomes "Pumps.Valve". A name that already has a dot
  // is kept, so a class that was itself imported is not prefixed twice.
  const std::string qualified =
      name.find('.') != std::string::npos ? name : src.Base()->FileName() + "." + name;
  const TObjId existing = db.FindLibClassId(qualified);
  if (!core::IsNilObjId(existing)) return LoadNew<TideDevClass>(db, existing);
  // The reference to the root class is made outside the level: the base keeps the references it
  // loaded, also those of a level that is discarded.
  db.CDeviceId();
  TTransferLevel level(db);
  auto cls = core::MakeQXBObj<TLibDevClass>(&db);
  cls->Name->Value = qualified;
  // The record is inserted and listed before the contents are copied, because CopyFrom gives its
  // id as owner to the parts it creates.
  cls->Insert();
  db.CCL->AddLastItem(*cls);
  if (!cls->CopyFrom(src, true)) {
    // Takes effect only for an outermost import; within another transfer the empty result makes
    // the caller fail, and that one discards the records.
    level.Cancel();
    return {};
  }
  level.Commit();
  return cls;
}

// Copies a class into a library after asking the user. Refusal, an existing name and a failed copy
// all return false; only the existing name is reported here, while a failed copy leaves its text
// in lastTransferError. In contrast to an import, the copy keeps its bare name, goes into CL and
// is not final.
bool ExportClassImpl(TDevClass& cls, TqxlBase& lib) {
  IMessageService& messages = *ShellServices().Messages;
  const std::string& name = cls.Name->Value;
  const std::string libName = lib.FileName();
  if (messages.Show("Do you want to export class " + name + " to library " + libName + "?",
                    "Confirm", platform::TMsgButtons::YesNo,
                    platform::TMsgIcon::Question) != platform::TMsgAnswer::Yes) {
    return false;
  }
  if (!core::IsNilObjId(FindClassInList(*lib.CL, name))) {
    messages.Show("Class " + libName + "." + name + " already exists", "Error",
                  platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    return false;
  }
  // The library's own read-only state comes back whatever happens.
  struct TReadOnly {
    TqxlBase& base;
    bool previous;
    ~TReadOnly() { base.SetReadOnly(previous); }
  } readOnly{lib, lib.ReadOnly()};
  lib.SetReadOnly(false);
  // Called ahead of the level for the same reason as in the import.
  lib.CDeviceId();
  TTransferLevel level(lib);
  auto copy = core::MakeQXBObj<TLibDevClass>(&lib);
  copy->Name->Value = name;
  copy->Insert();
  lib.CL->AddLastItem(*copy);
  if (!copy->CopyFrom(cls, false)) {
    level.Cancel();
    return false;
  }
  level.Commit();
  return true;
}

// Applies the purge for cls to the other classes in CL and then to the project's root class, which
// is reached through the project header. A base may have no header or no root class, hence both
// tests.
void PurgeImpl(TqxlBase& db, TDevClass& cls) {
  for (const TObjId id : fun_impl::ItemIds(*db.CL)) {
    if (id == cls.Id()) continue;
    LoadNew<TideDevClass>(db, id)->PurgeItfInstances(cls);
  }
  if (db.PrjH && !core::IsNilObjId(db.PrjH->RootClass)) {
    LoadNew<TideDevClass>(db, db.PrjH->RootClass)->PurgeItfInstances(cls);
  }
}

// Installed when the model library loads.
const bool installed = [] {
  TqxlBase::TClassTransfer transfer;
  transfer.Import = &ImportClassImpl;
  transfer.Export = &ExportClassImpl;
  transfer.Purge = &PurgeImpl;
  TqxlBase::SetClassTransfer(transfer);
  return true;
}();

}  // namespace

}  // namespace model
