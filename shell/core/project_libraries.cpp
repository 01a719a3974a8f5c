// The check of the used class libraries.
#include "shell/core/project_libraries.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "model/records/qxp.h"
#include "platform/cp1251.h"

namespace shell {

namespace {

std::string LibraryName(const std::string& entry) { return entry.substr(0, entry.find('|')); }

// The texts of the items of `list`: a library entry's value, or a named element's name.
std::vector<std::string> ItemTexts(core::TqxbList* list) {
  std::vector<std::string> texts;
  if (list == nullptr || core::IsNilObjId(list->Id())) return texts;
  for (std::int32_t i = 1; i <= list->Count(); ++i) {
    core::TQXBPtr<core::TQXBObj> obj = list->GetItemObject(i);
    if (auto* entry = dynamic_cast<core::TqxbChStr*>(obj.get()))
      texts.push_back(entry->Value());
    else if (auto* named = dynamic_cast<model::TNamedObject*>(obj.get()))
      texts.push_back(named->Name->Value);
  }
  return texts;
}

}  // namespace

bool LibraryEntryDate(const std::string& entry, std::int64_t& when) {
  const std::size_t bar = entry.find('|');
  const std::string text = bar == std::string::npos ? "01.01.1900" : entry.substr(bar + 1);
  std::tm tm{};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%2d.%2d.%4d%n", &tm.tm_mday, &tm.tm_mon, &tm.tm_year,
                  &consumed) != 3 ||
      consumed != 10)
    return false;
  std::string rest = text.substr(static_cast<std::size_t>(consumed));
  if (!rest.empty()) {
    int tail = 0;
    if (std::sscanf(rest.c_str(), " %2d:%2d:%2d%n", &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &tail) !=
            3 ||
        static_cast<std::size_t>(tail) != rest.size())
      return false;
  }
  if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 59)
    return false;
  tm.tm_mon -= 1;
  tm.tm_year -= 1900;
  tm.tm_isdst = -1;
  when = static_cast<std::int64_t>(std::mktime(&tm));
  return true;
}

TLibraryCheck CheckLibraries(model::tQXP& base, bool skipChanged) {
  TLibraryCheck check;
  const std::vector<std::string> copies = ItemTexts(base.CCL.get());
  for (const std::string& entry : ItemTexts(base.LL.get())) {
    const std::string name = LibraryName(entry);
    core::TQXBase* lib = base.OpenExternalBase(name);
    if (lib == nullptr) {
      check.Missing.push_back(name);
      continue;
    }
    if (skipChanged) continue;
    std::int64_t stamped = 0;
    if (!LibraryEntryDate(entry, stamped)) {
      check.Unreadable.push_back(name);
      continue;
    }
    struct stat st {};
    if (::stat(lib->FullFileName().c_str(), &st) != 0 || st.st_mtime <= stamped) continue;
    const std::string upper = platform::Upper1251(name);
    for (const std::string& copy : copies) {
      if (platform::Upper1251(copy.substr(0, copy.find('.'))) == upper) {
        check.Changed.push_back(name);
        break;
      }
    }
  }
  return check;
}

std::string MissingLibrariesText(const std::vector<std::string>& missing,
                                 const std::string& folders) {
  std::string list;
  for (const std::string& name : missing) list += (list.empty() ? "" : ", ") + name;
  return std::string("Class ") + (missing.size() > 1 ? "libraries " : "library ") + list +
         " not found in " + folders;
}

}  // namespace shell
