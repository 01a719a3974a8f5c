// The layout file of a project, written block by block in the order of the language text: the
// classes with their ports, structures and charts, then the test bench. Model layer (unit
// qxl_exp).
#include <algorithm>
#include <exception>
#include <functional>

#include "model/database/qx_names.h"
#include "model/export/qxl_exp.h"
#include "model/export/qxl_obj.h"
#include "model/report/ide_type.h"
#include "platform/file.h"
#include "platform/syscalls.h"

namespace model {

namespace {

// The port pragmas of one port list; `kind` names the list in the report.
void WritePortsLayout(const core::TqxbList& ports, std::string_view kind, const std::string& owner,
                      core::TTextWriter& pw, TExportReport& report) {
  ForEachItemId(ports, [&](core::TObjId id, int index) {
    WriteGuardedEntry(report, std::string(kind) + " " + std::to_string(index) + " of " + owner,
                      [&](std::string& what) {
                        auto port = core::LoadQXBObj<TItfComp>(ports.Base(), id);
                        what = std::string(kind) + " " + QuotedName(port->Name->Value) + " of " +
                               owner;
                        WritePortPragma(PortKind(*port), port->Name->Value, *port, &pw);
                      });
  });
}

void WriteChartLayout(const TBChart& chart, const std::string& owner, core::TTextWriter& pw,
                      TExportReport& report) {
  const std::string name = chart.Name->Value;
  const std::string where = "chart " + QuotedName(name) + " of " + owner;
  pw.WriteLn("bchart class " + name + " is");
  pw.IncIndent();
  WriteInitialPragma(chart, &pw);
  ForEachItemId(*chart.NL, [&](core::TObjId id, int index) {
    WriteGuardedEntry(report, "node " + std::to_string(index) + " of " + where,
                      [&](std::string& what) {
                        auto node = core::LoadQXBObj<TBChartNode>(chart.Base(), id);
                        what = "node " + QuotedName(node->Name->Value) + " of " + where;
                        WriteNodePragmas(*node, &pw);
                      });
  });
  ForEachItemId(*chart.Transitions, [&](core::TObjId id, int index) {
    WriteGuardedEntry(report, "transition " + std::to_string(index) + " of " + where,
                      [&](std::string& what) {
                        auto transition = core::LoadQXBObj<TTransition>(chart.Base(), id);
                        what = "transition " + QuotedName(transition->Name->Value) + " of " + where;
                        WriteTransitionPragmas(*transition, &pw);
                      });
  });
  pw.DecIndent();
  pw.WriteLn(BlockEndLine(name));
}

}  // namespace

// Used after a failure, when blocks may have been left open at any depth. The loop goes back one
// step at a time, from 6 to 0 in three steps of two blanks, and stops rather than go below zero. A
// half-written line is then ended, so the writer stands at the start of a line.
void RestoreIndent(core::TTextWriter& w, std::int32_t indent) {
  while (w.Indent() > indent && w.Indent() >= 2) w.DecIndent();
  if (w.Column() != 0) w.NewLine();
}

void WriteClassLayout(TDevClass& cls, core::TTextWriter& pw, TExportReport& report) {
  // Kept for the catch below: an error can come from inside a nested chart block, several steps
  // deeper than the class head.
  const std::int32_t indent = pw.Indent();
  const std::string name = cls.Name->Value;
  const std::string owner = "class " + QuotedName(name);
  try {
    pw.WriteLn("device class " + name + " is");
    pw.IncIndent();
    WriteClassBoxPragmas(cls, &pw);
    WritePortsLayout(*cls.IL, "input", owner, pw, report);
    WritePortsLayout(*cls.OL, "output", owner, pw, report);
    WriteStructureText(cls, nullptr, &pw, {}, report);
    ForEachItemId(*cls.LBC, [&](core::TObjId id, int) {
      WriteChartLayout(*core::LoadQXBObj<TBChart>(cls.Base(), id), owner, pw, report);
    });
    // The main chart is held by its own id and written after the charts of LBC. Without one the
    // class fails as a whole, even though its other charts are already in the writer.
    if (core::IsNilObjId(cls.mainBC)) throw TideException("The class has no main chart");
    WriteChartLayout(*core::LoadQXBObj<TBChart>(cls.Base(), cls.mainBC), owner, pw, report);
    pw.DecIndent();
    pw.WriteLn(BlockEndLine(name));
  } catch (...) {
    // Only the indentation is put right here. The lines written so far stay in the writer, and
    // WriteLayoutLines cuts them away.
    RestoreIndent(pw, indent);
    throw;
  }
}

void WriteLayoutLines(tQXP& base, TExportFile& layout, TExportReport& report,
                      const std::vector<core::TObjId>& leftOut) {
  core::TTextWriter& pw = layout.Writer();
  const std::string project = ProjectTextName(base);
  pw.WriteLn(ProjectHeadLine(project));
  // Every class is tried: one that fails is left out whole, and the others' layout follows.
  const std::int32_t indent = pw.Indent();
  try {
    ForEachItemId(*base.CL, [&](core::TObjId id, int) {
      // Leaves only this call of the lambda, so the walk goes on with the next class. A class the
      // text left out thus gets no layout block and no report entry here.
      if (std::find(leftOut.begin(), leftOut.end(), id) != leftOut.end()) return;
      // A name for the report that is available before the class is loaded; the class's own name
      // replaces it once loading has succeeded.
      std::string owner = ClassReportName(base, id);
      // The writer is at the start of a line here, after the head line or after the empty line
      // that follows the previous class, as CutBack requires.
      const std::size_t mark = layout.Mark();
      try {
        auto cls = core::LoadQXBObj<TDevClass>(&base, id);
        owner = "class " + QuotedName(cls->Name->Value);
        WriteClassLayout(*cls, pw, report);
      } catch (const std::exception& e) {
        report.Add(NotWrittenText(owner, e.what()));
        // RestoreIndent must come before CutBack. It may end a line in progress and so add an
        // entry, which the cut then removes with the rest; in the other order that entry would
        // stay in the file.
        RestoreIndent(pw, indent);
        layout.CutBack(mark);
        return;
      }
      pw.NewLine();
    });
  } catch (const std::exception& e) {
    report.Add(NotWrittenText("the layout of the rest of the class list", e.what()));
    RestoreIndent(pw, indent);
  }
  // A class library has no test bench.
  if (!core::IsNilObjId(base.PrjH->RootClass) &&
      std::find(leftOut.begin(), leftOut.end(), base.PrjH->RootClass) == leftOut.end()) {
    // The test bench has no guard as a whole: if it does not load, the error leaves this function,
    // and WriteProjectLayout then writes no file at all.
    auto bench = core::LoadQXBObj<TDevClass>(&base, base.PrjH->RootClass);
    const TDevClassEdInf& box = *bench->EdInf;
    WritePragmaRect(kPragmaDevice, bench->Name->Value, "", box.Top, box.Left, box.Height,
                    box.Width, &pw);
    WriteStructureText(*bench, nullptr, &pw, {}, report);
  }
  pw.DecIndent();
  pw.WriteLn(ProjectEndLine(project));
}

TExportReport WriteProjectLayout(tQXP& base, const std::string& textFileName,
                                 const TExportOptions& options) {
  TExportReport report;
  const std::string fileName = LayoutFileName(textFileName);
  const std::string what = "layout file " + QuotedName(fileName);
  // With the option off, a layout file from an earlier export would no longer match the text, so
  // it is deleted and nothing is built.
  if (!options.Pragma) {
    if (int e = platform::RemoveFile(fileName)) {
      report.Add(what + " not deleted: " + platform::SysErrorText(e));
    }
    return report;
  }

  TExportFile file(fileName);
  try {
    // The lines are gathered in memory only. An error here returns before anything on disk is
    // touched, and the report keeps the entries for classes that had already failed.
    WriteLayoutLines(base, file, report);
  } catch (const std::exception& e) {
    report.Add(NotWrittenText(what, e.what()));
    return report;
  }

  std::string failed;
  TExportFile* files[] = {&file};
  if (int e = CommitExportFiles(files, failed)) {
    // The single file is already named in `what`, so `failed` is not needed for the message.
    report.Add(NotWrittenText(what, platform::SysErrorText(e)));
  }
  return report;
}

}  // namespace model
