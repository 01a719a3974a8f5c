// The class window's rules without widgets: one device class of the open project as a tree of
// fifteen fixed nodes (the class, its superclass, icon, the element groups, the behaviours, the
// structure and the comment) whose groups list the inherited elements first, marked, then the
// class's own; the commands that add, insert, delete, edit and rename elements, each one undo
// step of the window; the command switches the selection allows. Editors core (no Qt): the
// window implements IClassTreeView over its tree widget, tests over a recording fake.
//
// Invariants:
//   1. After Add or Insert the class holds the new element only when its editor closed with OK:
//      a cancel undoes the step that created it.
//   2. A generated name is never the name of an element of the class or of an ancestor.
//   3. A Final class changes through no command of the window; its labels are not edited.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editors/core/dc_tobj.h"
#include "model/classes/dc_obj.h"
#include "shell/core/ide_glob.h"
#include "shell/core/project_tree.h"
#include "shell/core/ide_win_templ.h"

namespace shell {
class TProjectCommands;
}

namespace editors {

// The fixed nodes of the tree, in their order.
enum class TClassNode : int {
  Class = 0,
  Superclass,
  Icon,
  Parameters,
  Inputs,
  Outputs,
  State,
  Constants,
  Functions,
  Behavior,
  MainChart,
  LocalCharts,
  Continuous,
  Structure,
  Comment,
};
inline constexpr int kClassNodeCount = 15;

// Images of the tree's image list, in its order; the class icon, when there is one, follows.
enum TClassImage : int {
  kImgClass = 0,
  kImgParameter,
  kImgInput,
  kImgOutput,
  kImgState,
  kImgBehavior,
  kImgConstant,
  kImgFunction,
  kImgChart,
  kImgEquations,
  kImgStructure,
  kImgAnimation,
  kImgUpArrow,  // the superclass node, and the state image of an inherited element
  kImgComment,
  kImgAnimation3D,
};

// Texts of the fixed nodes (the class node's is the class name).
const char* ClassNodeText(TClassNode node);
// The image of a fixed node.
int ClassNodeImage(TClassNode node);
// Groups whose children are elements: Parameters .. Functions, LocalCharts, Continuous.
bool IsElementGroup(TClassNode node);
// The variable group whose own list holds records of `obj`'s exact class; the class node for
// anything but a parameter, input, output, state or constant.
TClassNode VariableGroupOf(const core::TQXBObj& obj);
// The record class of a variable group's variables; null for other nodes.
const core::TQXBObjClass* VariableClassOf(TClassNode group);

// Texts of the class window.
inline constexpr const char* kMsgInheritedElement = "Inherited element can't be deleted";
inline constexpr const char* kCaptionInheritedElement = "This element is inherited";
inline constexpr const char* kCaptionConfirm = "Confirm";
inline constexpr const char* kCaptionIllegalOperation = "Illegal operation";
inline constexpr const char* kCaptionInvalidClassName = shell::kCaptionInvalidClassName;
inline constexpr const char* kMsgInvalidVariableDeclaration = "Invalid variable declaration";
inline constexpr const char* kCaptionErrorDetected = "Error detected";
inline constexpr const char* kNoSuperclass = "No superclass";
inline constexpr const char* kMsgRecompileQuestion =
    "After superclass replacement conflicts are possible.\n\r"
    "It is necessary to recompile the project. Continue ?";

// What a drop of the workbench's dragged object on a node of the class window does.
enum class TClassDrop {
  None,           // refused
  Superclass,     // a device class becomes the superclass
  MoveVariable,   // a variable of this window changes its group
  FromWindow,     // a state of another window is cut there and pasted here
};

// A node of the tree: a fixed node, or child `Child` (0-based, inherited ones counted) of a group.
struct TClassSel {
  TClassNode Node = TClassNode::Class;
  int Child = -1;  // -1: the fixed node itself
  bool operator==(const TClassSel&) const = default;
};

// The tree as the rules see it; the window implements it over its tree view.
class IClassTreeView {
 public:
  virtual ~IClassTreeView() = default;
  // The node of a fixed entry; it lives as long as the view.
  virtual ITreeItemNode& Fixed(TClassNode node) = 0;
  // A new last child of `group`; it lives until ClearChildren of its group (its tree item may go
  // earlier, through DeleteNode).
  virtual ITreeItemNode* AddChild(TClassNode group, const std::string& text, int image,
                                  bool inherited) = 0;
  virtual void ClearChildren(TClassNode group) = 0;
  virtual bool IsExpanded(TClassNode group) const = 0;
  virtual void SetExpanded(TClassNode group, bool expanded) = 0;
  // The image list anew: the fifteen images, no class icon.
  virtual void ResetImages() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // The selection shown (the rules decided it).
  virtual void ShowSelection(const TClassSel& sel) = 0;
  // Label editing on or off for the whole tree.
  virtual void SetReadOnly(bool readOnly) = 0;
};

class TClassWinCore {
 public:
  // `window` is the window's undo bookkeeping and its reference for the dialogs it opens;
  // `windows` opens the editors of elements (null: none open).
  TClassWinCore(shell::TWorkbench& bench, shell::TWinTemplCore& win, shell::IWindowRef& window,
                IClassTreeView& view, IEditorWindows* windows);
  // Gives up the controller role on the class.
  ~TClassWinCore();
  TClassWinCore(const TClassWinCore&) = delete;
  TClassWinCore& operator=(const TClassWinCore&) = delete;

  // Loads class `id` of `base`, becomes its controller and the window's main object, builds the
  // tree; nothing selected but the class node. Raises when the class cannot be had or already
  // has a controller.
  void OpenClass(core::TQXBase& base, core::TObjId id, core::TqxbController* controller);
  // Every node's object freed, the groups emptied (their expansion remembered), the tree built
  // anew; the selection kept where its node still exists.
  void Rebuild();

  // -- selection and command switches --------------------------------------------------------
  void Select(const TClassSel& sel);
  const TClassSel& Selection() const { return sel_; }
  // The command switches and the tree's label editing for `sel`.
  void UpdateCommands(const TClassSel& sel);
  // The window became active: Undo by its own steps, the rest by the selection.
  void Activated();
  bool LabelEditAllowed(const TClassSel& sel) const;
  // The tree object of a child; null for a fixed node.
  TEditorTreeObj* ObjectAt(const TClassSel& sel) const;
  // The number of children of a group, inherited ones included.
  int ChildCount(TClassNode group) const;
  int InheritedCount(TClassNode group) const;

  // -- commands ------------------------------------------------------------------------------
  void Add();
  void Insert();
  // The selected element deleted after the question (without it when `silent`) unless it is
  // inherited or still in use: then "<kind> "<name>" can't be deleted", followed by the part
  // that names it when one of this class or a class derived from it does ("...: continuous
  // behavior "Equations_1" of class "Room" uses it"); true when deleted.
  bool Delete(bool silent);
  // The selected node's editor; true unless the element's editor said otherwise. The class node
  // is renamed in its label, which the window starts.
  bool Edit(bool justCreated);
  // The node's text editor where it has one; true when the window should start the label
  // editor instead.
  bool EditAsText();
  // An input (mode 4) or output (5) placed by the structure window at (side, disp): created in
  // the step the structure window opened and edited; or (modes 10, 11) the pending port placed.
  bool NewPort(int mode, std::uint8_t side, double disp);
  // A new class name typed into the class node: true when accepted and stored; a box told why
  // not otherwise.
  bool RenameClass(const std::string& name);
  // A declaration typed into a variable's label: true when applied. On a refusal SavedLabel
  // holds the node's old text, for the label editor to open again with.
  bool ApplyLabel(const TClassSel& sel, const std::string& text);
  // After a port or variable was renamed: every window that shows the class hears of it (the
  // pins of its structures and of its instances).
  void TellClassChanged();
  // The first node whose element has `id` selected; a function also edited.
  void SelectObject(core::TObjId id);
  // Undoes the window's newest step and rebuilds the tree.
  void Undo();
  // A new continuous behaviour or local chart of the class in an undo step of this window, its
  // editor not opened (a chart window gives it to one of its nodes); its id, nil on a failure
  // (a box told why) or for a Final class.
  core::TObjId NewContinuousBehavior();
  core::TObjId NewLocalChart();

  // -- moves, clipboard and superclass replacement (class_moves.cpp) -------------------------
  // A drag started on `sel`: the workbench's DragObject (a variable, a chart or a continuous
  // behaviour), DragKind (a variable's tag) and DragSource (this window); false, and no drag
  // state, for any other node.
  bool StartDrag(const TClassSel& sel);
  // The drag state cleared when this window set it.
  void EndDrag();
  // What a drop of the workbench's dragged object on `target` would do.
  TClassDrop DropKindAt(const TClassSel& target) const;
  // What cuts the dragged state out of its window into the undo step the drop opened
  // (CutIntoOpenStep of that window's rules): that window's step keeper, null when it refused.
  using TCutSource = std::function<shell::TWinTemplCore*()>;
  // The dragged object dropped on `target`, the drag state cleared: a device class replaces the
  // superclass, a variable of this window moves to the target's group, a state of another
  // window is cut there by `cutSource` and pasted at the target, both in one undo step of this
  // window (its Undo takes back both, and the other window is told to reload). True when the
  // drop was taken.
  bool Drop(const TClassSel& target, const TCutSource& cutSource);
  // The own variable at `from` re-made under its id as the kind of `target`'s group and put
  // there (before a target child, else at the end) in one undo step; the project check decides,
  // and a failure is told ("Phase variable "<name>" can't be moveded") and undone.
  bool MoveVariable(const TClassSel& from, const TClassSel& target);
  // A variable's or continuous behaviour's text into the copy buffer; false for other nodes.
  bool Copy();
  // An own variable's id, class and text into the copy buffer, the variable unlinked from the
  // class (its record kept); false, with the buffer emptied, when the deletion refuses or an
  // element of the class or of a class derived from it still uses the variable (a box names
  // the variable and that element).
  bool Cut();
  // The selected variable cut as Cut does, for a move into another window: the unlinking goes
  // into the undo step the other window opened (this window opens none); refused the same way,
  // the box telling that the variable can't be moved.
  bool CutIntoOpenStep();
  // The element of this class, or of a class of the project derived from it, whose text names
  // the variable `id`: "<part> of class "<name>""; empty when none does.
  std::string UseOfVariable(core::TObjId id);
  // The buffer pasted at the selection: on a continuous behaviour its text edited as that
  // behaviour's; on a variable group or child the first variable it gives added there (a cut
  // variable itself, converted to the group's kind) in one undo step that the project check
  // decides. False always: the paste command stays as it was.
  bool Paste();
  // Class `classId` of `base` (the project or a library; a library class is imported first)
  // made the superclass: directly for a class under the root class (the new superclass's main
  // chart gives the initial marker's place), else through the project's text recompiled, which
  // replaces the project once the compiler succeeded. The class itself and its descendants are
  // refused. False when nothing changed or the compilation failed (the project as before).
  bool ReplaceSuperclass(core::TQXBase& base, core::TObjId classId);

  // Closes the editor windows this window opened (before the superclass goes). Null: none.
  std::function<void()> CloseOwnedEditors;
  // The class chooser for Edit on the superclass node: a class of the project; empty: none.
  std::function<core::TQXBPtr<model::TDevClass>()> ChooseSuperclass;
  // The hourglass on (true) and off again around an import or a compilation. Null: nothing shown.
  std::function<void(bool busy)> ShowBusy;
  // The road that compiles the project's text and replaces the project; null: a superclass
  // that needs a recompilation cannot be replaced.
  shell::TProjectCommands* Projects = nullptr;

  model::TideDevClass* Class() const { return class_.get(); }
  std::string ClassName() const;
  bool IsFinal() const { return class_ && class_->Final; }
  bool ProjectReadOnly() const;

  // The structure window with its tool `mode` (4 new input, 5 new output, 8 none); null: there is
  // no structure window and a new port is made at once, without a place on the box.
  std::function<void(int mode)> ShowStructure;
  // The icon dialog over the class's icon value; true on OK. Null: the icon is not edited.
  std::function<bool(core::TqxbIcon& icon, bool readOnly)> EditIconDialog;

  std::string SavedLabel;    // the label to restore after a refused declaration
  int PortInsertIndex = -1;  // where a new input or output goes in its group; -1 appends

 private:
  struct TChild {
    ITreeItemNode* Node = nullptr;
    std::unique_ptr<TEditorTreeObj> Obj;
    bool Inherited = false;
  };
  std::vector<TChild>& Children(TClassNode group) { return children_[static_cast<int>(group)]; }
  const std::vector<TChild>& Children(TClassNode group) const {
    return children_[static_cast<int>(group)];
  }
  void FillClassTree();
  void FreeTree();
  TTreeContext Context();
  // A new element of the selected group at tree position `index` (-1 appends); its node selected
  // and its editor run; a cancel undoes the step (invariant 1).
  void AddElement(int index);
  // A new input or output at tree position `index` (-1 appends): the structure window places
  // it, or without one it is made at once.
  void StartPort(int index);
  bool NewVariable(TClassNode group, int index);
  void NewFunction(int index);
  // A chart or continuous behaviour named `prefix` + "_" + (their count with the ancestors' + 1,
  // or the first free number above), appended to `list`.
  template <class Behaviour>
  core::TObjId NewBehaviour(const std::string& prefix, core::TqxbList& list);
  // `make` run in a new undo step of the window, the tree rebuilt; its id (see NewLocalChart).
  core::TObjId MakeBehaviour(const std::function<core::TObjId()>& make);
  // `obj` into the own list at 0-based position `pos` (-1 appends).
  void AddToOwnList(core::TqxbList& list, core::TQXBObj& obj, std::int32_t pos);
  // The position in the class's own list of tree position `index` of `group` (-1: append).
  std::int32_t OwnListPosition(TClassNode group, int index) const;
  // `prefix` + "_" + n, n from `first` up to the first name no element of the class has.
  std::string FreeName(const std::string& prefix, int first);
  bool EditVariable(const TClassSel& sel, bool justCreated);
  // Cut, its unlinking in a step of this window (`ownStep`) or in the step open elsewhere;
  // `refused` is the verb of the refusal's box ("cut", "moveded").
  bool CutVariable(bool ownStep, const std::string& refused);
  // Paste, in a new step of this window (`ownStep`) or in the one the drop opened.
  bool PasteInStep(bool ownStep);
  bool EditFunction(const TClassSel& sel);
  bool EditIcon();
  bool EditComment();
  bool RunCheck(bool wholeProject);
  void ErrorBox(const std::string& text, const std::string& caption);
  // The own list of a variable group; null for other nodes.
  core::TqxbList* OwnVarList(TClassNode group) const;
  // The node whose element has `id`; the class node when none.
  TClassSel SelOfId(core::TObjId id) const;

  shell::TWorkbench& bench_;
  shell::TWinTemplCore& win_;
  shell::IWindowRef& window_;
  IClassTreeView& view_;
  IEditorWindows* windows_;
  core::TQXBPtr<model::TideDevClass> class_;
  core::TqxbController* controller_ = nullptr;
  std::string superName_;  // the superclass's name; empty when none or the root class
  core::TQXBPtr<core::TQXBObj> superclass_;            // a project superclass; else empty
  std::unique_ptr<shell::TideWinViewer> superViewer_;  // reloads the window when it changes
  std::vector<TChild> children_[kClassNodeCount];
  bool expanded_[kClassNodeCount] = {};
  std::unique_ptr<TBChartTreeObj> mainChart_;
  TClassSel sel_;
  core::TQXBPtr<core::TQXBObj> dragged_;  // held while a drag from this window runs
  // Windows whose class a step of this window changed too (a state dragged out of them): the
  // step's number (UndoSteps once it was opened) and the window, told to reload when the step is
  // undone. Not owned; a window that has gone is no longer among the workbench's windows.
  std::vector<std::pair<int, shell::TWinTemplCore*>> partners_;
  bool joinOpenStep_ = false;  // a silent Delete records into the step another window opened
};

}  // namespace editors
