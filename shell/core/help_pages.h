// The installed help: the guides in the installation's "Help" folder, written in Markdown, and
// the help names and topics the windows ask for turned into those pages and their headings.
// Workbench shell core (no Qt).
#pragma once

#include <string>
#include <vector>

namespace shell {

// The pages the help window shows, in the installation's "Help" folder.
inline constexpr const char* kHelpWorkbenchPage = "workbench.md";  // making a model in the windows
inline constexpr const char* kHelpLanguagePage = "language.md";    // the language guide
inline constexpr const char* kHelpSysLibPage = "syslib.md";        // the system library's classes

// One installed page: its file and the title its first "# " line gives (the file name when it
// has none).
struct THelpPage {
  std::string File;
  std::string Title;
};

// The Markdown pages of `helpDir`: the workbench guide first, then the language guide, then the
// others by file name. Empty when the folder is missing.
std::vector<THelpPage> InstalledHelpPages(const std::string& helpDir);

// The anchor of a heading as the guides link to it: lower case, blanks as "-", every character
// but letters, digits, "-" and "_" dropped ("5. A behaviour chart" -> "5-a-behaviour-chart").
std::string HeadingAnchor(const std::string& heading);

// A help name and topic as a page and a heading anchor. The workbench's own names in
// `<home>/Help` ("qx3.hlp", "getstart.hlp": the workbench guide; "syslib.hlp": the system
// library) and its topic names ("HELPID_BCHART", ...) name sections of the guides; any other
// "<folder>/<name>.hlp" is "<folder>/<name>.md" (a class library's page beside the library), its
// topic (a class name) the heading of that name.
struct THelpPlace {
  std::string File;    // the page
  std::string Anchor;  // the heading's anchor; empty for the page's top
};
THelpPlace HelpPlaceOf(const std::string& hlpFile, const std::string& topic);

}  // namespace shell
