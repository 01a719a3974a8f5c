// The database checker program: check /B<file> [/K] [/S<caller>] [/H]; prints one line and exits
// 0 (sound) or 1 (damaged, or a command line it refuses). "--help" or "-h" prints the usage.
// Tools layer.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/program_usage.h"
#include "tools/check/qxcheck.h"

namespace {

constexpr const char* kUsage =
    "Usage: check /B<base file> [/K] [/S<caller>] [/H]\n"
    "Checks a copy of a project base and prints one line: sound, or damaged with its first\n"
    "problem, naming the record and saying what is wrong in words.\n"
    "It checks the structure: the cells and pages, the chain of every record, the free list,\n"
    "and the references records hold (list nodes and items, the fields of model objects by the\n"
    "base's dictionary, the parts of formulas): one that names no record, or a record of the\n"
    "wrong kind, is damage. A project is then read as the workbench reads it (its external\n"
    "references resolved in its library folders, its lists, its whole text): what that reading\n"
    "refuses or loses is damage too. A changed number or text that no structure reveals (a\n"
    "value, a coordinate, a name) cannot be told from a sound one and is not found.\n"
    "  /K  read the keyword of the base from standard input\n"
    "  /S  the calling program        /H  accepted and ignored\n"
    "  -h, --help  print this text\n"
    "Exit code: 0 sound, 1 damaged (or a refused command line).\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto code = platform::AnswerUsage(args, "check", kUsage, platform::IsToolSwitch,
                                        platform::ToolSwitchLetters("BKSH")))
    return *code;
  std::string line;
  const int code = tools::RunCheck(args, std::cin, line);
  std::printf("%s\n", line.c_str());
  return code;
}
