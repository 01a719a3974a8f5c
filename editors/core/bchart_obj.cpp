// The edited behaviour chart: element lists, lookups, the rename check and footnote texts.
#include "editors/core/bchart_obj.h"

#include <algorithm>
#include <optional>

#include "core/lang/qx_lex.h"
#include "core/util/qx_txtwr.h"
#include "model/database/qx_names.h"
#include "model/database/qx_var.h"
#include "model/database/qxp_base.h"
#include "model/export/qxl_obj.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"
#include "model/statements/qx_alg.h"

namespace editors {

using core::TObjId;

namespace {

// The node every device's main chart inherits from the root class, where models start.
constexpr const char* kInitNodeName = "Init";
// The radius of the marker's circle.
constexpr int kMarkerRadius = 6;

// The items of a loaded list, in order.
std::vector<TObjId> ItemIds(core::TqxbList& list) {
  std::vector<TObjId> ids;
  list.Reset();
  for (TObjId id = list.NextItemId(); !core::IsNilObjId(id); id = list.NextItemId())
    ids.push_back(id);
  list.Reset();
  return ids;
}

// The statement lines of list `list`; none when it is empty.
std::optional<std::vector<std::string>> ActionLines(const TPartRef& list) {
  if (list.Nil()) return std::nullopt;
  auto stms = core::LoadQXBObj<core::TqxbList>(list.Base, list.Id);
  if (stms->Count() == 0) return std::nullopt;
  model::TAlgStmProc printer(nullptr);  // the chart's resolver is current
  model::TStmStringList text = printer.StatementsText(*stms, 0);
  return std::vector<std::string>(text.begin(), text.end());
}

std::string NameOf(const TPartRef& ref) {
  if (ref.Nil()) return {};
  return core::LoadQXBObj<model::TNamedObject>(ref.Base, ref.Id)->Name->Value;
}

std::string TextOf(const TPartRef& ref) {
  if (ref.Nil()) return {};
  return model::ExpressionText(*ref.Base, ref.Id);
}

// The lines a writer made, without the empty line in progress at the end and leading blanks.
std::vector<std::string> Finish(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (std::string& line : lines) line.erase(0, line.find_first_not_of(' '));
  return lines;
}

// Whether the segment from a to b meets the rectangle r (its inside or its border).
bool SegmentMeetsRect(TGPoint a, TGPoint b, const TGRect& r) {
  // The segment clipped to the rectangle's slabs in X and in Y: some part is left when it meets.
  double t0 = 0.0, t1 = 1.0;
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {static_cast<double>(a.X - r.Left), static_cast<double>(r.Right - a.X),
                       static_cast<double>(a.Y - r.Top), static_cast<double>(r.Bottom - a.Y)};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0.0) {
      if (q[k] < 0.0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0.0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

}  // namespace

struct TChartNamesScope::TState {
  explicit TState(TBChartEdit& chart)
      : cls(core::LoadQXBObj<model::TqxDevClass>(&chart.Project(), chart.Chart().Owner)),
        vp(*cls, chart.Chart()),
        current(&vp) {}
  core::TQXBPtr<model::TqxDevClass> cls;
  model::TideBehavVarProc vp;
  core::TVarProcessorScope current;
};

TChartNamesScope::TChartNamesScope(TBChartEdit& chart)
    : state_(std::make_unique<TState>(chart)) {}

TChartNamesScope::~TChartNamesScope() = default;

std::string KeywordMessage(const std::string& name) { return "\"" + name + "\" is keyword"; }

std::string NodeExistsMessage(const std::string& name) {
  return "Node \"" + name + "\" already exists";
}

std::string NodeInDerivedClassMessage(const std::string& name, const std::string& cls,
                                      const std::string& chart) {
  return NodeExistsMessage(name) + " in class \"" + cls + "\": its chart \"" + chart +
         "\" extends this one and declares the node itself";
}

namespace {

// The first project class derived from the chart's class whose chart of the same name declares
// a node `name` of its own (not a redefinition); empty when none.
std::string DerivedClassDeclaringNode(core::TQXBase& project, model::TBChart& chart,
                                      const std::string& name) {
  auto* base = dynamic_cast<model::tQXP*>(&project);
  if (base == nullptr || !base->CL || core::IsNilObjId(chart.Owner)) return {};
  auto owner = core::LoadQXBObj<model::TqxDevClass>(&project, chart.Owner);
  const bool main = owner && owner->mainBC == chart.Id();
  if (!owner) return {};
  auto walk = model::OwnCursor(*base->CL);
  while (walk && !walk->Eof()) {
    auto cls = core::MakeQXBObj<model::TqxDevClass>(&project);
    walk->NextItem(*cls);
    if (core::IsNilObjId(cls->Id()) || cls->Id() == owner->Id() || !cls->InheritsFrom(*owner))
      continue;
    core::TQXBPtr<model::TBChart> derived;
    if (main) {
      if (!core::IsNilObjId(cls->mainBC))
        derived = core::LoadQXBObj<model::TBChart>(&project, cls->mainBC);
    } else {
      derived = model::FindNamedItem<model::TBChart>(*cls->LBC, chart.Name->Value);
    }
    if (!derived) continue;
    auto node = model::FindNamedItem<model::TBChartNode>(*derived->NL, name);
    if (node && node->Attr == 0) return cls->Name->Value;
  }
  return {};
}

}  // namespace

TBChartEdit::TBChartEdit(core::TQXBase& project, TObjId chartId) : project_(project) {
  chart_ = core::MakeQXBObj<model::TideBChart>(&project);
  chart_->SetId(chartId);
  chart_->Load();
}

TBChartEdit::~TBChartEdit() = default;

void TBChartEdit::Build(TDiagramContext* ctx) {
  built_ = false;
  ctx_ = ctx;
  Marker.reset();
  Transitions.clear();
  Nodes.clear();
  BuildNodeElements(*chart_, Nodes, TElemStatus::Own);
  BuildTransitionElements(*chart_, Nodes, Transitions, TElemStatus::Own);
  PlaceMarker();
  if (ctx != nullptr) {
    for (auto& n : Nodes) n->SetContext(ctx);
    for (auto& t : Transitions) t->SetContext(ctx);
    if (Marker) Marker->SetContext(ctx);
  }
  PlaceFootnotes();
  built_ = true;
}

void TBChartEdit::FootnotesChanged() {
  if (!built_) return;
  // The notes never placed start again from their first places, measured anew, as when the
  // chart is opened: where a note stands then depends on the chart alone, never on the places
  // an earlier layout gave it.
  const auto fresh = [](TideFootnote* f) {
    if (f == nullptr || !f->DefaultPlace) return;
    f->Invalidate();
    f->UpdateText();
  };
  for (auto& n : Nodes) fresh(n->Footnote);
  for (auto& t : Transitions) fresh(t->Footnote);
  PlaceFootnotes();
}

void TBChartEdit::PlaceFootnotes() {
  std::vector<TGRect> taken;
  std::vector<TideFootnote*> unplaced;
  auto box = [](const TideGRectElement& e) {
    return TGRect{std::min(e.Left, e.Left + e.Width), std::min(e.Top, e.Top + e.Height),
                  std::max(e.Left, e.Left + e.Width), std::max(e.Top, e.Top + e.Height)};
  };
  auto note = [&](TideFootnote* f) {
    if (f == nullptr || f->Status == TElemStatus::Hidden) return;
    if (f->DefaultPlace)
      unplaced.push_back(f);
    else
      taken.push_back(box(*f));
  };
  for (auto& n : Nodes) {
    if (n->Status == TElemStatus::Hidden) continue;
    taken.push_back(box(*n));
    if (n->NameLabel != nullptr) taken.push_back(box(*n->NameLabel));
    note(n->Footnote);
  }
  for (auto& t : Transitions)
    if (t->Status != TElemStatus::Hidden) note(t->Footnote);
  if (Marker)
    taken.push_back({Marker->Left - kMarkerRadius, Marker->Top - kMarkerRadius,
                     Marker->Left + kMarkerRadius + 1, Marker->Top + kMarkerRadius + 1});
  // The transitions' lines: a note lies over none of them.
  std::vector<std::pair<TGPoint, TGPoint>> lines;
  for (auto& t : Transitions) {
    if (t->Status == TElemStatus::Hidden) continue;
    for (std::size_t i = 0; i + 1 < t->Points.size(); ++i)
      lines.push_back({t->Points[i], t->Points[i + 1]});
  }
  // Boxes closer than this count as touching.
  constexpr int kGap = 3;
  auto isFree = [&](const TGRect& r) {
    if (r.Left < 0 || r.Top < 0) return false;
    for (const TGRect& t : taken)
      if (r.Left < t.Right + kGap && t.Left < r.Right + kGap && r.Top < t.Bottom + kGap &&
          t.Top < r.Bottom + kGap)
        return false;
    const TGRect wide{r.Left - kGap, r.Top - kGap, r.Right + kGap, r.Bottom + kGap};
    for (const auto& [a, b] : lines)
      if (SegmentMeetsRect(a, b, wide)) return false;
    return true;
  };
  for (TideFootnote* f : unplaced) {
    const int w = f->Width, h = f->Height;
    const TGPoint a = f->Anchor;
    std::vector<TGPoint> spots{{f->Left, f->Top}};
    // Rings around the anchor, nearest first: the four corners, then the four sides.
    for (int d = 10; d <= 400; d += 10) {
      spots.insert(spots.end(), {{a.X + d, a.Y + d},
                                 {a.X + d, a.Y - d - h},
                                 {a.X - d - w, a.Y + d},
                                 {a.X - d - w, a.Y - d - h},
                                 {a.X - w / 2, a.Y + d},
                                 {a.X - w / 2, a.Y - d - h},
                                 {a.X + d, a.Y - h / 2},
                                 {a.X - d - w, a.Y - h / 2}});
    }
    // A transition's note stands on the side its line bends to, away from another transition
    // between the same nodes: those spots come first.
    if (const auto* tr = dynamic_cast<const TideTransition*>(f->Owner);
        tr != nullptr && tr->Points.size() >= 3) {
      const TGPoint p = tr->Points.front(), q = tr->Points.back(), bend = tr->Points[1];
      const auto side = [&](int x, int y) {
        const long long c = static_cast<long long>(q.X - p.X) * (y - p.Y) -
                            static_cast<long long>(q.Y - p.Y) * (x - p.X);
        return c > 0 ? 1 : c < 0 ? -1 : 0;
      };
      const int bendSide = side(bend.X, bend.Y);
      if (bendSide != 0) {
        std::stable_partition(spots.begin(), spots.end(), [&](const TGPoint& s) {
          return side(s.X + w / 2, s.Y + h / 2) == bendSide;
        });
      }
    }
    TGPoint chosen{std::max(f->Left, 0), std::max(f->Top, 0)};
    for (const TGPoint& p : spots) {
      if (isFree({p.X, p.Y, p.X + w, p.Y + h})) {
        chosen = p;
        break;
      }
    }
    if (f->Left != chosen.X || f->Top != chosen.Y) {
      f->Invalidate();
      f->Left = chosen.X;
      f->Top = chosen.Y;
      f->Invalidate();
    }
    f->LoadGeometry();
    taken.push_back({chosen.X, chosen.Y, chosen.X + w, chosen.Y + h});
  }
}

void TBChartEdit::PlaceMarker() {
  // The initial node named by the nearest chart of the chain that names one.
  TideBChartNode* node = nullptr;
  TGPoint offset;
  for (model::TideBChart* c = chart_.get(); c != nullptr && node == nullptr;
       c = c->SuperChart.get()) {
    if (core::IsNilObjId(c->InitNode)) continue;
    node = FindNodeElement(Nodes, {c->Base(), c->InitNode});
    offset = {c->InitPos->X, c->InitPos->Y};
  }
  if (node == nullptr) {
    // No chart names one: a main chart starts, as the models do, in the root chart's "Init".
    model::TideBChart* root = chart_.get();
    while (root->SuperChart) root = root->SuperChart.get();
    if (model::IsMainChartName(root->Name->Value)) {
      for (auto& n : Nodes) {
        if (n->Parts().Record.Base == root->Base() && n->Parts().Name == kInitNodeName) {
          node = n.get();
          offset = {chart_->InitPos->X, chart_->InitPos->Y};
          break;
        }
      }
    }
  }
  if (node == nullptr) return;
  // A redefined initial node is shown by the element that overrides it.
  node = static_cast<TideBChartNode*>(node->LastOverriding());
  node->IsInitial = true;
  // A marker never placed (or placed on its box, or out of the drawing area) is shown left of
  // the box at half its height, else above, right of or below it, wherever its circle is seen.
  // A box never sized is drawn at the default size.
  const int w = node->Width != 0 ? node->Width : 40, h = node->Height != 0 ? node->Height : 20;
  auto seen = [node, w, h](const TGPoint& o) {
    const TGPoint c{node->Left + o.X, node->Top + o.Y};
    const bool onBox = c.X >= node->Left && c.X <= node->Left + w && c.Y >= node->Top &&
                       c.Y <= node->Top + h;
    return !onBox && c.X >= 0 && c.Y >= 0;
  };
  if (!seen(offset)) {
    offset = {w + 20, std::max(h / 2, -node->Top)};
    for (const TGPoint o : {TGPoint{-20, h / 2}, TGPoint{w / 2, -20}, TGPoint{w + 20, h / 2},
                            TGPoint{w / 2, h + 20}}) {
      if (seen(o)) {
        offset = o;
        break;
      }
    }
  }
  Marker = std::make_unique<TiniMarker>(*this, offset, node);
  node->Marker = Marker.get();
}

void TBChartEdit::BuildNodeElements(model::TideBChart& chart,
                                    std::vector<std::unique_ptr<TideBChartNode>>& list,
                                    TElemStatus status) {
  if (chart.SuperChart) BuildNodeElements(*chart.SuperChart, list, TElemStatus::Inherited);
  core::TQXBase& base = *chart.Base();
  for (const TObjId id : ItemIds(*chart.NL)) {
    auto record = core::LoadQXBObj<model::TBChartNode>(&base, id);
    TideBChartNode* inherited = nullptr;
    if (record->Attr != 0) {
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((*it)->Parts().Name == record->Name->Value) {
          inherited = it->get();
          break;
        }
      }
    }
    auto element = std::make_unique<TideBChartNode>(*this, std::move(record), status, inherited);
    if (inherited != nullptr) {
      inherited->Status = TElemStatus::Hidden;
      for (auto& child : inherited->Children) child->Status = TElemStatus::Hidden;
      inherited->OverriddenBy = element.get();
    }
    element->Chart = chart.Id();
    element->IsInitial = !core::IsNilObjId(chart.InitNode) && chart.InitNode == id;
    list.push_back(std::move(element));
  }
}

void TBChartEdit::BuildTransitionElements(
    model::TideBChart& chart, const std::vector<std::unique_ptr<TideBChartNode>>& nodes,
    std::vector<std::unique_ptr<TideTransition>>& list, TElemStatus status) {
  if (chart.SuperChart)
    BuildTransitionElements(*chart.SuperChart, nodes, list, TElemStatus::Inherited);
  core::TQXBase& base = *chart.Base();
  for (const TObjId id : ItemIds(*chart.Transitions)) {
    auto record = core::LoadQXBObj<model::TTransition>(&base, id);
    TideTransition* inherited = nullptr;
    if (record->Attr != 0) {
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if ((*it)->Parts().Name == record->Name->Value) {
          inherited = it->get();
          break;
        }
      }
    }
    if (inherited == nullptr) {
      // An own transition, or an override whose inherited transition is gone: shown as own.
      TideBChartNode* start = FindNodeElement(nodes, {&base, record->Source});
      TideBChartNode* end = FindNodeElement(nodes, {&base, record->Target});
      list.push_back(
          std::make_unique<TideTransition>(*this, std::move(record), start, end, status, nullptr));
      continue;
    }
    auto element = std::make_unique<TideTransition>(*this, std::move(record), nullptr, nullptr,
                                                    status, inherited);
    inherited->Status = TElemStatus::Hidden;
    inherited->OverriddenBy = element.get();
    element->StartElem = FindNodeElement(nodes, element->Parts().Source);
    element->EndElem = FindNodeElement(nodes, element->Parts().Target);
    element->RebuildPoints();
    list.push_back(std::move(element));
  }
}

TideBChartNode* TBChartEdit::FindNodeElement(
    const std::vector<std::unique_ptr<TideBChartNode>>& nodes, const TPartRef& node) {
  if (node.Nil()) return nullptr;
  TPartRef target = node;
  if (node.Base->GetObjType(node.Id) == core::otExtObj) {
    auto obj = node.Base->ObjectAt(node.Id);
    if (!obj) return nullptr;
    target = {obj->Base(), obj->Id()};
  }
  for (const auto& e : nodes)
    if (e->Parts().Record == target) return e.get();
  return nullptr;
}

TideBChartNode* TBChartEdit::Adopt(std::unique_ptr<TideBChartNode> node) {
  if (!node) return nullptr;
  Nodes.push_back(std::move(node));
  TideBChartNode* adopted = Nodes.back().get();
  if (adopted->Footnote != nullptr) FootnotesChanged();
  return adopted;
}

TideTransition* TBChartEdit::Adopt(std::unique_ptr<TideTransition> tr) {
  if (!tr) return nullptr;
  Transitions.push_back(std::move(tr));
  TideTransition* adopted = Transitions.back().get();
  if (adopted->Footnote != nullptr) FootnotesChanged();
  return adopted;
}

void TBChartEdit::Draw(ICanvas& canvas) {
  for (auto& t : Transitions) t->Draw(canvas);
  for (auto& n : Nodes) n->Draw(canvas);
  if (Marker) Marker->Draw(canvas);
}

std::optional<TPartRef> TBChartEdit::FindElementObject(const std::string& name) {
  std::vector<std::unique_ptr<TideBChartNode>> nodes;
  BuildNodeElements(*chart_, nodes, TElemStatus::Own);
  for (const auto& n : nodes)
    if (n->Status != TElemStatus::Hidden && n->Parts().Name == name) return n->Parts().Record;
  std::vector<std::unique_ptr<TideTransition>> transitions;
  BuildTransitionElements(*chart_, nodes, transitions, TElemStatus::Own);
  for (const auto& t : transitions)
    if (t->Status != TElemStatus::Hidden && t->Parts().Name == name) return t->Parts().Record;
  return std::nullopt;
}

bool TBChartEdit::CheckNodeName(TObjId node, const std::string& name) {
  auto refuse = [](const std::string& text) {
    model::ShellServices().Messages->Show(text, "Error", platform::TMsgButtons::Ok,
                                          platform::TMsgIcon::Error);
    return false;
  };
  if (!core::TScaner::IsIdentifier(name)) return refuse(kMsgIdentifierExpected);
  if (core::TScaner::KeywordIndex(name) >= 0) return refuse(KeywordMessage(name));
  const std::optional<TPartRef> found = FindElementObject(name);
  if (found && !(found->Base == &project_ && found->Id == node))
    return refuse(NodeExistsMessage(name));
  // A derived class whose chart of this name declares such a node would redeclare it.
  try {
    const std::string derived = DerivedClassDeclaringNode(project_, *chart_, name);
    if (!derived.empty())
      return refuse(NodeInDerivedClassMessage(name, derived, chart_->Name->Value));
  } catch (const std::exception&) {
    // A class that cannot be read is the check's to report.
  }
  return true;
}

std::vector<std::string> TBChartEdit::NodeText(const TNodeParts& node) {
  TChartNamesScope names(*this);
  model::TNodeText text;
  text.Name = node.Name;
  text.DoBehavior = NameOf(node.DoBehavior);
  text.Entry = ActionLines(node.EntryActions);
  text.Exit = ActionLines(node.ExitActions);
  core::TStringsTextWriter w;
  model::WriteNodeActions(text, model::TActionsLayout::Footnote, w);
  return Finish(w.Lines());
}

std::vector<std::string> TBChartEdit::TransitionText(const TTransitionParts& tr) {
  TChartNamesScope names(*this);
  model::TTransitionText text;
  text.Name = tr.Name;
  text.When = TextOf(tr.When);
  text.After = TextOf(tr.After);
  text.WhenSignal = NameOf(tr.WhenSignal);
  text.Guard = TextOf(tr.Guard);
  text.Actions = ActionLines(tr.Actions);
  core::TStringsTextWriter w;
  model::WriteTransitionBody(text, model::TActionsLayout::Footnote, w);
  return Finish(w.Lines());
}

void TBChartEdit::AddNode(model::TBChartNode& record) { chart_->NL->AddLastItem(record); }

void TBChartEdit::AddTransition(model::TTransition& record) {
  chart_->Transitions->AddLastItem(record);
}

void TBChartEdit::SetInitNode(TObjId node) { chart_->InitNode = node; }

void TBChartEdit::SetInitPos(const TGPoint& offset) {
  chart_->InitPos->X = static_cast<std::int16_t>(offset.X);
  chart_->InitPos->Y = static_cast<std::int16_t>(offset.Y);
}

void TBChartEdit::StoreChart() { chart_->Store(); }

}  // namespace editors
