// The class table of the model schema, the factory and deletion by class byte, and the system
// dictionary that gives a base the schema's class ancestry.
// Model layer (unit qxp).
#include <array>
#include <string>

#include "core/store/qxbsys.h"
#include "kernel/qxbkernl.h"
#include "model/records/qxp_impl.h"

namespace model {

namespace {

// Own fields per class, in record order (format: the offsets follow from the widths).
constexpr TSchemaField kProject[] = {{"Name", fkShortString}, {"RootInst", fkOwned},
                                     {"RootClass", fkOwned},  {"IsLibrary", fkBoolean},
                                     {"ReadOnly", fkBoolean}, {"Memo", fkByteBlock}};
// Offsets 0, 4 and 8, so records of descendants put their own fields from 12 on. Name is a long
// string here but a short string in TProject; both store a four-byte member id.
constexpr TSchemaField kNamedObject[] = {
    {"Name", fkLongString}, {"Attr", fkInt32}, {"Ancestor", fkReference}};
// The order must match TDevClass::OwnFields, which does the actual packing. The widths add up to
// the largest record: 12 bytes from TNamedObject, 1 for Final and 14 fields of 4 bytes make 69,
// the value of kMaxRecordSize. EdInf has code 20 + 5 = 25, a member of class 5, TDevClassEdInf.
constexpr TSchemaField kDevClass[] = {{"Final", fkBoolean},   {"IL", fkList},
                                      {"OL", fkList},         {"PL", fkList},
                                      {"SL", fkList},         {"CL", fkList},
                                      {"Functions", fkList},  {"mainBC", fkOwned},
                                      {"LBC", fkList},        {"LCF", fkList},
                                      {"Structure", fkOwned}, {"ReservedItems", fkList},
                                      {"Icon", fkOwned},      {"EdInf", fkModelMember + 5},
                                      {"Comment", fkText}};
constexpr TSchemaField kDevStr[] = {{"Owner", fkReference}, {"LS", fkList}, {"Links", fkList}};
constexpr TSchemaField kDevClassEdInf[] = {{"Top", fkInt16},    {"Left", fkInt16},
                                           {"Height", fkInt16}, {"Width", fkInt16},
                                           {"IconX", fkInt16},  {"IconY", fkInt16}};
constexpr TSchemaField kVisNamedObject[] = {{"PnmX", fkInt16}, {"PnmY", fkInt16}};
constexpr TSchemaField kAParameter[] = {{"Param", fkReference}, {"Value", fkExpression}};
constexpr TSchemaField kDevInst[] = {
    {"DevClass", fkReference}, {"Params", fkList}, {"EdInf", fkModelMember + 5}, {"Ports", fkList}};
constexpr TSchemaField kLink[] = {{"Inst1", fkReference},
                                  {"Inst2", fkReference},
                                  {"Comp1", fkReference},
                                  {"Comp2", fkReference},
                                  {"Line", fkOwned}};
// TVisNamedObject supplies 12 + 4 = 16 bytes, so TypeCode stands at 16, TypeDef at 18, InitValue
// at 22 and Comment at 26. The record ends at 30, which is where the descendants' own fields
// begin.
constexpr TSchemaField kPhaseVar[] = {
    {"TypeCode", fkWord}, {"TypeDef", fkOwned}, {"InitValue", fkExpression}, {"Comment", fkText}};
// Side takes byte 30 and Disp the eight bytes from 31, so the double is not aligned in the record.
constexpr TSchemaField kItfComp[] = {{"Side", fkByte}, {"Disp", fkDouble}};
constexpr TSchemaField kItfInst[] = {{"ItfComp", fkReference}};
constexpr TSchemaField kFParam[] = {{"Mode", fkByte}};
constexpr TSchemaField kSParam[] = {{"Signal", fkReference}};
constexpr TSchemaField kFunction[] = {{"FParams", fkList},    {"LVars", fkList},
                                      {"ResultType", fkWord}, {"ResultTypeDef", fkOwned},
                                      {"Body", fkList},       {"ExtSpec", fkOwned}};
constexpr TSchemaField kBehavior[] = {
    {"Owner", fkReference}, {"Comment", fkText}, {"LocalVars", fkList}, {"LocalFuns", fkList}};
// InitPos has code 20 + 30 = 50, a member of class 30, TPosition. Renumbering a class would have
// to change such codes as well as the parent numbers in the table below.
constexpr TSchemaField kBChart[] = {{"NL", fkList},
                                    {"Transitions", fkList},
                                    {"InitNode", fkReference},
                                    {"InitPos", fkModelMember + 30},
                                    {"Reserved", fkWord}};
constexpr TSchemaField kBChartNode[] = {{"EntryActions", fkList},
                                        {"ExitActions", fkList},
                                        {"DoBehavior", fkReference},
                                        {"Comment", fkText},
                                        {"EdInf", fkModelMember + 31}};
// Source, Target and WhenSignal name elements that live elsewhere, while Guard, After and When are
// expression trees that are copied and deleted with the transition.
constexpr TSchemaField kTransition[] = {
    {"Source", fkReference},     {"Target", fkReference},  {"Guard", fkExpression},
    {"WhenSignal", fkReference}, {"ReservedList", fkList}, {"After", fkExpression},
    {"When", fkExpression},      {"Actions", fkList},      {"EdInf", fkModelMember + 32}};
constexpr TSchemaField kCFunction[] = {{"Equations", fkList}, {"Unknowns", fkList}};
constexpr TSchemaField kEquation[] = {{"Kind", fkChar},
                                      {"Owner", fkReference},
                                      {"LeftPart", fkReference},
                                      {"RightPart", fkExpression}};
constexpr TSchemaField kCSuperposition[] = {{"Items", fkList}};
constexpr TSchemaField kPosition[] = {{"X", fkInt16}, {"Y", fkInt16}};
// These follow the X and Y inherited from TPosition, so Height starts at offset 4 and the record
// ends at 4 + 6 * 2 = 16.
constexpr TSchemaField kNodeEdInf[] = {{"Height", fkInt16},    {"Width", fkInt16},
                                       {"FootLeft", fkInt16},  {"FootTop", fkInt16},
                                       {"FootWidth", fkInt16}, {"FootHeight", fkInt16}};
constexpr TSchemaField kTransEdInf[] = {{"Line", fkOwned},
                                        {"FootLeft", fkInt16},
                                        {"FootTop", fkInt16},
                                        {"FootWidth", fkInt16},
                                        {"FootHeight", fkInt16}};
// Target carries the plain reference code, yet it can name a stored expression that the statement
// owns. The code alone does not show this; fields::CopyElementTarget and
// fields::DeleteElementTarget cover that case.
constexpr TSchemaField kAssignStm[] = {{"Target", fkReference}, {"Value", fkExpression}};
constexpr TSchemaField kProcCall[] = {{"Proc", fkReference}, {"Args", fkList}};
constexpr TSchemaField kLoopStm[] = {{"LoopParam", fkOwned},
                                     {"FromExpr", fkExpression},
                                     {"ToExpr", fkExpression},
                                     {"WhileExpr", fkExpression},
                                     {"Body", fkList}};
constexpr TSchemaField kIfAlt[] = {{"Cond", fkExpression}, {"Stms", fkList}};
constexpr TSchemaField kIfStm[] = {{"Alts", fkList}, {"ElseStms", fkList}};
constexpr TSchemaField kCaseStm[] = {
    {"Selector", fkReference}, {"Alts", fkList}, {"Others", fkList}};
constexpr TSchemaField kWhenAlt[] = {{"Choices", fkList}, {"Stms", fkList}};
constexpr TSchemaField kExitStm[] = {{"Cond", fkExpression}};
constexpr TSchemaField kReturnStm[] = {{"Value", fkExpression}};
constexpr TSchemaField kSendStm[] = {{"Signal", fkReference}, {"Args", fkList}};

// For classes that add no fields. They still need a row, because their records carry their own
// class byte and differ from the parent's by it alone.
constexpr std::span<const TSchemaField> kNone;

// Takes the class byte, record size and class reference from T, so these cannot drift from the
// class itself. The name, parent number and field list are given by hand and must be kept in step
// with it. The span only points at the field array, which must therefore have static storage.
template <class T>
constexpr TSchemaClassInfo Row(std::string_view name, std::uint8_t parent,
                               std::span<const TSchemaField> own) {
  return TSchemaClassInfo{T::kClassByte, name, parent, T::kRecordSize, own, &T::kClass};
}

// In class-byte order; the position of a row is its class byte less one.
const std::array<TSchemaClassInfo, kLastSchemaClass> kClasses = {
    Row<TProject>("TProject", 0, kProject),
    Row<TNamedObject>("TNamedObject", 0, kNamedObject),
    Row<TDevClass>("TDevClass", 2, kDevClass),
    Row<TDevStr>("TDevStr", 0, kDevStr),
    Row<TDevClassEdInf>("TDevClassEdInf", 0, kDevClassEdInf),
    Row<TVisNamedObject>("TVisNamedObject", 2, kVisNamedObject),
    Row<TAParameter>("TAParameter", 0, kAParameter),
    Row<TDevInst>("TDevInst", 6, kDevInst),
    Row<TLink>("TLink", 2, kLink),
    Row<TPhaseVar>("TPhaseVar", 6, kPhaseVar),
    Row<TConstant>("TConstant", 10, kNone),
    Row<TItfComp>("TItfComp", 10, kItfComp),
    Row<TItfInst>("TItfInst", 12, kItfInst),
    Row<TInput>("TInput", 12, kNone),
    Row<TOutput>("TOutput", 12, kNone),
    Row<TParameter>("TParameter", 10, kNone),
    Row<TState>("TState", 10, kNone),
    Row<TFParam>("TFParam", 10, kFParam),
    Row<TSParam>("TSParam", 10, kSParam),
    Row<TLVar>("TLVar", 10, kNone),
    Row<TFunction>("TFunction", 2, kFunction),
    Row<TBehavior>("TBehavior", 2, kBehavior),
    Row<TBChart>("TBChart", 22, kBChart),
    Row<TBChartNode>("TBChartNode", 6, kBChartNode),
    Row<TTransition>("TTransition", 2, kTransition),
    Row<TCFunction>("TCFunction", 22, kCFunction),
    Row<TEquation>("TEquation", 2, kEquation),
    Row<TCSuperposition>("TCSuperposition", 2, kCSuperposition),
    Row<TStatement>("TStatement", 0, kNone),
    Row<TPosition>("TPosition", 0, kPosition),
    Row<TNodeEdInf>("TNodeEdInf", 30, kNodeEdInf),
    Row<TTransEdInf>("TTransEdInf", 0, kTransEdInf),
    Row<TAssignStm>("TAssignStm", 29, kAssignStm),
    Row<TProcCall>("TProcCall", 29, kProcCall),
    Row<TLoopParam>("TLoopParam", 10, kNone),
    Row<TLoopStm>("TLoopStm", 29, kLoopStm),
    Row<TIfAlt>("TIfAlt", 29, kIfAlt),
    Row<TIfStm>("TIfStm", 29, kIfStm),
    Row<TCaseStm>("TCaseStm", 29, kCaseStm),
    Row<TWhenAlt>("TWhenAlt", 29, kWhenAlt),
    Row<TExitStm>("TExitStm", 29, kExitStm),
    Row<TReturnStm>("TReturnStm", 29, kReturnStm),
    Row<TSendStm>("TSendStm", 29, kSendStm),
};

}  // namespace

// A view of the static table, so it stays valid for the program's life; class k is found at index
// k - 1.
std::span<const TSchemaClassInfo> SchemaClasses() { return kClasses; }

// Null for a number outside the schema, so callers can pass a class byte straight from a stored
// record.
const TSchemaClassInfo* SchemaClassInfo(std::uint8_t k) {
  if (k < kFirstSchemaClass || k > kLastSchemaClass) return nullptr;
  // The rows are in class-byte order without gaps, so no search is needed: k = 23 gives index 22,
  // the TBChart row. Inserting or moving a row would break this.
  return &kClasses[k - 1];
}

// Passes the null for an unknown number on, which LoadSchemaObject in turn answers with an empty
// pointer.
const core::TQXBObjClass* SchemaClassOf(std::uint8_t k) {
  const TSchemaClassInfo* info = SchemaClassInfo(k);
  return info == nullptr ? nullptr : info->cls;
}

// Finds the class from the object's descriptor alone, without reading its record. Null when the
// object is not a user object or its class byte is outside the schema.
const core::TQXBObjClass* StoredSchemaClass(core::TQXBase& base, TObjId id) {
  std::uint8_t type = 0;
  std::uint8_t userDescr = 0;
  base.GetObjDescr(id, type, userDescr);
  // The top bit of the type byte is left out of the comparison, so 0x89 counts the same as 0x09.
  // The type has to be checked first, since the second byte is a schema class number only for user
  // objects.
  if ((type & 0x7F) != core::otUserObject) return nullptr;
  return SchemaClassOf(userDescr);
}

// Makes the object as the class it was stored under, so its virtual slots unpack the full record
// and not just an ancestor's part.
core::TQXBPtr<core::TQXBObj> LoadSchemaObject(core::TQXBase& base, TObjId id) {
  return LoadSchemaObject(base, id, StoredSchemaClass(base, id));
}

// For a caller that already knows the class; the stored class byte is not compared with cls here.
// A null class gives an empty pointer, while a nil id raises the error of Load.
core::TQXBPtr<core::TQXBObj> LoadSchemaObject(core::TQXBase& base, TObjId id,
                                              const core::TQXBObjClass* cls) {
  if (cls == nullptr) return {};
  core::TQXBPtr<core::TQXBObj> obj = cls->Create(&base);
  // The id must be set before Load, which reads the record stored under the object's own id.
  obj->SetId(id);
  obj->Load();
  return obj;
}

// Loads the object first because its Delete finds the members and owned objects through the ids
// held in the fields. Deleting an unloaded object would miss them. Does nothing when id is not a
// schema object.
void DeleteSchemaObject(core::TQXBase& base, TObjId id) {
  core::TQXBPtr<core::TQXBObj> obj = LoadSchemaObject(base, id);
  if (obj) obj->Delete();
}

// ---- System dictionary --------------------------------------------------------------------------

TObjId RegisterSchemaDictionary(core::TQXBase& base, std::string_view name) {
  // Checked before anything is inserted, so a refused call leaves the base as it was.
  if (core::IsObjId(base.GetPrjIndex())) {
    throw core::QXB_Error("The base already has a system dictionary");
  }
  core::TQXBPtr<core::TPRJ> prj = core::MakeQXBObj<core::TPRJ>(&base);
  prj->Name().SetValue(name);
  prj->Insert();
  // First every class with its ancestor (parents stand before their descendants in the table),
  // then the fields, since a member field names the definition of its class, which may come later.
  std::array<TObjId, kLastSchemaClass + 1> tdfIds{};
  // Both arrays are indexed by class byte, hence the extra slot 0. The definitions are kept open
  // here because the second pass adds the fields to them.
  std::array<core::TQXBPtr<core::TTDF>, kLastSchemaClass + 1> tdfs;
  for (const TSchemaClassInfo& c : kClasses) {
    core::TQXBPtr<core::TTDF> tdf = core::MakeQXBObj<core::TTDF>(&base);
    tdf->Name().SetValue(c.name);
    // A parent has a lower class byte than its descendants, so its id is already there: TLoopStm,
    // class 36, reads slot 29. Classes without a parent read slot 0, which is never written and
    // keeps its initial value.
    tdf->Ancestor = tdfIds[c.parent];
    // Insert gives the definition its id, so it must come before the id is noted for descendants
    // and member fields.
    tdf->Insert();
    prj->Types().AddLastItem(*tdf);
    tdfIds[c.classByte] = tdf->Id();
    tdfs[c.classByte] = std::move(tdf);
  }
  // Only own fields are added, in record order; inherited ones are reached through the Ancestor
  // set in the first pass.
  for (const TSchemaClassInfo& c : kClasses) {
    for (const TSchemaField& field : c.ownFields) {
      core::TQXBPtr<core::TFDF> fdf = core::MakeQXBObj<core::TFDF>(&base);
      fdf->Name().SetValue(field.name);
      if (field.code > fkModelMember && field.code <= fkModelMember + kLastSchemaClass) {
        fdf->Kind = core::kFieldKindMember;
        fdf->Ref = tdfIds[field.code - fkModelMember];
      } else {
        fdf->Kind = field.code;
      }
      fdf->Insert();
      tdfs[c.classByte]->Fields().AddLastItem(*fdf);
    }
  }
  ::SetQXBPrjIndex(base.BaseHandle(), base.UserNumber(), prj->Id());
  // Must follow the setting of the index, since AddRootVariables finds the dictionary through
  // GetPrjIndex and throws without one. It loads a TPRJ of its own, so prj here does not see the
  // added variables and serves only for its id.
  AddRootVariables(base);
  return prj->Id();
}

// Describes the global root objects that the dictionary does not list yet and returns how many it
// added. Roots already described are left alone, so it can also be run on a base whose dictionary
// exists.
int AddRootVariables(core::TQXBase& base) {
  // Read with the same index as kSchemaRootNames, so both must keep the same order and length.
  static constexpr std::array<const char*, 7> kTexts = {
      "project header", "device classes", "constants",         "functions and procedures",
      "types",          "used libraries", "copies of library classes"};
  const TObjId prjId = base.GetPrjIndex();
  if (!core::IsObjId(prjId)) throw core::QXB_Error("The base has no system dictionary");
  core::TQXBPtr<core::TPRJ> prj = core::MakeQXBObj<core::TPRJ>(&base);
  prj->SetId(prjId);
  prj->Load();
  TObjId header = core::NilObjId;
  core::TQXBPtr<core::TTDF> tdf = core::MakeQXBObj<core::TTDF>(&base);
  // List positions count from 1. One tdf object is reused for every item, and the class is looked
  // up by name, so its place in the list does not matter.
  for (std::int32_t i = 1; i <= prj->Types().Count(); ++i) {
    prj->Types().LoadItem(i, *tdf);
    if (tdf->Name().Value() == kClasses[0].name) {
      header = tdf->Id();
      break;
    }
  }
  // Thrown before a variable is inserted, and also when the project header itself is already
  // described.
  if (core::IsNilObjId(header)) throw core::QXB_Error("The system dictionary has no class TProject");
  // A root counts as described when a listed variable carries its object name.
  std::array<bool, kSchemaRootNames.size()> described{};
  core::TQXBPtr<core::TVDF> vdf = core::MakeQXBObj<core::TVDF>(&base);
  for (std::int32_t i = 1; i <= prj->Variables().Count(); ++i) {
    prj->Variables().LoadItem(i, *vdf);
    // An unlisted variable does not count, even with a matching comment, so a listed one is then
    // added beside it.
    if (vdf->Listed == 0) continue;
    for (std::size_t r = 0; r < kSchemaRootNames.size(); ++r) {
      if (vdf->Comment().Value() == kSchemaRootNames[r]) described[r] = true;
    }
  }
  int added = 0;
  for (std::size_t r = 0; r < kSchemaRootNames.size(); ++r) {
    if (described[r]) continue;
    // A new object per root, unlike the reused vdf above, because each is inserted as a record of
    // its own.
    core::TQXBPtr<core::TVDF> v = core::MakeQXBObj<core::TVDF>(&base);
    v->Name().SetValue(kSchemaRootNames[r]);
    v->Comment().SetValue(kSchemaRootNames[r]);  // the name the global object is registered by
    v->Text().SetValue(kTexts[r]);
    // Root 0 is the project header, a single object typed by the TProject definition found above;
    // the others are lists.
    if (r == 0) {
      v->Kind = core::kFieldKindMember;
      v->Ref = header;
    } else {
      v->Kind = core::kFieldKindList;
      v->Ref = core::NilObjId;  // no type-name list: any class
    }
    v->Listed = 1;
    v->Insert();
    prj->Variables().AddLastItem(*v);
    ++added;
  }
  // The dictionary is written back only when it changed. With roots 0 and 3 missing, two variables
  // are added, prj is stored once and the result is 2.
  if (added > 0) prj->Store();
  return added;
}

}  // namespace model
