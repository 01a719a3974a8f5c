// The test bench's names in the model settings file.
#include "shell/core/project_names.h"

#include <functional>
#include <set>
#include <string_view>

#include "core/util/qx_rout.h"
#include "platform/file.h"

namespace shell {

namespace {

using core::TObjId;

template <class T>
core::TQXBPtr<T> Load(core::TQXBase& base, TObjId id) {
  if (core::IsNilObjId(id) || (base.GetObjType(id) & 0x7F) != core::otUserObject) return {};
  try {
    return core::QXBObjCast<T>(model::LoadSchemaObject(base, id));
  } catch (const std::exception&) {
    return {};
  }
}

// The ids listed by `list` (nothing for a list without an id).
std::vector<TObjId> Items(core::TQXBase& base, const core::TqxbList& list) {
  std::vector<TObjId> ids;
  if (core::IsNilObjId(list.Id())) return ids;
  auto walk = core::MakeQXBObj<core::TqxbList>(&base);
  walk->SetId(list.Id());
  walk->Load();
  while (true) {
    const TObjId id = walk->NextItemId();
    if (core::IsNilObjId(id)) break;
    ids.push_back(id);
  }
  return ids;
}

// The items of a value: the whole value, or the parts a "|" separates (the last one too, with
// or without its "|").
std::vector<std::string_view> ValueItems(std::string_view value) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  for (std::size_t bar = value.find('|'); bar != std::string_view::npos;
       bar = value.find('|', start)) {
    items.push_back(value.substr(start, bar - start));
    start = bar + 1;
  }
  if (start < value.size()) items.push_back(value.substr(start));
  return items;
}

// Some line's value is `name`, or holds it as one of its "|"-separated items.
bool LinesName(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    for (std::string_view item : ValueItems(std::string_view(line).substr(eq + 1)))
      if (item == name) return true;
  }
  return false;
}

// Every value that is `from`, and every "|"-separated item that is, becomes `to`; the rest of
// the line stays as it was written.
void RenameInLines(std::vector<std::string>& lines, const std::string& from, const std::string& to) {
  for (std::string& line : lines) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value;
    bool changed = false;
    std::size_t start = eq + 1;
    while (true) {
      const std::size_t bar = line.find('|', start);
      const std::size_t end = bar == std::string::npos ? line.size() : bar;
      const std::string_view item = std::string_view(line).substr(start, end - start);
      if (item == from) {
        value += to;
        changed = true;
      } else {
        value += item;
      }
      if (bar == std::string::npos) break;
      value += '|';
      start = bar + 1;
    }
    if (changed) line.replace(eq + 1, std::string::npos, value);
  }
}

}  // namespace

std::vector<TModelName> CollectModelNames(model::tQXP& base) {
  std::vector<TModelName> names;
  if (!base.PrjH) return names;
  std::set<TObjId> entered;       // the classes entered on the way down
  std::vector<TObjId> instances;  // the instances on the way down
  std::function<void(TObjId, const std::string&)> structure = [&](TObjId classId,
                                                                   const std::string& prefix) {
    auto cls = Load<model::TDevClass>(base, classId);
    if (!cls || !entered.insert(classId).second) return;
    auto str = Load<model::TDevStr>(base, cls->Structure);
    if (str) {
      for (const TObjId instId : Items(base, *str->LS)) {
        auto inst = Load<model::TDevInst>(base, instId);
        if (!inst) continue;
        const std::string name =
            prefix.empty() ? inst->Name->Value : prefix + "." + inst->Name->Value;
        const TObjId parent = instances.empty() ? core::NilObjId : instances.back();
        instances.push_back(instId);
        names.push_back({instId, parent, name, instances});
        if (auto instClass = Load<model::TDevClass>(base, inst->DevClass)) {
          for (core::TqxbList* vars : {&*instClass->PL, &*instClass->IL, &*instClass->OL,
                                       &*instClass->SL}) {
            for (const TObjId varId : Items(base, *vars)) {
              if (auto var = Load<model::TNamedObject>(base, varId)) {
                std::vector<TObjId> at = instances;
                at.push_back(varId);
                names.push_back({varId, instId, name + "." + var->Name->Value, std::move(at)});
              }
            }
          }
        }
        structure(inst->DevClass, name);
        instances.pop_back();
      }
    }
    entered.erase(classId);
  };
  structure(base.PrjH->RootClass, "");
  return names;
}

bool LoadModelIniLines(const std::string& file, std::vector<std::string>& lines, bool* crlf) {
  lines.clear();
  if (crlf != nullptr) *crlf = false;
  std::string bytes;
  if (!platform::FileExists(file) || platform::ReadWholeFile(file, bytes) != 0) return false;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      if (crlf != nullptr) *crlf = true;
    }
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

void TModelNames::Snapshot(model::tQXP& base, const std::string& iniFile) {
  names_.clear();
  std::vector<std::string> lines;
  if (!LoadModelIniLines(iniFile, lines)) return;
  for (TModelName& n : CollectModelNames(base)) {
    if (LinesName(lines, n.Name)) names_.push_back(std::move(n));
  }
}

bool TModelNames::Apply(model::tQXP& base, const std::string& iniFile) {
  if (names_.empty()) return false;
  std::vector<std::string> lines;
  bool crlf = false;
  if (!LoadModelIniLines(iniFile, lines, &crlf)) return false;
  const std::vector<TModelName> now = CollectModelNames(base);
  const std::vector<std::string> before = lines;
  for (const TModelName& old : names_) {
    for (const TModelName& cur : now) {
      // The same element down the same instances: an id alone, or with its instance, could be
      // the element of one class reached through another instance.
      if (cur.Path != old.Path) continue;
      if (cur.Name != old.Name) RenameInLines(lines, old.Name, cur.Name);
      break;
    }
  }
  if (lines == before) return false;
  std::string text;
  for (const std::string& line : lines) text += line + (crlf ? "\r\n" : "\n");
  return platform::WriteFileAtomically(iniFile, text) == 0;
}

}  // namespace shell
