// The database checker program: check /B<file> [/K] [/S<caller>] [/H]; prints one line and exits
// 0 (sound) or 1 (damaged). Tools layer.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/check/qxcheck.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string line;
  const int code = tools::RunCheck(args, std::cin, line);
  std::printf("%s\n", line.c_str());
  return code;
}
