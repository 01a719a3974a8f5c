// The in-memory dictionary: classes with their field layouts, listed variables and evaluated
// constants, read once from the dictionary records of a base; and the constants' variable
// processor.
// Core layer (unit qxbSys2).
#include "core/query/qxbsys2.h"

#include <stdexcept>

#include "core/lang/qx_exp.h"
#include "core/store/qxbclass.h"
#include "platform/cp1251.h"

namespace core {

namespace {

// Record types of a type word in a type-name list; 0 for any other word.
std::uint8_t TypeWordRecordType(const std::string& upperName) {
  // The caller upper-cases the word first, so these exact comparisons ignore letter case.
  if (upperName == "CHSTR") return otChStr;
  if (upperName == "STRING") return otString;
  if (upperName == "DATE") return otDate;
  if (upperName == "AMEMO") return otAMemo;
  if (upperName == "SMEMO") return otSMemo;
  if (upperName == "LIST") return otList;
  return 0;
}

// A stored list of `base`, loaded; a nil id gives an empty list without a record.
TQXBPtr<TqxbList> LoadListOrEmpty(TQXBase* base, TObjId id) {
  // Each call creates a list object of its own, so a caller can walk it without moving the
  // position of a list held elsewhere.
  TQXBPtr<TqxbList> list = MakeQXBObj<TqxbList>(base);
  if (IsObjId(id)) {
    list->SetId(id);
    list->Load();
  }
  return list;
}

// Raised for a damaged dictionary.
[[noreturn]] void DictionaryError(std::string_view message, const std::string& name) {
  throw QXB_Error(std::string(message) + name);
}

}  // namespace

// ---- Fields -------------------------------------------------------------------------------------

constinit const TQXBObjClass TqxbField::kClass{
    "TqxbField", &TQXBObj::kClass, [](TQXBase*) -> TQXBObj* { return new TqxbField(nullptr); }};

// A field description gets no base because it is memory-only; it reaches the dictionary through
// Project, which is null when the class factory creates it.
TqxbField::TqxbField(TqxbProject* project) : TQXBObj(nullptr), Project(project) {}

TqxbField::~TqxbField() = default;

std::int32_t TqxbField::DataSize() const { return FieldKindSize(Kind, Length); }

// ---- Classes ------------------------------------------------------------------------------------

TqxbField* TqxbClass::FieldByName(const std::string& name) const {
  // Names must match in letter case. Inherited fields come first, so when an ancestor and a
  // descendant both use a name, the ancestor's field is found.
  for (std::int32_t i = 1; i <= FieldCount(); ++i) {
    if (Field(i)->Name == name) return Field(i);
  }
  return nullptr;
}

// The walk stops after as many steps as there are classes, so a loop of ancestor numbers (which
// building refuses anyway) cannot hold it.
bool TqxbClass::DescendsFrom(std::int32_t k) const {
  // The search starts at the ancestor, so a class does not count as its own descendant, and
  // callers that want it included test for equality as well. Ancestor number 0 ends the chain.
  std::int32_t a = AncestorIndex;
  for (std::int32_t steps = 0; a > 0 && steps <= Project->ClassCount(); ++steps) {
    if (a == k) return true;
    a = Project->Class(a)->AncestorIndex;
  }
  return false;
}

// ---- Building -----------------------------------------------------------------------------------

TqxbProject::TqxbProject(TQXBase* base) : Base(base) {
  Prj = MakeQXBObj<TPRJ>(base);
  const TObjId root = base->GetPrjIndex();
  // The project record is the root of everything read below, so a base without one is refused
  // before the load.
  if (IsNilObjId(root)) base->Error(kErrNilId);
  Prj->SetId(root);
  Prj->Load();
  Name = Prj->Name().Value();
  Text = Prj->Text().Value();

  // Classes, with the ancestor TTDF of each, by class number.
  Classes.emplace_back();
  // Runs parallel to Classes, slot 0 being filler for the 1-based class numbers. Ancestors are
  // kept as record ids at first, because a class may stand in the list before its ancestor and has
  // no number yet.
  std::vector<TObjId> ancestorTdf(1, NilObjId);
  TqxbList& types = Prj->Types();
  types.Reset();
  // One record object is reused for the whole walk, so whatever is needed later has to be copied
  // out before the next item overwrites it.
  TQXBPtr<TTDF> tdf = MakeQXBObj<TTDF>(base);
  while (!types.Eof()) {
    types.NextItem(*tdf);
    auto cls = std::make_unique<TqxbClass>(this);
    cls->Base = base;
    cls->Name = tdf->Name().Value();
    cls->Comment = tdf->Comment().Value();
    cls->TdfId = tdf->Id();
    cls->Fields.emplace_back();
    Classes.push_back(std::move(cls));
    ancestorTdf.push_back(tdf->Ancestor);
  }
  for (std::int32_t k = 1; k <= ClassCount(); ++k) {
    // An ancestor that is not in the project's list gets number 0, the same as having no ancestor.
    Class(k)->AncestorIndex = ClassIndexOfTdf(ancestorTdf[static_cast<std::size_t>(k)]);
  }
  // Needs the finished ancestor numbers of every class: building a field may compute a class set,
  // which asks DescendsFrom. Merging this loop into the previous one would miss descendants whose
  // ancestor number was not yet set.
  for (std::int32_t k = 1; k <= ClassCount(); ++k) {
    TqxbClass& cls = *Class(k);
    TQXBPtr<TTDF> own = MakeQXBObj<TTDF>(base);
    own->SetId(cls.TdfId);
    own->Load();
    std::set<TObjId> passed;
    BuildFields(cls, *own, false, passed);
    cls.RecordSize = 0;
    for (std::int32_t i = 1; i <= cls.FieldCount(); ++i) {
      // Offsets are 1-based and leave no gaps. Field sizes 4, 1 and 8 give offsets 1, 5 and 6 and
      // a record size of 13; readers of a zero-based buffer subtract 1.
      cls.Field(i)->Offset = cls.RecordSize + 1;
      cls.RecordSize += cls.Field(i)->DataSize();
    }
  }
  BuildVariables();
  BuildConstants();
}

TqxbProject::~TqxbProject() = default;

void TqxbProject::BuildFields(TqxbClass& cls, const TTDF& tdf, bool inherited,
                              std::set<TObjId>& passed) {
  // The set holds the definitions visited for this one class. Meeting an id again means the
  // ancestry loops, and the recursion would otherwise not end.
  if (!passed.insert(tdf.Id()).second) DictionaryError(kMsgCyclicAncestry, cls.Name);
  // Ancestors are handled before the class's own fields, so the record of a descendant begins with
  // the layout of its ancestor, and an inherited field has the same offset in both.
  if (IsObjId(tdf.Ancestor)) {
    TQXBPtr<TTDF> ancestor = MakeQXBObj<TTDF>(Base);
    ancestor->SetId(tdf.Ancestor);
    ancestor->Load();
    BuildFields(cls, *ancestor, true, passed);
  }
  // The list is walked on a copy of the definition's header, so that the definition stays as
  // loaded.
  TQXBPtr<TqxbList> fields = LoadListOrEmpty(Base, tdf.Fields().Id());
  TQXBPtr<TFDF> fdf = MakeQXBObj<TFDF>(Base);
  while (!fields->Eof()) {
    fields->NextItem(*fdf);
    TQXBPtr<TqxbField> field(new TqxbField(this));
    field->FdfId = fdf->Id();
    field->Inherited = inherited;
    field->Name = fdf->Name().Value();
    field->Kind = fdf->Kind;
    field->Comment = fdf->Comment().Value();
    field->Flag = fdf->Flag;
    switch (fdf->Kind) {
      case kFieldKindShortString:
        // For a short string the reference holds no record id: its low 16 bits are the length, so
        // 0x00010014 gives 20.
        field->Length = static_cast<std::int32_t>(fdf->Ref & 0xFFFF);
        break;
      case kFieldKindReference:
      case kFieldKindList:
      case kFieldKindOnDemand:
        // Here the reference names a list of type names, which is turned into the two sets.
        ClassSetOf(fdf->Ref, field->TypeFlags, field->ClassSet);
        break;
      case kFieldKindMember:
        // Here the reference is the definition of a single class. If the project does not list it,
        // the index is 0 and only bit 0 of the class set is set.
        field->ClassIndex = ClassIndexOfTdf(fdf->Ref);
        field->ClassSet.reset();
        field->ClassSet.set(0);
        // A class number too large for the set stays in ClassIndex alone; setting its bit would
        // throw.
        if (field->ClassIndex < static_cast<std::int32_t>(field->ClassSet.size())) {
          field->ClassSet.set(static_cast<std::size_t>(field->ClassIndex));
        }
        field->TypeFlags.reset();
        field->TypeFlags.set(otUserObject);
        break;
      default:
        break;
    }
    cls.Fields.push_back(std::move(field));
  }
}

void TqxbProject::BuildVariables() {
  TqxbList& variables = Prj->Variables();
  variables.Reset();
  TQXBPtr<TVDF> vdf = MakeQXBObj<TVDF>(Base);
  while (!variables.Eof()) {
    variables.NextItem(*vdf);
    // Skipped variables leave no gap, so a position in Variables need not equal the position in
    // the stored list.
    if (vdf->Listed == 0) continue;
    auto var = std::make_unique<TqxbVar>();
    var->Name = vdf->Name().Value();
    var->Text = vdf->Text().Value();
    var->Kind = vdf->Kind;
    if (vdf->Kind == kFieldKindList) ClassSetOf(vdf->Ref, var->TypeFlags, var->ClassSet);
    if (vdf->Kind == kFieldKindMember) var->ClassIndex = ClassIndexOfTdf(vdf->Ref);
    Variables.push_back(std::move(var));
  }
}

void TqxbProject::BuildConstants() {
  // A list of its own: the constants' processor moves through the project's list.
  TQXBPtr<TqxbList> constants = LoadListOrEmpty(Base, Prj->Constants().Id());
  TQXBPtr<TCDF> cdf = MakeQXBObj<TCDF>(Base);
  while (!constants->Eof()) {
    constants->NextItem(*cdf);
    auto constant = std::make_unique<TqxbConst>();
    constant->Name = cdf->Name().Value();
    constant->Comment = cdf->Comment().Value();
    constant->Kind = cdf->Kind;
    {
      // The processor is declared before the scope that makes it current, so it is still alive
      // when the scope ends. A new one for each constant starts with an empty cache and no
      // evaluations under way.
      TqxbeVarProc processor(Prj.get());
      TVarProcessorScope current(&processor);
      // A constant without an expression keeps an empty Value. An error during evaluation is not
      // caught here and ends the building of the project.
      if (TQXBPtr<TExpression> expr = TExpression::LoadExpression(Base, cdf->Expr)) {
        constant->Value = expr->Evaluate();
      }
    }
    Constants.push_back(std::move(constant));
  }
}

// ---- Lookups ------------------------------------------------------------------------------------

std::int32_t TqxbProject::IndexOfClass(const std::string& name) const {
  // Compares with letter case, unlike the type-name lists in ClassSetOf. The first of several
  // equal names is returned, and 0 means not found.
  for (std::int32_t k = 1; k <= ClassCount(); ++k) {
    if (Class(k)->Name == name) return k;
  }
  return 0;
}

std::int32_t TqxbProject::ClassIndexOfTdf(TObjId id) const {
  for (std::int32_t k = 1; k <= ClassCount(); ++k) {
    if (ObjIdEqual(Class(k)->TdfId, id)) return k;
  }
  return 0;
}

void TqxbProject::ClassSetOf(TObjId listId, TRecordTypeSet& typeFlags, TClassSet& classSet) const {
  typeFlags.reset();
  classSet.reset();
  // The highest class number that both exists and fits in the set; bit 0 belongs to no class,
  // hence the minus 1.
  const std::int32_t lastClass =
      std::min<std::int32_t>(ClassCount(), static_cast<std::int32_t>(classSet.size()) - 1);
  if (IsNilObjId(listId)) {
    // A nil list means no restriction: every class that fits is admitted, together with the record
    // types below.
    for (std::int32_t k = 0; k <= lastClass; ++k) classSet.set(static_cast<std::size_t>(k));
    for (const std::uint8_t t : {otChStr, otDate, otSMemo, otList, otUserObject, otAMemo,
                                 otExpression, otExtObj, otString}) {
      typeFlags.set(t);
    }
    return;
  }
  classSet.set(0);
  typeFlags.set(0);
  TQXBPtr<TqxbList> names = LoadListOrEmpty(Base, listId);
  TQXBPtr<TqxbChStr> name = MakeQXBObj<TqxbChStr>(Base);
  while (!names->Eof()) {
    // The string object is reused, so it is emptied before the next name is read into it.
    name->Clear();
    names->NextItem(*name);
    const std::string upper = platform::Upper1251(name->Value());
    std::int32_t match = 0;
    // Class names are tried before type words, so a class named List takes precedence over the
    // word LIST. All classes are searched, even those whose number does not fit in the set.
    for (std::int32_t k = 1; k <= ClassCount() && match == 0; ++k) {
      if (platform::Upper1251(Class(k)->Name) == upper) match = k;
    }
    if (match == 0) {
      // An unknown word yields 0, a bit that is already set, so it is passed over without an
      // error.
      typeFlags.set(TypeWordRecordType(upper));
      continue;
    }
    typeFlags.set(otUserObject);
    // Naming a class admits its descendants too. With class 2 derived from 1 and class 3 from 2,
    // the name of class 2 sets bits 2 and 3.
    for (std::int32_t k = 1; k <= lastClass; ++k) {
      if (k == match || Class(k)->DescendsFrom(match)) classSet.set(static_cast<std::size_t>(k));
    }
  }
}

void TqxbProject::CheckInvariants() const {
  if (Classes.empty() || Classes[0] != nullptr) throw std::logic_error("TqxbProject invariant 1");
  for (std::int32_t k = 1; k <= ClassCount(); ++k) {
    const TqxbClass& cls = *Class(k);
    if (cls.Fields.empty() || cls.Fields[0]) throw std::logic_error("TqxbProject invariant 2");
    // The offset the next field must have. It ends one past the record, so a class without fields
    // must have record size 0.
    std::int32_t next = 1;
    bool ownSeen = false;
    for (std::int32_t i = 1; i <= cls.FieldCount(); ++i) {
      const TqxbField& f = *cls.Field(i);
      // Besides gapless offsets, this demands that no inherited field follows one of the class's
      // own.
      if (f.Offset != next || (f.Inherited && ownSeen)) {
        throw std::logic_error("TqxbProject invariant 2");
      }
      ownSeen = ownSeen || !f.Inherited;
      next += f.DataSize();
    }
    if (cls.RecordSize != next - 1) throw std::logic_error("TqxbProject invariant 2");
  }
}

// ---- Constants' variable processor --------------------------------------------------------------

TqxbeVarProc::TqxbeVarProc(TPRJ* prj)
    : prj_(prj),
      count_(prj->Constants().Count()),
      list_(LoadListOrEmpty(prj->Base(), prj->Constants().Id())) {
  SetBase(prj->Base());
  SetStatic(false);
  // The slots start empty and are filled on first lookup, so constants that no search reaches are
  // not loaded.
  constants_.resize(static_cast<std::size_t>(count_));
}

TqxbeVarProc::~TqxbeVarProc() = default;

TQXBObj* TqxbeVarProc::FindVariable(const std::string& name) {
  // Searches from the last constant back, so the latest of several equal names wins. The returned
  // object stays owned by its slot and must not outlive the processor.
  for (std::int32_t k = count_; k >= 1; --k) {
    TQXBPtr<TCDF>& slot = constants_[static_cast<std::size_t>(k - 1)];
    if (!slot) {
      slot = MakeQXBObj<TCDF>(prj_->Base());
      list_->LoadItem(k, *slot);
    }
    if (slot->Name().Value() == name) return slot.get();
  }
  return TVarProcessor::FindVariable(name);
}

std::string TqxbeVarProc::VarName(TQXBObj* obj) {
  if (const auto* cdf = dynamic_cast<const TCDF*>(obj)) return cdf->Name().Value();
  return TVarProcessor::VarName(obj);
}

std::unique_ptr<TqxValue> TqxbeVarProc::VarValue(TQXBObj* obj) {
  const auto* cdf = dynamic_cast<const TCDF*>(obj);
  if (cdf == nullptr) return TVarProcessor::VarValue(obj);
  // An id already in the set means that this constant is needed to compute itself. The constant
  // BuildConstants evaluates directly is not entered, so a loop from A to B and back is reported
  // when B is reached the second time.
  if (!evaluating_.insert(cdf->Id()).second) {
    DictionaryError(kMsgCyclicConstant, cdf->Name().Value());
  }
  // Removes the id on return and on an exception alike, so a constant may occur several times in
  // one expression and only nested use counts as a cycle.
  struct TLeave {
    std::set<TObjId>& set;
    TObjId id;
    ~TLeave() { set.erase(id); }
  } leave{evaluating_, cdf->Id()};
  TQXBPtr<TExpression> expr = TExpression::LoadExpression(Base(), cdf->Expr);
  if (!expr) return nullptr;
  return expr->Evaluate();
}

TExpType TqxbeVarProc::VarType(TQXBObj* obj) {
  if (const auto* cdf = dynamic_cast<const TCDF*>(obj)) {
    // The type comes from the declared kind; the expression is neither loaded nor evaluated, so
    // asking for it cannot run into a cycle.
    return TExpression::FieldKindToExpType(cdf->Kind);
  }
  return TVarProcessor::VarType(obj);
}

}  // namespace core
