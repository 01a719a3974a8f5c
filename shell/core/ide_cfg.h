// The workbench's settings: the per-user configuration (installation folder, current project,
// fonts, main-window placement, recent projects, colours, grid, undo limit) kept in the user's
// settings file under the key "\SOFTWARE\dranet\qx30", and the options of the open project kept
// in its settings file "<project>.ini". Workbench shell core (no Qt).
//
// Keys of the user's settings (integers and Booleans as decimal text, Booleans 1 and 0):
//   subkey    value                                type     field
//   (key)     SYS                                  string   HomeDir (written only)
//             PRJ                                  string   ProjectFile
//             MARKINH, UNDOMAX, ENVOPTPAGE         int      MarkInh, UndoMax, EnvOptPage
//             FONT, EDFONT                         string   Font, EdFont (TFontSpec text)
//   SIZE      MLEFT, MTOP, MHEIGHT, MWIDTH         int      Left, Top, Height, Width
//             MAXIMIZED, GRID                      int      Maximized, Grid
//   HISTORY   NUMBER, P0 .. P<NUMBER-1>            int/str  History
//   COLORS    OWN, INHERITED, OVERRIDED            int      the three colours ($00BBGGRR)
//
// Keys of a project's settings file:
//   section      key          default  field
//   GENERAL      Style        0        Style
//                Pragma       1        Pragma
//                CheckBounds  1        CheckBounds
//                DebugInfo    1        DebugInfo
//                qxsAuto      0        qxsAuto
//                FullCheck    1        FullCheck
//                ModelType    0        ModelType
//                Page         0        Page
//   DIRECTORIES  LibPath      ""       LibPath
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/qxbmisc.h"
#include "platform/ini_file.h"
#include "platform/registry.h"

namespace model {
class TqxlBase;
}

namespace shell {

// ---- Fonts as text ------------------------------------------------------------------------------

// A font as the settings keep it: "name,colour,height,pitch,ppi,size" followed by ",bold",
// ",italic", ",underline", ",strikeout" for the styles set. Colour $00BBGGRR; height in pixels
// (negative: character height); pitch 0 default, 1 variable, 2 fixed.
struct TFontSpec {
  std::string Name = "MS Sans Serif";
  std::uint32_t Color = 0;
  std::int32_t Height = -11;
  std::int32_t Pitch = 0;
  std::int32_t PixelsPerInch = 96;
  std::int32_t Size = 8;  // points
  bool Bold = false, Italic = false, Underline = false, Strikeout = false;

  std::string ToText() const;
  // Applies the name, colour, height, pitch, size and styles of `text`; a part that does not
  // read (a missing part, a number that is none) leaves that attribute as it was.
  void FromText(const std::string& text);
  bool operator==(const TFontSpec&) const = default;
};

// ---- Per-user configuration ---------------------------------------------------------------------

inline constexpr int kHistoryMax = 8;

// Texts of the configuration's string table.
inline constexpr const char* kMsgIdentifierExpected = "Identifier expected";
inline constexpr const char* kMsgUnknownIdentifier = "Unknown identofier";

class TIDEcfg {
 public:
  // The defaults, then the machine's first-run mark, then the user's settings. `programPath`
  // gives HomeDir; `args` (the command line after the program) gives ProjectFile.
  TIDEcfg(const std::string& programPath, const std::vector<std::string>& args);
  // Saves the settings.
  ~TIDEcfg();
  TIDEcfg(const TIDEcfg&) = delete;
  TIDEcfg& operator=(const TIDEcfg&) = delete;

  // When the machine's "\SOFTWARE\dranet" holds "Title" (an installer leaves it): the value is
  // deleted (when the machine settings can be written) and the settings are saved.
  void CheckFirstRun();
  // Reads the user's settings. A value that is missing or does not read keeps its default; the
  // rest is still read. A missing key, "SIZE" or "COLORS" saves the settings afterwards.
  void LoadFromRegistry();
  // Writes every value; HISTORY is rewritten from scratch. 0 or the error of the write.
  int SaveToRegistry();
  // ProjectFile at the head of History, also when the program is exiting: an equal entry further
  // down moves up rather than staying twice; the eighth entry makes room. Nothing for no project.
  void AddToHistory();

  // The installation folder for a program at `programPath`: its folder cut before the first
  // component "Bin" (any letter case); without one, the folder above the program's folder.
  static std::string HomeDirOf(const std::string& programPath);
  // The project named on the command line: the arguments after the program joined by blanks;
  // empty without arguments.
  static std::string ProjectFileOf(const std::vector<std::string>& args);
  // The Java kit's home from the machine's "\SOFTWARE\JavaSoft\Java Development Kit": its
  // "CurrentVersion" must be at least 1.2 (major > 1, or 1 and minor >= 2; text that is no number
  // is refused); then "JavaHome" of the subkey named by it. Empty otherwise.
  static std::string FindJdkHome(const platform::TRegistry& machine);
  // The scanner's first lexeme of `name` is an identifier; else a box "Identifier expected"
  // (error icon) and false.
  static bool CheckIdentifier(const std::string& name);

  std::string HomeDir;
  std::string ProjectFile;
  bool MarkInh = true;
  std::int32_t UndoMax = 10;
  TFontSpec Font;    // the editor windows' font, the main window's own
  TFontSpec EdFont;  // the text editor's font
  std::int32_t Grid = 1;
  std::int32_t EnvOptPage = 0;
  std::vector<std::string> History;  // newest first, at most kHistoryMax
  std::int32_t Left = 0, Top = 0, Height = 300, Width = 400;
  bool Maximized = true;
  bool Exiting = false;  // the main window is closing
  std::uint32_t OwnColor = 0, InheritedColor = 0, OverridedColor = 0;
  std::string JdkHome;

 private:
  platform::TRegistry registry_;  // the current user's hive
};

// ---- Options of the open project ----------------------------------------------------------------

inline constexpr const char* kCaptionInvalidLibPath = "Invalid path to class library";
// The model settings file of a folder: the model settings of a project of that folder start as
// a copy of it.
inline constexpr const char* kModelIniSeed = "model.ini";

class TPrjOpt {
 public:
  // Defaults; ModelIniFile "<project>_em.ini", seeded from "model.ini" of the project's folder
  // when missing, and copied to "<project>_em.bak" when present.
  explicit TPrjOpt(const std::string& projectFile);

  // Reads the keys (defaults for missing ones and for values that do not read), then reports
  // each part of LibPath that is no existing folder in a box titled "Invalid path to class
  // library" (exclamation icon), LibPath unchanged.
  void LoadFromIni(const platform::TIniFile& ini);
  // Writes the keys in one rewrite of the file; 0 or its error.
  int SaveToIni(platform::TIniFile& ini) const;

  // The first class of the project's class list named exactly `name`; nil when none.
  static core::TObjId FindClassId(model::TqxlBase& base, const std::string& name);
  // Appends `dir` to LibPath unless LibPath holds it (letter case ignored), then gives `base`
  // the library path "<homeDir>/Lib;<LibPath>".
  void AddLibraryDir(const std::string& dir, model::TqxlBase& base, const std::string& homeDir);
  // "<project folder>/Tmp", made when missing; empty when it cannot be made.
  static std::string GetModelTempDir(const std::string& projectFile);
  // "<folder>/<name>_em.ini" of a project "<folder>/<name>.<ext>".
  static std::string ModelIniFileOf(const std::string& projectFile);

  std::uint8_t Style = 0;
  std::string ModelIniFile;
  std::string LibPath;
  bool Pragma = false;
  bool CheckBounds = true;
  bool DebugInfo = true;
  bool qxsAuto = false;
  bool FullCheck = false;
  std::uint8_t ModelType = 0;  // 0 program, 1 library, 2 Java
  std::int32_t Page = 0;
  bool ModelIniChanged = false;  // the model settings were rewritten while the project was open
};

}  // namespace shell
