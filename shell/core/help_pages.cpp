// The installed help pages and the help names turned into them.
#include "shell/core/help_pages.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace shell {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The first "# " line of a page, without the marks.
std::string TitleOf(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("# ", 0) == 0) return line.substr(2);
  }
  return file.filename().string();
}

int Rank(const std::string& name) {
  if (name == kHelpWorkbenchPage) return 0;
  if (name == kHelpLanguagePage) return 1;
  return 2;
}

// A workbench topic: the page it lies in and its heading's anchor.
struct TTopic {
  const char* Name;
  const char* Page;
  const char* Anchor;
};
const TTopic kTopics[] = {
    {"HELPID_GETSTART11", kHelpWorkbenchPage, "1-a-new-project"},
    {"HELPID_BCHART", kHelpWorkbenchPage, "5-a-behaviour-chart"},
    {"HELPID_DEFFUN", kHelpLanguagePage, "functions-and-procedures"},
};

}  // namespace

std::vector<THelpPage> InstalledHelpPages(const std::string& helpDir) {
  std::vector<THelpPage> pages;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(helpDir, ec)) {
    if (e.path().extension() != ".md" || !e.is_regular_file(ec)) continue;
    pages.push_back({e.path().string(), TitleOf(e.path())});
  }
  std::sort(pages.begin(), pages.end(), [](const THelpPage& a, const THelpPage& b) {
    const std::string na = fs::path(a.File).filename().string();
    const std::string nb = fs::path(b.File).filename().string();
    return Rank(na) != Rank(nb) ? Rank(na) < Rank(nb) : na < nb;
  });
  return pages;
}

std::string HeadingAnchor(const std::string& heading) {
  std::string anchor;
  for (const char ch : heading) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ')
      anchor += '-';
    else if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80)
      anchor += static_cast<char>(std::tolower(c));
  }
  return anchor;
}

THelpPlace HelpPlaceOf(const std::string& hlpFile, const std::string& topic) {
  const fs::path hlp(hlpFile);
  const fs::path folder = hlp.parent_path();
  const std::string name = Lower(hlp.stem().string());
  THelpPlace place;
  if (name == "qx3" || name == "getstart") {
    place.File = (folder / kHelpWorkbenchPage).string();
    for (const TTopic& t : kTopics)
      if (topic == t.Name) return {(folder / t.Page).string(), t.Anchor};
    return place;
  }
  if (name == "syslib")
    place.File = (folder / kHelpSysLibPage).string();
  else
    place.File = (folder / (hlp.stem().string() + ".md")).string();
  place.Anchor = HeadingAnchor(topic);
  return place;
}

}  // namespace shell
