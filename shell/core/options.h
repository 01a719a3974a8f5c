// What the two option dialogs edit, without their widgets: the environment options (the user's
// colours, marking, grid, undo limit, fonts and the format of real values) and the options of the
// open project, written to its settings file at once on OK. Workbench shell core (no Qt).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "shell/core/commands.h"
#include "shell/core/ide_cfg.h"

namespace shell {

// ---- Environment options ------------------------------------------------------------------------

// The colour grid's 16 colours in grid order ($00BBGGRR).
inline constexpr std::array<std::uint32_t, 16> kColorGrid = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
    0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
// The grid index of `color`; 0 (the first colour) when it is not among the 16.
int ColorGridIndex(std::uint32_t color);

// The elements whose colours the dialog edits, in list order.
enum class TColorElement { Own = 0, Inherited = 1, Overrided = 2 };
inline constexpr const char* kColorElementNames[3] = {"Own element", "Inherited element",
                                                      "Overrided element"};

// The format of real values: kind 0 general, 1 exponent, 2 fixed.
struct TRealFormat {
  int Kind = 2;
  int Precision = 8;
  int Digits = 3;
};
// The expression language's current format, and setting it (for the running program only).
TRealFormat CurrentRealFormat();
void SetRealFormat(const TRealFormat& format);

// The environment options being edited.
class TEnvOptEdit {
 public:
  // Copies the configuration's values and the current real format.
  explicit TEnvOptEdit(const TIDEcfg& cfg);

  // The page to show first: EnvOptPage when it names General (0), Colors (1) or Display (2);
  // -1 otherwise (the dialog's own first page stays).
  int StartPage() const { return startPage_; }

  // The element chosen in the list; the grid's mark moves to its colour.
  void SelectElement(TColorElement element) { selected_ = element; }
  TColorElement Selected() const { return selected_; }
  int MarkedColor() const { return ColorGridIndex(Color(selected_)); }
  // A click on the grid gives the selected element the colour at `index` (0..15).
  void ClickColor(int index);
  std::uint32_t Color(TColorElement element) const { return colors_[static_cast<int>(element)]; }

  bool MarkInh() const { return markInh_; }
  void SetMarkInh(bool value);
  // A font chosen through its button.
  void SetWindowFont(const TFontSpec& font);
  void SetEditorFont(const TFontSpec& font);
  const TFontSpec& WindowFont() const { return font_; }
  const TFontSpec& EditorFont() const { return edFont_; }

  std::int32_t Grid = 1;      // 1..10
  std::int32_t UndoMax = 10;  // at least 1
  TRealFormat RealFormat;

  // A colour, the check box or a font was changed: the main window applies the window font to
  // every window after OK.
  bool Changed() const { return changed_; }

  // OK: the values back into `cfg` (each font only when chosen through its button), EnvOptPage :=
  // `activePage`, and the real format set.
  void Apply(TIDEcfg& cfg, int activePage) const;

 private:
  std::array<std::uint32_t, 3> colors_{};
  TColorElement selected_ = TColorElement::Own;
  bool markInh_ = true;
  TFontSpec font_, edFont_;
  bool fontChanged_ = false, edFontChanged_ = false;
  bool changed_ = false;
  int startPage_ = -1;
};

// ---- Project options ----------------------------------------------------------------------------

// The choices of "Create model as", in their order.
enum class TModelChoice { None = -1, Application = 0, Library = 1, Java = 2 };

struct TPrjOptForm {
  std::string LibPath;
  bool Pragma = false;
  bool FullCheck = false;
  bool qxsAuto = false;
  bool CheckBounds = true;
  bool DebugInfo = true;
  // The choice shown; None when the stored kind cannot be built here (Java without its
  // generator): nothing is shown chosen, and OK keeps the stored kind.
  TModelChoice Model = TModelChoice::Application;
  bool JavaEnabled = false;  // "Java Application" can be chosen
  int Page = 0;              // 0 General, 1 Model
};

// Java can be chosen when the installation has its generator "<home>/Bin/genj".
bool JavaGeneratorInstalled(const std::string& home);
TPrjOptForm PrjOptFormOf(const TPrjOpt& opt, bool javaEnabled);
// OK: the values back into `opt` (the model kind unchanged when nothing is chosen), Page :=
// `activePage`, Build and Run enabled by their rules for the new kind, and the options written to
// the project's settings file `iniFile` at once. 0 or the error of the write.
int ApplyPrjOptForm(const TPrjOptForm& form, int activePage, TPrjOpt& opt,
                    TCommandState& commands, const std::string& iniFile);

}  // namespace shell
