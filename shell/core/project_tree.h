// The project manager's rules without widgets: which commands its tree allows for the selected
// node, the new elements it makes (classes, global constants and functions, used libraries),
// the deletion road with its project check, and the lookup of a class by qualified name.
// Workbench shell core (no Qt); the project manager window of shell/ui shows the tree.
#pragma once

#include <string>

#include "core/store/qxbase.h"
#include "model/classes/dc_obj.h"
#include "shell/core/ide_base.h"
#include "shell/core/ide_glob.h"
#include "shell/core/ide_win_templ.h"

namespace shell {

// The six top nodes of the tree, in tree order.
enum class TPrjGroup { Classes = 0, Constants, Functions, Types, TestBench, Libraries };
inline constexpr const char* kPrjGroupTexts[] = {"Device Classes", "Constants",
                                                 "Functions and Procedures", "Types",
                                                 "Test bench", "Class Libraries"};

// The selected node: a top node (Child < 0) or the child at 0-based position Child of its group.
struct TPrjNode {
  TPrjGroup Group = TPrjGroup::Classes;
  int Child = -1;
  std::string Text;  // the node's text
};

struct TPrjCommands {
  bool CanAdd = false, CanIns = false, CanDel = false, CanEdit = false;
  bool NewContinuous = false;  // the tool button "New continuous device class": any writable
                               // project, whatever is selected
  bool LabelEdit = false;      // the node's text is edited in place (F2): a class's name, a
                               // constant's declaration
};
// The commands for the selected node; without a selection only NewContinuous.
TPrjCommands PrjManCommands(const TPrjNode* selected, bool readOnly = false);

// `prefix` + the smallest number from `count` + 1 up that no name in `taken` has: the names of a
// new element of a group never repeat one that is there.
std::string NewElementName(const std::string& prefix, int count,
                           const std::vector<std::string>& taken);

// Why `name` cannot become the name of class `cls` of the open project: "\"<name>\" is not
// identifier", the too-long text, "\"<name>\" is keyword", "Class \"<name>\" already exists" or
// "Identifier redeclared: \"<name>\"" (a name the class's own scope has); empty when it can. The
// class window and the project manager rename a class by the same rules.
std::string ClassRenameRefusal(TideBase& project, model::TideDevClass& cls,
                               const std::string& name);
// Caption of the box that shows the refusal.
inline constexpr const char* kCaptionInvalidClassName = "Invalid class name";

class TPrjManCore {
 public:
  // `window` holds the project manager's undo steps.
  TPrjManCore(TWorkbench& bench, TWinTemplCore& window) : bench_(bench), window_(window) {}

  // New elements at 0-based position `index` of their list (appended for index < 0); each
  // answers its id. A class ("Class_<n>", a subclass of SysLib's CDevice with its main chart
  // "main", whose initial marker stands where the parent's does, and an empty structure) and a
  // library entry open no undo step; a constant ("globConst_<n>", a double of value 0) and a
  // function ("globFun_<n>", header not compiled) one step each.
  core::TObjId NewDeviceClass(int index);
  // A new device class (as NewDeviceClass, at the end) whose main chart starts a continuous
  // behaviour "Equations_1": the inherited "Init" node is redefined to do it. The redefinition is
  // made in a temporary level; when it fails the plain class stays. Nil when no class was made.
  core::TObjId NewContinuousClass();
  core::TObjId NewGlobalConstant(int index);
  core::TObjId NewGlobalFunction(int index);
  // The entry "<base name>|<file date>" of the library base `file` (nil when it does not
  // exist); the library's folder joins the project's library path.
  core::TObjId AddLibrary(const std::string& file, int index);

  // Deletes the selected child after the question "Do you want to delete <kind> "<text>" ?"; the
  // project is checked afterwards (unless `silent`) and a deletion that breaks it is reported
  // ("<kind> "<text>" can't be deleted", "Illegal operation") and undone. "SysLib" and top
  // nodes are not deleted. True when the element went.
  bool Delete(const TPrjNode& node, bool silent);

  // The class of a class child renamed `name` in an undo step of this window, by the rules of
  // ClassRenameRefusal (a refusal shown in a box captioned "Invalid class name", nothing
  // changed). Every window showing the class is told: the class's record is written again,
  // which tells every instance of it and their viewers, and every other editor window gets a
  // reload. True when renamed (or already so named); false for a final or a library's class.
  bool RenameClass(const TPrjNode& node, const std::string& name);

  // The id the child node stands for (a library child: its entry); nil for a top node.
  core::TObjId IdOf(const TPrjNode& node);
  // Opens the node's editor through the workbench's project editors: a class its class window,
  // a constant its dialog, a function its editor, a library its window ("Class library <name>
  // not found", "Error", when its base does not open), the test bench its window. A constant or
  // function just created whose editor was cancelled is undone. The editor's answer.
  bool Edit(const TPrjNode& node, bool justCreated);
  // The project class `classId` exported into the used library `library` (not SysLib), after
  // the model layer's question; false when refused or failed.
  bool ExportClassToLibrary(core::TObjId classId, const std::string& library);

  // "<library>.<class>" or "<class>": the project class, or the project's reference to the
  // library's class; nil when there is none. A library part naming the project itself counts
  // as none.
  core::TObjId FindClassByQualifiedName(const std::string& name);

 private:
  core::TqxbList* ListOf(TPrjGroup group);
  TWorkbench& bench_;
  TWinTemplCore& window_;
};

}  // namespace shell
