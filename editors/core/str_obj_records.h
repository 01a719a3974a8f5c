// Structure diagrams over the model records: the elements of a class's structure built from a
// project base (the class's own and inherited instances, links and ports; a redefinition hides the
// element it redefines), and the writer that stores what the user changes into the project base.
// Editors core (no Qt). Building writes nothing; only the writer's calls change records, and
// those of a superclass (or of a library) are never changed or deleted.
#pragma once

#include <memory>
#include <vector>

#include "editors/core/str_obj.h"
#include "model/database/qxp_base.h"

namespace editors {

// The type of a port as pins compare it: its expression type, its type definition and, for a
// signal, its parameters.
TPinType PortType(const model::TPhaseVar& port);
// May a source of type `src` feed a destination of type `dst`: the expression rules of the core
// library (a signal's parameters are compared by the pins, one by one).
bool ModelTypesCompatible(const TPinType& src, const TPinType& dst);

// Writes the elements of one structure diagram into the project base.
class TStructureRecords : public IStructureRecords {
 public:
  // The diagram of class `classId` of `base` (the project).
  TStructureRecords(model::TqxlBase& base, core::TObjId classId);

  void StoreFrame(TstrDevClass& frame) override;
  void StoreInstance(TstrDevInst& inst) override;
  void StorePin(TstrItfComp& pin) override;
  void StoreLink(TstrLink& link) override;
  TRecordRef OverrideInstance(TstrDevInst& inherited) override;
  TRecordRef OverridePin(TstrItfComp& inherited) override;
  TRecordRef OverrideLink(TstrLink& inherited) override;

  // The id under which the project base refers to record `r` (its own id in the project; for a
  // record of a library, the project's external reference to it, made when there is none); nil
  // when it cannot be expressed.
  core::TObjId LocalRef(const TRecordRef& r);
  // The class's own structure, made (and named in the class) when it has none.
  core::TObjId OwnStructure();

 private:
  // Record `id` is one the diagram may write: it lives in the project base.
  bool Writable(const TRecordRef& r) const { return r.Base == &base_ && r.Id != 0; }

  model::TqxlBase& base_;
  core::TObjId class_;
  // The instance record a layout write reads into, kept from one write to the next: a moved
  // group writes thousands.
  core::TQXBPtr<model::TDevInst> instanceRecord_;
};

// A structure diagram: the frame with its pins, the instance boxes and the links. Hidden
// (redefined) elements stay in the lists, as the redefining ones replace them.
struct TStructureDiagram {
  std::unique_ptr<TStructureRecords> Records;
  std::unique_ptr<TstrDevClass> Frame;
  std::vector<std::unique_ptr<TstrDevInst>> Instances;  // inherited ones first
  std::vector<std::unique_ptr<TstrLink>> Links;         // inherited ones first

  // Top-level elements in painting order.
  std::vector<TideGElement*> Elements() const;
  // The instance element of record `r`, its last redefinition; null when none.
  TstrDevInst* InstanceOf(const TRecordRef& r) const;
  // The link element of record `r`, its last redefinition; null when none.
  TstrLink* LinkOf(const TRecordRef& r) const;
  // Takes an element an Override made: an instance or a link joins its list, a pin its frame.
  // The element, or null (nothing taken) for null or any other element.
  TideGElement* Adopt(std::unique_ptr<TideGElement> made);
};

// Builds the diagram of class `classId` of project `base`; the elements draw in `ctx`. With
// `writable` the frame writes through a TStructureRecords; else the diagram writes nothing.
// Model errors of the loads pass to the caller.
TStructureDiagram LoadStructureDiagram(model::TqxlBase& base, core::TObjId classId,
                                       TDiagramContext* ctx, bool writable = true);

}  // namespace editors
