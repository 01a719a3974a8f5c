// What the structure window shows and changes, as the window sees it: the document of one
// class's structure. It builds the diagram's elements and makes, deletes and renames the model's
// records for the window's logic (IStructureModel, less the undo steps and reloads, which are
// the window's). The records road of the project implements it; tests give fakes.
// Editors core (no Qt).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "editors/core/diagram_controller.h"

namespace editors {

class IStructureDocument {
 public:
  virtual ~IStructureDocument() = default;
  // The base the window's undo steps go to.
  virtual core::TQXBase* Base() = 0;
  virtual std::string ClassName() = 0;
  // The top-level elements of the diagram, the frame first, drawing in `ctx`.
  virtual std::vector<std::unique_ptr<TideGElement>> Build(TDiagramContext& ctx) = 0;
  // The text the hint shows over an instance (its class's name).
  virtual std::string HintOf(TstrDevInst* instance) = 0;

  // The record roads of IStructureModel (the window opens the undo step before each).
  virtual std::unique_ptr<TstrDevInst> NewDeviceInstance(int x, int y, int w, int h) = 0;
  virtual std::unique_ptr<TstrLink> NewLink(TstrItfComp* pin, TstrDevClass* frame) = 0;
  virtual bool NewPort(TStrMode mode, int side, double disp) = 0;
  virtual void ClassChanged() = 0;
  virtual std::string ObjectName(TideGElement* element) = 0;
  virtual void DeleteObject(TideGElement* element) = 0;
  virtual bool CheckNewName(const std::string& name) = 0;
  virtual void EditPort(TstrItfComp* pin) = 0;
  virtual void OpenInstance(TstrDevInst* instance) = 0;
};

// Texts of the structure window.
inline constexpr const char* kStructureCaptionPrefix = "Structure - [";

}  // namespace editors
