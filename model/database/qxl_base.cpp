// The library-aware model database: external references to objects of other bases, class lookup
// by plain or qualified name, and the change of a stored object's class.

#include <stdexcept>

#include "core/store/qxbobjspace.h"
#include "kernel/qxbkernl.h"
#include "model/database/qx_names.h"
#include "model/database/qxp_base.h"

namespace model {

using core::NilObjId;
using core::TObjId;

// Overridden so that a new base asked of a TqxlBase is library-aware too; the inherited version
// would make a plain tQXP.
std::unique_ptr<core::TQXBase> TqxlBase::NewInstance() const {
  return std::make_unique<TqxlBase>();
}

namespace {

// The name goes into the text as it is, with no escaping, so a caller must have passed it through
// IsQueryName first; a quote in it would end the literal early. Head "select TBChartNode from NL"
// and name "Run" give "select TBChartNode from NL where Name='Run';".
std::string NameQuery(const std::string& head, const std::string& name) {
  return head + " where Name='" + name + "';";
}

// The query selecting `obj` from its context object; empty for an object it cannot express.
std::string MemberQuery(core::TQXBObj* obj) {
  if (auto* var = dynamic_cast<TPhaseVar*>(obj)) {
    const char* list = nullptr;
    if (dynamic_cast<TConstant*>(var)) list = "CL";
    else if (dynamic_cast<TInput*>(var)) list = "IL";
    else if (dynamic_cast<TOutput*>(var)) list = "OL";
    else if (dynamic_cast<TState*>(var)) list = "SL";
    else if (dynamic_cast<TParameter*>(var)) list = "PL";
    // A phase variable of none of the five kinds leaves `list` null. It gets the empty query,
    // which GetObjRef turns into a nil id.
    if (list == nullptr || !IsQueryName(var->Name->Value)) return {};
    return NameQuery(std::string("select TPhaseVar from ") + list, var->Name->Value);
  }
  if (auto* chart = dynamic_cast<TBChart*>(obj)) {
    // Tested before the name check: the main chart is reached through mainBC and not by name, so
    // "Main" and "MAIN" give the same query.
    if (IsMainChartName(chart->Name->Value)) return "select TBChart from mainBC;";
    if (!IsQueryName(chart->Name->Value)) return {};
    return NameQuery("select TBChart from LBC", chart->Name->Value);
  }
  auto named = [](core::TQXBObj* o, const char* head) -> std::string {
    const std::string& name = static_cast<TNamedObject*>(o)->Name->Value;
    return IsQueryName(name) ? NameQuery(head, name) : std::string();
  };
  if (dynamic_cast<TCFunction*>(obj)) return named(obj, "select TCFunction from LCF");
  if (dynamic_cast<TBChartNode*>(obj)) return named(obj, "select TBChartNode from NL");
  if (dynamic_cast<TDevInst*>(obj)) return named(obj, "select TDevInst from LS");
  return {};
}

}  // namespace

// The inherited lookup goes first, and only its nil answer leads to an external reference. That
// reference is the context in which the member query finds `obj`: either `owner` itself, when it
// is a reference of this base, or the one ExternalRefFor gets for `owner`. Nil when there is no
// such context or no query for `obj`.
TObjId TqxlBase::GetObjRef(core::TQXBObj* owner, core::TQXBObj* obj) {
  const TObjId own = tQXP::GetObjRef(owner, obj);
  if (!core::IsNilObjId(own) || obj == nullptr || owner == nullptr) return own;
  core::TqxbExtObj* ref = dynamic_cast<core::TqxbExtObj*>(owner);
  if (ref == nullptr || ref->Base() != this) ref = ExternalRefFor(owner);
  if (ref == nullptr) return NilObjId;
  const std::string query = MemberQuery(obj);
  if (query.empty()) return NilObjId;
  return GetExtObjectId(ref->ExtBase, ref->Id(), query);
}

// Only charts, functions and device classes get a reference here; anything else ends with a nil id
// and so null. A class is found by name from its base, a chart or function in the context of its
// owning class.
core::TqxbExtObj* TqxlBase::ExternalRefFor(core::TQXBObj* obj) {
  if (obj == nullptr || obj->Base() == nullptr) return nullptr;
  TObjId id = NilObjId;
  if (auto* behav = dynamic_cast<TBehavior*>(obj); behav && (dynamic_cast<TBChart*>(obj) ||
                                                             dynamic_cast<TCFunction*>(obj))) {
    if (core::IsNilObjId(behav->Owner)) return nullptr;
    auto cls = core::MakeQXBObj<TDevClass>(obj->Base());
    cls->SetId(behav->Owner);
    cls->Load();
    core::TqxbExtObj* classRef = ExternalRefFor(cls.get());
    if (classRef == nullptr) return nullptr;
    // `classRef` is a reference of this base, so GetObjRef uses it directly as context and does
    // not come back here; the mutual recursion ends after one round.
    id = GetObjRef(classRef, obj);
  } else if (auto* cls = dynamic_cast<TDevClass*>(obj)) {
    if (!IsQueryName(cls->Name->Value)) return nullptr;
    id = GetExtObjectId(obj->Base()->FileName(), NilObjId,
                        NameQuery("select TDevClass from CL", cls->Name->Value));
  }
  if (core::IsNilObjId(id)) return nullptr;
  return ExtObjectById(id);
}

TObjId TqxlBase::CDeviceId() { return SysLibCDeviceId(*this); }

// Remembers which target a library query led to, so that a repeated request need not run the
// query. An entry counts only while the same base object is open for the library and a reference
// to the target is still found; otherwise the query runs again and its result replaces the entry.
TObjId TqxlBase::CachedExtObjectId(const std::string& libName, TObjId contextId,
                                   const std::string& query) {
  core::TQXBase* other = OpenExternalBase(libName);
  if (other == nullptr || other == this) return GetExtObjectId(libName, contextId, query);
  const auto key = std::make_tuple(libName, contextId, query);
  if (const auto it = extTargets_.find(key); it != extTargets_.end() && it->second.first == other) {
    if (core::TqxbExtObj* known = FindExtObject(libName, it->second.second)) return known->Id();
  }
  const TObjId id = GetExtObjectId(libName, contextId, query);
  // The target's id is kept, not the reference's, so each hit looks the reference up afresh. A
  // query that gives no reference leaves no entry and is tried again next time.
  if (core::TqxbExtObj* ext = ExtObjectById(id)) extTargets_[key] = {other, ext->TargetId};
  return id;
}

TObjId FindClassInList(core::TqxbList& list, const std::string& name) {
  auto cls = FindNamedItem<TDevClass>(list, name);
  return cls ? cls->Id() : NilObjId;
}

// A dot decides the list: "Pump" is sought in CL, "Lib.Pump" in CCL, where the whole text, prefix
// included, must equal the item's Name.
TObjId TqxlBase::FindClassId(const std::string& name) {
  if (name.find('.') != std::string::npos) return FindLibClassId(name);
  return FindClassInList(*CL, name);
}

TObjId TqxlBase::FindLibClassId(const std::string& name) { return FindClassInList(*CCL, name); }

void TqxlBase::ChangeObjClass(TObjId id, std::uint8_t classNo) {
  if (!IsOpen()) Error(69);
  core::ForgetRecordBeingMade();
  ::ChangeUserDescr(BaseHandle(), UserNumber(), id, classNo);
  // An object cached before the change was built for the old class byte; purging it keeps later
  // readers from getting that instance.
  if (Dependence()) {
    if (auto* space = dynamic_cast<core::TqxbObjSpace*>(ObjCache())) space->PurgeObject(id);
  }
}

namespace {
// One table for all bases. As a static inside the function it exists from the first call on, so
// installing it does not depend on the order in which source files initialise their globals.
TqxlBase::TClassTransfer& Transfer() {
  static TqxlBase::TClassTransfer transfer;
  return transfer;
}
}  // namespace

void TqxlBase::SetClassTransfer(const TClassTransfer& transfer) { Transfer() = transfer; }

core::TQXBPtr<TDevClass> TqxlBase::ImportClass(TDevClass& src) {
  if (Transfer().Import == nullptr) throw std::logic_error("Class transfer is not installed");
  return Transfer().Import(*this, src);
}

bool TqxlBase::ExportClassToLibrary(TDevClass& cls, TqxlBase& lib) {
  if (Transfer().Export == nullptr) throw std::logic_error("Class transfer is not installed");
  return Transfer().Export(cls, lib);
}

// Like import and export, this checks only its own entry of the table, so a partly filled table
// serves the operations it has.
void TqxlBase::PurgeItfInstancesOf(TDevClass& cls) {
  if (Transfer().Purge == nullptr) throw std::logic_error("Class transfer is not installed");
  Transfer().Purge(*this, cls);
}

}  // namespace model
