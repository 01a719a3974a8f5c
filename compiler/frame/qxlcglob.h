// What the language compiler sets up once per process: the switches of its command line, the file
// names derived from them (the target database, what each run starts from, the library path, the
// layout file), the system folder, and the codes of the keywords its passes test. Compiler
// frame, free of Qt.
//
// Command line: every argument is "-" or "/", a letter, and the value glued to it (trimmed):
//   M<file>  the QXL text (required)         P<file>  the project database to build
//   L<path>  ';'-separated library folders    T        the temporary folder as last library folder
//   H        close the window after success   K<key>   kept, not used
// Any other argument (another letter, a lower-case one included) refuses the command line, and so
// does one without M. "--help" or "-h" anywhere asks for the usage instead of a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace compiler {

// Exit codes of the program.
inline constexpr int ecSuccess = 0;
inline constexpr int ecError = 1;
inline constexpr int ecCancelled = 2;

struct TqxlcSwitches {
  std::string SourceFile;  // M
  std::string TargetBase;  // P; empty when not given
  std::string LibPath;     // L
  std::string KeyWord;     // K
  bool TempLib = false;    // T
  bool AutoClose = false;  // H
};

// True when `args` (without the program name) hold "--help" or "-h".
bool AsksForHelp(const std::vector<std::string>& args);

// Reads `args` (without the program name). False with `refusal`: "Invalid parameter " and the
// argument as given for one that is not "-" or "/" and a switch letter; kMsgNoSource without M.
bool ReadCommandLine(const std::vector<std::string>& args, TqxlcSwitches& sw,
                     std::string& refusal);

// The installation folder: $QX_SYS when set; else the value "SYS" of the workbench's key in the
// user's configuration file (platform/registry.h) when not empty; else the folder above the
// program's own. Empty when none can be told.
std::string ReadSystemFolder();

// The files of one compilation.
struct TqxlcFiles {
  std::string SourceFile;  // the QXL text, as given
  std::string TargetBase;  // the database to build: P, else SourceFile + ".qxb"
  std::string Origin;      // what every run copies into its working database: P when it exists,
                           // else the template
  std::string LibPath;     // L, ";" when L is given, then the temporary folder (T) or SYS + "/Lib"
  std::string LayoutFile;  // SourceFile with the extension ".pra" when it can be read and is not
                           // the source itself, else empty
};

// The files for `sw` with the system folder `sys`. False with `error` when the source is missing
// ("File <source> does not exist"), or the target does not exist yet and there is no template to
// start it from.
bool PrepareFiles(const TqxlcSwitches& sw, const std::string& sys, TqxlcFiles& files,
                  std::string& error);

// The codes of the QXL keywords the passes test (0-based numbers of the table "QXLKW").
struct TQxlKeywords {
  std::int32_t Library, Project, End, Is, Import, Pragma, Constant, Function, Procedure, Device,
      Class, Final, Extends, Super, Input, Output, Parameter, State, Behavior, Body, Continuous,
      BChart, Node, Initial, Transition, Structure, Static, Link, Override, Do, Entry, Exit,
      Actions, From, To, After, When, Guard, Find;
};

// Makes "QXLKW" the scanner's keyword table with the double quote as string quote, and looks the
// codes up.
TQxlKeywords LoadQxlKeywords();

}  // namespace compiler
