// The pieces the project's text export writes element by element: the pragma lines of the layout
// file, comment lines and variable entries, chart nodes and transitions laid out from their
// printed parts, the naming and the ends of links, device instances and the structure section of
// a class, and the report of what an export could not write. Model layer (unit qxl_obj). Every
// routine that takes a layout writer `pw` does nothing with it when it is null.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "core/util/qx_txtwr.h"
#include "model/records/qxp.h"

namespace model {

// ---- Report -------------------------------------------------------------------------------------

// What an export could not write. Each problem is one line naming the element and the reason,
// once: the text and the layout file meet the same element, and a problem both find is one.
struct TExportReport {
  bool Ok() const { return Problems.empty(); }
  // Appends `problem` unless the report holds it already.
  void Add(std::string problem);
  // Whether the text holds every class of the project's class list.
  bool AllClassesWritten() const { return ClassesNotWritten.empty() && ClassesWritten == Classes; }

  std::vector<std::string> Problems;  // in writing order; empty when everything was written
  std::int32_t Classes = 0;           // classes the project's class list holds
  std::int32_t ClassesWritten = 0;    // of them, those whose whole text was written
  // How the report names each class whose text was left out ("class "<name>"", or "class <id>"),
  // in list order; one entry for the rest of a class list that could not be read further.
  std::vector<std::string> ClassesNotWritten;
};

// How the report names the class `id` of `base`: "class "<name>"" when its name can be read
// (also from a record that does not load as a whole class), else "class <id>".
std::string ClassReportName(core::TQXBase& base, core::TObjId id);

// "<what> not written: <reason>"
std::string NotWrittenText(std::string_view what, std::string_view reason);
// `name` in double quotes, for the report.
std::string QuotedName(std::string_view name);

// Runs `body` for one entry of a list written under a guard: when it raises, the entry is left out
// and reported as `what`, which the body may refine once it knows the entry's name; the next entry
// follows. The body makes the entry's text whole before it writes any of it.
void WriteGuardedEntry(TExportReport& report, std::string what,
                       const std::function<void(std::string& what)>& body);
// Calls `action` with each item id of `list` in order and its position (from 1); the cursor of
// `list` stays where it is.
void ForEachItemId(const core::TqxbList& list,
                   const std::function<void(core::TObjId id, int index)>& action);

// ---- Layout pragmas (format) --------------------------------------------------------------------
//
// One statement per line, "pragma <kind>(<path>) <what>;", numbers as decimal integers ("-" for a
// negative value), no blanks but those shown:
//   <kind>(<path>) rectangle Top=<t>,Left=<l>,Height=<h>,Width=<w>;           (empty part)
//   <kind>(<path>) <part> rectangle Top=<t>,Left=<l>,Height=<h>,Width=<w>;
//   <kind>(<path>) <part> point X=<x>,Y=<y>;        (an empty part leaves two blanks before point)
//   <kind>(<path>) icon value(<n>) [   then the n bytes "b,b,...", then "];" on a line of its own
//   <kind>(<path>) icon point X=<x>,Y=<y>;
//   <kind>(<path>) line [(<x>,<y>),(<x>,<y>)...];
//   <input|output>(<path>) position side=<Top|Right|Bottom|Left>,disp=<d>;
// <kind> is one of the words below; <path> the element's name, "<instance>.<port>" for the port
// placement of an instance.

inline constexpr std::string_view kPragmaDevice = "device";
inline constexpr std::string_view kPragmaInput = "input";
inline constexpr std::string_view kPragmaOutput = "output";
inline constexpr std::string_view kPragmaNode = "node";
inline constexpr std::string_view kPragmaInitial = "initial";
inline constexpr std::string_view kPragmaTransition = "transition";
inline constexpr std::string_view kPragmaLink = "link";
// Parts.
inline constexpr std::string_view kPartName = "name";
inline constexpr std::string_view kPartFootnote = "footnote";
// The width the icon bytes are wrapped at, indentation counted.
inline constexpr std::int32_t kIconLineWidth = 80;

// Nothing when Height and Width are both 0 (an element without a stored box).
void WritePragmaRect(std::string_view kind, std::string_view path, std::string_view part,
                     std::int32_t top, std::int32_t left, std::int32_t height, std::int32_t width,
                     core::TTextWriter* pw);
void WritePragmaPoint(std::string_view kind, std::string_view path, std::string_view part,
                      std::int32_t x, std::int32_t y, core::TTextWriter* pw);
// Nothing for a nil id; the icon record is loaded from `base`. Each number and each "," is a piece
// of its own for the wrapping write at width kIconLineWidth (the writer's width is restored).
void WritePragmaIconValue(std::string_view kind, std::string_view path, core::TQXBase& base,
                          core::TObjId iconId, core::TTextWriter* pw);
void WritePragmaIconPoint(std::string_view kind, std::string_view path, std::int32_t x,
                          std::int32_t y, core::TTextWriter* pw);
// The points in stored order; nothing for a null polyline or one without points.
void WritePragmaLine(std::string_view kind, std::string_view path, const core::TqxbPolyline* points,
                     core::TTextWriter* pw);

// "Top", "Right", "Bottom", "Left" for the side codes 1..4; empty for any other code.
std::string_view SideWord(std::uint8_t side);
// A port's place along its side: general form, at most 15 significant digits, "." as the decimal
// separator whatever the locale (0.5, 0.333333333333333, 1).
std::string DispText(double disp);
// The position line (only when the place has a side) and the name-point line of one port: kind
// "input" or "output", the place (Side, Disp, PnmX, PnmY) from `place` (the port itself, or an
// instance's placement of it).
void WritePortPragma(std::string_view kind, std::string_view path, const TItfComp& place,
                     core::TTextWriter* pw);
// "input" for a stored input, "output" for a stored output, empty for anything else, read from
// the stored class byte of `port`'s record in its base (a loaded port: its load has followed an
// external reference to the target's record).
std::string_view PortKind(const core::TQXBObj& port);

// ---- Layout of one element ----------------------------------------------------------------------
//
// Each writes the pragmas of one element in the layout file's order. Errors of the loads raise.

// The class box (EdInf) and, when the class has an icon, its icon value and icon point.
void WriteClassBoxPragmas(TDevClass& cls, core::TTextWriter* pw);
// A device instance: its box, its name point, its icon point when that differs from the icon
// point of the class it is written with, then each placement of its Ports in list order.
void WriteInstancePragmas(const TDevInst& inst, core::TTextWriter* pw);
// A link's line, under the name the text gives it.
void WriteLinkPragma(const TLink& link, std::string_view name, core::TTextWriter* pw);
// The initial-node marker of a chart (InitPos), with an empty part.
void WriteInitialPragma(const TBChart& chart, core::TTextWriter* pw);
// A chart node: its box (Top=Y, Left=X), its name point, its footnote box.
void WriteNodePragmas(const TBChartNode& node, core::TTextWriter* pw);
// A transition: its line, its footnote box.
void WriteTransitionPragmas(const TTransition& transition, core::TTextWriter* pw);

// ---- Comments and variable entries --------------------------------------------------------------

// One line of printed text. A comment line ("--" after its leading blanks) longer than the
// writer's line is cut into comment lines, each "-- " and a piece of the text at the line's
// indentation, which the writer's wrapping would otherwise continue without "--".
void WriteTextLine(std::string_view line, core::TTextWriter& w);
// One "-- <line>" per line, by WriteTextLine.
void WriteCommentLines(const std::vector<std::string>& lines, core::TTextWriter& w);
// A variable's entry: with no comment line the line `declaration`; with one that fits the
// writer's line, that line followed by " -- <comment>"; else the declaration line, then one step
// deeper "-- <line>" each (WriteCommentLines).
void WriteVarEntry(std::string_view declaration, const std::vector<std::string>& comment,
                   core::TTextWriter& w);

// ---- Chart nodes and transitions ----------------------------------------------------------------
//
// The texts of expressions and statements come from their printers; these routines lay them out.

// Where the actions of a node or a transition are written: inside the language text (a blank
// before "do", the actions one step deeper than the element), or alone, as the diagram's footnote.
enum class TActionsLayout { Inline, Footnote };

// What a chart node is written from.
struct TNodeText {
  std::string Name{};        // the node's name
  bool Override = false;     // Attr is not 0: "override " first
  bool Initial = false;      // the chart's initial node and no override
  std::string DoBehavior{};  // name of the behaviour run in it; empty: none
  std::optional<std::vector<std::string>>
      Entry{};                                     // text lines of the entry actions; none: no list
  std::optional<std::vector<std::string>> Exit{};  // text lines of the exit actions; none: no list
};

// What a transition is written from; an empty text is a part it does not have.
struct TTransitionText {
  std::string Name{};                                 // the transition's name
  bool Override = false;                              // Attr is not 0: "override " first
  std::string Source{};                               // name of the node it leaves
  std::string Target{};                               // name of the node it enters
  std::string When{};                                 // text of the When expression
  std::string After{};                                // text of the After expression
  std::string WhenSignal{};                           // name of the signal it waits for
  std::string Guard{};                                // text of the Guard expression
  std::optional<std::vector<std::string>> Actions{};  // text lines of the actions; none: no list
};

// ["initial "]["override "]"node <name>", the actions inline, ";" and the line end.
void WriteNodeText(const TNodeText& node, core::TTextWriter& w);
// A node's "do" and its entry and exit actions: each list after a line end as "entry actions {"
// (exit: "exit  actions {", two blanks; its line end only when there were no entry actions), one
// statement line directly, more lines (or a comment line, which would hide the "}") one step
// deeper on lines of their own, then "}" and the line end; an empty list as "{ }".
void WriteNodeActions(const TNodeText& node, TActionsLayout layout, core::TTextWriter& w);
// ["override "]"transition <name>"[" from <source>"][" to <target>"], the body inline, ";" and
// the line end.
void WriteTransitionText(const TTransitionText& transition, core::TTextWriter& w);
// " when <when>", " after <after>", " when <signal>", " guard <guard>" (those it has), then its
// actions after a line end as "actions {" ... "}" and the line end, laid out as a node's.
void WriteTransitionBody(const TTransitionText& transition, TActionsLayout layout,
                         core::TTextWriter& w);

// ---- Device instances ---------------------------------------------------------------------------

// The name an instance is written with: for an override instance (Attr not 0) the name of the
// inherited instance it redefines, followed to the first that is none; else its own. An override
// without an Ancestor, or whose chain comes back on itself, raises TideException.
std::string InstanceTextName(const TDevInst& inst);
// "static <name>: <class>" or, for an override, "override <name>"; then, when there are actual
// parameters, "(" + "<parameter>=<value text>" joined by "," + ")"; then ";".
std::string InstanceLine(const std::string& name, const std::string& className, bool isOverride,
                         const std::vector<std::pair<std::string, std::string>>& parameters);
// The class an instance is written with, loaded: for an override, the class of the inherited
// instance it redefines (followed likewise); else DevClass. Errors of the loads raise.
core::TQXBPtr<TDevClass> InstanceTextClass(const TDevInst& inst);

// ---- Links --------------------------------------------------------------------------------------

// True when `name` starts with `prefix` and the rest is a non-empty run of decimal digits.
bool IsDefaultName(std::string_view name, std::string_view prefix);

// The names links are written with in one structure. The list of all links of the class and its
// superclasses (parents' first; none for "CDevice") is built once; an own link whose name is empty,
// or a default name "Link_<n>" that another link of the list bears, gets the smallest free
// "Link_<n>", which it then bears in the list for the rest of the structure. An own link that
// redefines a link of a superclass (Attr not 0, Ancestor set) is written under the name the
// superclass's structure writes that link with, which is the name the reader looks the redefined
// link up by; an override that redefines no link of a superclass raises TideException. Nothing
// is stored: the names exist only in the written text.
class TLinkNamer {
 public:
  // Loads the links of `cls`'s chain; errors of the loads raise (a superclass cycle included).
  explicit TLinkNamer(TDevClass& cls);
  // The name `link` (one of the class's own links) is written with.
  std::string NameFor(const TLink& link);

  // One link of the chain: its base and id, the name it bears in the text, and the class whose
  // structure holds it.
  struct TEntry {
    const core::TQXBase* base;
    core::TObjId id;
    std::string name;
    core::TObjId owner = core::NilObjId;
  };
  const std::vector<TEntry>& Entries() const { return entries_; }

 private:
  bool NameFree(const TEntry& self, std::string_view name) const;
  void AddChain(TDevClass& cls);
  // The name the structure of a superclass writes the link `link` redefines with; empty when the
  // link redefines none of the superclasses' links.
  std::string RedefinedName(const TLink& link) const;

  const core::TQXBase* base_;    // the class the names are for
  core::TObjId classId_;
  std::vector<TEntry> entries_;  // every link of the chain, parents' first
};

// The text of a link without the line end: "override link <name>;" for an override (Attr not 0);
// else "link <name>" and its ends, " from [<instance>.]<port>" and " to [<instance>.]<port>" (an
// instance named as the text names it, InstanceTextName),
// turned round when stored from sink to source (end 1 an instance's input or the class's own
// output, or end 2 an instance's output or the class's own input), then ";". Both ends are loaded
// before anything is made; errors of the loads raise.
std::string LinkText(const TLink& link, std::string_view name);

// ---- Variables ----------------------------------------------------------------------------------
//
// The texts are made under the name resolver current when they are called (the caller pushes the
// processor of the scope it writes).

// The text of a value expression (an initial value, an actual parameter) of `base`; empty for a
// nil id. TideException "Invalid expression" when the record holds no expression.
std::string ExpressionText(core::TQXBase& base, core::TObjId value);
// A variable's entry: its declaration text (TideVar::DeclarationText) placed with its comment
// lines as WriteVarEntry does, made whole before it is written; for an input or output then its
// port pragmas in the layout.
void WriteVarText(const TPhaseVar& var, core::TTextWriter& w, core::TTextWriter* pw);
// The variable sections of a class, each only when its list is not empty, the keyword at the
// writer's indentation and the entries one step deeper: "parameter" (PL), "input" (IL), "output"
// (OL), "state" (SL), "constant" (CL). An entry that does not load or print is left out and
// reported.
void WriteClassVariables(TDevClass& cls, core::TTextWriter& w, core::TTextWriter* pw,
                         TExportReport& report);

// ---- Structures ---------------------------------------------------------------------------------

// The text of an actual parameter's value: the expression record `value` of `base` (ExpressionText
// prints it under the current name resolver).
using TValueTextFunc = std::function<std::string(core::TQXBase& base, core::TObjId value)>;

// The structure section of a class in the text `w` and in the layout `pw` (either may be null):
// nothing when the class has no structure or it has neither instances nor links; else "structure"
// and one step deeper each instance of LS (its line, its parameters' values by `valueText`, and
// its pragmas), then each own link under the name the text gives it (TLinkNamer) with its line
// pragma, then back. An instance, an actual parameter, or a link, that does not load or print is
// left out and reported; anything else raises (the class has failed).
void WriteStructureText(TDevClass& cls, core::TTextWriter* w, core::TTextWriter* pw,
                        const TValueTextFunc& valueText, TExportReport& report);

}  // namespace model
