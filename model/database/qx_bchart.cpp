#include "model/database/qx_bchart.h"

#include <functional>
#include <set>
#include <utility>

#include "model/database/qx_names.h"
#include "model/database/qx_var.h"
#include "model/database/qxp_base.h"

namespace model {

using core::TObjId;

core::TQXBPtr<TqxBChartNode> TqxBChart::LookupNode(const std::string& name, std::uint8_t mode,
                                                   TObjId& chartId) {
  core::TQXBPtr<TqxBChartNode> node;
  if (mode != 1) {
    node = FindNamedItem<TqxBChartNode>(*NL, name);
    if (node) chartId = Id();
  }
  if (!node && (mode == 1 || mode == 4)) {
    TChainStep step(Base(), Id());
    if (auto parent = GetParentChart()) node = parent->LookupNode(name, 4, chartId);
  }
  return node;
}

core::TQXBPtr<TqxBChartNode> TqxBChart::FindNode(const std::string& name, std::uint8_t mode) {
  TObjId chartId = core::NilObjId;
  auto node = LookupNode(name, mode, chartId);
  if (node && IsMainChartName(Name->Value) && node->Base() != Base()) {
    // Found in a library class's main chart: the id under which this base refers to it.
    TObjId ref = core::NilObjId;
    if (name == "Init") {
      ref = SysLibInitNodeId();
    } else {
      auto& db = dynamic_cast<TqxlBase&>(*Base());
      auto chart = core::MakeQXBObj<TqxBChart>(node->Base());
      chart->SetId(chartId);
      chart->Load();
      ref = db.GetObjRef(chart.get(), node.get());
    }
    node->SetId(ref);
  }
  return node;
}

core::TQXBPtr<TqxTransition> TqxBChart::FindTransition(const std::string& name,
                                                       std::uint8_t mode) {
  core::TQXBPtr<TqxTransition> tr;
  if (mode != 1) tr = FindNamedItem<TqxTransition>(*Transitions, name);
  if (!tr && (mode == 1 || mode == 4)) {
    TChainStep step(Base(), Id());
    if (auto parent = GetParentChart()) tr = parent->FindTransition(name, 4);
  }
  return tr;
}

core::TQXBPtr<TqxBChart> TqxBChart::GetParentChart() {
  if (!IsMainChartName(Name->Value)) {
    if (core::IsNilObjId(Ancestor)) return {};
    auto chart = core::MakeQXBObj<TqxBChart>(Base());
    chart->SetId(Ancestor);
    chart->Load();
    return chart;
  }
  if (core::IsNilObjId(Owner)) return {};
  auto cls = core::MakeQXBObj<TqxDevClass>(Base());
  cls->SetId(Owner);
  cls->Load();
  auto parent = cls->GetParentClass();
  if (!parent || core::IsNilObjId(parent->mainBC)) return {};
  auto chart = core::MakeQXBObj<TqxBChart>(parent->Base());
  chart->SetId(parent->mainBC);
  chart->Load();
  return chart;
}

TObjId TqxBChart::SysLibInitNodeId() {
  auto& db = dynamic_cast<TqxlBase&>(*Base());
  const TObjId cls = SysLibCDeviceId(db);
  const TObjId chart = db.CachedExtObjectId("SysLib", cls, "select TBChart from mainBC;");
  return db.CachedExtObjectId("SysLib", chart, "select TBChartNode from NL where Name='Init';");
}

namespace {

// `action` on every item of `list`, loaded as T, in list order.
template <class T>
void ForEachNamed(const core::TqxbList& list, const std::function<void(const T&)>& action) {
  auto walk = OwnCursor(list);
  if (!walk) return;
  auto obj = core::MakeQXBObj<T>(list.Base());
  while (!walk->Eof()) {
    walk->NextItem(*obj);
    if (core::IsNilObjId(obj->Id())) break;
    action(*obj);
  }
}

}  // namespace

std::vector<TChartRedeclaration> FindChartRedeclarations(TBChart& chart,
                                                         core::TQXBPtr<TqxBChart> inherited) {
  std::set<std::string> nodeNames;
  std::set<std::string> transitionNames;
  std::set<std::pair<const core::TQXBase*, TObjId>> walked;
  for (auto c = std::move(inherited); c; c = c->GetParentChart()) {
    if (!walked.emplace(c->Base(), c->Id()).second) break;
    ForEachNamed<TBChartNode>(*c->NL,
                              [&](const TBChartNode& n) { nodeNames.insert(n.Name->Value); });
    ForEachNamed<TTransition>(*c->Transitions,
                              [&](const TTransition& t) { transitionNames.insert(t.Name->Value); });
  }
  std::vector<TChartRedeclaration> found;
  ForEachNamed<TBChartNode>(*chart.NL, [&](const TBChartNode& n) {
    if (n.Attr == 0 && nodeNames.count(n.Name->Value) != 0)
      found.push_back({n.Id(), "node", n.Name->Value});
  });
  ForEachNamed<TTransition>(*chart.Transitions, [&](const TTransition& t) {
    if (t.Attr == 0 && transitionNames.count(t.Name->Value) != 0)
      found.push_back({t.Id(), "transition", t.Name->Value});
  });
  return found;
}

}  // namespace model
