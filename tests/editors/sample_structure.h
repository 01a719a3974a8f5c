// A sample structure diagram: a frame of 300 by 180 with an input on its left and an output on
// its right, two instance boxes (the second with a structure of its own), and three links:
// frame input -> first instance, first instance -> second instance, second instance -> frame
// output. Shared by the element tests and the picture of the QPainter canvas.
#pragma once

#include <memory>
#include <vector>

#include "editors/core/str_obj.h"

namespace editors::testing {

struct TSampleStructure {
  std::unique_ptr<TstrDevClass> Frame;
  std::vector<std::unique_ptr<TstrDevInst>> Instances;
  std::vector<std::unique_ptr<TstrLink>> Links;

  // Top-level elements in painting order.
  std::vector<TideGElement*> Elements() const {
    std::vector<TideGElement*> all{Frame.get()};
    for (const auto& i : Instances) all.push_back(i.get());
    for (const auto& l : Links) all.push_back(l.get());
    return all;
  }
};

inline TSampleStructure MakeSampleStructure(TDiagramContext* ctx) {
  const TPinType real{5, 0, {}};
  TSampleStructure s;
  s.Frame = std::make_unique<TstrDevClass>(TElemStatus::Own, true);
  s.Frame->Left = 20, s.Frame->Top = 20, s.Frame->Width = 300, s.Frame->Height = 180;
  TstrItfComp* in = s.Frame->AddPin("u", true, {4, 0.5, 0, 0}, real, 101, TElemStatus::Own);
  TstrItfComp* out = s.Frame->AddPin("y", false, {2, 0.5, 0, 0}, real, 102, TElemStatus::Own);
  s.Frame->SetContext(ctx);
  s.Frame->LoadGeometry();

  auto inst = [&](const char* name, int l, int t, bool structure, std::uint32_t ref) {
    auto e = std::make_unique<TstrDevInst>(TElemStatus::Own, name, structure);
    e->Left = l, e->Top = t, e->Width = 60, e->Height = 50, e->InstRef = ref;
    e->AddPin("a", true, {4, 0.5, 0, 0}, real, 201, TElemStatus::Own);
    e->AddPin("b", false, {2, 0.5, 0, 0}, real, 202, TElemStatus::Own);
    e->SetContext(ctx);
    e->LoadGeometry();
    s.Instances.push_back(std::move(e));
    return s.Instances.back().get();
  };
  TstrDevInst* d1 = inst("Dev_1", 80, 80, false, 11);
  TstrDevInst* d2 = inst("Dev_2", 200, 80, true, 12);

  auto link = [&](TstrItfComp* a, TstrItfComp* b) {
    auto l = std::make_unique<TstrLink>(s.Frame.get(), TElemStatus::Own, a, b);
    l->SetContext(ctx);
    l->RebuildPoints();
    s.Links.push_back(std::move(l));
  };
  link(in, d1->PinOfPort(201));
  link(d1->PinOfPort(202), d2->PinOfPort(201));
  link(d2->PinOfPort(202), out);
  return s;
}

}  // namespace editors::testing
