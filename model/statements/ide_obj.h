// The one-line display text of any model element (tree, errors window, messages) and the base of
// the items of the class window's tree, each observing one model object. The tree itself belongs
// to the workbench: items reach their node through an abstract handle.
// Model layer (unit IDE_obj).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "model/records/qxp.h"

namespace model {

// ---- Display text -------------------------------------------------------------------------------

// The text of an equation as its continuous behaviour shows it. The continuous-behaviour unit
// installs it; until then an equation shows its name.
using TEquationTextFunc = std::function<std::string(TEquation& eq)>;
// Installs `hook` (empty: none) and answers the previous one. Process-wide.
TEquationTextFunc SetEquationTextHook(TEquationTextFunc hook);

// ---- Tree nodes and windows, as the workbench's tree gives them ---------------------------------

// One node of a tree view.
class ITreeNode {
 public:
  virtual ~ITreeNode() = default;
  // Removes the node from the tree view that holds it.
  virtual void DeleteNode() = 0;
};

// A window opened from a tree node.
class ITreeWindow {
 public:
  virtual ~ITreeWindow() = default;
  // Closes the window (a modal one ends as cancelled) and lets its pending messages run.
  virtual void CloseWindow() = 0;
};

// A tree-node payload: an owned object and the window opened for it.
class TTreeObj {
 public:
  TTreeObj(core::TQXBPtr<core::TQXBObj> obj, ITreeWindow* window)
      : Obj(std::move(obj)), Window(window) {}
  // Closes the window, then releases the object.
  ~TTreeObj();
  TTreeObj(const TTreeObj&) = delete;
  TTreeObj& operator=(const TTreeObj&) = delete;

  // The display text of `obj` ("" for null), by the first rule that fits:
  //   1. a variable: its declaration text ("x: double;"); a formal parameter preceded by "in ",
  //      "out " or "in out ";
  //   2. a function: "procedure "/"function " name, "(" the parameters by rule 1 ")", for a
  //      function " return " and the result type, " external" when Attr is exactly atExternal,
  //      and ";";
  //   3. a statement: the first line of its modelling-language text;
  //   4. an equation: its text;
  //   5. a link: "link " and its name;
  //   6. any other named element: its name, "_CTestBench" shown as "Test Bench";
  //   7. anything else: "???".
  static std::string ObjectText(core::TQXBObj* obj);

  core::TQXBPtr<core::TQXBObj> Obj;  // the object the node stands for; owned
  ITreeWindow* Window;               // the window opened for it; null when none; not owned
};

// ---- Tree items ---------------------------------------------------------------------------------
//
// An item lives from its node's creation until the node is removed; meanwhile it holds one
// reference to its object and is one of the object's viewers.
class TideTreeObj : public core::TqxbViewer {
 public:
  // The item for element `id` of `base` loaded as `cls`, or null: when the base keeps no object
  // space (Dependence off), for the nil id, or when nothing is stored under `id`.
  static std::unique_ptr<TideTreeObj> Create(ITreeNode* node, core::TQXBase& base,
                                             core::TObjId id, const core::TQXBObjClass* cls);
  ~TideTreeObj() override;
  TideTreeObj(const TideTreeObj&) = delete;
  TideTreeObj& operator=(const TideTreeObj&) = delete;

  // Slot 0: nothing here; concrete items refresh their node's text.
  void ObjectChanged(core::TQXBObj* obj) override;
  // Slot 1: the item's node is deleted from its tree.
  void ObjectDeleted(core::TQXBObj* obj) override;
  // Slot 2: opens the element's editor; false here.
  virtual bool Edit();
  // Slot 3: the element's text for the copy buffer; here `lines` is only cleared.
  virtual void GetText(std::vector<std::string>& lines);

  core::TQXBObj* GetObject() const { return obj_.get(); }
  ITreeNode* Node() const { return node_; }

  std::uint8_t Flags = 0;  // free for concrete items (elements that may not be edited)

 protected:
  TideTreeObj(ITreeNode* node, core::TQXBPtr<core::TQXBObj> obj);
  // The object an item of `id` observes (the object space's instance); empty when Create gives no
  // item.
  static core::TQXBPtr<core::TQXBObj> LoadObserved(core::TQXBase& base, core::TObjId id,
                                                   const core::TQXBObjClass* cls);

 private:
  core::TQXBPtr<core::TQXBObj> obj_;  // the observed object; one reference
  ITreeNode* node_;                   // the node the item belongs to; not owned
};

}  // namespace model
