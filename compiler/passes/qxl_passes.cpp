// The statement readers of the passes: project-level statements, device classes, structures and
// the test bench.
#include "compiler/passes/qxl_passes.h"

#include <cctype>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>
#include <stdexcept>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "compiler/frame/qxlc_messages.h"
#include "compiler/passes/auto_layout.h"
#include "compiler/passes/qxl_behaviors.h"
#include "compiler/passes/qxl_pragmas.h"
#include "compiler/passes/qxl_reader.h"
#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "model/classes/ide_inst.h"
#include "model/classes/lib_class.h"
#include "model/database/qx_names.h"
#include "model/functions/qxl_fun.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/report/ide_type.h"

namespace compiler {

namespace {

using core::TLexemKind;
using core::TObjId;
using core::TQXBPtr;

// Message numbers of the table used here beyond those the frame names.
constexpr int msgFinalSuper = 11;
constexpr int msgInvalidStructure = 17;
constexpr int msgTypeMismatch = 19;
constexpr int msgStaticOnly = 28;
constexpr int msgColon = 29;
constexpr int msgSelfInstance = 30;
constexpr int msgEqual = 31;
constexpr int msgActualParams = 32;
constexpr int msgLibraryNotFound = 36;
constexpr int msgConstantValue = 39;
constexpr int msgInvalidSuperclass = 41;

constexpr std::uint32_t kAttrOverrideParams = 0x100;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The item of `list` named exactly `name`, loaded as an object of class `cls`; empty when none.
TQXBPtr<model::TNamedObject> FindInList(const core::TqxbList& list, const std::string& name,
                                        const core::TQXBObjClass& cls) {
  auto walk = model::OwnCursor(list);
  if (!walk) return {};
  while (!walk->Eof()) {
    auto obj = core::QXBObjCast<model::TNamedObject>(cls.Create(list.Base()));
    if (!obj) return {};
    walk->NextItem(*obj);
    if (obj->Name->Value == name) return obj;
  }
  return {};
}

// The items of a stored list by name, read once: the values of a section name its declarations
// one by one, and a walk of the list for each would cost the square of the section's length.
// Answers as FindInList does while the list is not changed.
class TListNames {
 public:
  TListNames(const core::TqxbList& list, const core::TQXBObjClass& cls)
      : base_(list.Base()), cls_(cls) {
    auto walk = model::OwnCursor(list);
    if (!walk) return;
    while (!walk->Eof()) {
      auto obj = core::QXBObjCast<model::TNamedObject>(cls.Create(base_));
      if (!obj) return;
      walk->NextItem(*obj);
      ids_.emplace(obj->Name->Value, obj->Id());  // the first of a name stays
    }
  }

  // The item named exactly `name`, loaded as an object of the list's class; empty when none.
  TQXBPtr<model::TNamedObject> Find(const std::string& name) const {
    const auto it = ids_.find(name);
    if (it == ids_.end()) return {};
    auto obj = core::QXBObjCast<model::TNamedObject>(cls_.Create(base_));
    if (!obj) return {};
    obj->SetId(it->second);
    obj->Load();
    return obj;
  }

 private:
  core::TQXBase* base_;                          // the list's base
  const core::TQXBObjClass& cls_;                // the class the items are loaded as
  std::unordered_map<std::string, TObjId> ids_;  // item id by name
};

// What the readers of one compilation share: the plug-ins, and where pass 2 read each instance
// (for an error found after the pass).
struct TShared {
  TClassItemReaders Items;
  std::map<TObjId, TTextPlace> InstancePlaces;
  std::map<std::string, TTextPlace> ConstantPlaces;  // the project constants' names, by name
};

// The first name of a cycle message "<text>: a => b".
std::string FirstOfCycle(const std::string& msg) {
  const std::size_t colon = msg.find(": ");
  if (colon == std::string::npos) return {};
  const std::string names = msg.substr(colon + 2);
  return names.substr(0, names.find(" => "));
}

TQXBPtr<model::TPhaseVar> FindVar(model::TqxDevClass& cls, const std::string& name,
                                   const core::TQXBObjClass& kind);

// "Type mismatch" for value `e` given to a variable of type `code` with definition `def`: with
// the sizes of two vectors or matrices, else with the two types when they can be told.
std::string ValueMismatchText(const core::TExpression& e, std::uint16_t code,
                              const core::TTypeDef* def) {
  const core::TTypeDefPtr given = e.ResultTypeDef();
  const std::string text = model::TypeMismatchText(given.get(), def);
  if (text != CompilerMessage(msgTypeMismatch)) return text;
  // A number's literal type is told as the model type that holds it.
  core::TExpType type = e.ResultType();
  if (core::RealTypes.Contains(type)) type = core::TExpType::doubleET;
  if (type == core::TExpType::intET) type = core::TExpType::integerET;
  const std::string from = model::TideVar::TypeText(model::ExpTypeToModelType(type), given.get());
  const std::string to = model::TideVar::TypeText(code, def);
  if (from.empty() || to.empty() || from == "?" || to == "?" || from == to) return text;
  return text + ": " + from + " given where " + to + " is expected";
}

// "Type mismatch" for a link from `from` to `to`: with the sizes of two vectors or matrices, else
// with the two ports' types and kinds ("double output into integer input").
std::string LinkMismatchText(const model::TPhaseVar& from, const model::TPhaseVar& to) {
  const core::TTypeDefPtr fromDef = model::LoadTypeDef(from.Base(), from.TypeDef);
  const core::TTypeDefPtr toDef = model::LoadTypeDef(to.Base(), to.TypeDef);
  const std::string text = model::TypeMismatchText(fromDef.get(), toDef.get());
  if (text != CompilerMessage(msgTypeMismatch)) return text;
  auto kind = [](const model::TPhaseVar& port) {
    return dynamic_cast<const model::TOutput*>(&port) != nullptr ? " output" : " input";
  };
  return text + ": " + model::TideVar::TypeText(from.TypeCode, fromDef.get()) + kind(from) +
         " into " + model::TideVar::TypeText(to.TypeCode, toDef.get()) + kind(to);
}

// The readers, sharing the compilation and the keyword codes.
class TReader : public TLexemReader {
 public:
  TReader(TqxlCompiler& c, TShared& shared)
      : TLexemReader(c), items_(shared.Items), shared_(shared) {}

  // ---- project-level statements ----------------------------------------------------------------
  void DeclareConstants() {
    const TElemLabel label(c_, "Global constants");
    auto vp = std::make_unique<model::TprjVarProc>(base_);
    DeclareVars(*vp, model::TConstant::kClass, *base_.CNL);
  }
  void CompileConstants() {
    const TElemLabel label(c_, "Global constants");
    auto vp = std::make_unique<model::TprjVarProc>(base_);
    CompileVarValues(*vp, model::TConstant::kClass, *base_.CNL);
  }
  void DeclareGlobalFunction() {
    const TElemLabel label(c_, "Global functions and procedures");
    DeclareFunction(nullptr, *base_.FPL);
  }
  void CompileGlobalFunction() {
    const TElemLabel label(c_, "Global functions and procedures");
    CompileFunctionBody(nullptr, *base_.FPL);
  }
  void CompileImport();
  void SkipImport() {
    if (!SkipTo(s_, Kinds({TLexemKind::lkSemicolon}))) ErrorExpected(msgSemicolon);
    s_.NextLexem();
  }

  // ---- classes ---------------------------------------------------------------------------------
  void DeclareClass();
  void CompileClass();
  void ResolveSuperclasses();
  void CheckContainment();
  // Initial values of the project constants that depend on each other, through functions
  // included, are refused at the first constant of the cycle.
  void CheckConstantCycles() {
    std::string msg;
    if (!model::TprjVarProc::CheckConstantsCycle(base_, msg)) return;
    const auto place = shared_.ConstantPlaces.find(FirstOfCycle(msg));
    if (place != shared_.ConstantPlaces.end()) PointAt(place->second);
    throw qxlcException(msg);
  }
  void CheckPass2() {
    CheckConstantCycles();
    if (!c_.Terminated()) CheckContainment();
  }

  // ---- sections shared with the behaviour readers -----------------------------------------------
  void Section(model::TideVarProc& vp, const core::TQXBObjClass& kind, core::TqxbList& list,
               int pass) {
    if (pass == 0) {
      DeclareVars(vp, kind, list);
    } else {
      CompileVarValues(vp, kind, list);
    }
  }
  void FunctionItem(model::TqxDevClass& cls, model::TBehavior* behavior, core::TqxbList& list,
                    int pass) {
    if (pass == 0) {
      DeclareFunction(&cls, list, behavior);
    } else {
      CompileFunctionBody(&cls, list, behavior);
    }
  }

  // ---- the test bench --------------------------------------------------------------------------
  void DeclareTestBench() {
    auto root = RootClass();
    const TElemLabel label(c_, "Test Bench");
    DeclareStructure(*root);
  }
  void CompileTestBench() {
    auto root = RootClass();
    const TElemLabel label(c_, "Test Bench");
    CompileStructure(*root);
  }

 private:
  TQXBPtr<model::TideDevClass> RootClass() {
    auto root = core::LoadQXBObj<model::TideDevClass>(&base_, base_.PrjH->RootClass);
    if (core::IsNilObjId(root->Structure)) {
      auto str = core::MakeQXBObj<model::TDevStr>(&base_);
      str->Owner = root->Id();
      str->Insert();
      root->Structure = str->Id();
      root->Store();
    }
    return root;
  }

  // Declarations of `varClass` until the next keyword, appended to `list` and to `vp`'s scope;
  // values are passed over (pass 1). Every comment after a declaration is passed over.
  void DeclareVars(model::TideVarProc& vp, const core::TQXBObjClass& varClass,
                   core::TqxbList& list) {
    core::TVarProcessorScope scope(&vp);
    model::TVarDefProc decl(&base_, &s_);
    Next();
    SkipComments();
    const char* items = varClass.InheritsFrom(&model::TParameter::kClass) ? "parameters"
                        : varClass.InheritsFrom(&model::TInput::kClass)   ? "inputs"
                        : varClass.InheritsFrom(&model::TOutput::kClass)  ? "outputs"
                        : varClass.InheritsFrom(&model::TState::kClass)   ? "states"
                        : varClass.InheritsFrom(&model::TConstant::kClass) ? "constants"
                                                                          : "variables";
    const char* holder = &list == base_.CNL.get() ? "project" : "class";
    while (Kind() != TLexemKind::lkKeyword && Kind() != TLexemKind::lkEof) {
      // A word that is no name of a declaration (none follows it with ":" or ",") but a slip of
      // a keyword that would end the section.
      if (const char next = s_.NextVisibleChar(); next != ':' && next != ',') {
        if (&list == base_.CNL.get()) {
          if (!Suggested(kProjectWords).empty()) {
            WordError(CompilerMessage(msgInvalidProject), "a statement", kProjectWords,
                      kProjectList);
          }
        } else if (dynamic_cast<model::TideBehavVarProc*>(&vp) != nullptr) {
          if (!Suggested(kLocalWords).empty()) {
            WordError(CompilerMessage(msgInvalidBehavior), "a section", kLocalWords, "");
          }
        } else if (!Suggested(kClassWords).empty()) {
          WordError(CompilerMessage(msgInvalidClass), "a section", kClassWords, kClassList);
        }
      }
      TTextPlace place = Here();
      for (auto& v : decl.ParseDeclaration(varClass)) {
        if (core::IsNilObjId(v->Id())) {
          v->Insert();
        } else {
          v->Store();
        }
        place.Text = v->Name->Value;
        AddToList(list, *v, items, holder, place);
        vp.AddVariable(std::move(v));
      }
      Next();
      SkipComments();
    }
  }

  // Values and comments of the declarations of a section (pass 2). Every name of a group gets
  // the value and the comments. With `inheritedNames` (a class section, once its superclass is
  // known) a name the class's scope already holds from its superclasses is refused at the name,
  // as the project check refuses it.
  void CompileVarValues(model::TideVarProc& vp, const core::TQXBObjClass& varClass,
                        core::TqxbList& list, bool inheritedNames = false) {
    core::TVarProcessorScope scope(&vp);
    const bool constant = &varClass == &model::TConstant::kClass;
    const TListNames declared(list, varClass);
    Next();
    SkipComments();
    while (Kind() != TLexemKind::lkKeyword && Kind() != TLexemKind::lkEof) {
      std::vector<TQXBPtr<model::TPhaseVar>> group;
      for (;;) {
        ExpectIdentifier();
        if (&list == base_.CNL.get()) shared_.ConstantPlaces[Lex().Text] = Here();
        auto var = core::QXBObjCast<model::TPhaseVar>(declared.Find(Lex().Text));
        if (!var) ErrorName(msgUndeclared, Lex().Text);
        if (inheritedNames && !vp.CheckNewIdent(*var)) ErrorName(msgRedeclared, Lex().Text);
        group.push_back(std::move(var));
        Next();
        if (Kind() != TLexemKind::lkComma) break;
        Next();
      }
      // To the value or the end of the declaration, over a type's brackets.
      int depth = 0;
      while (Kind() != TLexemKind::lkEof &&
             !(depth <= 0 &&
               (Kind() == TLexemKind::lkSemicolon || Kind() == TLexemKind::lkAssign))) {
        if (Kind() == TLexemKind::lkLParen || Kind() == TLexemKind::lkLBracket) ++depth;
        if (Kind() == TLexemKind::lkRParen || Kind() == TLexemKind::lkRBracket) --depth;
        Next();
      }
      if (constant && Kind() != TLexemKind::lkAssign) Error(msgConstantValue);
      if (Kind() == TLexemKind::lkAssign) {
        Next();
        const TTextPlace value = Here();
        core::TExpProcessor parser(&base_);
        TQXBPtr<core::TExpression> e;
        try {
          e = parser.Parse(s_, core::kParseAllowIteration);
        } catch (const qxlcException&) {
          throw;
        } catch (const std::bad_alloc&) {
          throw;  // told as memory running out, not as a mistake of the text
        } catch (const std::exception& error) {
          ExpressionError(error.what(), value);
        }
        if (!e) ExpressionError(parser.ErrorText(), value);
        for (std::size_t k = 0; k < group.size(); ++k) {
          model::TPhaseVar& var = *group[k];
          const core::TTypeDefPtr def = model::LoadTypeDef(&base_, var.TypeDef);
          if (!model::ValueFitsType(*e, model::ModelTypeToExpType(var.TypeCode), def.get())) {
            PointAt(value);
            throw qxlcException(ValueMismatchText(*e, var.TypeCode, def.get()));
          }
        }
        for (std::size_t k = 0; k < group.size(); ++k) {
          if (k == 0) {
            e->Insert();
            group[k]->InitValue = e->Id();
          } else {
            group[k]->InitValue = e->Duplicate(&base_)->Id();
          }
        }
      }
      ExpectSemicolon();
      Next();
      std::vector<std::string> comments;
      while (Kind() == TLexemKind::lkComment) {
        comments.push_back(CommentText(s_.CommentLexemText()));
        Next();
      }
      for (auto& var : group) {
        for (const auto& line : comments) var->Comment->Lines.push_back(line);
        var->Store();
      }
    }
  }

  // A function or procedure declared (pass 1) into `list`, its body passed over.
  void DeclareFunction(model::TqxDevClass* cls, core::TqxbList& list,
                       model::TBehavior* behavior = nullptr) {
    auto fun = core::MakeQXBObj<model::TFunction>(&base_);
    model::TFunCompiler compiler(cls, behavior, nullptr, fun.get());
    compiler.DeclarationOnly = true;
    const TTextPlace place = Here();
    compiler.CompileFromScanner(s_);
    // Free Pascal never finishes a call of more than 255 arguments; a routine of a class is a
    // method, whose object is one argument more.
    const std::size_t limit = cls != nullptr ? 254 : 255;
    const auto count = static_cast<std::size_t>(fun->FParams->Count());
    if (count > limit) {
      PointAt({fun->Name->Value, place.Pos, place.Line});
      throw qxlcException(TooManyParametersMessage(fun->Name->Value, count, limit));
    }
    AddToList(list, *fun, "functions and procedures", cls != nullptr ? "class" : "project",
              {fun->Name->Value, place.Pos, place.Line});
  }
  // The body of the function of `list` the text names (pass 2).
  void CompileFunctionBody(model::TqxDevClass* cls, core::TqxbList& list,
                           model::TBehavior* behavior = nullptr) {
    Next();
    ExpectIdentifier();
    auto fun = core::QXBObjCast<model::TFunction>(
        FindInList(list, Lex().Text, model::TFunction::kClass));
    if (!fun) ErrorName(msgUndeclared, Lex().Text);
    model::TFunCompiler compiler(cls, behavior, nullptr, fun.get());
    compiler.CompileBody(s_);
  }

  // ---- class sections --------------------------------------------------------------------------
  std::string ClassHead(bool& final);
  void ClassSections(model::TideDevClass& cls, int pass, const std::string& name);
  void BehaviorGroup(model::TideDevClass& cls, int pass);
  void SkipBehaviorItem();
  void ClassPragma(model::TideDevClass& cls, int pass) {
    if (items_.ClassPragma[pass]) {
      items_.ClassPragma[pass](c_, cls);
    } else {
      SkipPastSemicolon();
    }
  }

  // ---- structures ------------------------------------------------------------------------------
  // The names of structure `str`, read from its lists at the first use in this run.
  TqxlCompiler::TStructIndex& StructIndex(model::TDevStr& str) {
    TqxlCompiler::TStructIndex& index = c_.StructIndexes()[str.Id()];
    if (!index.Built) {
      index.Built = true;
      auto item = core::MakeQXBObj<model::TNamedObject>(&base_);
      for (auto walk = model::OwnCursor(*str.LS); walk && !walk->Eof();) {
        walk->NextItem(*item);
        index.Instances.emplace(item->Name->Value, item->Id());
      }
      for (auto walk = model::OwnCursor(*str.Links); walk && !walk->Eof();) {
        walk->NextItem(*item);
        if (!item->Name->Value.empty()) index.Links.emplace(item->Name->Value, item->Id());
      }
    }
    return index;
  }
  // The instance named exactly `name` in the structure of `cls` or up its superclass chain; nil
  // when none.
  TObjId InstanceId(model::TqxDevClass& cls, const std::string& name) {
    if (cls.Base() != &base_) return cls.FindInstanceId(name);
    model::TChainStep step(cls.Base(), cls.Id());
    if (!core::IsNilObjId(cls.Structure)) {
      auto str = core::LoadQXBObj<model::TDevStr>(&base_, cls.Structure);
      const auto& instances = StructIndex(*str).Instances;
      if (const auto it = instances.find(name); it != instances.end()) return it->second;
    }
    if (auto parent = cls.GetParentClass()) return InstanceId(*parent, name);
    return core::NilObjId;
  }
  // The ports the links of `cls`'s structure lead into, inherited links included.
  std::set<std::pair<std::string, std::string>>& LinkTargets(model::TideDevClass& cls,
                                                             model::TDevStr& str) {
    TqxlCompiler::TStructIndex& index = StructIndex(str);
    if (index.TargetsBuilt) return index.Targets;
    index.TargetsBuilt = true;
    for (const auto& obj : cls.GetAllLinks(0)) {
      auto* link = dynamic_cast<model::TLink*>(obj.get());
      if (link == nullptr || core::IsNilObjId(link->Comp2)) continue;
      std::string inst;
      if (!core::IsNilObjId(link->Inst2)) {
        inst = core::LoadQXBObj<model::TNamedObject>(link->Base(), link->Inst2)->Name->Value;
      }
      auto port = core::LoadQXBObj<model::TNamedObject>(link->Base(), link->Comp2);
      index.Targets.emplace(inst, port->Name->Value);
    }
    return index.Targets;
  }
  void DeclareStructure(model::TideDevClass& cls);
  // The current lexem starts no entry of the structure of `cls`: message 17 with what it is.
  [[noreturn]] void StructureWordError(model::TideDevClass& cls);
  void CompileStructure(model::TideDevClass& cls);
  void CompileInstance(model::TideDevClass& cls, model::TDevStr& str, bool override);
  // "override" <name> ["(" actual parameters ")"] ";": the instance that redefines the inherited
  // instance <name>; pass 1 declares it, pass 2 ties it to the inherited one.
  void DeclareOverrideInstance(model::TDevStr& str);
  void CompileOverrideInstance(model::TideDevClass& cls, model::TDevStr& str);
  // After "(": the actual parameters of `inst` for the parameters of class `of`, up to and past
  // ")".
  void ReadActualParameters(model::TDevInst& inst, TObjId of);
  void CompileLink(model::TideDevClass& cls, model::TDevStr& str, bool override);
  // The current lexem names no port a link end may take: a port of `cls` of kind `other` (the
  // opposite direction) is refused as such, any other name as undeclared.
  [[noreturn]] void WrongPort(model::TideDevClass& cls, const core::TQXBObjClass& other) {
    const std::string name = Lex().Text;
    if (FindVar(cls, name, other)) {
      throw qxlcException(PortDirectionMessage(name, &other == &model::TOutput::kClass));
    }
    ErrorName(msgUndeclared, name);
  }
  // A link end: the port and its instance (nil for a port of the class itself).
  // The place of the end's first lexem.
  TTextPlace LinkEnd(model::TideDevClass& cls, bool from, TObjId& inst,
                     TQXBPtr<model::TPhaseVar>& port);
  // The class a reference names, imported when it is a library class; its name for messages.
  TObjId ClassReference(std::string& name);
  // The class `name` of library `lib`; an unknown library is refused at `libPlace`, a class
  // the library lacks at `namePlace`.
  TQXBPtr<model::TDevClass> LibraryClass(const std::string& lib, const std::string& name,
                                         const TTextPlace& libPlace, const TTextPlace& namePlace);

  const TClassItemReaders& items_;
  TShared& shared_;
};

// The variable of kind `kind` named exactly `name` in `cls` or up its superclass chain ("CDevice"
// of "SysLib" included); empty when none.
TQXBPtr<model::TPhaseVar> FindVar(model::TqxDevClass& cls, const std::string& name,
                                  const core::TQXBObjClass& kind) {
  core::TqxbList* list = nullptr;
  if (&kind == &model::TParameter::kClass) list = cls.PL.get();
  if (&kind == &model::TInput::kClass) list = cls.IL.get();
  if (&kind == &model::TOutput::kClass) list = cls.OL.get();
  if (&kind == &model::TState::kClass) list = cls.SL.get();
  if (list == nullptr) return {};
  model::TChainStep step(cls.Base(), cls.Id());
  if (auto v = core::QXBObjCast<model::TPhaseVar>(FindInList(*list, name, kind))) return v;
  auto parent = cls.GetParentClass();
  if (!parent) return {};
  return FindVar(*parent, name, kind);
}

// The id under which `base` refers to `obj` (its own id when it is of `base`); nil when none.
TObjId RefOf(model::TqxlBase& base, core::TQXBObj& owner, core::TQXBObj& obj) {
  if (obj.Base() == &base) return obj.Id();
  return base.GetObjRef(&owner, &obj);
}

// The link named exactly `name` in the structure of `cls`'s superclass or further up its chain,
// a class's own structure before its superclass's; nil when none.
TObjId InheritedLink(model::TqxDevClass& cls, const std::string& name) {
  model::TChainStep step(cls.Base(), cls.Id());
  auto parent = cls.GetParentClass();
  if (!parent || parent->Base() != cls.Base()) return core::NilObjId;
  if (!core::IsNilObjId(parent->Structure)) {
    auto str = core::LoadQXBObj<model::TDevStr>(parent->Base(), parent->Structure);
    if (auto link = FindInList(*str->Links, name, model::TLink::kClass)) return link->Id();
  }
  return InheritedLink(*parent, name);
}

// ---- imports ------------------------------------------------------------------------------------

void TReader::CompileImport() {
  Next();
  bool afterName = false;  // a name was read, and no "," after it
  for (;;) {
    if (Kind() == TLexemKind::lkSemicolon) break;
    // The list ended without its ";" where the next statement starts.
    if (afterName && Kind() == TLexemKind::lkKeyword) ExpectSemicolon();
    if (Kind() != TLexemKind::lkIdent) Error(msgIdentifier);
    const std::string name = Lex().Text;
    if (Upper(name) != "SYSLIB") {
      core::TQXBase* lib = base_.OpenExternalBase(name);
      if (lib == nullptr) ErrorName(msgLibraryNotFound, name);
      std::int64_t when = std::time(nullptr);
      struct stat st {};
      if (::stat(lib->FullFileName().c_str(), &st) == 0) when = st.st_mtime;
      auto entry = core::MakeQXBObj<core::TqxbChStr>(&base_);
      entry->SetValue(model::LibraryEntryText(name, when).substr(0, 255));
      entry->Insert();
      base_.LL->AddLastItem(*entry);
    } else {
      // The template lists the system library: its entry is refreshed.
      TQXBPtr<core::TqxbChStr> found;
      auto walk = model::OwnCursor(*base_.LL);
      while (walk && !walk->Eof()) {
        auto entry = core::MakeQXBObj<core::TqxbChStr>(&base_);
        walk->NextItem(*entry);
        const std::string text = entry->Value();
        if (Upper(text.substr(0, text.find('|'))) == "SYSLIB") {
          found = std::move(entry);
          break;
        }
      }
      if (!found) ErrorName(msgLibraryNotFound, "SysLib");
      const std::string text = found->Value();
      const std::string stored = text.substr(0, text.find('|'));
      if (base_.OpenExternalBase(stored) == nullptr) ErrorName(msgLibraryNotFound, stored);
      found->SetValue(model::LibraryEntryText(stored, std::time(nullptr)).substr(0, 255));
      found->Store();
    }
    Next();
    afterName = true;
    if (Kind() == TLexemKind::lkComma) {
      Next();
      afterName = false;
      if (Kind() == TLexemKind::lkKeyword) Error(msgIdentifier);
    }
  }
  Next();
}

// ---- classes ------------------------------------------------------------------------------------

void TReader::DeclareClass() {
  const TElemLabel label(c_, "");
  bool final = false;
  const std::string name = ClassHead(final);
  const TTextPlace namePlace = Here();
  if (!core::IsNilObjId(ClassId(name))) ErrorName(msgRedeclared, name);
  auto cls = core::MakeQXBObj<model::TideDevClass>(&base_);
  cls->Name->Value = name;
  cls->Final = final;
  cls->Insert();
  Next();
  if (Is(kw_.Extends)) {
    Next();
    TSubClassInfo info;
    info.ClassId = cls->Id();
    info.Pos = Lex().Pos;
    info.Line = s_.LexemLine();
    if (Kind() == TLexemKind::lkIdentQualified) {
      info.LibraryName = Lex().Text;
      Next();
      Next();
      ExpectIdentifier();
      info.NamePos = Lex().Pos;
      info.NameLine = s_.LexemLine();
    } else if (Kind() != TLexemKind::lkIdent) {
      Error(msgInvalidSuperclass);
    }
    info.SuperName = Lex().Text;
    c_.PendingSuperclasses().push_back(info);
    Next();
  }
  if (!Is(kw_.Is)) KeywordExpected(msgIs, {"is", "extends"});
  auto chart = core::MakeQXBObj<model::TBChart>(&base_);
  chart->Name->Value = "main";
  chart->Owner = cls->Id();
  chart->Insert();
  cls->mainBC = chart->Id();
  auto str = core::MakeQXBObj<model::TDevStr>(&base_);
  str->Owner = cls->Id();
  str->Insert();
  cls->Structure = str->Id();
  cls->Store();
  Next();
  ReadComments(*cls->Comment);
  cls->Store();
  ClassSections(*cls, 0, name);
  cls->Store();
  AddToList(*base_.CL, *cls, "device classes", "project", namePlace);
  ClassIndex().ByName.emplace(name, cls->Id());
  c_.SetCurrentClass("");
}

void TReader::CompileClass() {
  const TElemLabel label(c_, "");
  bool final = false;
  const std::string name = ClassHead(final);
  const TTextPlace namePlace = Here();
  const TObjId id = ClassId(name);
  if (core::IsNilObjId(id)) ErrorName(msgUndeclared, name);
  auto cls = core::LoadQXBObj<model::TideDevClass>(&base_, id);
  Next();
  if (Is(kw_.Extends)) {
    while (Kind() != TLexemKind::lkEof) {
      Next();
      if (Kind() == TLexemKind::lkKeyword) break;
    }
  } else {
    cls->Ancestor = base_.CDeviceId();
    cls->Store();
  }
  if (!Is(kw_.Is)) KeywordExpected(msgIs, {"is", "extends"});
  // The initial-node marker stands where the parent's does.
  if (auto parent = cls->GetParentClass(); parent && !core::IsNilObjId(parent->mainBC)) {
    auto from = core::LoadQXBObj<model::TBChart>(parent->Base(), parent->mainBC);
    auto chart = core::LoadQXBObj<model::TBChart>(&base_, cls->mainBC);
    chart->InitPos->X = from->InitPos->X;
    chart->InitPos->Y = from->InitPos->Y;
    chart->Store();
  }
  Next();
  SkipComments();
  ClassSections(*cls, 1, name);
  cls->Store();
  // Initial values that depend on each other in a cycle have no value: refused at the class.
  std::string cycle;
  if (cls->CheckInitCycle(cycle)) {
    PointAt(namePlace);
    throw qxlcException(cycle);
  }
  c_.SetCurrentClass("");
}

// "device" "class" ["final"] name; the name is current on return.
std::string TReader::ClassHead(bool& final) {
  Next();
  if (!Is(kw_.Class)) {
    if (Kind() != TLexemKind::lkIdent && Kind() != TLexemKind::lkKeyword) Error(msgSemicolon);
    WordError(CompilerMessage(msgSemicolon), "a keyword", {"class"}, "\"class\"");
  }
  Next();
  final = Is(kw_.Final);
  if (final) Next();
  ExpectIdentifier();
  c_.SetElemName("Class: " + Lex().Text);
  c_.SetCurrentClass(Lex().Text);
  return Lex().Text;
}

// The sections of a class up to its "end", then the class's name again and ";".
void TReader::ClassSections(model::TideDevClass& cls, int pass, const std::string& name) {
  struct TSection {
    std::int32_t Keyword;
    const core::TQXBObjClass* Kind;
    core::TqxbList* List;
  };
  const TSection sections[] = {
      {kw_.Input, &model::TInput::kClass, cls.IL.get()},
      {kw_.Output, &model::TOutput::kClass, cls.OL.get()},
      {kw_.Parameter, &model::TParameter::kClass, cls.PL.get()},
      {kw_.State, &model::TState::kClass, cls.SL.get()},
      {kw_.Constant, &model::TConstant::kClass, cls.CL.get()},
  };
  // The class's scope, read once for all its declaration sections: only they add names to it.
  std::unique_ptr<model::TideClassVarProc> vp;
  // In pass 2 the superclass is known: a variable may not take a name it declares (a class
  // directly under "CDevice" has nothing to inherit).
  bool inheritedNames = false;
  if (pass != 0 && !core::IsNilObjId(cls.Ancestor)) {
    auto parent = cls.GetParentClass();
    inheritedNames = parent && parent->Name->Value != "CDevice";
  }
  // Comments may stand between the sections.
  for (SkipComments(); !Is(kw_.End); SkipComments()) {
    if (c_.Terminated()) return;
    const TSection* section = nullptr;
    for (const TSection& sec : sections) {
      if (Is(sec.Keyword)) section = &sec;
    }
    if (section != nullptr) {
      if (!vp) vp = std::make_unique<model::TideClassVarProc>(cls);
      if (pass == 0) {
        DeclareVars(*vp, *section->Kind, *section->List);
      } else {
        CompileVarValues(*vp, *section->Kind, *section->List, inheritedNames);
      }
    } else if (Is(kw_.Pragma)) {
      ClassPragma(cls, pass);
    } else if (Is(kw_.Behavior)) {
      BehaviorGroup(cls, pass);
    } else if (Is(kw_.Structure)) {
      if (pass == 0) {
        DeclareStructure(cls);
      } else {
        CompileStructure(cls);
      }
    } else {
      RefuseReservedName();
      const std::string message = CompilerMessage(msgInvalidClass);
      // What follows a class whose end is missing.
      if (Kind() == TLexemKind::lkEof) throw qxlcException(MissingEndMessage(message, name, ""));
      if (Is(kw_.Device) || Is(kw_.Import)) {
        const std::string next = s_.NextWord();
        throw qxlcException(
            MissingEndMessage(message, name, Lex().Text + (next.empty() ? "" : " " + next)));
      }
      // A behaviour outside a "behavior" group.
      if (Is(kw_.Continuous) || Is(kw_.BChart) || Is(kw_.Function) || Is(kw_.Procedure)) {
        throw qxlcException(message + ": \"behavior\" expected before \"" + Lex().Text + "\"");
      }
      WordError(message, "a section", kClassWords, kClassList);
    }
  }
  EndName(name, base_.PrjH->Name->Value());
}

void TReader::BehaviorGroup(model::TideDevClass& cls, int pass) {
  Next();
  for (;;) {
    SkipComments();
    if (Is(kw_.Function) || Is(kw_.Procedure)) {
      if (pass == 0) {
        DeclareFunction(&cls, *cls.Functions);
      } else {
        CompileFunctionBody(&cls, *cls.Functions);
      }
      cls.Load();
    } else if (Is(kw_.Continuous) || Is(kw_.BChart)) {
      const auto reader = items_.Behavior[pass].find(Lex().Value);
      if (reader != items_.Behavior[pass].end()) {
        reader->second(c_, cls);
      } else if (pass == 0) {
        SkipBehaviorItem();
      } else {
        Error(msgInvalidBehavior);
      }
    } else {
      return;
    }
  }
}

// Pass 1 without a behaviour reader: a continuous behaviour up to its first "end", a chart up
// to "end" followed by its name; then the name and ";".
void TReader::SkipBehaviorItem() {
  const bool chart = Is(kw_.BChart);
  std::string name;
  while (Kind() != TLexemKind::lkEof && !Is(kw_.Class)) Next();
  Next();
  ExpectIdentifier();
  name = Lex().Text;
  for (;;) {
    Next();
    if (Kind() == TLexemKind::lkEof) Error(msgInvalidBehavior);
    if (!Is(kw_.End)) continue;
    Next();
    if (!chart || (Kind() == TLexemKind::lkIdent && Lex().Text == name)) break;
  }
  if (Kind() != TLexemKind::lkIdent || Lex().Text != name) ErrorExpected(msgIdentifier);
  Next();
  if (Kind() != TLexemKind::lkSemicolon) ErrorExpected(msgSemicolon);
  Next();
}

TQXBPtr<model::TDevClass> TReader::LibraryClass(const std::string& lib, const std::string& name,
                                                const TTextPlace& libPlace,
                                                const TTextPlace& namePlace) {
  auto* libBase = dynamic_cast<model::tQXP*>(base_.OpenExternalBase(lib));
  if (libBase == nullptr) {
    PointAt(libPlace);
    ErrorName(msgUndeclared, lib);
  }
  const TObjId id = model::FindClassInList(*libBase->CL, name);
  if (core::IsNilObjId(id)) {
    PointAt(namePlace);
    ErrorName(msgUndeclared, name);
  }
  return core::LoadQXBObj<model::TDevClass>(libBase, id);
}

void TReader::ResolveSuperclasses() {
  auto& pending = c_.PendingSuperclasses();
  for (const TSubClassInfo& info : pending) {
    if (c_.Terminated()) return;
    const TTextPlace place{info.LibraryName.empty() ? info.SuperName : info.LibraryName,
                           info.Pos, info.Line};
    auto cls = core::LoadQXBObj<model::TDevClass>(&base_, info.ClassId);
    TObjId ancestor = core::NilObjId;
    if (!info.LibraryName.empty()) {
      auto src = LibraryClass(info.LibraryName, info.SuperName, place,
                              {info.SuperName, info.NamePos, info.NameLine});
      if (src->Final) {
        PointAt(place);
        Error(msgFinalSuper);
      }
      auto copy = base_.ImportClass(*src);
      if (!copy) {
        PointAt(place);
        throw qxlcException(model::LastTransferError());
      }
      ancestor = copy->Id();
    } else {
      ancestor = ClassId(info.SuperName);
      if (core::IsNilObjId(ancestor)) {
        PointAt(place);
        ErrorName(msgUndeclared, info.SuperName);
      }
      if (core::LoadQXBObj<model::TDevClass>(&base_, ancestor)->Final) {
        PointAt(place);
        Error(msgFinalSuper);
      }
    }
    cls->Ancestor = ancestor;
    cls->Store();
  }
  // A chain that comes back to a class is refused at that class's reference.
  for (const TSubClassInfo& info : pending) {
    if (c_.Terminated()) return;
    std::set<TObjId> seen{info.ClassId};
    TObjId at = core::LoadQXBObj<model::TDevClass>(&base_, info.ClassId)->Ancestor;
    while (!core::IsNilObjId(at) && base_.ExtObjectById(at) == nullptr &&
           model::StoredSchemaClass(base_, at) == &model::TDevClass::kClass) {
      if (at == info.ClassId) {
        PointAt({info.LibraryName.empty() ? info.SuperName : info.LibraryName, info.Pos,
                 info.Line});
        Error(msgInvalidSuperclass);
      }
      if (!seen.insert(at).second) break;  // a cycle further up, reported at its own class
      at = core::LoadQXBObj<model::TDevClass>(&base_, at)->Ancestor;
    }
  }
  pending.clear();
}

// ---- structures ---------------------------------------------------------------------------------

void TReader::DeclareStructure(model::TideDevClass& cls) {
  auto str = core::LoadQXBObj<model::TDevStr>(&base_, cls.Structure);
  std::unique_ptr<model::TideVarProc> vp;
  Next();
  for (;;) {
    SkipComments();
    if (c_.Terminated()) return;
    if (Is(kw_.End) || Is(kw_.Behavior)) return;
    if (Is(kw_.Static)) {
      Next();
      ExpectIdentifier();
      const std::string name = Lex().Text;
      const TTextPlace namePlace = Here();
      auto& instances = StructIndex(*str).Instances;
      if (instances.count(name) != 0) ErrorName(msgRedeclared, name);
      auto inst = core::MakeQXBObj<model::TDevInst>(&base_);
      inst->Name->Value = name;
      // Against the names of the class, or of the project for the test bench (read once per
      // structure; instances are checked against each other above).
      if (!vp) {
        if (cls.Id() == base_.PrjH->RootClass) {
          vp = std::make_unique<model::TprjVarProc>(base_);
        } else {
          vp = std::make_unique<model::TideClassVarProc>(cls);
        }
      }
      if (!vp->CheckNewIdent(*inst)) ErrorName(msgRedeclared, name);
      inst->Insert();
      AddToList(*str->LS, *inst, "instances", "structure", namePlace);
      instances.emplace(name, inst->Id());
      SkipStatement();
    } else if (Is(kw_.Link)) {
      SkipPastSemicolon();
    } else if (Is(kw_.Pragma)) {
      if (items_.StructurePragma[0]) {
        items_.StructurePragma[0](c_, cls);
      } else {
        SkipPastSemicolon();
      }
    } else if (Is(kw_.Override)) {
      Next();
      if (Kind() == TLexemKind::lkIdent) DeclareOverrideInstance(*str);
    } else if (Kind() == TLexemKind::lkIdent && Suggested(kStructureWords).empty()) {
      Error(msgStaticOnly);
    } else {
      StructureWordError(cls);
    }
  }
}

void TReader::StructureWordError(model::TideDevClass& cls) {
  const std::string message = CompilerMessage(msgInvalidStructure);
  // What follows a structure whose class (or project, for the test bench) lacks its end.
  const std::string owner =
      cls.Id() == base_.PrjH->RootClass ? base_.PrjH->Name->Value() : cls.Name->Value;
  if (Kind() == TLexemKind::lkEof) throw qxlcException(MissingEndMessage(message, owner, ""));
  if (Is(kw_.Device) || Is(kw_.Import)) {
    const std::string next = s_.NextWord();
    throw qxlcException(
        MissingEndMessage(message, owner, Lex().Text + (next.empty() ? "" : " " + next)));
  }
  if (Kind() != TLexemKind::lkIdent && Kind() != TLexemKind::lkKeyword) Error(msgInvalidStructure);
  WordError(message, "an entry of a structure", kStructureWords, kStructureList);
}

void TReader::CompileStructure(model::TideDevClass& cls) {
  auto str = core::LoadQXBObj<model::TDevStr>(&base_, cls.Structure);
  const bool bench = cls.Id() == base_.PrjH->RootClass;
  std::unique_ptr<model::TideVarProc> vp;
  if (bench) {
    vp = std::make_unique<model::TprjVarProc>(base_);
  } else {
    vp = std::make_unique<model::TideClassVarProc>(cls);
  }
  core::TVarProcessorScope scope(vp.get());
  bool override = false;
  Next();
  for (;;) {
    SkipComments();
    if (c_.Terminated()) return;
    if (Is(kw_.End) || Is(kw_.Behavior)) return;
    if (Is(kw_.Static) || Kind() == TLexemKind::lkIdent) {
      CompileInstance(cls, *str, override);
    } else if (Is(kw_.Link)) {
      CompileLink(cls, *str, override);
    } else if (Is(kw_.Pragma)) {
      if (items_.StructurePragma[1]) {
        items_.StructurePragma[1](c_, cls);
      } else {
        SkipPastSemicolon();
      }
    } else if (Is(kw_.Override)) {
      // Written before an instance name or "link", "override" belongs to that one entry (the
      // form the export writes); before anything else it puts the rest of the section in
      // override mode.
      Next();
      if (Kind() == TLexemKind::lkIdent) {
        CompileOverrideInstance(cls, *str);
      } else if (Is(kw_.Link)) {
        CompileLink(cls, *str, true);
      } else {
        override = true;
      }
    } else {
      StructureWordError(cls);
    }
  }
}

TObjId TReader::ClassReference(std::string& name) {
  if (Kind() == TLexemKind::lkIdentQualified) {
    const TTextPlace place = Here();
    const std::string lib = Lex().Text;
    Next();
    Next();
    ExpectIdentifier();
    const std::string cname = Lex().Text;
    auto src = LibraryClass(lib, cname, place, Here());
    auto copy = base_.ImportClass(*src);
    if (!copy) throw qxlcException(model::LastTransferError());
    name = lib + "." + cname;
    return copy->Id();
  }
  ExpectIdentifier();
  name = Lex().Text;
  const TObjId id = ClassId(name);
  if (core::IsNilObjId(id)) ErrorName(msgUndeclared, name);
  return id;
}

void TReader::CompileInstance(model::TideDevClass& cls, model::TDevStr& str, bool override) {
  if (!Is(kw_.Static)) Error(msgStaticOnly);
  Next();
  ExpectIdentifier();
  const auto& instances = StructIndex(str).Instances;
  const auto found = instances.find(Lex().Text);
  if (found == instances.end()) ErrorName(msgUndeclared, Lex().Text);
  auto inst = core::LoadQXBObj<model::TDevInst>(&base_, found->second);
  shared_.InstancePlaces[inst->Id()] = Here();
  Next();
  if (Kind() != TLexemKind::lkColon) ErrorExpected(msgColon);
  Next();
  std::string className;
  inst->DevClass = ClassReference(className);
  if (inst->DevClass == cls.Id()) ErrorName(msgSelfInstance, className);
  Next();
  if (Kind() == TLexemKind::lkLParen) {
    ReadActualParameters(*inst, inst->DevClass);
    if (override) inst->Attr = static_cast<std::int32_t>(
                      static_cast<std::uint32_t>(inst->Attr) | kAttrOverrideParams);
  }
  ExpectSemicolon();
  inst->Store();
  Next();
}

void TReader::ReadActualParameters(model::TDevInst& inst, TObjId of) {
  auto ofClass = core::LoadQXBObj<model::TideDevClass>(&base_, of);
  std::set<std::string> given;
  for (;;) {
    Next();
    ExpectIdentifier();
    auto param = FindVar(*ofClass, Lex().Text, model::TParameter::kClass);
    if (!param) ErrorName(msgUndeclared, Lex().Text);
    if (!given.insert(Lex().Text).second) throw qxlcException(ParameterTwiceMessage(Lex().Text));
    const TObjId paramRef = RefOf(base_, *ofClass, *param);
    if (core::IsNilObjId(paramRef)) ErrorName(msgUndeclared, Lex().Text);
    Next();
    if (Kind() != TLexemKind::lkEqual) ErrorExpected(msgEqual);
    Next();
    const TTextPlace value = Here();
    core::TExpProcessor parser(&base_);
    TQXBPtr<core::TExpression> e = parser.Parse(s_, core::kParseRParenEnds);
    if (!e) throw qxlcException(parser.ErrorText());
    bool fits = false;
    core::TTypeDefPtr def;
    try {
      def = model::LoadTypeDef(param->Base(), param->TypeDef);
      fits = model::ValueFitsType(*e, model::ModelTypeToExpType(param->TypeCode), def.get());
    } catch (const std::exception&) {
      fits = false;
    }
    if (!fits) {
      PointAt(value);
      std::string text = CompilerMessage(msgTypeMismatch);
      try {
        text = ValueMismatchText(*e, param->TypeCode, def.get());
      } catch (const std::exception&) {
      }
      throw qxlcException(text);
    }
    e->Insert();
    auto ap = core::MakeQXBObj<model::TAParameter>(&base_);
    ap->Param = paramRef;
    ap->Value = e->Id();
    ap->Insert();
    inst.Params->AddLastItem(*ap);
    if (Kind() == TLexemKind::lkRParen) break;
    if (Kind() != TLexemKind::lkComma) Error(msgActualParams);
  }
  Next();
}

void TReader::DeclareOverrideInstance(model::TDevStr& str) {
  const std::string name = Lex().Text;
  const TTextPlace namePlace = Here();
  auto& instances = StructIndex(str).Instances;
  if (instances.count(name) != 0) ErrorName(msgRedeclared, name);
  auto inst = core::MakeQXBObj<model::TDevInst>(&base_);
  inst->Name->Value = name;  // the inherited instance's name, which layout statements use
  inst->Insert();
  AddToList(*str.LS, *inst, "instances", "structure", namePlace);
  instances.emplace(name, inst->Id());
  SkipStatement();
}

void TReader::CompileOverrideInstance(model::TideDevClass& cls, model::TDevStr& str) {
  const TTextPlace place = Here();
  const auto& instances = StructIndex(str).Instances;
  const auto found = instances.find(place.Text);
  if (found == instances.end()) ErrorName(msgUndeclared, place.Text);
  auto inst = core::LoadQXBObj<model::TDevInst>(&base_, found->second);
  shared_.InstancePlaces[inst->Id()] = place;
  // The instance of that name in the superclass chain; its class, through its own redefinitions.
  TQXBPtr<model::TideDevInst> inherited;
  if (auto parent = cls.GetParentClass(); parent && parent->Base() == &base_) {
    const TObjId id = parent->FindInstanceId(place.Text);
    if (!core::IsNilObjId(id)) inherited = core::LoadQXBObj<model::TideDevInst>(&base_, id);
  }
  if (!inherited) ErrorName(msgUndeclared, place.Text);
  inst->Ancestor = inherited->Id();
  inst->DevClass = inherited->DevClass;
  inst->Attr = model::atOverride;  // redefines nothing but its own layout
  Next();
  if (Kind() == TLexemKind::lkLParen) {
    ReadActualParameters(*inst, inst->DevClass);
    inst->Attr = model::atInstOverride;
  }
  ExpectSemicolon();
  inst->Store();
  Next();
}

TTextPlace TReader::LinkEnd(model::TideDevClass& cls, bool from, TObjId& inst,
                            TQXBPtr<model::TPhaseVar>& port) {
  Next();
  const TTextPlace place = Here();
  const core::TQXBObjClass& instKind = from ? model::TOutput::kClass : model::TInput::kClass;
  const core::TQXBObjClass& ownKind = from ? model::TInput::kClass : model::TOutput::kClass;
  if (Kind() == TLexemKind::lkIdentQualified) {
    const std::string instName = Lex().Text;
    inst = InstanceId(cls, instName);
    if (core::IsNilObjId(inst)) ErrorName(msgUndeclared, instName);
    Next();
    Next();
    ExpectIdentifier();
    auto instObj = core::LoadQXBObj<model::TDevInst>(&base_, inst);
    if (core::IsNilObjId(instObj->DevClass)) ErrorName(msgUndeclared, Lex().Text);
    auto of = core::LoadQXBObj<model::TideDevClass>(&base_, instObj->DevClass);
    port = FindVar(*of, Lex().Text, instKind);
    if (!port) WrongPort(*of, ownKind);
  } else if (Kind() == TLexemKind::lkIdent) {
    inst = core::NilObjId;
    port = FindVar(cls, Lex().Text, ownKind);
    if (!port) WrongPort(cls, instKind);
  } else {
    ErrorExpected(msgIdentifier);
  }
  Next();
  return place;
}

void TReader::CompileLink(model::TideDevClass& cls, model::TDevStr& str, bool override) {
  auto link = core::MakeQXBObj<model::TLink>(&base_);
  Next();
  const TTextPlace namePlace = Here();
  if (Kind() == TLexemKind::lkIdent) {
    // Layout statements find a link by its name: two of one name in a structure are refused.
    if (StructIndex(str).Links.count(Lex().Text) != 0) ErrorName(msgRedeclared, Lex().Text);
    link->Name->Value = Lex().Text;
  }
  Next();
  if (override) {
    ExpectSemicolon();
    // It redefines the link of that name up the superclass chain.
    const TObjId inherited = InheritedLink(cls, link->Name->Value);
    if (core::IsNilObjId(inherited)) {
      PointAt(namePlace);
      ErrorName(msgUndeclared, link->Name->Value);
    }
    link->Ancestor = inherited;
    link->Attr = model::atOverride;
  } else {
    TQXBPtr<model::TPhaseVar> port1, port2;
    TTextPlace toPlace;
    if (Is(kw_.From)) {
      LinkEnd(cls, true, link->Inst1, port1);
      link->Comp1 = RefOf(base_, cls, *port1);
    }
    if (Is(kw_.To)) {
      toPlace = LinkEnd(cls, false, link->Inst2, port2);
      link->Comp2 = RefOf(base_, cls, *port2);
      // An input takes one link, and so does an output of the class itself.
      const bool own = core::IsNilObjId(link->Inst2);
      const std::string inst = own ? std::string() : toPlace.Text;
      if (!LinkTargets(cls, str).emplace(inst, port2->Name->Value).second) {
        PointAt(toPlace);
        throw qxlcException(
            LinkedTwiceMessage(own ? port2->Name->Value : inst + "." + port2->Name->Value, own));
      }
    }
    if (port1 && port2 &&
        !core::TExpression::TypesCompatible(
            port1->Base(), port2->Base(), model::ModelTypeToExpType(port1->TypeCode),
            port1->TypeDef, model::ModelTypeToExpType(port2->TypeCode), port2->TypeDef)) {
      PointAt(toPlace);
      throw qxlcException(LinkMismatchText(*port1, *port2));
    }
    ExpectSemicolon();
    // A link with a free end carries nothing: refused at its name.
    if (!port1 || !port2) {
      PointAt(namePlace);
      throw qxlcException(FreeLinkEndMessage(link->Name->Value, !port1, !port2));
    }
  }
  link->Insert();
  // An unnamed link is named by its place.
  TTextPlace linkPlace = namePlace;
  if (link->Name->Value.empty()) linkPlace.Text = "link";
  AddToList(*str.Links, *link, "links", "structure", linkPlace);
  if (!link->Name->Value.empty()) StructIndex(str).Links.emplace(link->Name->Value, link->Id());
  Next();
}

// A class that holds, through the instances of its structures (inherited ones included), an
// instance of itself would never end: refused with the class of the instance that closes the
// circle. The graph of which class holds which is read once; one depth-first walk from each class
// in list order finds the first circle.
void TReader::CheckContainment() {
  std::vector<TObjId> classes;
  {
    auto walk = model::OwnCursor(*base_.CL);
    while (walk && !walk->Eof()) classes.push_back(walk->NextItemId());
  }
  // The project classes each one's instances name directly, with the instance.
  std::unordered_map<TObjId, std::vector<std::pair<TObjId, TObjId>>> holds;
  for (TObjId id : classes) {
    if (c_.Terminated()) return;
    auto cls = core::LoadQXBObj<model::TideDevClass>(&base_, id);
    auto& out = holds[id];
    for (const auto& obj : cls->GetAllInstances(0)) {
      auto* inst = dynamic_cast<model::TDevInst*>(obj.get());
      if (inst == nullptr || inst->Base() != &base_ || core::IsNilObjId(inst->DevClass)) continue;
      if (model::StoredSchemaClass(base_, inst->DevClass) != &model::TDevClass::kClass) continue;
      out.emplace_back(inst->DevClass, inst->Id());
    }
  }
  enum class TMark : std::uint8_t { New, OnPath, Done };
  std::unordered_map<TObjId, TMark> mark;
  struct TFrame {
    TObjId cls;
    std::size_t next;  // the next of its instances to follow
  };
  for (TObjId start : classes) {
    if (mark[start] != TMark::New) continue;
    std::vector<TFrame> path{{start, 0}};
    mark[start] = TMark::OnPath;
    while (!path.empty()) {
      if (c_.Terminated()) return;
      TFrame& top = path.back();
      const auto edges = holds.find(top.cls);
      if (edges == holds.end() || top.next >= edges->second.size()) {
        mark[top.cls] = TMark::Done;
        path.pop_back();
        continue;
      }
      const auto [of, instId] = edges->second[top.next++];
      const TMark m = mark[of];
      if (m == TMark::OnPath) {
        const auto place = shared_.InstancePlaces.find(instId);
        if (place != shared_.InstancePlaces.end()) PointAt(place->second);
        ErrorName(msgSelfInstance, core::LoadQXBObj<model::TDevClass>(&base_, of)->Name->Value);
      }
      if (m == TMark::New) {
        mark[of] = TMark::OnPath;
        path.push_back({of, 0});
      }
    }
  }
}

}  // namespace

void ReadDeclarationSection(TqxlCompiler& c, model::TideVarProc& scope,
                            const core::TQXBObjClass& kind, core::TqxbList& list, int pass) {
  TShared shared;
  TReader(c, shared).Section(scope, kind, list, pass);
}

void ReadFunctionItem(TqxlCompiler& c, model::TqxDevClass& cls, model::TBehavior* behavior,
                      core::TqxbList& list, int pass) {
  TShared shared;
  TReader(c, shared).FunctionItem(cls, behavior, list, pass);
}

TPassPlugins QxlPasses(const TQxlKeywords& keywords) {
  TClassItemReaders items;
  // Layout statements inside a chart are read in pass 2, like those of classes and structures.
  auto charts = AddBehaviorReaders(
      keywords, items, {nullptr, [](TqxlCompiler& c, model::TideDevClass&, model::TBChart& chart) {
                          PragmaInBChart(c, chart);
                        }});
  AddPragmaItems(items);
  TPassPlugins plugins = QxlPassesWith(keywords, std::move(items));
  plugins.CheckPass2 = [check = plugins.CheckPass2, charts](TqxlCompiler& c) {
    check(c);
    charts(c);
  };
  return plugins;
}

TPassPlugins QxlPassesWith(const TQxlKeywords& keywords, TClassItemReaders items) {
  TPassPlugins plugins;
  auto shared = std::make_shared<TShared>();
  shared->Items = std::move(items);
  auto on = [shared](void (TReader::*op)()) {
    return [shared, op](TqxlCompiler& c) { (TReader(c, *shared).*op)(); };
  };
  auto& p1 = plugins.Statements[static_cast<int>(TPass::Pass1)];
  auto& p2 = plugins.Statements[static_cast<int>(TPass::Pass2)];
  // Pass 2 starts with no instance read.
  p1[keywords.Constant] = on(&TReader::DeclareConstants);
  p2[keywords.Constant] = on(&TReader::CompileConstants);
  p1[keywords.Function] = p1[keywords.Procedure] = on(&TReader::DeclareGlobalFunction);
  p2[keywords.Function] = p2[keywords.Procedure] = on(&TReader::CompileGlobalFunction);
  p1[keywords.Import] = on(&TReader::CompileImport);
  p2[keywords.Import] = on(&TReader::SkipImport);
  p1[keywords.Device] = on(&TReader::DeclareClass);
  p2[keywords.Device] = on(&TReader::CompileClass);
  p1[keywords.Structure] = on(&TReader::DeclareTestBench);
  p2[keywords.Structure] = on(&TReader::CompileTestBench);
  AddPragmaPass(keywords, plugins);
  plugins.ResolveSuperclasses = on(&TReader::ResolveSuperclasses);
  plugins.CheckPass2 = on(&TReader::CheckPass2);
  plugins.AutoLayout = [](TqxlCompiler& c) {
    AutoMapping(c.Base(), c.Root() != nullptr ? c.Root()->Id() : core::NilObjId,
                [&c] { return c.Terminated(); });
  };
  return plugins;
}

}  // namespace compiler
