// The layout file of a project, written block by block in the order of the language text: the
// classes with their ports, structures and charts, then the test bench. Model layer (unit
// qxl_exp).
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

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Runs `body` for one entry of a list; when it raises, the entry is reported as `what` and left
// out, and the next entry follows. `what` may be refined by the body once the entry is loaded.
void GuardedEntry(TExportReport& report, std::string what,
                  const std::function<void(std::string&)>& body) {
  try {
    body(what);
  } catch (const std::exception& e) {
    report.Add(NotWrittenText(what, e.what()));
  }
}

// Each item id of `list` in order, with its 1-based position.
void ForEachItem(const core::TqxbList& list, const std::function<void(core::TObjId, int)>& action) {
  auto walk = OwnCursor(list);
  if (!walk) return;
  int index = 0;
  while (!walk->Eof()) {
    const core::TObjId id = walk->NextItemId();
    action(id, ++index);
  }
}

// The port pragmas of one port list; `kind` names the list in the report.
void WritePortsLayout(const core::TqxbList& ports, std::string_view kind, const std::string& owner,
                      core::TTextWriter& pw, TExportReport& report) {
  ForEachItem(ports, [&](core::TObjId id, int index) {
    GuardedEntry(report, std::string(kind) + " " + std::to_string(index) + " of " + owner,
                 [&](std::string& what) {
                   auto port = LoadModelObject<TItfComp>(ports.Base(), id);
                   what = std::string(kind) + " " + Quoted(port->Name->Value) + " of " + owner;
                   WritePortPragma(PortKind(*port), port->Name->Value, *port, &pw);
                 });
  });
}

void WriteChartLayout(const TBChart& chart, const std::string& owner, core::TTextWriter& pw,
                      TExportReport& report) {
  const std::string name = chart.Name->Value;
  const std::string where = "chart " + Quoted(name) + " of " + owner;
  pw.WriteLn("bchart class " + name + " is");
  pw.IncIndent();
  WriteInitialPragma(chart, &pw);
  ForEachItem(*chart.NL, [&](core::TObjId id, int index) {
    GuardedEntry(report, "node " + std::to_string(index) + " of " + where, [&](std::string& what) {
      auto node = LoadModelObject<TBChartNode>(chart.Base(), id);
      what = "node " + Quoted(node->Name->Value) + " of " + where;
      WriteNodePragmas(*node, &pw);
    });
  });
  ForEachItem(*chart.Transitions, [&](core::TObjId id, int index) {
    GuardedEntry(report, "transition " + std::to_string(index) + " of " + where,
                 [&](std::string& what) {
                   auto transition = LoadModelObject<TTransition>(chart.Base(), id);
                   what = "transition " + Quoted(transition->Name->Value) + " of " + where;
                   WriteTransitionPragmas(*transition, &pw);
                 });
  });
  pw.DecIndent();
  pw.WriteLn(BlockEndLine(name));
}

// Takes the writer back to indentation `indent`.
void RestoreIndent(core::TTextWriter& pw, std::int32_t indent) {
  while (pw.Indent() > indent && pw.Indent() >= 2) pw.DecIndent();
  if (pw.Column() != 0) pw.NewLine();
}

}  // namespace

void WriteStructureLayout(TDevClass& cls, core::TTextWriter& pw, TExportReport& report) {
  if (core::IsNilObjId(cls.Structure)) return;
  auto str = LoadModelObject<TDevStr>(cls.Base(), cls.Structure);
  if (str->LS->Count() == 0 && str->Links->Count() == 0) return;
  const std::string owner = "class " + Quoted(cls.Name->Value);
  pw.WriteLn("structure");
  pw.IncIndent();
  ForEachItem(*str->LS, [&](core::TObjId id, int) {
    WriteInstancePragmas(*LoadModelObject<TDevInst>(str->Base(), id), &pw);
  });
  TLinkNamer namer(cls);
  ForEachItem(*str->Links, [&](core::TObjId id, int index) {
    GuardedEntry(report, "link " + std::to_string(index) + " of " + owner, [&](std::string& what) {
      auto link = LoadModelObject<TLink>(str->Base(), id);
      const std::string name = namer.NameFor(*link);
      what = "link " + Quoted(name) + " of " + owner;
      LinkText(*link, name);  // a link whose ends do not load is left out of the text as well
      WriteLinkPragma(*link, name, &pw);
    });
  });
  pw.DecIndent();
}

void WriteClassLayout(TDevClass& cls, core::TTextWriter& pw, TExportReport& report) {
  const std::int32_t indent = pw.Indent();
  const std::string name = cls.Name->Value;
  const std::string owner = "class " + Quoted(name);
  try {
    pw.WriteLn("device class " + name + " is");
    pw.IncIndent();
    WriteClassBoxPragmas(cls, &pw);
    WritePortsLayout(*cls.IL, "input", owner, pw, report);
    WritePortsLayout(*cls.OL, "output", owner, pw, report);
    WriteStructureLayout(cls, pw, report);
    ForEachItem(*cls.LBC, [&](core::TObjId id, int) {
      WriteChartLayout(*LoadModelObject<TBChart>(cls.Base(), id), owner, pw, report);
    });
    if (core::IsNilObjId(cls.mainBC)) throw TideException("The class has no main chart");
    WriteChartLayout(*LoadModelObject<TBChart>(cls.Base(), cls.mainBC), owner, pw, report);
    pw.DecIndent();
    pw.WriteLn(BlockEndLine(name));
  } catch (...) {
    RestoreIndent(pw, indent);
    throw;
  }
}

TExportReport WriteProjectLayout(tQXP& base, const std::string& textFileName,
                                 const TExportOptions& options) {
  TExportReport report;
  const std::string fileName = LayoutFileName(textFileName);
  const std::string what = "layout file " + Quoted(fileName);
  if (!options.Pragma) {
    if (int e = platform::RemoveFile(fileName)) {
      report.Add(what + " not deleted: " + platform::SysErrorText(e));
    }
    return report;
  }

  TExportFile file(fileName);
  core::TTextWriter& pw = file.Writer();
  try {
    const std::string project = ProjectTextName(base);
    pw.WriteLn(ProjectHeadLine(project));
    bool classesWritten = true;
    ForEachItem(*base.CL, [&](core::TObjId id, int index) {
      if (!classesWritten) return;
      std::string owner = "class " + std::to_string(index) + " of the class list";
      try {
        auto cls = LoadModelObject<TDevClass>(&base, id);
        owner = "class " + Quoted(cls->Name->Value);
        WriteClassLayout(*cls, pw, report);
      } catch (const std::exception& e) {
        report.Add(NotWrittenText(owner, e.what()));
        classesWritten = false;
      }
      pw.NewLine();
    });
    auto bench = LoadModelObject<TDevClass>(&base, base.PrjH->RootClass);
    const TDevClassEdInf& box = *bench->EdInf;
    WritePragmaRect(kPragmaDevice, bench->Name->Value, "", box.Top, box.Left, box.Height, box.Width,
                    &pw);
    WriteStructureLayout(*bench, pw, report);
    pw.DecIndent();
    pw.WriteLn(ProjectEndLine(project));
  } catch (const std::exception& e) {
    report.Add(NotWrittenText(what, e.what()));
    return report;
  }

  std::string failed;
  TExportFile* files[] = {&file};
  if (int e = CommitExportFiles(files, failed)) {
    report.Add(NotWrittenText(what, platform::SysErrorText(e)));
  }
  return report;
}

}  // namespace model
