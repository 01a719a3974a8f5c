// Class units grouped into units of several classes.
#include "generator/writers/gen_group.h"

#include <string_view>
#include <unordered_set>
#include <utility>


namespace generator {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The lines of `text` as views (without their ends); a last line without an end counts too.
std::vector<std::string_view> Lines(const std::string& text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(kLineEnd, start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(std::string_view(text).substr(start, end - start));
    start = end + kLineEnd.size();
  }
  return lines;
}

std::string_view Trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Lines [from, to) of `lines` joined again, each with its line end.
std::string Joined(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t k = from; k < to; ++k) {
    text += lines[k];
    text += kLineEnd;
  }
  return text;
}

}  // namespace

void WriteClassUnitUses(core::TTextWriter& w, const std::string& used) {
  w.WriteLn("uses WinTypes, WinProcs, SysUtils, Classes, Graphics");
  w.IncIndent();
  w.WriteLn(",qx_pdf, em_basic, em_var, em_behav, em_str, em_value");
  w.WriteLn(",em_glob, em_sim, em_interval, common");
  if (used.empty()) {
    w.NewLine();
  } else {
    w.WriteLn(used);
  }
  w.DecIndent();
  w.WriteLn(";");
}

bool SplitClassUnit(const std::string& text, TClassUnitParts& parts) {
  parts = TClassUnitParts();
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() < 4 || lines[0].substr(0, 5) != "unit ") return false;
  parts.Header = std::string(lines[0]);
  // The uses list: from "uses" to the line holding only its ";". Only the class units' names
  // begin with "u_"; the list never holds a ";" before its end, however it is wrapped.
  std::size_t k = 1;
  while (k < lines.size() && Trimmed(lines[k]) != "interface") ++k;
  if (++k >= lines.size() || lines[k].substr(0, 5) != "uses ") return false;
  for (; k < lines.size() && Trimmed(lines[k]) != ";"; ++k) {
    std::string_view l = lines[k];
    std::size_t at = 0;
    while (at < l.size()) {
      const std::size_t start = l.find_first_not_of(" ,", at);
      if (start == std::string_view::npos) break;
      std::size_t end = l.find_first_of(" ,", start);
      if (end == std::string_view::npos) end = l.size();
      const std::string_view name = l.substr(start, end - start);
      if (name.substr(0, 2) == "u_") parts.UsedUnits.emplace_back(name);
      at = end;
    }
  }
  if (k >= lines.size()) return false;
  const std::size_t interfaceFrom = k + 1;
  // The interface part holds declarations and comments only: the first line that is exactly
  // "implementation" ends it. The sections after the implementation part hold only what the
  // writer puts there, so they are found from the end.
  std::size_t impl = interfaceFrom;
  while (impl < lines.size() && Trimmed(lines[impl]) != "implementation") ++impl;
  std::size_t last = lines.size();
  while (last > impl && Trimmed(lines[last - 1]).empty()) --last;
  if (last <= impl || Trimmed(lines[last - 1]) != "end.") return false;
  const std::size_t end = last - 1;
  std::size_t fin = end;
  while (fin > impl && Trimmed(lines[fin]) != "finalization") --fin;
  std::size_t init = fin;
  while (init > impl && Trimmed(lines[init]) != "initialization") --init;
  if (impl >= lines.size() || fin <= impl || init <= impl) return false;
  parts.Interface = Joined(lines, interfaceFrom, impl);
  parts.Implementation = Joined(lines, impl + 1, init);
  parts.Initialization = Joined(lines, init + 1, fin);
  parts.Finalization = Joined(lines, fin + 1, end);
  return true;
}

std::string GroupUnitText(const std::string& unitName, const std::string& comment,
                          const std::vector<TClassUnitParts>& members,
                          const std::unordered_map<std::string, std::string>& unitOf) {
  // The uses list as the class unit writer writes it: the run-time units, then one line of the
  // class units (wrapped as long lines are), each named once.
  std::unordered_set<std::string> named{unitName};
  std::string used;
  for (const TClassUnitParts& m : members) {
    for (const std::string& u : m.UsedUnits) {
      const auto found = unitOf.find(u);
      const std::string& unit = found == unitOf.end() ? u : found->second;
      if (named.insert(unit).second) used += "," + unit + " ";
    }
  }
  core::TBufferTextWriter w;
  w.WriteLn("unit " + unitName + "; // " + comment);
  w.NewLine();
  w.WriteLn("interface");
  WriteClassUnitUses(w, used);
  std::string text = w.Text();
  // Each section of every member in turn, after the keyword that opens it.
  using TSection = std::string TClassUnitParts::*;
  const std::pair<std::string_view, TSection> sections[] = {
      {"", &TClassUnitParts::Interface},
      {"implementation", &TClassUnitParts::Implementation},
      {"initialization", &TClassUnitParts::Initialization},
      {"finalization", &TClassUnitParts::Finalization}};
  for (const auto& [keyword, section] : sections) {
    if (!keyword.empty()) {
      text += keyword;
      text += kLineEnd;
    }
    for (const TClassUnitParts& m : members) text += m.*section;
  }
  text += "end.";
  text += kLineEnd;
  return text;
}

std::vector<std::vector<std::size_t>> GroupClasses(const std::vector<std::size_t>& order,
                                                   std::size_t perUnit) {
  std::vector<std::vector<std::size_t>> groups;
  if (perUnit == 0) perUnit = 1;
  for (std::size_t k = 0; k < order.size(); k += perUnit) {
    groups.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(k),
                        order.begin() + static_cast<std::ptrdiff_t>(std::min(k + perUnit,
                                                                             order.size())));
  }
  return groups;
}

}  // namespace generator
