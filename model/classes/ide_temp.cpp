// The copy buffer of model elements. Model layer (unit ide_temp).
#include "model/classes/ide_temp.h"

#include <exception>
#include <memory>
#include <stdexcept>

#include "model/classes/dc_obj.h"
#include "model/classes/ide_inst.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"

namespace model {

namespace {

constexpr const char* kIllegalBufferCaption = "Illegal temporary buffer";
// Said after a name the target scope already has: the buffer's text can be changed first.
constexpr const char* kRenameInBufferHint =
    "The name can be changed in the buffer before pasting: Edit > Edit temporary buffer ... (F5).";

}  // namespace

// Both fill methods start here, so nothing of an earlier element, such as its Cut flag, can stay
// behind with a new one.
void TideTempObj::Clear() {
  ObjId = core::NilObjId;
  Kind = nullptr;
  Data = nullptr;
  Cut = false;
  Lines.clear();
}

// The fields are set before proc runs, and proc gets Lines already emptied, so it need only
// append. Without a proc the element is buffered with no text.
void TideTempObj::SetFromProc(core::TObjId id, const core::TQXBObjClass* kind,
                              const TTextProc& proc, const void* data, bool cut) {
  Clear();
  ObjId = id;
  Kind = kind;
  Data = data;
  Cut = cut;
  if (proc) proc(Lines);
}

void TideTempObj::SetText(core::TObjId id, const core::TQXBObjClass* kind, const std::string& text,
                          const void* data, bool cut) {
  Clear();
  ObjId = id;
  Kind = kind;
  Data = data;
  Cut = cut;
  Lines.push_back(text);
}

std::optional<std::vector<core::TQXBPtr<core::TQXBObj>>> TideTempObj::PasteObjects(
    TqxDevClass* cls, TBehavior* behavior, const core::TQXBObjClass& kind) {
  std::vector<core::TQXBPtr<core::TQXBObj>> result;
  const bool variableKind = kind.InheritsFrom(&TPhaseVar::kClass);
  try {
    if (Cut && !core::IsNilObjId(ObjId) && variableKind) {
      // A cut variable moves: the very record goes into the target.
      if (cls == nullptr) throw std::runtime_error("No class to paste into");
      core::TQXBPtr<core::TQXBObj> obj = cls->Base()->ObjectAt(ObjId);
      // Classes are compared by the address of their descriptor. With the same class the record
      // goes on unchanged; otherwise ChangeKind rewrites it under its id.
      if (&kind == Kind) {
        result.push_back(std::move(obj));
      } else {
        auto* var = dynamic_cast<TPhaseVar*>(obj.get());
        if (var == nullptr) throw std::runtime_error("Invalid variable");
        result.push_back(TidePhaseVar::ChangeKind(*var, kind));
      }
      return result;
    }
    // An empty list means that there is nothing to paste, which a caller can tell from the nullopt
    // of an error.
    if (!variableKind) return result;
    // New variables declared from the text in the target scope.
    std::unique_ptr<TideVarProc> vp;
    // The narrowest scope given wins. A behavior without a class is ignored and leads to the
    // project scope.
    if (cls != nullptr && behavior != nullptr) {
      vp = std::make_unique<TideBehavVarProc>(*cls, *behavior);
    } else if (cls != nullptr) {
      vp = std::make_unique<TideClassVarProc>(*cls);
    } else {
      auto* project = dynamic_cast<tQXP*>(ShellServices().ProjectBase);
      if (project == nullptr) throw std::runtime_error("No project is open");
      vp = std::make_unique<TprjVarProc>(*project);
    }
    const auto vars = vp->DeclareVars(kind, Lines);
    if (!vars) throw std::runtime_error(vp->ErrorText());
    core::TQXBase& base = *vp->Base();
    // If the third Insert raises, leaving this block without Commit also discards the first two
    // records.
    core::TTempLevelScope level(base);  // all or none of the new records
    for (TPhaseVar* var : *vars) {
      var->Insert();
      // The list takes objects loaded by id instead of the raw pointers DeclareVars returned.
      result.push_back(base.ObjectAt(var->Id()));
    }
    level.Commit();
    return result;
  } catch (const std::exception& e) {
    // The temporary level has already been left by the time this runs, so the message box opens
    // after the new records are gone.
    result.clear();
    std::string text = e.what();
    // This is a prefix test: rfind from position 0 can match only at the start of the text.
    if (text.rfind(kRedeclaredText, 0) == 0) text += "\n" + std::string(kRenameInBufferHint);
    ShellServices().Messages->Show(text, kIllegalBufferCaption, platform::TMsgButtons::Ok,
                                   platform::TMsgIcon::Error);
    return std::nullopt;
  }
}

TideTempObj& TempBuffer() {
  static TideTempObj buffer;
  return buffer;
}

}  // namespace model
