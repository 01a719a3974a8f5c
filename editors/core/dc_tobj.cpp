// The tree objects.
#include "editors/core/dc_tobj.h"

#include <typeinfo>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_lex.h"
#include "core/store/qxbclass.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"

namespace editors {
namespace {

// Scanner options of text typed by the user: letters from code 192 up, comments as tokens.
constexpr std::uint16_t kTextScanOptions = 0xC000;

// The observed object of `id` loaded as `cls` (null: as its stored class), when it is a T; else
// empty.
template <class T>
core::TQXBPtr<core::TQXBObj> Observed(core::TQXBase& base, core::TObjId id,
                                      const core::TQXBObjClass* cls) {
  core::TQXBPtr<core::TQXBObj> obj;
  try {
    if (!base.Dependence() || core::IsNilObjId(id)) return {};
    obj = base.GetObject(id, cls);
  } catch (const std::exception&) {
    return {};
  }
  // The class is checked here once; the static_casts in the tree objects' constructors rest on it.
  if (!obj || dynamic_cast<T*>(obj.get()) == nullptr) return {};
  return obj;
}

// The bytes are copied out because the icon value lives only in this function. A failing load is
// not caught here: both callers catch it and go on without the new picture.
std::vector<std::uint8_t> IconBytes(core::TQXBase* base, core::TObjId iconId) {
  auto icon = core::MakeQXBObj<core::TqxbIcon>(base);
  icon->SetId(iconId);
  icon->Load();
  const auto data = icon->Data();
  return {data.begin(), data.end()};
}

std::string ShownName(core::TQXBObj* obj) {
  auto* named = dynamic_cast<model::TNamedObject*>(obj);
  return named != nullptr ? named->Name->Value : std::string();
}

}  // namespace

// ---- What the tree objects share ----------------------------------------------------------------

template <class Item, class Element>
std::unique_ptr<Item> TEditorTreeObj::Make(ITreeItemNode* node, core::TQXBase& base,
                                           core::TObjId id, std::uint8_t tag,
                                           const TTreeContext& ctx,
                                           const core::TQXBObjClass* cls) {
  auto obj = Observed<Element>(base, id, cls);
  if (!obj) return nullptr;
  std::unique_ptr<Item> item(new Item(node, std::move(obj), ctx));
  item->Tag = tag;
  return item;
}

// True when the object already has a window as its controller, which is then raised; the Edit
// methods that call this open a window only on false. A missing controller casts to null and
// counts as false.
bool TEditorTreeObj::RaiseController(core::TQXBObj& obj) {
  if (auto* w = dynamic_cast<shell::IWindowRef*>(obj.Controller())) {
    w->Raise();
    return true;
  }
  return false;
}

// ---- Device class -------------------------------------------------------------------------------

TDevClassTreeObj::TDevClassTreeObj(ITreeItemNode* node, core::TQXBPtr<core::TQXBObj> obj,
                                   const TTreeContext& ctx)
    : TEditorTreeObj(node, std::move(obj), ctx),
      DevClass(static_cast<model::TideDevClass*>(GetObject())) {}

std::unique_ptr<TDevClassTreeObj> TDevClassTreeObj::Create(ITreeItemNode* node,
                                                           core::TQXBase& base, core::TObjId id,
                                                           const TTreeContext& ctx) {
  auto t = Make<TDevClassTreeObj, model::TideDevClass>(node, base, id, 0, ctx,
                                                     &WorkingClass<model::TideDevClass>());
  if (!t) return nullptr;
  if (core::IsObjId(t->DevClass->Icon)) {
    try {
      t->ImageIndex = node->AppendImage(IconBytes(t->DevClass->Base(), t->DevClass->Icon));
    } catch (const std::exception&) {
      t->ImageIndex = -1;
    }
  }
  node->SetImageIndex(t->ImageIndex);
  return t;
}

void TDevClassTreeObj::ObjectChanged(core::TQXBObj*) {
  ItemNode()->SetText(DevClass->Name->Value);
  // The node loses its picture but ImageIndex is kept, so that the slot can be used again: with
  // slot 4, clearing the icon shows -1, and a later icon replaces image 4 instead of adding
  // another.
  if (core::IsNilObjId(DevClass->Icon)) {
    ItemNode()->SetImageIndex(-1);
    return;
  }
  try {
    const std::vector<std::uint8_t> bytes = IconBytes(DevClass->Base(), DevClass->Icon);
    // The first picture is appended and its index remembered; later ones replace it in place. When
    // reading or setting the bytes fails, ImageIndex is unchanged and the node goes on with the
    // index it had.
    if (ImageIndex < 0)
      ImageIndex = ItemNode()->AppendImage(bytes);
    else
      ItemNode()->ReplaceImage(ImageIndex, bytes);
  } catch (const std::exception&) {
  }
  ItemNode()->SetImageIndex(ImageIndex);
}

// A window already open on the class is raised instead of opening a second one. The result is
// false in each case, unlike Edit of the chart and of the continuous behaviour, which return true.
bool TDevClassTreeObj::Edit() {
  if (!RaiseController(*DevClass) && ctx_.Windows != nullptr)
    ctx_.Windows->OpenClass(*DevClass, nullptr);
  return false;
}

// ---- Behaviour chart ----------------------------------------------------------------------------

TBChartTreeObj::TBChartTreeObj(ITreeItemNode* node, core::TQXBPtr<core::TQXBObj> obj,
                               const TTreeContext& ctx)
    : TEditorTreeObj(node, std::move(obj), ctx),
      Chart(static_cast<model::TideBChart*>(GetObject())) {}

std::unique_ptr<TBChartTreeObj> TBChartTreeObj::Create(ITreeItemNode* node, core::TQXBase& base,
                                                       core::TObjId id, std::uint8_t tag,
                                                       const TTreeContext& ctx) {
  return Make<TBChartTreeObj, model::TideBChart>(node, base, id, tag, ctx,
                                                &WorkingClass<model::TideBChart>());
}

// A chart named main, in whatever case, leaves its node's text alone: "Main" becomes "MAIN" and is
// skipped, while "Pump" is shown. The cast to unsigned char is needed because toupper is undefined
// for negative values, which a plain char can hold for letters above code 127.
void TBChartTreeObj::ObjectChanged(core::TQXBObj*) {
  std::string upper = Chart->Name->Value;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper != "MAIN") ItemNode()->SetText(Chart->Name->Value);
}

bool TBChartTreeObj::Edit() {
  if (!RaiseController(*Chart) && ctx_.Windows != nullptr)
    ctx_.Windows->OpenChart(*Chart, Tag == 1, Window);
  return true;
}

// ---- Phase variable -----------------------------------------------------------------------------

TPVarTreeObj::TPVarTreeObj(ITreeItemNode* node, core::TQXBPtr<core::TQXBObj> obj,
                           const TTreeContext& ctx)
    : TEditorTreeObj(node, std::move(obj), ctx),
      PhaseVar(static_cast<model::TPhaseVar*>(GetObject())) {}

std::unique_ptr<TPVarTreeObj> TPVarTreeObj::Create(ITreeItemNode* node, core::TQXBase& base,
                                                   core::TObjId id, std::uint8_t tag,
                                                   const TTreeContext& ctx) {
  // No class is given, so the variable is loaded as its stored class; ApplyDeclaration later asks
  // whether it is a TItfComp or a TParameter and needs the true class for that.
  auto t = Make<TPVarTreeObj, model::TPhaseVar>(node, base, id, tag, ctx, nullptr);
  if (!t) return nullptr;
  t->PhaseVar->SetTag(tag);
  node->SetText(model::TTreeObj::ObjectText(t->PhaseVar));
  return t;
}

// Makes the text with a resolver in force: the owner class's, or the project's for a variable
// without such a class; with neither, the scope gets null. The resolver is declared before the
// scope so that it is destroyed after it.
std::string TPVarTreeObj::DisplayText() {
  std::unique_ptr<model::TideVarProc> resolver;
  auto* cls = dynamic_cast<model::TqxDevClass*>(OwnerClass);
  if (cls != nullptr)
    resolver = std::make_unique<model::TideClassVarProc>(*cls);
  else if (auto* prj = dynamic_cast<model::tQXP*>(PhaseVar->Base()))
    resolver = std::make_unique<model::TprjVarProc>(*prj);
  core::TVarProcessorScope scope(resolver.get());
  return model::TTreeObj::ObjectText(PhaseVar);
}

void TPVarTreeObj::ObjectChanged(core::TQXBObj*) {
  try {
    ItemNode()->SetText(DisplayText());
  } catch (...) {
    // The node keeps its text.
  }
}

bool TPVarTreeObj::Edit() {
  if (Window == nullptr || ctx_.Windows == nullptr) return false;
  // Tag 1 or a final owner class makes the variable read-only; without an owner class the tag
  // alone decides.
  const bool readOnly = Tag == 1 || (OwnerClass != nullptr && OwnerClass->Final);
  if (!ctx_.Windows->EditPhaseVar(*PhaseVar, OwnerClass, Window, IsNew, readOnly)) return false;
  ItemNode()->SetText(model::TTreeObj::ObjectText(PhaseVar));
  return true;
}

void TPVarTreeObj::GetText(std::vector<std::string>& lines) {
  lines.clear();
  lines.push_back(model::TTreeObj::ObjectText(PhaseVar));
}

// Follows the first entry of each level down to one with a message, or to the end of the chain,
// and collects the names of the objects on the way. An entry without a message for class Tank,
// whose first child says "wrong size" for x, gives: class "Tank", "x": wrong size.
std::string FirstFaultText(core::TQXBase& base, const model::TErrorList& errors) {
  if (errors.empty()) return {};
  std::string where;
  const model::TErrorInfo* e = errors.front().get();
  for (;;) {
    std::string name;
    bool isClass = false;
    try {
      if (!core::IsNilObjId(e->ObjId)) {
        auto obj = base.ObjectAt(e->ObjId);
        if (auto* named = dynamic_cast<model::TNamedObject*>(obj.get())) {
          name = named->Name->Value;
          isClass = dynamic_cast<model::TDevClass*>(obj.get()) != nullptr;
        }
      }
    } catch (const std::exception&) {
    }
    if (!name.empty())
      where +=
          (where.empty() ? "" : ", ") + std::string(isClass ? "class " : "") + "\"" + name + "\"";
    if (!e->Msg.empty() || e->Children.empty()) break;
    e = e->Children.front().get();
  }
  if (e->Msg.empty()) return where;
  return where.empty() ? e->Msg : where + ": " + e->Msg;
}

// Parses the text into the variable inside a temporary level, checks the result when full checks
// are on, and commits. A parse error and a failed check end in the same handler, which rolls back,
// shows the message and returns false.
bool TPVarTreeObj::ApplyDeclaration(const std::string& text, model::TideVarProc& resolver) {
  core::TQXBase& base = *PhaseVar->Base();
  core::TStringScaner scanner(kTextScanOptions);
  core::TVarProcessorScope scope(&resolver);
  model::TVarDefProc parser(&base, &scanner);
  bool levelOpen = false;
  try {
    base.BeginTempLevel();
    levelOpen = true;
    // A line typed by hand may leave out the declaration's closing ";".
    std::string declaration = text;
    // Trailing blanks go first, or a ";" followed by a space would get a second one: "x: double; "
    // becomes "x: double;", and "x: double" gets its ";". Blank text stays empty and gets none.
    while (!declaration.empty() && (declaration.back() == ' ' || declaration.back() == '\t'))
      declaration.pop_back();
    if (!declaration.empty() && declaration.back() != ';') declaration += ';';
    scanner.SetText(declaration);
    parser.ParseVarDeclaration(*PhaseVar);
    shell::TWorkbench* bench = ctx_.Bench;
    if (bench != nullptr && bench->ProjectOptions && bench->ProjectOptions->FullCheck &&
        bench->ErrorWindows != nullptr) {
      auto* cls = dynamic_cast<model::TqxDevClass*>(OwnerClass);
      // A variable without a class, a TItfComp, a TParameter or a class with subclasses calls for
      // a check of the whole project, as the change can matter outside the class. Otherwise the
      // owner class alone is checked.
      const bool whole = cls == nullptr || dynamic_cast<model::TItfComp*>(PhaseVar) != nullptr ||
                         dynamic_cast<model::TParameter*>(PhaseVar) != nullptr ||
                         cls->HasSubclasses();
      bool ok;
      // What the box names: the first fault the check found.
      std::string fault;
      if (whole) {
        ok = shell::RunProjectCheck(
            [bench, &base, &fault](model::TErrorList& e) {
              const bool passed = bench->ProjectBase.CheckProject(e);
              fault = FirstFaultText(base, e);
              return passed;
            },
            bench->ProjectBase, *bench->ErrorWindows);
      } else {
        // OwnerClass cannot be null here, since a null cls makes `whole` true. The check runs on a
        // copy loaded anew from the base, not on OwnerClass.
        auto checked = core::LoadQXBObj<model::TideDevClass>(&base, OwnerClass->Id());
        ok = shell::RunProjectCheck(
            [&checked, &base, &fault](model::TErrorList& e) {
              const bool passed = checked->Check(e);
              fault = FirstFaultText(base, e);
              return passed;
            },
            bench->ProjectBase, *bench->ErrorWindows);
      }
      if (!ok) {
        throw model::TideException(std::string(kMsgDefinitionConflicts) +
                                   (fault.empty() ? "" : ": " + fault));
      }
    }
    base.CommitTempLevel();
    return true;
  } catch (const std::exception& e) {
    const std::string message = e.what();
    try {
      // The level is cancelled before Load, so that the variable gets back its values from before
      // the level in place of those parsed into it. A failure here is swallowed so that the first
      // message is still shown.
      if (levelOpen) base.CancelTempLevel();
      PhaseVar->Load();
    } catch (const std::exception&) {
    }
    model::ShellServices().Messages->Show(message, text, platform::TMsgButtons::Ok,
                                          platform::TMsgIcon::Error);
    return false;
  }
}

// ---- Function -----------------------------------------------------------------------------------

TFunTreeObj::TFunTreeObj(ITreeItemNode* node, core::TQXBPtr<core::TQXBObj> obj,
                         const TTreeContext& ctx)
    : TEditorTreeObj(node, std::move(obj), ctx),
      Func(static_cast<model::TFunction*>(GetObject())) {}

std::unique_ptr<TFunTreeObj> TFunTreeObj::Create(ITreeItemNode* node, core::TQXBase& base,
                                                 core::TObjId id, std::uint8_t tag,
                                                 const TTreeContext& ctx) {
  auto t = Make<TFunTreeObj, model::TFunction>(node, base, id, tag, ctx, nullptr);
  if (!t) return nullptr;
  node->SetText(model::TTreeObj::ObjectText(t->Func));
  return t;
}

void TFunTreeObj::ObjectChanged(core::TQXBObj*) {
  try {
    ItemNode()->SetText(model::TTreeObj::ObjectText(Func));
  } catch (...) {
  }
}

bool TFunTreeObj::Edit() {
  if (ctx_.Windows == nullptr) return false;
  return ctx_.Windows->EditFunction(*Func, OwnerClass, Behavior, Window);
}

// ---- Continuous behaviour -----------------------------------------------------------------------

TCFunTreeObj::TCFunTreeObj(ITreeItemNode* node, core::TQXBPtr<core::TQXBObj> obj,
                           const TTreeContext& ctx)
    : TEditorTreeObj(node, std::move(obj), ctx),
      Behavior(static_cast<model::TideContinuous*>(GetObject())) {}

std::unique_ptr<TCFunTreeObj> TCFunTreeObj::Create(ITreeItemNode* node, core::TQXBase& base,
                                                   core::TObjId id, std::uint8_t tag,
                                                   const TTreeContext& ctx) {
  return Make<TCFunTreeObj, model::TideContinuous>(node, base, id, tag, ctx,
                                                   &WorkingClass<model::TideContinuous>());
}

void TCFunTreeObj::ObjectChanged(core::TQXBObj*) {
  ItemNode()->SetText(Behavior->Name->Value);
}

bool TCFunTreeObj::Edit() {
  if (!RaiseController(*Behavior) && ctx_.Windows != nullptr)
    ctx_.Windows->OpenBehavior(Behavior->Id(), Tag == 1, Window);
  return true;
}

void TCFunTreeObj::GetText(std::vector<std::string>& lines) {
  lines.clear();
  try {
    lines = Behavior->GetText();
  } catch (const std::exception&) {
    lines.clear();
  }
}

// Parses the lines into the behaviour inside a temporary level and returns kApplyAccepted, or on
// failure the position of the scanner's current lexeme, with the message in errorText.
int TCFunTreeObj::ApplyText(std::vector<std::string>& lines, std::string& errorText) {
  core::TQXBase& base = *Behavior->Base();
  core::TStringArrayScaner scanner(kTextScanOptions);
  scanner.SetSource(lines);
  bool levelOpen = false;
  try {
    base.BeginTempLevel();
    levelOpen = true;
    // Loading first starts from the stored behaviour, so what an earlier failed attempt left in
    // the object does not mix with this parse.
    Behavior->Load();
    Behavior->ParseText(scanner);
    base.CommitTempLevel();
    return model::kApplyAccepted;
  } catch (const std::exception& e) {
    try {
      if (levelOpen) base.CancelTempLevel();
    } catch (const std::exception&) {
    }
    errorText = e.what();
    const std::int32_t pos = scanner.Lexem().Pos;
    // The position returned is at least 1: a failure at 37 returns 37, one with the position still
    // at 0 returns 1.
    return pos > 0 ? pos : 1;
  }
}

bool TCFunTreeObj::EditAsText() {
  std::vector<std::string> lines = Behavior->GetText();
  model::TTextEditRequest request;
  request.Caption = "continuous behavior " + ShownName(OwnerClass) + "." + Behavior->Name->Value;
  // The request holds a pointer to the local lines and a lambda on this object, so both must live
  // until ShowModal returns.
  request.EditLines = &lines;
  request.SmartTabs = true;
  request.KeywordHighlight = true;
  request.KeywordUnderline = true;
  request.ApplyFunc = [this](std::vector<std::string>& l, std::string& err) {
    return ApplyText(l, err);
  };
  if (model::ShellServices().Editor->ShowModal(request) == model::kEditAccepted) {
    // Reached only when the editor ended with acceptance. The node's text is set just when the
    // name changed, and a window that controls the behaviour is told to reload, as it would
    // otherwise go on showing the old state.
    Behavior->Store();
    auto* node = ItemNode();
    if (node->Text() != Behavior->Name->Value) node->SetText(Behavior->Name->Value);
    if (auto* w = dynamic_cast<shell::IMessageTarget*>(Behavior->Controller()))
      w->PostMessage(shell::WM_RELOAD);
  }
  return false;
}

}  // namespace editors
