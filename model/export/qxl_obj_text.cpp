// The layout of chart nodes, transitions and device instances in the language text, from the
// texts their printers make. Model layer (unit qxl_obj).
#include "model/export/qxl_obj.h"

namespace model {

namespace {

// One action list: "<keyword> {", one statement line directly or more lines one step deeper on
// lines of their own, "}", line end; "<keyword> { }" for none.
void WriteActionList(std::string_view keyword, const std::vector<std::string>& lines,
                     core::TTextWriter& w) {
  w.Write(keyword);
  w.Write(" {");
  // The cursor still stands behind " {", so an empty list closes on the same line: "exit  actions
  // { }".
  if (lines.empty()) {
    w.WriteLn(" }");
    return;
  }
  // A single line beginning with "--" takes the multi-line form as well: written directly, the
  // closing brace would land behind the comment mark and become part of the comment.
  if (lines.size() == 1 && !lines.front().starts_with("--")) {
    w.Write(lines.front());
  } else {
    w.NewLine();
    w.IncIndent();
    for (const std::string& line : lines) WriteTextLine(line, w);
    w.DecIndent();
  }
  w.WriteLn("}");
}

}  // namespace

// Inline continues a head that the caller has already begun on the current line, hence the space
// before "do" and the extra indent step. In the other layout the text starts the line itself.
void WriteNodeActions(const TNodeText& node, TActionsLayout layout, core::TTextWriter& w) {
  const bool inlined = layout == TActionsLayout::Inline;
  if (!node.DoBehavior.empty()) w.Write((inlined ? " do " : "do ") + node.DoBehavior);
  if (inlined) w.IncIndent();
  if (node.Entry) {
    w.NewLine();
    WriteActionList("entry actions", *node.Entry, w);
  }
  if (node.Exit) {
    // An entry list ends with its own line end, so the exit list needs a new line only when
    // nothing was written before it but the head or the "do" part.
    if (!node.Entry) w.NewLine();
    WriteActionList("exit  actions", *node.Exit, w);
  }
  if (inlined) w.DecIndent();
}

void WriteNodeText(const TNodeText& node, core::TTextWriter& w) {
  std::string head = node.Initial && !node.Override ? "initial " : "";
  if (node.Override) head += "override ";
  w.Write(head + "node " + node.Name);
  WriteNodeActions(node, TActionsLayout::Inline, w);
  w.WriteLn(";");
}

void WriteTransitionBody(const TTransitionText& transition, TActionsLayout layout,
                         core::TTextWriter& w) {
  if (!transition.When.empty()) w.Write(" when " + transition.When);
  if (!transition.After.empty()) w.Write(" after " + transition.After);
  if (!transition.WhenSignal.empty()) w.Write(" when " + transition.WhenSignal);
  if (!transition.Guard.empty()) w.Write(" guard " + transition.Guard);
  // Without an action list the cursor stays on the head line, and the ";" of WriteTransitionText
  // follows directly. With one, WriteActionList has ended the line and the ";" stands alone on the
  // next.
  if (!transition.Actions) return;
  const bool inlined = layout == TActionsLayout::Inline;
  if (inlined) w.IncIndent();
  w.NewLine();
  WriteActionList("actions", *transition.Actions, w);
  if (inlined) w.DecIndent();
}

void WriteTransitionText(const TTransitionText& transition, core::TTextWriter& w) {
  std::string head = transition.Override ? "override " : "";
  head += "transition " + transition.Name;
  if (!transition.Source.empty()) head += " from " + transition.Source;
  if (!transition.Target.empty()) head += " to " + transition.Target;
  w.Write(head);
  WriteTransitionBody(transition, TActionsLayout::Inline, w);
  w.WriteLn(";");
}

std::string InstanceLine(const std::string& name, const std::string& className, bool isOverride,
                         const std::vector<std::pair<std::string, std::string>>& parameters) {
  // An override names the instance only and ignores className. Name "p", class "C" and parameters
  // a=1, b=2 give "static p: C(a=1,b=2);" or "override p(a=1,b=2);".
  std::string line = isOverride ? "override " + name : "static " + name + ": " + className;
  if (!parameters.empty()) {
    line += '(';
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      if (i > 0) line += ',';
      line += parameters[i].first + "=" + parameters[i].second;
    }
    line += ')';
  }
  return line + ";";
}

}  // namespace model
