// The structure section of a class in the language text and its layout: device instances with
// their actual parameters, links under the names the text gives them; and the guards of the
// export's entries. Model layer (unit qxl_obj).
#include <algorithm>

#include "model/database/qx_names.h"
#include "model/export/qxl_obj.h"

namespace model {

// ---- Report and entries -------------------------------------------------------------------------

std::string NotWrittenText(std::string_view what, std::string_view reason) {
  return std::string(what) + " not written: " + std::string(reason);
}

std::string QuotedName(std::string_view name) { return "\"" + std::string(name) + "\""; }

// A problem already listed word for word is not added again, and the others keep the order in
// which they came up.
void TExportReport::Add(std::string problem) {
  if (std::find(Problems.begin(), Problems.end(), problem) != Problems.end()) return;
  Problems.push_back(std::move(problem));
}

// Gives a name for reports even when the class cannot be loaded: a standard exception or an empty
// name falls back to the id, as in "class 17".
std::string ClassReportName(core::TQXBase& base, core::TObjId id) {
  try {
    // The name is the first field of every named record: read through that class.
    auto named = core::LoadQXBObj<TNamedObject>(&base, id);
    if (!named->Name->Value.empty()) return "class " + QuotedName(named->Name->Value);
  } catch (const std::exception&) {
  }
  return "class " + std::to_string(id);
}

// Runs one entry so that its failure becomes a line of the report and the entries after it still
// get their turn. The body may replace `what` as it learns more, and the report uses the value it
// had when the exception came. What the body had already written stays written.
void WriteGuardedEntry(TExportReport& report, std::string what,
                       const std::function<void(std::string& what)>& body) {
  try {
    body(what);
  } catch (const std::exception& e) {
    report.Add(NotWrittenText(what, e.what()));
  }
}

// Items are numbered from 1, which is the number reports show. A list for which OwnCursor gives
// nothing makes no calls.
void ForEachItemId(const core::TqxbList& list,
                   const std::function<void(core::TObjId id, int index)>& action) {
  auto walk = OwnCursor(list);
  if (!walk) return;
  int index = 0;
  while (!walk->Eof()) {
    const core::TObjId id = walk->NextItemId();
    action(id, ++index);
  }
}

// ---- Structures ---------------------------------------------------------------------------------

namespace {

// The line of one device instance, its actual parameters each under a guard.
std::string InstanceTextLine(const TDevInst& inst, const TValueTextFunc& valueText,
                             const std::string& owner, TExportReport& report) {
  // Found outside the parameters' guards: if it raises, the caller's guard reports the whole
  // instance rather than one parameter.
  const std::string name = InstanceTextName(inst);
  std::vector<std::pair<std::string, std::string>> parameters;
  // A parameter that fails is reported and left out of the line; the remaining ones are still
  // written.
  ForEachItemId(*inst.Params, [&](core::TObjId id, int index) {
    WriteGuardedEntry(
        report,
        "parameter " + std::to_string(index) + " of instance " + QuotedName(name) + " of " + owner,
        [&](std::string& what) {
          auto actual = core::LoadQXBObj<TAParameter>(inst.Base(), id);
          auto param = core::LoadQXBObj<TParameter>(actual->Base(), actual->Param);
          // Set before the value is turned into text, so that a failure there is reported under
          // the parameter's name instead of its number.
          what = "parameter " + QuotedName(param->Name->Value) + " of instance " +
                 QuotedName(name) + " of " + owner;
          parameters.emplace_back(param->Name->Value, valueText(*actual->Base(), actual->Value));
        });
  });
  const bool isOverride = inst.Attr != 0;
  // An override is written without a class name, so its class is not loaded here.
  const std::string className = isOverride ? "" : InstanceTextClass(inst)->Name->Value;
  return InstanceLine(name, className, isOverride, parameters);
}

}  // namespace

// Either writer may be null, to get the text or the layout alone. Instances come first, then
// links, each under its own guard.
void WriteStructureText(TDevClass& cls, core::TTextWriter* w, core::TTextWriter* pw,
                        const TValueTextFunc& valueText, TExportReport& report) {
  if (core::IsNilObjId(cls.Structure)) return;
  auto str = core::LoadQXBObj<TDevStr>(cls.Base(), cls.Structure);
  // Tested before anything is written, so an empty structure leaves no heading in either output.
  if (str->LS->Count() == 0 && str->Links->Count() == 0) return;
  const std::string owner = "class " + QuotedName(cls.Name->Value);
  for (core::TTextWriter* writer : {w, pw}) {
    if (writer == nullptr) continue;
    writer->WriteLn("structure");
    writer->IncIndent();
  }
  // The report names an entry as soon as a name of it is known.
  auto named = [&owner](std::string& what, std::string_view kind, const std::string& name) {
    // An empty name keeps the description set before, such as "link 3 of" the class.
    if (!name.empty()) what = std::string(kind) + " " + QuotedName(name) + " of " + owner;
  };
  ForEachItemId(*str->LS, [&](core::TObjId id, int index) {
    WriteGuardedEntry(report, "instance " + std::to_string(index) + " of " + owner,
                      [&](std::string& what) {
                        auto inst = core::LoadQXBObj<TDevInst>(str->Base(), id);
                        // The stored name is set first because InstanceTextName can raise for an
                        // override; the report then still has a name to show. If it succeeds, the
                        // name used in the text replaces it.
                        named(what, "instance", inst->Name->Value);
                        named(what, "instance", InstanceTextName(*inst));
                        if (w != nullptr) {
                          // The whole line is built before it is written, and ahead of the layout,
                          // so an instance whose line fails appears in neither output. Parameters
                          // are looked at only here, so a run without `w` reports no problems with
                          // them.
                          w->WriteLn(InstanceTextLine(*inst, valueText, owner, report));
                        }
                        WriteInstancePragmas(*inst, pw);
                      });
  });
  // One namer serves all links of the class, since it remembers the names it gave. If a superclass
  // has Link_1, two unnamed links here become Link_2 and Link_3; a new namer for each link could
  // give both the same name.
  TLinkNamer namer(cls);
  ForEachItemId(*str->Links, [&](core::TObjId id, int index) {
    WriteGuardedEntry(report, "link " + std::to_string(index) + " of " + owner,
                      [&](std::string& what) {
                        auto link = core::LoadQXBObj<TLink>(str->Base(), id);
                        named(what, "link", link->Name->Value);
                        const std::string name = namer.NameFor(*link);
                        named(what, "link", name);
                        const std::string line = LinkText(*link, name);
                        if (w != nullptr) w->WriteLn(line);
                        WriteLinkPragma(*link, name, pw);
                      });
  });
  // Undoes the indentation from the heading for the same writers, leaving them as the caller had
  // them.
  for (core::TTextWriter* writer : {w, pw}) {
    if (writer != nullptr) writer->DecIndent();
  }
}

}  // namespace model
