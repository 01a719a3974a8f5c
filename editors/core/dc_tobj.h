// The tree objects: the payload of a tree node that stands for one stored model element (a
// device class, a behaviour chart, a phase variable, a function or a continuous behaviour). Each
// keeps its node's text and image in step with the element, removes the node when the element is
// deleted, opens the element's editor, and writes the element as text. Editors core (no Qt):
// nodes are reached through ITreeItemNode, editor windows and dialogs through IEditorWindows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "model/classes/bc_chart.h"
#include "model/classes/dc_obj.h"
#include "model/functions/cb_obj.h"
#include "model/names/qx_var_proc.h"
#include "core/store/qxbclass.h"
#include "model/statements/ide_obj.h"
#include "shell/core/ide_glob.h"

namespace editors {

// A tree node as the tree objects use it; the windows implement it over their tree view.
class ITreeItemNode : public model::ITreeNode {
 public:
  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() const = 0;
  // The node's image and selected image (-1: none).
  virtual void SetImageIndex(int index) = 0;
  // Appends the picture of an icon file image to the tree view's image list; its index.
  virtual int AppendImage(const std::vector<std::uint8_t>& icon) = 0;
  virtual void ReplaceImage(int index, const std::vector<std::uint8_t>& icon) = 0;
};

// The editor windows and dialogs that tree objects open; the windows of the editors register an
// implementation. `owner` is the window whose tree holds the node.
class IEditorWindows {
 public:
  virtual ~IEditorWindows() = default;
  virtual void OpenClass(model::TideDevClass& cls, shell::IWindowRef* owner) = 0;
  virtual void OpenChart(model::TideBChart& chart, bool readOnly, shell::IWindowRef* owner) = 0;
  virtual void OpenBehavior(core::TObjId id, bool readOnly, shell::IWindowRef* owner) = 0;
  // The modal phase-variable dialog; true on OK.
  virtual bool EditPhaseVar(model::TPhaseVar& var, model::TDevClass* ownerClass,
                            shell::IWindowRef* window, bool isNew, bool readOnly) = 0;
  // The function text editor; its result.
  virtual bool EditFunction(model::TFunction& fun, model::TDevClass* ownerClass,
                            model::TBehavior* behavior, shell::IWindowRef* window) = 0;
};

// What every tree object needs besides its element: the workbench and the windows it opens.
struct TTreeContext {
  shell::TWorkbench* Bench = nullptr;
  IEditorWindows* Windows = nullptr;  // null: Edit opens nothing
};

// The working class an element is loaded as: the stored record's class with the model layer's
// operations (a class reference the object space makes them by).
template <class T>
const core::TQXBObjClass& WorkingClass() {
  static const core::TQXBObjClass cls{typeid(T).name(), &T::kClass, &core::NewQXBInstance<T>};
  return cls;
}

// Texts of the tree objects.
inline constexpr const char* kMsgDefinitionConflicts =
    "This definition conflicts with other project elements";

// Where the first fault of a check's report stands and what it is, as the box of a refused
// declaration names it after kMsgDefinitionConflicts: the elements from the report's first node
// down to the first message (a class as "class \"Sub\""), then the message:
// "class \"Sub\", \"x\": Identifier redeclared: x". Empty for an empty report.
std::string FirstFaultText(core::TQXBase& base, const model::TErrorList& errors);

// ---- What the tree objects share ----------------------------------------------------------------

class TEditorTreeObj : public model::TideTreeObj {
 public:
  std::uint8_t Tag = 0;                 // 0: an element of the class shown; 1: inherited
  shell::IWindowRef* Window = nullptr;  // the window whose tree holds the node; null when none

 protected:
  TEditorTreeObj(ITreeItemNode* node, core::TQXBPtr<core::TQXBObj> obj, const TTreeContext& ctx)
      : TideTreeObj(node, std::move(obj)), ctx_(ctx) {}
  ITreeItemNode* ItemNode() const { return static_cast<ITreeItemNode*>(Node()); }
  // A new Item for element `id` of `base` loaded as `cls` (null: as its stored class) when that
  // is an Element; null (the node untouched) when the element cannot be had.
  template <class Item, class Element>
  static std::unique_ptr<Item> Make(ITreeItemNode* node, core::TQXBase& base, core::TObjId id,
                                    std::uint8_t tag, const TTreeContext& ctx,
                                    const core::TQXBObjClass* cls);
  // Raises the window that controls `obj`; false when none does.
  static bool RaiseController(core::TQXBObj& obj);

  TTreeContext ctx_;
};

// ---- The five tree objects ----------------------------------------------------------------------
//
// Each Create answers null when its element cannot be had (nil id, no record, a base without
// object space), leaving the node untouched.

class TDevClassTreeObj : public TEditorTreeObj {
 public:
  static std::unique_ptr<TDevClassTreeObj> Create(ITreeItemNode* node, core::TQXBase& base,
                                                  core::TObjId id, const TTreeContext& ctx);
  // Node text := class name; the icon appended once, then replaced in place.
  void ObjectChanged(core::TQXBObj* obj) override;
  // Raises the class window or opens one; false.
  bool Edit() override;

  model::TideDevClass* DevClass;
  int ImageIndex = -1;  // the class icon's image; -1 while it has none

 private:
  friend class TEditorTreeObj;
  TDevClassTreeObj(ITreeItemNode* node, core::TQXBPtr<core::TQXBObj> obj, const TTreeContext& ctx);
};

class TBChartTreeObj : public TEditorTreeObj {
 public:
  static std::unique_ptr<TBChartTreeObj> Create(ITreeItemNode* node, core::TQXBase& base,
                                                core::TObjId id, std::uint8_t tag,
                                                const TTreeContext& ctx);
  // Node text := chart name, except for the main chart ("MAIN" in any letter case).
  void ObjectChanged(core::TQXBObj* obj) override;
  // Raises the chart window or opens one (read-only for an inherited chart); true.
  bool Edit() override;

  model::TideBChart* Chart;

 private:
  friend class TEditorTreeObj;
  TBChartTreeObj(ITreeItemNode* node, core::TQXBPtr<core::TQXBObj> obj, const TTreeContext& ctx);
};

class TPVarTreeObj : public TEditorTreeObj {
 public:
  // The node shows the variable's display text; the variable's own tag byte := tag.
  static std::unique_ptr<TPVarTreeObj> Create(ITreeItemNode* node, core::TQXBase& base,
                                              core::TObjId id, std::uint8_t tag,
                                              const TTreeContext& ctx);
  void SetContext(model::TDevClass* ownerClass, shell::IWindowRef* window) {
    OwnerClass = ownerClass;
    Window = window;
  }
  // Node text := the display text under the scope's resolver; errors keep the text.
  void ObjectChanged(core::TQXBObj* obj) override;
  // The phase-variable dialog (read-only for an inherited variable or a Final class); true on OK.
  bool Edit() override;
  // One line: the display text.
  void GetText(std::vector<std::string>& lines) override;
  // A declaration typed into the label, applied inside a temporary level; with FullCheck the
  // project check (a project constant, a port, a parameter, a class with subclasses) or the
  // class check decides. On failure the level is cancelled, the variable reloaded, a box with the
  // error captioned `text` shown, and false.
  bool ApplyDeclaration(const std::string& text, model::TideVarProc& resolver);

  model::TPhaseVar* PhaseVar;
  bool IsNew = false;                      // created just now: the dialog stores it anyway
  model::TDevClass* OwnerClass = nullptr;  // null for a project constant

 private:
  friend class TEditorTreeObj;
  TPVarTreeObj(ITreeItemNode* node, core::TQXBPtr<core::TQXBObj> obj, const TTreeContext& ctx);
  std::string DisplayText();
};

class TFunTreeObj : public TEditorTreeObj {
 public:
  // The node shows the function's display text.
  static std::unique_ptr<TFunTreeObj> Create(ITreeItemNode* node, core::TQXBase& base,
                                             core::TObjId id, std::uint8_t tag,
                                             const TTreeContext& ctx);
  void SetContext(model::TDevClass* ownerClass, model::TBehavior* behavior,
                  shell::IWindowRef* window) {
    OwnerClass = ownerClass;
    Behavior = behavior;
    Window = window;
  }
  void ObjectChanged(core::TQXBObj* obj) override;
  // The function text editor; its result.
  bool Edit() override;

  model::TFunction* Func;
  model::TDevClass* OwnerClass = nullptr;  // null for a project function
  model::TBehavior* Behavior = nullptr;    // the behaviour owning a local function

 private:
  friend class TEditorTreeObj;
  TFunTreeObj(ITreeItemNode* node, core::TQXBPtr<core::TQXBObj> obj, const TTreeContext& ctx);
};

class TCFunTreeObj : public TEditorTreeObj {
 public:
  static std::unique_ptr<TCFunTreeObj> Create(ITreeItemNode* node, core::TQXBase& base,
                                              core::TObjId id, std::uint8_t tag,
                                              const TTreeContext& ctx);
  void SetContext(model::TDevClass* ownerClass, shell::IWindowRef* window) {
    OwnerClass = ownerClass;
    Window = window;
  }
  // Node text := behaviour name.
  void ObjectChanged(core::TQXBObj* obj) override;
  // Raises the behaviour window or opens one (read-only when inherited); true.
  bool Edit() override;
  // The behaviour's language text; empty on an error.
  void GetText(std::vector<std::string>& lines) override;
  // The behaviour edited as language text in the modal text editor; false always.
  bool EditAsText();
  // The editor's apply callback: -1 when the text was read and committed; else the position of
  // the token where reading stopped (line ends count two), the base as before.
  int ApplyText(std::vector<std::string>& lines, std::string& errorText);

  model::TideContinuous* Behavior;
  model::TDevClass* OwnerClass = nullptr;

 private:
  friend class TEditorTreeObj;
  TCFunTreeObj(ITreeItemNode* node, core::TQXBPtr<core::TQXBObj> obj, const TTreeContext& ctx);
};

}  // namespace editors
