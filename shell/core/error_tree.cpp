// The error window's rows and where they lead.
#include "shell/core/error_tree.h"

#include "core/lang/qx_exp.h"
#include "model/names/qx_var_proc.h"
#include "model/records/qxp.h"
#include "model/statements/ide_obj.h"

namespace shell {
namespace {

template <class T>
bool Is(const core::TQXBObj* obj) {
  return dynamic_cast<const T*>(obj) != nullptr;
}

bool IsEditable(const core::TQXBObj* e) {
  return Is<model::TDevClass>(e) || Is<model::TDevStr>(e) || Is<model::TCFunction>(e) ||
         Is<model::TBChart>(e);
}

bool IsGotoElement(const core::TQXBObj* e) {
  if (Is<model::TPhaseVar>(e))
    return !Is<model::TLVar>(e) && !Is<model::TFParam>(e) && !Is<model::TSParam>(e) &&
           !Is<model::TLoopParam>(e) && !Is<model::TItfInst>(e);
  return Is<model::TEquation>(e) || Is<model::TBChartNode>(e) || Is<model::TTransition>(e) ||
         Is<model::TDevInst>(e) || Is<model::TLink>(e) || Is<model::TFunction>(e);
}

TErrorRow MakeRow(core::TQXBase& base, const model::TErrorInfo& info) {
  TErrorRow row;
  row.ObjId = info.ObjId;
  core::TQXBPtr<core::TQXBObj> element;
  if (core::IsObjId(info.ObjId)) {
    try {
      element = base.ObjectAt(info.ObjId);
    } catch (const std::exception&) {
    }
  }
  row.Loaded = static_cast<bool>(element);
  row.Editable = row.Loaded && IsEditable(element.get());
  row.Element = row.Loaded && IsGotoElement(element.get());
  row.Image = ErrorImageOf(element.get());
  std::string text;
  try {
    text = model::TTreeObj::ObjectText(element.get());
  } catch (const std::exception&) {
  }
  row.Text = model::ErrorLine(text, info);
  if (!info.Children.empty()) {
    std::unique_ptr<model::TideVarProc> resolver;
    try {
      resolver = model::TideVarProc::ForObject(element.get());
    } catch (const std::exception&) {
    }
    if (!resolver) {
      if (auto* prj = dynamic_cast<model::tQXP*>(&base))
        resolver = std::make_unique<model::TprjVarProc>(*prj);
    }
    core::TVarProcessorScope scope(resolver.get());
    for (const auto& child : info.Children) row.Children.push_back(MakeRow(base, *child));
  }
  return row;
}

}  // namespace

TErrorImage ErrorImageOf(const core::TQXBObj* e) {
  if (e == nullptr) return TErrorImage::None;
  if (Is<model::TParameter>(e)) return TErrorImage::Parameter;
  if (Is<model::TInput>(e)) return TErrorImage::Input;
  if (Is<model::TOutput>(e)) return TErrorImage::Output;
  if (Is<model::TState>(e)) return TErrorImage::State;
  if (Is<model::TConstant>(e)) return TErrorImage::Constant;
  if (Is<model::TFunction>(e)) return TErrorImage::Function;
  if (Is<model::TBChart>(e)) return TErrorImage::BChart;
  if (Is<model::TCFunction>(e)) return TErrorImage::Continuous;
  if (Is<model::TDevClass>(e)) return TErrorImage::DevClass;
  if (Is<model::TDevInst>(e)) return TErrorImage::DevInst;
  return TErrorImage::None;
}

std::vector<TErrorRow> BuildErrorRows(core::TQXBase& base, const model::TErrorList& errors) {
  std::vector<TErrorRow> rows;
  for (const auto& info : errors) rows.push_back(MakeRow(base, *info));
  return rows;
}

TGotoTarget ResolveGoto(const std::vector<const TErrorRow*>& path) {
  TGotoTarget t;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (!(*it)->Loaded) break;
    if ((*it)->Editable) {
      t.ObjectId = (*it)->ObjId;
      break;
    }
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if ((*it)->Element) {
      t.ElementId = (*it)->ObjId;
      break;
    }
  }
  return t;
}

}  // namespace shell
