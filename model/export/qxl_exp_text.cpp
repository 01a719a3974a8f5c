// The project's language text: the classes with their variables, structures and behaviours, the
// project functions and the test bench, written with the layout file inside one temporary level
// that is cancelled at the end. Model layer (unit qxl_exp).
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_lex.h"
#include "model/database/qx_names.h"
#include "model/database/qx_var.h"
#include "model/export/qxl_exp.h"
#include "model/export/qxl_obj.h"
#include "model/functions/cb_obj.h"
#include "model/functions/qx_fun.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/report/ide_type.h"
#include "model/statements/qx_alg.h"
#include "platform/file.h"
#include "platform/syscalls.h"

namespace model {

namespace {

// Set by SetSuperclassOverride, emptied by every WriteProjectText.
std::string superclassOverrideParent;
std::string superclassOverrideClass;

void Show(IExportProgress* progress, const std::string& text) {
  if (progress != nullptr) progress->ShowProcessed(text);
}

void WriteLines(const std::vector<std::string>& lines, core::TTextWriter& w) {
  for (const std::string& line : lines) WriteTextLine(line, w);
}

// The statement lines of an action list; none when the list is empty and `kept` is false (an
// override that replaces the inherited actions by none keeps its empty list).
std::optional<std::vector<std::string>> ActionLines(core::TqxbList& stms, bool kept = false) {
  if (stms.Count() == 0) {
    if (kept) return std::vector<std::string>();
    return std::nullopt;
  }
  TAlgStmProc printer(nullptr);  // the chart's resolver is current
  TStmStringList text = printer.StatementsText(stms, 0);
  return std::vector<std::string>(text.begin(), text.end());
}

// The name of record `id` loaded as a named object; empty for a nil id.
std::string NameOf(core::TQXBase& base, core::TObjId id) {
  if (core::IsNilObjId(id)) return {};
  return core::LoadQXBObj<TNamedObject>(&base, id)->Name->Value;
}

TNodeText NodeTextOf(TBChartNode& node, const TBChart& chart) {
  TNodeText text;
  text.Name = node.Name->Value;
  text.Override = node.Attr != 0;
  text.Initial = node.Id() == chart.InitNode && node.Attr == 0;
  text.DoBehavior = NameOf(*node.Base(), node.DoBehavior);
  text.Entry = ActionLines(*node.EntryActions, (node.Attr & atEntry) != 0);
  text.Exit = ActionLines(*node.ExitActions, (node.Attr & atExit) != 0);
  return text;
}

TTransitionText TransitionTextOf(TTransition& transition) {
  core::TQXBase& base = *transition.Base();
  TTransitionText text;
  text.Name = transition.Name->Value;
  text.Override = transition.Attr != 0;
  text.Source = NameOf(base, transition.Source);
  text.Target = NameOf(base, transition.Target);
  text.When = ExpressionText(base, transition.When);
  text.After = ExpressionText(base, transition.After);
  text.WhenSignal = NameOf(base, transition.WhenSignal);
  text.Guard = ExpressionText(base, transition.Guard);
  text.Actions = ActionLines(*transition.Actions, (transition.Attr & atActions) != 0);
  return text;
}

// A chart: its head, comment, local variables and functions, "body" and one step deeper its
// nodes and transitions, "end <name>;". Each entry under a guard.
void WriteChartText(TqxDevClass& cls, TBChart& chart, core::TTextWriter& w,
                    TExportReport& report) {
  const std::string name = chart.Name->Value;
  const std::string where = "chart " + QuotedName(name) + " of class " + QuotedName(cls.Name->Value);
  // A chart but the main one names the chart it extends; the main chart always extends the
  // superclass's main chart.
  const std::string extends =
      IsMainChartName(name) ? std::string() : NameOf(*chart.Base(), chart.Ancestor);
  w.WriteLn(ChartHeadLine(name, cls.Name->Value, extends));
  TideBehavVarProc vp(cls, chart);
  core::TVarProcessorScope current(&vp);
  WriteCommentLines(chart.Comment->Lines, w);
  if (chart.LocalVars->Count() > 0) {
    w.WriteLn("state");
    w.IncIndent();
    ForEachItemId(*chart.LocalVars, [&](core::TObjId id, int index) {
      WriteGuardedEntry(
          report, "local variable " + std::to_string(index) + " of " + where, [&](std::string&) {
            w.WriteLn(TideVar::DeclarationText(*core::LoadQXBObj<TPhaseVar>(chart.Base(), id)));
          });
    });
    w.DecIndent();
  }
  ForEachItemId(*chart.LocalFuns, [&](core::TObjId id, int index) {
    WriteGuardedEntry(report, "local function " + std::to_string(index) + " of " + where,
                      [&](std::string& what) {
                        auto fun = core::LoadQXBObj<TideAlgFunction>(chart.Base(), id);
                        what = "local function " + QuotedName(fun->Name->Value) + " of " + where;
                        fun->SetScope(&cls, &chart);
                        const std::vector<std::string> text = fun->GetText();
                        for (std::size_t k = 0; k < text.size(); ++k) {
                          WriteTextLine(k == 0 ? text[k] : "  " + text[k], w);
                        }
                      });
  });
  w.WriteLn("body");
  w.IncIndent();
  ForEachItemId(*chart.NL, [&](core::TObjId id, int index) {
    WriteGuardedEntry(report, "node " + std::to_string(index) + " of " + where,
                      [&](std::string& what) {
                        auto node = core::LoadQXBObj<TBChartNode>(chart.Base(), id);
                        what = "node " + QuotedName(node->Name->Value) + " of " + where;
                        WriteNodeText(NodeTextOf(*node, chart), w);
                      });
  });
  ForEachItemId(*chart.Transitions, [&](core::TObjId id, int index) {
    WriteGuardedEntry(report, "transition " + std::to_string(index) + " of " + where,
                      [&](std::string& what) {
                        auto transition = core::LoadQXBObj<TTransition>(chart.Base(), id);
                        what = "transition " + QuotedName(transition->Name->Value) + " of " + where;
                        WriteTransitionText(TransitionTextOf(*transition), w);
                      });
  });
  w.DecIndent();
  w.WriteLn(BlockEndLine(name));
}

// The whole text of one class; errors outside the guarded entries raise.
void WriteClassBody(TqxDevClass& cls, const std::string& extendsOverride, core::TTextWriter& w,
                    TExportReport& report) {
  const std::string name = cls.Name->Value;
  // A name the language cannot read back (a damaged record) would make the whole text unreadable.
  if (!core::TScaner::IsIdentifier(name))
    throw TideException("The class's name " + QuotedName(name) + " is no identifier");
  const std::string owner = "class " + QuotedName(name);
  TideClassVarProc vp(cls);
  core::TVarProcessorScope current(&vp);
  w.WriteLn(ClassHeadLine(cls, extendsOverride));
  w.IncIndent();
  WriteCommentLines(cls.Comment->Lines, w);
  w.DecIndent();
  WriteClassVariables(cls, w, nullptr, report);
  WriteStructureText(cls, &w, nullptr, ExpressionText, report);
  w.WriteLn("behavior");
  w.IncIndent();
  ForEachItemId(*cls.Functions, [&](core::TObjId id, int index) {
    WriteGuardedEntry(report, "function " + std::to_string(index) + " of " + owner,
                      [&](std::string& what) {
                        auto fun = core::LoadQXBObj<TideAlgFunction>(cls.Base(), id);
                        what = "function " + QuotedName(fun->Name->Value) + " of " + owner;
                        fun->SetScope(&cls, nullptr);
                        WriteLines(fun->GetText(), w);
                      });
  });
  ForEachItemId(*cls.LCF, [&](core::TObjId id, int) {
    WriteLines(core::LoadQXBObj<TideContinuous>(cls.Base(), id)->GetText(), w);
  });
  ForEachItemId(*cls.LBC, [&](core::TObjId id, int) {
    WriteChartText(cls, *core::LoadQXBObj<TBChart>(cls.Base(), id), w, report);
  });
  if (core::IsNilObjId(cls.mainBC)) throw TideException("The class has no main chart");
  WriteChartText(cls, *core::LoadQXBObj<TBChart>(cls.Base(), cls.mainBC), w, report);
  w.DecIndent();
  w.WriteLn(BlockEndLine(name));
}

}  // namespace

std::string ClassPartNaming(TqxDevClass& cls, core::TObjId id) {
  TideClassVarProc vp(cls);
  core::TVarProcessorScope current(&vp);
  TNameWatch watch(id);
  std::vector<std::string> lines;
  core::TStringsTextWriter w(&lines);
  TExportReport report;
  // Whether printing `part` named the element; a part that fails names nothing.
  auto names = [&](const std::function<void()>& part) {
    const int before = watch.Count();
    try {
      part();
    } catch (const std::exception&) {
    }
    lines.clear();
    return watch.Count() > before;
  };
  for (core::TqxbList* list : {cls.PL.get(), cls.IL.get(), cls.OL.get(), cls.SL.get(), cls.CL.get()}) {
    std::string found;
    ForEachItemId(*list, [&](core::TObjId varId, int) {
      if (!found.empty() || core::ObjIdEqual(varId, id)) return;
      std::string name;
      if (names([&] {
            auto var = core::LoadQXBObj<TPhaseVar>(cls.Base(), varId);
            name = var->Name->Value;
            w.WriteLn(TideVar::DeclarationText(*var));
          }))
        found = "variable " + QuotedName(name);
    });
    if (!found.empty()) return found;
  }
  if (names([&] { WriteStructureText(static_cast<TDevClass&>(cls), &w, nullptr, ExpressionText, report); }))
    return "structure";
  std::string found;
  ForEachItemId(*cls.Functions, [&](core::TObjId funId, int) {
    std::string name;
    if (found.empty() && names([&] {
          auto fun = core::LoadQXBObj<TideAlgFunction>(cls.Base(), funId);
          name = fun->Name->Value;
          fun->SetScope(&cls, nullptr);
          WriteLines(fun->GetText(), w);
        }))
      found = "function " + QuotedName(name);
  });
  if (!found.empty()) return found;
  ForEachItemId(*cls.LCF, [&](core::TObjId cfId, int) {
    std::string name;
    if (found.empty() && names([&] {
          auto behaviour = core::LoadQXBObj<TideContinuous>(cls.Base(), cfId);
          name = behaviour->Name->Value;
          WriteLines(behaviour->GetText(), w);
        }))
      found = "continuous behavior " + QuotedName(name);
  });
  if (!found.empty()) return found;
  std::vector<core::TObjId> charts;
  ForEachItemId(*cls.LBC, [&](core::TObjId chartId, int) { charts.push_back(chartId); });
  if (core::IsObjId(cls.mainBC)) charts.push_back(cls.mainBC);
  for (core::TObjId chartId : charts) {
    std::string name;
    if (names([&] {
          auto chart = core::LoadQXBObj<TBChart>(cls.Base(), chartId);
          name = chart->Name->Value;
          WriteChartText(cls, *chart, w, report);
        }))
      return "B-Chart " + QuotedName(name);
  }
  return {};
}

void SetSuperclassOverride(const std::string& newParent, const std::string& className) {
  superclassOverrideParent = newParent;
  superclassOverrideClass = className;
}

bool WriteClassText(tQXP& base, core::TObjId classId, core::TTextWriter& w, TExportReport& report,
                    IExportProgress* progress) {
  core::TQXBPtr<TqxDevClass> cls;
  try {
    cls = core::LoadQXBObj<TqxDevClass>(&base, classId);
  } catch (const std::exception& e) {
    report.Add(NotWrittenText(ClassReportName(base, classId), e.what()));
    return false;
  }
  const std::string name = cls->Name->Value;
  const std::string extendsOverride =
      name == superclassOverrideClass ? superclassOverrideParent : std::string();
  Show(progress, "class " + name);
  const std::int32_t indent = w.Indent();
  try {
    WriteClassBody(*cls, extendsOverride, w, report);
  } catch (const std::exception& e) {
    report.Add(NotWrittenText("class " + QuotedName(name), e.what()));
    RestoreIndent(w, indent);
    return false;
  }
  return true;
}

namespace {

// One line of a report as a comment line of the text.
std::string CommentLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return "-- " + text;
}

// The class of `leftOut` that `cls` stands on (its parent, or the class of an instance of its
// structure), which the text cannot name: its report name, empty when there is none. Records that
// do not load are passed over here (writing the class meets them).
std::string LeftOutClassNeeded(tQXP& base, TDevClass& cls,
                               const std::vector<core::TObjId>& leftOut) {
  auto isLeftOut = [&](core::TObjId id) {
    return !core::IsNilObjId(id) && std::find(leftOut.begin(), leftOut.end(), id) != leftOut.end();
  };
  if (isLeftOut(cls.Ancestor)) return ClassReportName(base, cls.Ancestor);
  if (leftOut.empty() || core::IsNilObjId(cls.Structure)) return {};
  std::string found;
  try {
    auto structure = core::LoadQXBObj<TDevStr>(&base, cls.Structure);
    ForEachItemId(*structure->LS, [&](core::TObjId id, int) {
      if (!found.empty()) return;
      try {
        auto instance = core::LoadQXBObj<TDevInst>(&base, id);
        if (isLeftOut(instance->DevClass)) found = ClassReportName(base, instance->DevClass);
      } catch (const std::exception&) {
      }
    });
  } catch (const std::exception&) {
  }
  return found;
}

// Raises when `cls` stands on a class the text leaves out.
void NeedNoLeftOutClass(tQXP& base, TDevClass& cls, const std::vector<core::TObjId>& leftOut) {
  const std::string needed = LeftOutClassNeeded(base, cls, leftOut);
  if (!needed.empty()) throw TideException("It needs " + needed + ", which is not written");
}

// Every class of the class list into `text`, each whole or not at all: a class that fails is
// counted and reported, its lines are cut back, its id is added to `leftOut` and a note line for
// it to `notes`, and the next one follows. A list whose nodes cannot be read further ends the
// classes with one such note for the rest.
void WriteClassList(tQXP& base, TExportFile& text, TExportReport& report, IExportProgress* progress,
                    std::vector<std::string>& notes, std::vector<core::TObjId>& leftOut) {
  core::TTextWriter& w = text.Writer();
  report.Classes = base.CL->Count();
  std::int32_t reached = 0;
  bool first = true;
  try {
    ForEachItemId(*base.CL, [&](core::TObjId id, int index) {
      reached = index;
      const std::size_t mark = text.Mark();
      if (!first) w.NewLine();
      const std::size_t before = report.Problems.size();
      bool standsAlone = true;
      try {
        NeedNoLeftOutClass(base, *core::LoadQXBObj<TDevClass>(&base, id), leftOut);
      } catch (const TideException& e) {
        report.Add(NotWrittenText(ClassReportName(base, id), e.what()));
        standsAlone = false;
      } catch (const std::exception&) {
        // WriteClassText reports a class that does not load.
      }
      if (standsAlone && WriteClassText(base, id, w, report, progress)) {
        ++report.ClassesWritten;
        first = false;
        return;
      }
      text.CutBack(mark);
      leftOut.push_back(id);
      report.ClassesNotWritten.push_back(ClassReportName(base, id));
      for (std::size_t k = before; k < report.Problems.size(); ++k)
        notes.push_back(CommentLine(report.Problems[k]));
    });
  } catch (const std::exception& e) {
    // The node after `reached` is lost, and the classes it leads to with it.
    const std::int32_t rest = report.Classes - reached;
    const std::string what = rest == 1 ? "the last class of the class list"
                                       : "the last " + std::to_string(rest) +
                                             " classes of the class list";
    report.Add(NotWrittenText(what, e.what()));
    report.ClassesNotWritten.push_back(what);
    notes.push_back(CommentLine(report.Problems.back()));
  }
}

// The project's text into `text` and, with options.Pragma, its layout into `layout`; false when
// it could not be written to its end (reported).
bool WriteProjectFiles(tQXP& base, TExportFile& text, TExportFile& layout,
                       const TExportOptions& options, IExportProgress* progress,
                       TExportReport& report) {
  bool complete = false;
  // An expression whose stored records do not load is written with its missing part left out:
  // the report names each such record.
  core::TExpLoadDiagnostic previous;
  previous = core::TExpression::SetLoadDiagnostic(
      [&report, &previous](core::TQXBase* from, core::TObjId id, const std::string& reason) {
        report.Add("the expression record " + core::ObjIdToText(id) + " cannot be read (" +
                   reason + "), so an expression is incomplete");
        if (previous) previous(from, id, reason);
      });
  try {
    core::TTempLevelScope level(base);  // never committed: the export leaves the base as it was
    try {
      TprjVarProc vp(base);
      core::TVarProcessorScope current(&vp);
      core::TTextWriter& w = text.Writer();
      const std::string project = ProjectTextName(base);
      // The parts of the project are written each under a guard of its own: what can be read is
      // written, whatever else cannot.
      Show(progress, "global constants");
      WriteProjectOpening(base, w, nullptr, &report);
      Show(progress, "global functions");
      if (base.FPL->Count() > 0) {
        w.NewLine();
        w.IncIndent();
        WriteGuardedEntry(report, "the rest of the global functions", [&](std::string&) {
          ForEachItemId(*base.FPL, [&](core::TObjId id, int index) {
            WriteGuardedEntry(report, "global function " + std::to_string(index),
                              [&](std::string& what) {
                                auto fun = core::LoadQXBObj<TideAlgFunction>(&base, id);
                                what = "global function " + QuotedName(fun->Name->Value);
                                fun->SetScope(nullptr, nullptr);
                                WriteLines(fun->GetText(), w);
                              });
          });
        });
        w.DecIndent();
      }
      // What is left out is noted after the end line: the language takes no comment line between
      // the declarations of the project, and a reader stops at the end line.
      std::vector<std::string> notes;
      std::vector<core::TObjId> leftOut;
      w.NewLine();
      w.IncIndent();
      WriteClassList(base, text, report, progress, notes, leftOut);
      w.DecIndent();
      Show(progress, "test bench");
      w.NewLine();
      // A class library has no test bench.
      if (!core::IsNilObjId(base.PrjH->RootClass)) {
        const std::size_t mark = text.Mark();
        try {
          auto bench = core::LoadQXBObj<TDevClass>(&base, base.PrjH->RootClass);
          NeedNoLeftOutClass(base, *bench, leftOut);
          WriteStructureText(*bench, &w, nullptr, ExpressionText, report);
        } catch (const std::exception& e) {
          leftOut.push_back(base.PrjH->RootClass);
          RestoreIndent(w, 0);
          text.CutBack(mark);
          report.Add(NotWrittenText("the test bench", e.what()));
          notes.push_back(CommentLine(report.Problems.back()));
        }
        w.NewLine();
      }
      w.WriteLn(ProjectEndLine(project));
      if (!notes.empty()) {
        w.NewLine();
        for (const std::string& note : notes) w.WriteLn(note);
      }
      if (options.Pragma) WriteLayoutLines(base, layout, report, leftOut);
      complete = true;
    } catch (const std::exception& e) {
      report.Add(NotWrittenText("text file " + QuotedName(text.FileName()), e.what()));
    }
  } catch (const std::exception& e) {
    // No level could be opened (or closed): nothing was written.
    report.Add(NotWrittenText("text file " + QuotedName(text.FileName()), e.what()));
    complete = false;
  }
  core::TExpression::SetLoadDiagnostic(previous);
  superclassOverrideParent.clear();
  superclassOverrideClass.clear();
  return complete;
}

}  // namespace

TExportReport WriteProjectText(tQXP& base, const std::string& fileName,
                               const TExportOptions& options, IExportProgress* progress) {
  TExportReport report;
  TExportFile text(fileName);
  TExportFile layout(LayoutFileName(fileName));
  if (!WriteProjectFiles(base, text, layout, options, progress, report)) return report;

  std::vector<TExportFile*> files = {&text};
  if (options.Pragma) files.push_back(&layout);
  std::string failed;
  if (int e = CommitExportFiles(files, failed)) {
    report.Add(NotWrittenText("file " + QuotedName(failed), platform::SysErrorText(e)));
    return report;
  }
  if (!options.Pragma) {
    if (int e = platform::RemoveFile(layout.FileName())) {
      report.Add("layout file " + QuotedName(layout.FileName()) +
                 " not deleted: " + platform::SysErrorText(e));
    }
  }
  return report;
}

TExportReport TryProjectText(tQXP& base) {
  TExportReport report;
  TExportFile text("");
  TExportFile layout("");
  TExportOptions options;
  options.Pragma = false;
  WriteProjectFiles(base, text, layout, options, nullptr, report);
  // Said of the project: there is no file.
  const std::string ofText = NotWrittenText("text file " + QuotedName(""), "");
  for (std::string& problem : report.Problems) {
    if (problem.rfind(ofText, 0) == 0)
      problem = "the project cannot be read whole: " + problem.substr(ofText.size());
  }
  return report;
}

}  // namespace model
