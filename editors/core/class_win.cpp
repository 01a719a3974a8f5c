// The class window's rules.
#include "editors/core/class_win.h"

#include <algorithm>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "model/classes/bc_chart.h"
#include "model/functions/cb_obj.h"
#include "model/functions/qx_fun.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"
#include "shell/core/ide_base.h"
#include "shell/core/project_tree.h"

namespace editors {
namespace {

// The root of every class chain in the system library: shown as no superclass.
constexpr const char* kRootClassName = "CDevice";

// One row per fixed tree node: its caption and its image index.
struct TNodeInfo {
  const char* text;
  int image;
};

// The rows must stand in the order of TClassNode, because ClassNodeText, ClassNodeImage and
// FillClassTree use the enum value as the index. The first caption is empty since FillClassTree
// puts the class's own name there. Icon starts with image -1 and gets a real one only when the
// class has an icon that can be read.
constexpr TNodeInfo kNodes[kClassNodeCount] = {
    {"", kImgClass},
    {"Superclass", kImgUpArrow},
    {"Icon", -1},
    {"Parameters", kImgParameter},
    {"Inputs", kImgInput},
    {"Outputs", kImgOutput},
    {"State", kImgState},
    {"Constants", kImgConstant},
    {"Functions and Procedures", kImgFunction},
    {"Behavior", kImgBehavior},
    {"Main B-Chart", kImgChart},
    {"Local B-Charts", kImgChart},
    {"Continuous", kImgEquations},
    {"Structure", kImgStructure},
    {"Comment", kImgComment},
};

// What a group of variables holds: the name prefix, the record class, the kind word, the image.
struct TVarGroup {
  TClassNode group;
  // Start of a new variable's name; FreeName adds an underscore and a number, so "Param" gives
  // Param_1.
  const char* prefix;
  const char* kind;
  int image;
};

// GroupOfVariable returns these rows by fixed index 0 to 4, so a row moved or added here must be
// matched there.
constexpr TVarGroup kVarGroups[] = {
    {TClassNode::Parameters, "Param", "parameter", kImgParameter},
    {TClassNode::Inputs, "In", "input", kImgInput},
    {TClassNode::Outputs, "Out", "output", kImgOutput},
    {TClassNode::State, "State", "state", kImgState},
    {TClassNode::Constants, "Const", "constant", kImgConstant},
};

// Also serves as the test for a variable group: nullptr means that the node holds functions,
// charts or equations, or has no elements at all.
const TVarGroup* VarGroup(TClassNode group) {
  for (const TVarGroup& g : kVarGroups)
    if (g.group == group) return &g;
  return nullptr;
}

// The group of a variable by its exact record class; nullptr for any other record.
const TVarGroup* GroupOfVariable(const core::TQXBObj& obj) {
  // Class addresses are compared, so a record of a class derived from one of these five matches
  // nothing. FillClassTree compares the result with the address of its current row, so the pointer
  // has to point into kVarGroups itself.
  const core::TQXBObjClass* cls = &obj.ClassType();
  if (cls == &model::TParameter::kClass) return &kVarGroups[0];
  if (cls == &model::TInput::kClass) return &kVarGroups[1];
  if (cls == &model::TOutput::kClass) return &kVarGroups[2];
  if (cls == &model::TState::kClass) return &kVarGroups[3];
  if (cls == &model::TConstant::kClass) return &kVarGroups[4];
  return nullptr;
}

// Whatever is not one of the four named groups becomes a constant, so the caller must pass a
// variable group.
core::TQXBPtr<model::TPhaseVar> MakeVariable(TClassNode group, core::TQXBase* base) {
  switch (group) {
    case TClassNode::Parameters: return core::MakeQXBObj<model::TParameter>(base);
    case TClassNode::Inputs: return core::MakeQXBObj<model::TInput>(base);
    case TClassNode::Outputs: return core::MakeQXBObj<model::TOutput>(base);
    case TClassNode::State: return core::MakeQXBObj<model::TState>(base);
    default: return core::MakeQXBObj<model::TConstant>(base);
  }
}

// Gives an empty string for a null pointer or for a record that has no name.
std::string NameOf(core::TQXBObj* obj) {
  auto* named = dynamic_cast<model::TNamedObject*>(obj);
  return named != nullptr ? named->Name->Value : std::string();
}

// The element `obj` deleted with everything it owns, as its working class does it.
void DeleteElement(core::TQXBObj& obj) {
  // Functions, equations and charts are loaded again by id as their working class, so that class's
  // Delete runs instead of the plain record's. The callers take the element out of its list first;
  // that is not done here.
  core::TQXBase* base = obj.Base();
  const core::TObjId id = obj.Id();
  if (dynamic_cast<model::TFunction*>(&obj) != nullptr) {
    core::LoadQXBObj<model::TideAlgFunction>(base, id)->Delete();
  } else if (dynamic_cast<model::TCFunction*>(&obj) != nullptr) {
    core::LoadQXBObj<model::TideContinuous>(base, id)->Delete();
  } else if (dynamic_cast<model::TBChart*>(&obj) != nullptr) {
    auto chart = core::LoadQXBObj<model::TideBChart>(base, id);
    // The contents go while the chart's own record still exists.
    chart->DeleteContents();
    chart->Delete();
  } else {
    obj.Delete();
  }
}

}  // namespace

const char* ClassNodeText(TClassNode node) { return kNodes[static_cast<int>(node)].text; }
int ClassNodeImage(TClassNode node) { return kNodes[static_cast<int>(node)].image; }

// The range test relies on Parameters to Functions being adjacent in the enum. The main chart is
// not a group: it is a single chart bound to its fixed node, with no child list.
bool IsElementGroup(TClassNode node) {
  return (node >= TClassNode::Parameters && node <= TClassNode::Functions) ||
         node == TClassNode::LocalCharts || node == TClassNode::Continuous;
}

// Class stands for "not a variable"; it can't be mistaken for a result because that node is no
// variable group.
TClassNode VariableGroupOf(const core::TQXBObj& obj) {
  const TVarGroup* g = GroupOfVariable(obj);
  return g != nullptr ? g->group : TClassNode::Class;
}

// Inverse of VariableGroupOf. UpdateCommands uses the nullptr answer to tell that a group holds no
// variables.
const core::TQXBObjClass* VariableClassOf(TClassNode group) {
  switch (group) {
    case TClassNode::Parameters: return &model::TParameter::kClass;
    case TClassNode::Inputs: return &model::TInput::kClass;
    case TClassNode::Outputs: return &model::TOutput::kClass;
    case TClassNode::State: return &model::TState::kClass;
    case TClassNode::Constants: return &model::TConstant::kClass;
    default: return nullptr;
  }
}

// Needs an open class. The list stays owned by class_, so the pointer must not be kept beyond it.
// Functions, charts and equations give nullptr; their lists are reached directly.
core::TqxbList* TClassWinCore::OwnVarList(TClassNode group) const {
  switch (group) {
    case TClassNode::Parameters: return class_->PL.get();
    case TClassNode::Inputs: return class_->IL.get();
    case TClassNode::Outputs: return class_->OL.get();
    case TClassNode::State: return class_->SL.get();
    case TClassNode::Constants: return class_->CL.get();
    default: return nullptr;
  }
}

// Searches the groups in enum order and returns the first match. Children without an editor object
// are passed over. If nothing matches, the default selection comes back, which SelectObject
// recognises by its negative Child.
TClassSel TClassWinCore::SelOfId(core::TObjId id) const {
  for (int g = 0; g < kClassNodeCount; ++g) {
    const auto& children = children_[g];
    for (std::size_t i = 0; i < children.size(); ++i) {
      const auto& obj = children[i].Obj;
      if (obj && core::ObjIdEqual32(obj->GetObject()->Id(), id))
        return {static_cast<TClassNode>(g), static_cast<int>(i)};
    }
  }
  return {};
}

// Only stores the references, which must outlive this object. No class is open until OpenClass
// succeeds, which is why most methods test class_ first.
TClassWinCore::TClassWinCore(shell::TWorkbench& bench, shell::TWinTemplCore& win,
                             shell::IWindowRef& window, IClassTreeView& view,
                             IEditorWindows* windows)
    : bench_(bench), win_(win), window_(window), view_(view), windows_(windows) {}

// The tree goes first, since its items and the superclass viewer point to the class and the
// window. The view must therefore still exist here. The controller is detached only if it is still
// the one given to OpenClass, so one set later by someone else stays in place.
TClassWinCore::~TClassWinCore() {
  FreeTree();
  if (class_ && controller_ != nullptr && class_->Controller() == controller_)
    class_->SetController(nullptr);
  // Keeps the window from holding a pointer to a class that is about to be released.
  if (win_.MainObject == class_.get()) win_.MainObject = nullptr;
}

TTreeContext TClassWinCore::Context() { return TTreeContext{&bench_, windows_}; }

std::string TClassWinCore::ClassName() const { return class_ ? class_->Name->Value : ""; }

// False when no project is open or the project has no header.
bool TClassWinCore::ProjectReadOnly() const {
  auto& prj = bench_.ProjectBase;
  return prj.IsOpen() && prj.PrjH && prj.PrjH->ReadOnly;
}

void TClassWinCore::ErrorBox(const std::string& text, const std::string& caption) {
  model::ShellServices().Messages->Show(text, caption, platform::TMsgButtons::Ok,
                                        platform::TMsgIcon::Error);
}

// ---- Opening and building -----------------------------------------------------------------------

void TClassWinCore::OpenClass(core::TQXBase& base, core::TObjId id,
                              core::TqxbController* controller) {
  core::TQXBPtr<core::TQXBObj> obj = base.GetObject(id, &WorkingClass<model::TideDevClass>());
  auto cls = core::QXBObjCast<model::TideDevClass>(std::move(obj));
  // Thrown before any member is changed, so a bad id leaves the window with what it showed before.
  if (!cls) throw model::TideException("Invalid class");
  if (controller != nullptr) cls->SetController(controller);
  class_ = std::move(cls);
  controller_ = controller;
  win_.EditBase = &base;
  win_.MainObject = class_.get();
  FillClassTree();
  sel_ = TClassSel{};
  view_.ShowSelection(sel_);
  UpdateCommands(sel_);
}

// Empties the element groups but leaves the fixed nodes standing. The viewer is released before
// superclass_, the object it watches.
void TClassWinCore::FreeTree() {
  superViewer_.reset();
  superclass_ = nullptr;
  mainChart_.reset();
  for (int g = 0; g < kClassNodeCount; ++g) {
    auto group = static_cast<TClassNode>(g);
    if (!IsElementGroup(group)) continue;
    // The items hold pointers to their view nodes, so they are released before ClearChildren
    // removes those nodes.
    for (TChild& c : children_[g]) c.Obj.reset();
    children_[g].clear();
    view_.ClearChildren(group);
  }
}

// Frees and refills the whole tree, so pointers from ObjectAt and to child nodes are invalid
// afterwards. Callers look their item up again through the selection.
void TClassWinCore::Rebuild() {
  if (!class_) return;
  // The open or closed state is read before the nodes are cleared; FillClassTree sets it again
  // from expanded_.
  for (int g = 0; g < kClassNodeCount; ++g)
    if (IsElementGroup(static_cast<TClassNode>(g)))
      expanded_[g] = view_.IsExpanded(static_cast<TClassNode>(g));
  FreeTree();
  // FillClassTree appends the class icon's image on each fill, so the images are reset first or
  // they would pile up.
  view_.ResetImages();
  FillClassTree();
  // The selection is kept by position, not by element. With child 2 selected and only two children
  // left, 2 >= 2 moves it to the group's heading; if a middle child was deleted, the one after it
  // becomes selected.
  if (sel_.Child >= ChildCount(sel_.Node)) sel_.Child = -1;
  view_.ShowSelection(sel_);
  UpdateCommands(sel_);
}

// Children are appended to the lists, so these must be empty on entry; Rebuild sees to that
// through FreeTree.
void TClassWinCore::FillClassTree() {
  core::TQXBase& base = *class_->Base();
  // Reading the class again is what lets a rebuild after an undo show the base as it now is.
  class_->Load();
  const std::string name = class_->Name->Value;
  view_.SetCaption("Class - [" + name + "]");
  for (int n = 0; n < kClassNodeCount; ++n) {
    auto node = static_cast<TClassNode>(n);
    view_.Fixed(node).SetText(n == 0 ? name : kNodes[n].text);
    view_.Fixed(node).SetImageIndex(kNodes[n].image);
  }
  // Stays empty when there is no superclass or it can't be read. Such a failure is swallowed
  // below, so the rest of the tree is still built.
  superName_.clear();
  std::string shownSuper;
  if (core::IsObjId(class_->Ancestor)) {
    try {
      auto parent = class_->GetParentClass();
      if (parent) shownSuper = parent->Name->Value;
      // Every class extends the system's root class; only a superclass below it is watched and
      // makes a replacement go through the language text.
      if (parent && parent->Name->Value != kRootClassName) {
        superName_ = parent->Name->Value;
        // A change of a superclass of this project rebuilds the tree.
        if (parent->Base() == &base) {
          superclass_ = base.GetObject(class_->Ancestor, &WorkingClass<model::TideDevClass>());
          if (superclass_) superViewer_ = std::make_unique<shell::TideWinViewer>(*superclass_, window_);
        }
      }
    } catch (const std::exception&) {
    }
  }
  view_.Fixed(TClassNode::Superclass)
      .SetText("Superclass: " + (shownSuper.empty() ? std::string(kNoSuperclass) : shownSuper));
  // An icon that can't be read is no reason to fail the fill; the node then keeps the image from
  // kNodes.
  if (core::IsObjId(class_->Icon)) {
    try {
      auto icon = core::LoadQXBObj<core::TqxbIcon>(&base, class_->Icon);
      const auto data = icon->Data();
      ITreeItemNode& node = view_.Fixed(TClassNode::Icon);
      node.SetImageIndex(node.AppendImage({data.begin(), data.end()}));
    } catch (const std::exception&) {
    }
  }

  // The resolver is declared before the scope that points to it, so it is destroyed after it. Both
  // last until the whole tree is filled.
  model::TideClassVarProc resolver(*class_);
  core::TVarProcessorScope scope(&resolver);
  const TTreeContext ctx = Context();
  for (const TVarGroup& g : kVarGroups) {
    // The full list is gone through once per group, and the exact class decides which row takes a
    // variable, so each one lands in at most one group. Tag 1 marks an inherited element.
    for (auto& obj : class_->GetAllVars(0)) {
      if (GroupOfVariable(*obj) != &g) continue;
      const bool inherited = obj->Tag() == 1;
      ITreeItemNode* node = view_.AddChild(g.group, "", g.image, inherited);
      // The element's own base is passed, not the class's, because an inherited element may come
      // from a superclass kept in another base.
      auto item = TPVarTreeObj::Create(node, *obj->Base(), obj->Id(), obj->Tag(), ctx);
      if (item) item->SetContext(class_.get(), &window_);
      // The child is recorded even if no editor object could be made, so that positions in the
      // list stay equal to rows in the view. Users of Obj must therefore expect null.
      Children(g.group).push_back({node, std::move(item), inherited});
    }
  }
  for (auto& obj : class_->GetAllFunctions(0)) {
    const bool inherited = obj->Tag() == 1;
    ITreeItemNode* node =
        view_.AddChild(TClassNode::Functions, NameOf(obj.get()), kImgFunction, inherited);
    auto item = TFunTreeObj::Create(node, *obj->Base(), obj->Id(), obj->Tag(), ctx);
    if (item) item->SetContext(class_.get(), nullptr, &window_);
    Children(TClassNode::Functions).push_back({node, std::move(item), inherited});
  }
  // The main chart is tied to its fixed node and appears in no child list, so ObjectAt treats it
  // as a special case. It may be null.
  mainChart_ = TBChartTreeObj::Create(&view_.Fixed(TClassNode::MainChart), base, class_->mainBC,
                                      0, ctx);
  if (mainChart_) mainChart_->Window = &window_;
  for (auto& obj : class_->GetAllBCharts(0)) {
    const bool inherited = obj->Tag() == 1;
    ITreeItemNode* node =
        view_.AddChild(TClassNode::LocalCharts, NameOf(obj.get()), kImgChart, inherited);
    auto item = TBChartTreeObj::Create(node, *obj->Base(), obj->Id(), obj->Tag(), ctx);
    if (item) item->Window = &window_;
    Children(TClassNode::LocalCharts).push_back({node, std::move(item), inherited});
  }
  for (auto& obj : class_->GetAllContinuous(0)) {
    const bool inherited = obj->Tag() == 1;
    ITreeItemNode* node =
        view_.AddChild(TClassNode::Continuous, NameOf(obj.get()), kImgEquations, inherited);
    auto item = TCFunTreeObj::Create(node, *obj->Base(), obj->Id(), obj->Tag(), ctx);
    if (item) item->SetContext(class_.get(), &window_);
    Children(TClassNode::Continuous).push_back({node, std::move(item), inherited});
  }
  // Done last, once the groups have their children.
  for (int g = 0; g < kClassNodeCount; ++g)
    if (IsElementGroup(static_cast<TClassNode>(g)))
      view_.SetExpanded(static_cast<TClassNode>(g), expanded_[g]);
  view_.SetExpanded(TClassNode::Behavior, true);
}

// ---- Selection and command switches -------------------------------------------------------------

void TClassWinCore::Select(const TClassSel& sel) {
  sel_ = sel;
  // A position past the end falls back to the group's heading, so callers may pass a position that
  // an undo has just taken away.
  if (sel_.Child >= ChildCount(sel_.Node)) sel_.Child = -1;
  view_.ShowSelection(sel_);
  UpdateCommands(sel_);
}

int TClassWinCore::ChildCount(TClassNode group) const {
  return static_cast<int>(Children(group).size());
}

// This count is the offset between a row in the tree and a position in the class's own list.
int TClassWinCore::InheritedCount(TClassNode group) const {
  int n = 0;
  for (const TChild& c : Children(group)) n += c.Inherited ? 1 : 0;
  return n;
}

// A negative Child means the fixed node itself, and of those only the main chart has an editor
// object. The result belongs to the tree and may be null; it is good only until the next Rebuild.
TEditorTreeObj* TClassWinCore::ObjectAt(const TClassSel& sel) const {
  if (sel.Child < 0) return sel.Node == TClassNode::MainChart ? mainChart_.get() : nullptr;
  const auto& children = Children(sel.Node);
  if (sel.Child >= static_cast<int>(children.size())) return nullptr;
  return children[static_cast<std::size_t>(sel.Child)].Obj.get();
}

// Only the class name and variable rows with an editor object can be edited in place. A final
// class or a read-only project allows none.
bool TClassWinCore::LabelEditAllowed(const TClassSel& sel) const {
  if (!class_ || class_->Final || ProjectReadOnly()) return false;
  if (sel.Child < 0) return sel.Node == TClassNode::Class;
  if (ObjectAt(sel) == nullptr) return false;
  return VarGroup(sel.Node) != nullptr;
}

void TClassWinCore::UpdateCommands(const TClassSel& sel) {
  shell::TCommandState& c = bench_.Commands;
  // Set before the test for a final class, so undo is still offered there.
  c.SetCanUndo(win_.UndoOffered() >= 1);
  const bool isChild = sel.Child >= 0 && IsElementGroup(sel.Node);
  const bool final = class_ && class_->Final;
  view_.SetReadOnly(!LabelEditAllowed(sel));
  if (final) {
    c.SetCanAdd(false);
    c.SetCanDel(false);
    c.SetCanIns(false);
    c.SetCanEdit(false);
    return;
  }
  // Any element can be opened for editing; of the fixed nodes, only those listed below can.
  bool canEdit = isChild;
  if (sel.Child < 0) {
    switch (sel.Node) {
      case TClassNode::Class:
      case TClassNode::Superclass:
      case TClassNode::Icon:
      case TClassNode::MainChart:
      case TClassNode::Structure:
      case TClassNode::Comment: canEdit = true; break;
      default: break;
    }
  }
  c.SetCanDel(isChild);
  c.SetCanIns(isChild);
  c.SetCanEdit(canEdit);
  // Copy takes a variable or a continuous behaviour; elsewhere it is not offered.
  c.SetCanCopy(isChild && ObjectAt(sel) != nullptr &&
               (VariableClassOf(sel.Node) != nullptr || sel.Node == TClassNode::Continuous));
  // Adding works from the heading as well as from a child, while inserting and deleting need a
  // child to work on.
  c.SetCanAdd(isChild || (IsElementGroup(sel.Node) && sel.Child < 0));
}

void TClassWinCore::Activated() {
  // The command switches belong to the workbench, so they are set again for this window each time
  // it becomes active.
  if (class_ && class_->Final) {
    bench_.Commands.SetCanUndo(win_.UndoOffered() >= 1);
    bench_.Commands.SetCanAdd(false);
    bench_.Commands.SetCanDel(false);
    bench_.Commands.SetCanIns(false);
    bench_.Commands.SetCanEdit(false);
    view_.SetReadOnly(true);
    return;
  }
  UpdateCommands(sel_);
}

// ---- Adding and inserting -----------------------------------------------------------------------

void TClassWinCore::Add() {
  if (!class_ || class_->Final || !IsElementGroup(sel_.Node)) return;
  // Ports take their own route because they also need a side and a place on the structure. The -1
  // means append.
  if (sel_.Node == TClassNode::Inputs || sel_.Node == TClassNode::Outputs)
    StartPort(-1);
  else
    AddElement(-1);
}

void TClassWinCore::Insert() {
  // Unlike Add, this needs a selected child, whose row gives the place for the new element.
  if (!class_ || class_->Final || !IsElementGroup(sel_.Node) || sel_.Child < 0) return;
  if (sel_.Node == TClassNode::Inputs || sel_.Node == TClassNode::Outputs)
    StartPort(sel_.Child);
  else
    AddElement(sel_.Child);
}

// The index is kept in PortInsertIndex because NewPort has no parameter for it and may be called
// later. Mode 4 means inputs and 5 outputs, as NewPort reads them back. With ShowStructure set, no
// undo step is opened here; otherwise the port is made at once with no side, and the step is
// undone if the port is refused or cancelled.
void TClassWinCore::StartPort(int index) {
  PortInsertIndex = index;
  const int mode = sel_.Node == TClassNode::Inputs ? 4 : 5;
  if (ShowStructure) {
    ShowStructure(mode);
    return;
  }
  win_.BeginUndoStep();
  if (!NewPort(mode, model::kSideNone, 0.0)) Undo();
}

std::int32_t TClassWinCore::OwnListPosition(TClassNode group, int index) const {
  if (index < 0) return -1;
  // Inherited children come first in the group; they are in no own list.
  const int own = index - InheritedCount(group);
  return own < 0 ? 0 : own;
}

// Tries numbers upwards until the class has no element of that name: if Fun_4 is taken, a search
// starting at 4 gives Fun_5. A start below 1 is raised to 1.
std::string TClassWinCore::FreeName(const std::string& prefix, int first) {
  for (int n = first < 1 ? 1 : first;; ++n) {
    std::string name = prefix + "_" + std::to_string(n);
    if (!class_->FindElementByName(name)) return name;
  }
}

// Makes and lists the variable but opens no undo step; the caller must have one open. Failure
// comes as an exception, never as false.
bool TClassWinCore::NewVariable(TClassNode group, int index) {
  const TVarGroup* g = VarGroup(group);
  core::TQXBase* base = class_->Base();
  core::TqxbList* list = OwnVarList(group);
  auto var = MakeVariable(group, base);
  var->Name->Value = FreeName(g->prefix, 1);
  var->TypeCode = 1;
  // The start value is a record of its own, inserted before the variable because the variable
  // keeps its id.
  auto zero = core::MakeQXBObj<core::TLiteral>(base);
  zero->SetValue(core::TExpType::doubleET, "0");
  zero->Insert();
  var->InitValue = zero->Id();
  var->Insert();
  AddToOwnList(*list, *var, OwnListPosition(group, index));
  return true;
}

void TClassWinCore::NewFunction(int index) {
  core::TQXBase* base = class_->Base();
  auto fun = core::MakeQXBObj<model::TFunction>(base);
  // The search starts after the current count, so with three functions Fun_4 is tried first.
  fun->Name->Value = FreeName("Fun", class_->Functions->Count() + 1);
  fun->ResultType = 1;
  fun->Attr = model::atNewHeader;
  fun->Insert();
  AddToOwnList(*class_->Functions, *fun, OwnListPosition(TClassNode::Functions, index));
}

// Shared by charts and equations. The new record is always appended, so a selected row has no
// effect on its place. It names the class as its owner and returns the new id.
template <class Behaviour>
core::TObjId TClassWinCore::NewBehaviour(const std::string& prefix, core::TqxbList& list) {
  auto behaviour = core::MakeQXBObj<Behaviour>(class_->Base());
  behaviour->Name->Value = FreeName(prefix, class_->MemberCount(Behaviour::kClass) + 1);
  behaviour->Owner = class_->Id();
  behaviour->Insert();
  AddToOwnList(list, *behaviour, -1);
  return behaviour->Id();
}

// Unlike AddElement, this opens no dialog and leaves the selection to the caller, who gets the new
// id.
core::TObjId TClassWinCore::NewContinuousBehavior() {
  return MakeBehaviour(
      [this] { return NewBehaviour<model::TCFunction>("Equations", *class_->LCF); });
}

core::TObjId TClassWinCore::NewLocalChart() {
  return MakeBehaviour([this] { return NewBehaviour<model::TBChart>("BChart", *class_->LBC); });
}

// Wraps the making in one undo step. NilObjId means that the class can't be changed or that making
// failed; in the second case the step has been undone and the message shown.
core::TObjId TClassWinCore::MakeBehaviour(const std::function<core::TObjId()>& make) {
  if (!class_ || IsFinal() || ProjectReadOnly()) return core::NilObjId;
  win_.BeginUndoStep();
  core::TObjId id = core::NilObjId;
  try {
    id = make();
    class_->Store();
  } catch (const std::exception& e) {
    Undo();
    ErrorBox(e.what(), "Error");
    return core::NilObjId;
  }
  Rebuild();
  return id;
}

void TClassWinCore::AddToOwnList(core::TqxbList& list, core::TQXBObj& obj, std::int32_t pos) {
  // A class compiled without elements of a kind may have no record of that list yet.
  if (core::IsNilObjId(list.Id())) {
    // The list needs an id before it can take items, and the class is stored so that it refers to
    // the new list.
    list.Insert();
    class_->Store();
  }
  if (pos < 0)
    list.AddItem(obj);
  else
    list.InsertItem(pos + 1, obj);
}

// Creates the element first and then opens its dialog on it, all in one undo step. Accepting
// stores the class; cancelling undoes the step, which removes the element again.
void TClassWinCore::AddElement(int index) {
  const TClassNode group = sel_.Node;
  const TClassSel previous = sel_;
  win_.BeginUndoStep();
  try {
    switch (group) {
      case TClassNode::Functions: NewFunction(index); break;
      case TClassNode::LocalCharts: NewBehaviour<model::TBChart>("BChart", *class_->LBC); break;
      case TClassNode::Continuous:
        NewBehaviour<model::TCFunction>("Equations", *class_->LCF);
        break;
      default: NewVariable(group, index); break;
    }
  } catch (const std::exception& e) {
    Undo();
    ErrorBox(e.what(), "Error");
    return;
  }
  Rebuild();
  // An appended element is the last row. An inserted one takes the selected row's place: with two
  // inherited children and row 3 selected, 2 + 1 gives row 3. From inherited row 0 it gives 2 + 0,
  // the first own row.
  int at = ChildCount(group) - 1;
  if (index >= 0 && group != TClassNode::LocalCharts && group != TClassNode::Continuous)
    at = InheritedCount(group) + OwnListPosition(group, index);
  Select({group, at});
  if (Edit(true)) {
    class_->Store();
    return;
  }
  // Invariant 1: the cancelled element goes with its step.
  Undo();
  // Undo has rebuilt the tree. A variable group falls back to its heading, other groups to the
  // selection held before.
  Select(VarGroup(group) != nullptr ? TClassSel{group, -1} : previous);
}

// Opens no undo step of its own; the caller provides it. The result is false for an unknown mode,
// a failure or a cancelled dialog.
bool TClassWinCore::NewPort(int mode, std::uint8_t side, double disp) {
  if (mode != 4 && mode != 5) return false;
  const TClassNode group = mode == 4 ? TClassNode::Inputs : TClassNode::Outputs;
  const int index = PortInsertIndex;
  try {
    NewVariable(group, index);
  } catch (const std::exception& e) {
    ErrorBox(e.what(), "Error");
    return false;
  }
  Rebuild();
  const int at = index < 0 ? ChildCount(group) - 1
                           : InheritedCount(group) + OwnListPosition(group, index);
  Select({group, at});
  // The side and displacement are stored before the dialog opens, on the item that the rebuild has
  // just made.
  if (auto* item = dynamic_cast<TPVarTreeObj*>(ObjectAt(sel_))) {
    if (auto* port = dynamic_cast<model::TItfComp*>(item->PhaseVar)) {
      port->Side = side;
      port->Disp = disp;
      port->Store();
    }
  }
  if (Edit(true)) return true;
  // A cancelled dialog takes the new port away at once: the step that made it may belong to the
  // structure window, whose undo leaves this window's tree as it is.
  if (auto* item = dynamic_cast<TPVarTreeObj*>(ObjectAt(sel_))) {
    // Out of the list first, then deleted, so that the list never names a record that is gone.
    OwnVarList(group)->RemoveItem(item->PhaseVar->Id());
    DeleteElement(*item->PhaseVar);
  }
  Rebuild();
  Select({group, -1});
  return false;
}

// ---- Deleting -----------------------------------------------------------------------------------

bool TClassWinCore::RunCheck(bool wholeProject) {
  shell::TideBase& project = bench_.ProjectBase;
  // The check uses an instance loaded by id rather than class_.
  auto cls = core::LoadQXBObj<model::TideDevClass>(class_->Base(), class_->Id());
  shell::TCheckFunc check = [&](model::TErrorList& e) {
    return wholeProject ? project.CheckProject(e) : cls->Check(e);
  };
  // Without error windows the messages are collected and dropped; only the verdict is returned.
  if (bench_.ErrorWindows == nullptr) {
    model::TErrorList errors;
    return check(errors);
  }
  return shell::RunProjectCheck(check, project, *bench_.ErrorWindows);
}

// A silent call is a cut: it asks nothing, runs no check and only takes the element out of its
// list. Otherwise the element is really deleted, the result is checked, and a failed check brings
// it back through Undo.
bool TClassWinCore::Delete(bool silent) {
  if (!class_ || class_->Final) return false;
  TEditorTreeObj* item = ObjectAt(sel_);
  if (item == nullptr || sel_.Child < 0) return false;
  // An inherited element belongs to a superclass and can't be removed from here.
  if (item->Tag == 1) {
    model::ShellServices().Messages->Show(kMsgInheritedElement, kCaptionInheritedElement,
                                          platform::TMsgButtons::Ok,
                                          platform::TMsgIcon::Information);
    return false;
  }
  const TClassNode group = sel_.Node;
  std::string kind;
  core::TqxbList* list = nullptr;
  switch (group) {
    case TClassNode::Parameters: kind = "parameter"; list = class_->PL.get(); break;
    case TClassNode::Inputs: kind = "input"; list = class_->IL.get(); break;
    case TClassNode::Outputs: kind = "output"; list = class_->OL.get(); break;
    case TClassNode::State: kind = "state"; list = class_->SL.get(); break;
    case TClassNode::Constants: kind = "constant"; list = class_->CL.get(); break;
    case TClassNode::Functions: kind = "function"; list = class_->Functions.get(); break;
    case TClassNode::LocalCharts: kind = "B-Chart"; list = class_->LBC.get(); break;
    case TClassNode::Continuous: kind = "Continuous behavior"; list = class_->LCF.get(); break;
    default: return false;
  }
  core::TQXBObj* element = item->GetObject();
  // Copied now because the refusal message needs it after Undo, which rebuilds the tree and frees
  // the item.
  const std::string name = NameOf(element);
  // A cut deletes without asking: the element lives on in the copy buffer.
  if (!silent) {
    const std::string text = item->Node() != nullptr
                                 ? static_cast<ITreeItemNode*>(item->Node())->Text()
                                 : name;
    if (model::ShellServices().Messages->Show(
            "Do you want to delete " + kind + " \"" + text + "\" ?", kCaptionConfirm,
            platform::TMsgButtons::YesNo, platform::TMsgIcon::Question) !=
        platform::TMsgAnswer::Yes)
      return false;
  }
  // Parameters, inputs and outputs are seen by users of the class, so their removal also purges
  // instances and checks the whole project instead of just this class.
  const bool interfaceVar = group == TClassNode::Parameters || group == TClassNode::Inputs ||
                            group == TClassNode::Outputs;
  // Only a silent deletion with joinOpenStep_ set goes into a step that is already open; every
  // other case starts its own.
  const bool ownStep = !(silent && joinOpenStep_);
  if (ownStep) win_.BeginUndoStep();
  try {
    list->RemoveItem(element->Id());
    if (!silent) DeleteElement(*element);
    if (interfaceVar) bench_.ProjectBase.PurgeItfInstancesOf(*class_);
  } catch (const std::exception& e) {
    // A step opened elsewhere is undone by its window.
    if (ownStep) Undo();
    ErrorBox(e.what(), kCaptionIllegalOperation);
    return false;
  }
  if (silent) {
    Rebuild();
    return true;
  }
  if (!RunCheck(interfaceVar)) {
    // Taken before Undo, which releases the item that holds the element.
    const core::TObjId id = element->Id();
    Undo();
    // Back in the class, the element tells which part of it (or of a class derived from it)
    // still names it.
    const std::string user = UseOfVariable(id);
    ErrorBox(kind + " \"" + name + "\" can't be deleted" +
                 (user.empty() ? "" : ": " + user + " uses it"),
             kCaptionIllegalOperation);
    return false;
  }
  if (interfaceVar) class_->Store();
  Rebuild();
  return true;
}

// ---- Editing ------------------------------------------------------------------------------------

bool TClassWinCore::Edit(bool justCreated) {
  // AddElement and NewPort read false as a cancelled dialog and take the new element away again.
  // The fixed nodes without a dialog return true.
  if (!class_) return false;
  const TClassSel sel = sel_;
  if (sel.Child >= 0) {
    if (VarGroup(sel.Node) != nullptr) return EditVariable(sel, justCreated);
    if (sel.Node == TClassNode::Functions) return EditFunction(sel);
    if (TEditorTreeObj* item = ObjectAt(sel)) return item->Edit();
    return false;
  }
  switch (sel.Node) {
    case TClassNode::Icon: return EditIcon();
    case TClassNode::MainChart: return mainChart_ ? mainChart_->Edit() : false;
    case TClassNode::Structure:
      if (ShowStructure) ShowStructure(8);
      return true;
    case TClassNode::Comment: return EditComment();
    case TClassNode::Superclass: {
      if (!ChooseSuperclass || class_->Final || ProjectReadOnly()) return true;
      core::TQXBPtr<model::TDevClass> chosen = ChooseSuperclass();
      // The chosen class may live in another base, so its base is passed along with its id.
      if (chosen) ReplaceSuperclass(*chosen->Base(), chosen->Id());
      return true;
    }
    default: return true;
  }
}

bool TClassWinCore::EditVariable(const TClassSel& sel, bool justCreated) {
  auto* item = dynamic_cast<TPVarTreeObj*>(ObjectAt(sel));
  if (item == nullptr) return false;
  const std::string oldName = item->PhaseVar->Name->Value;
  model::TideClassVarProc resolver(*class_);
  core::TVarProcessorScope scope(&resolver);
  // The flag holds only during this one dialog, since the item stays in the tree afterwards.
  item->IsNew = justCreated;
  const bool ok = item->Edit();
  item->IsNew = false;
  // A new variable needs neither step: its creator stores the class or removes the variable. For
  // an existing one the reload is posted, so it is not run while the item is still in use here.
  if (ok && !justCreated) {
    if (item->PhaseVar->Name->Value != oldName) TellClassChanged();
    win_.PostReload();
  }
  return ok;
}

bool TClassWinCore::EditFunction(const TClassSel& sel) {
  auto* item = dynamic_cast<TFunTreeObj*>(ObjectAt(sel));
  if (item == nullptr) return false;
  const std::string oldName = item->Func->Name->Value;
  model::TideClassVarProc resolver(*class_);
  core::TVarProcessorScope scope(&resolver);
  const bool ok = item->Edit();
  // The name is compared whatever the dialog returned, so a rename is announced even if the edit
  // ended with false.
  if (item->Func->Name->Value != oldName) class_->NotifyChanged();
  return ok;
}

bool TClassWinCore::EditIcon() {
  if (!EditIconDialog) return false;
  core::TQXBase* base = class_->Base();
  auto icon = core::MakeQXBObj<core::TqxbIcon>(base);
  // The record takes the class's icon id and is loaded only if there is one, so a class without an
  // icon starts from an empty one.
  icon->SetId(class_->Icon);
  if (core::IsObjId(class_->Icon)) icon->Load();
  if (!EditIconDialog(*icon, class_->Final || ProjectReadOnly())) return false;
  // Read after the dialog, since a first icon had no id before it.
  class_->Icon = icon->Id();
  class_->Store();
  Rebuild();
  return true;
}

bool TClassWinCore::EditComment() {
  // The editor works on a copy, so a cancelled edit leaves the comment untouched.
  std::vector<std::string> lines = class_->Comment->Lines;
  model::TTextEditRequest request;
  request.Caption = "Comment on " + class_->Name->Value;
  request.EditLines = &lines;
  request.SmartTabs = false;
  if (model::ShellServices().Editor->ShowModal(request) != model::kEditAccepted) return false;
  // A final or read-only class can still show its comment; the edited text is dropped.
  if (class_->Final || ProjectReadOnly()) return false;
  class_->Comment->Lines = lines;
  // A first comment gets its own record, and the class is stored to refer to it. After that, only
  // the comment's record needs writing.
  if (core::IsNilObjId(class_->Comment->Id())) {
    class_->Comment->Insert();
    class_->Store();
  } else {
    class_->Comment->Store();
  }
  return true;
}

// True tells the view to start editing the label in place. Where another editor is opened instead,
// or nothing can be edited, the result is false.
bool TClassWinCore::EditAsText() {
  if (sel_.Child < 0) {
    if (sel_.Node == TClassNode::Superclass) {
      Edit(false);
      return false;
    }
    return LabelEditAllowed(sel_);
  }
  switch (sel_.Node) {
    case TClassNode::Continuous:
      if (auto* item = dynamic_cast<TCFunTreeObj*>(ObjectAt(sel_))) item->EditAsText();
      return false;
    case TClassNode::LocalCharts: return false;
    case TClassNode::Functions: Edit(false); return false;
    default: return LabelEditAllowed(sel_);
  }
}

// ---- Label edits --------------------------------------------------------------------------------

bool TClassWinCore::RenameClass(const std::string& name) {
  if (!class_ || !LabelEditAllowed({TClassNode::Class, -1})) return false;
  // An unchanged name counts as success without an undo step or any notice to other windows.
  if (name == class_->Name->Value) return true;
  const std::string msg = shell::ClassRenameRefusal(bench_.ProjectBase, *class_, name);
  if (!msg.empty()) {
    ErrorBox(msg, kCaptionInvalidClassName);
    return false;
  }
  // Opened only once the name has been accepted, so a refused rename leaves no empty step.
  win_.BeginUndoStep();
  class_->Name->Value = name;
  class_->Name->Store();
  view_.SetCaption("Class - [" + name + "]");
  view_.Fixed(TClassNode::Class).SetText(name);
  // Every window showing the class follows the name, whichever instance of it it holds.
  TellClassChanged();
  // The project manager lists the classes by name.
  if (bench_.ProjectManager != nullptr) bench_.ProjectManager->PostMessage(shell::WM_RELOAD);
  return true;
}

void TClassWinCore::TellClassChanged() {
  // Other windows may each hold their own instance of the class: the record written through the
  // base tells every instance, and so every window watching the class.
  try {
    class_->Store();
  } catch (const std::exception&) {
    // If the class can't be stored, at least those watching this instance are told.
    class_->NotifyChanged();
  }
}

bool TClassWinCore::ApplyLabel(const TClassSel& sel, const std::string& text) {
  if (sel.Child < 0) return sel.Node == TClassNode::Class && RenameClass(text);
  auto* item = dynamic_cast<TPVarTreeObj*>(ObjectAt(sel));
  if (item == nullptr || !LabelEditAllowed(sel)) return false;
  // Read before the declaration is applied, so that a refused text can leave the old label in
  // SavedLabel.
  const std::string old = static_cast<ITreeItemNode*>(item->Node())->Text();
  if (text.empty()) {
    ErrorBox(kMsgInvalidVariableDeclaration, kCaptionErrorDetected);
    return false;
  }
  model::TideClassVarProc resolver(*class_);
  const std::string oldName = item->PhaseVar->Name->Value;
  if (!item->ApplyDeclaration(text, resolver)) {
    SavedLabel = old;
    return false;
  }
  SavedLabel.clear();
  // The pins of the class's structures and of its instances show the new name.
  if (item->PhaseVar->Name->Value != oldName) TellClassChanged();
  return true;
}

void TClassWinCore::SelectObject(core::TObjId id) {
  // An id that is not in the tree leaves the selection as it was.
  const TClassSel sel = SelOfId(id);
  if (sel.Child < 0) return;
  Select(sel);
  if (sel.Node == TClassNode::Functions) Edit(false);
}

void TClassWinCore::Undo() {
  // Read before the undo, which may change the number.
  const int step = win_.UndoSteps;
  win_.Undo();
  // The windows whose class the step changed too show the base as it now is.
  for (auto it = partners_.begin(); it != partners_.end();) {
    if (it->first < step) {
      ++it;
      continue;
    }
    const auto& open = bench_.EditorWindows;
    // A partner may have been closed since, so its pointer is used only if it is still among the
    // open windows.
    if (std::find(open.begin(), open.end(), it->second) != open.end()) it->second->PostReload();
    it = partners_.erase(it);
  }
  // Included here so that callers can select a row straight after an undo.
  Rebuild();
}

}  // namespace editors
