// What the model layer asks of the workbench shell: message boxes, the modal text editor, the
// progress window and the reload notice of editor windows, as small interfaces, with a headless
// default for programs without windows and for tests.
// Model layer. The shell installs its own implementations at start-up (TShellServicesScope);
// until then the headless ones answer: messages go to stderr with the safe answer, the editor is
// cancelled, progress and reload notices are dropped.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/store/qxbase.h"
#include "platform/ui_hook.h"

namespace model {

// ---- Message boxes ------------------------------------------------------------------------------

class IMessageService {
 public:
  virtual ~IMessageService() = default;
  // Shows `text` in a box captioned `caption`; the answer is the button pressed.
  virtual platform::TMsgAnswer Show(const std::string& text, const std::string& caption,
                                    platform::TMsgButtons buttons, platform::TMsgIcon icon) = 0;
};

// ---- Modal text editor --------------------------------------------------------------------------

// The apply callback: called on OK with the edited lines. Answers -1 to accept (the editor closes
// with kEditAccepted), 0 for an error without a position, n > 0 for an error at character
// position n of the text, each line end counting two characters; errorText is then shown and the
// editor stays open.
using TTextApplyFunc = std::function<int(std::vector<std::string>& lines, std::string& errorText)>;

inline constexpr int kApplyAccepted = -1;
inline constexpr int kEditAccepted = 1;   // ShowModal's answer when the text was accepted
inline constexpr int kEditCancelled = 2;  // the answer of a cancel

struct TTextEditRequest {
  std::string Caption;                            // the editor's caption
  std::vector<std::string>* EditLines = nullptr;  // the caller's lines: shown, refilled on OK
  TTextApplyFunc ApplyFunc;                       // empty: OK accepts directly
  bool ApplyUnchanged = false;    // OK on an unchanged text runs the callback (else cancels)
  bool KeywordHighlight = false;  // keywords drawn with the keyword font
  bool KeywordUnderline = false;  // the keyword font adds underline
  bool SmartTabs = true;          // smart indentation (every caller editing language text)
};

class ITextEditorService {
 public:
  virtual ~ITextEditorService() = default;
  // Runs the editor; kEditAccepted only when the text was accepted, anything else is a cancel.
  virtual int ShowModal(TTextEditRequest& request) = 0;
};

// The editor without windows for batch runs and tests: each ShowModal plays the script, one
// edit after another. An edit replaces the lines and presses OK: the apply callback runs (or, for
// an edit equal to the text shown and ApplyUnchanged off, the editor is cancelled as OK on an
// unchanged text is); an accepted edit ends with kEditAccepted, a refused one is recorded in
// Refusals ("<answer> <error text>") and the next edit is played. The end of the script cancels.
class TScriptedTextEditor final : public ITextEditorService {
 public:
  TScriptedTextEditor() = default;
  explicit TScriptedTextEditor(std::vector<std::vector<std::string>> script)
      : Script(std::move(script)) {}

  int ShowModal(TTextEditRequest& request) override;

  std::vector<std::vector<std::string>> Script;  // the edits, played in order
  std::vector<std::string> Refusals;             // "<answer> <error text>" per refused edit
  std::vector<std::string> Captions;             // the caption of every ShowModal
  std::vector<std::vector<std::string>> Shown;   // the lines shown by every ShowModal
};

// ---- Progress window ----------------------------------------------------------------------------

class IProgressService {
 public:
  virtual ~IProgressService() = default;
  // Opens the window ("Processed:" and one item label) with `caption`, hourglass cursor on.
  virtual void Begin(const std::string& caption) = 0;
  // The item label := text, and the window repaints; nothing while none is open.
  virtual void ShowProcessed(const std::string& text) = 0;
  // Closes the window; default cursor.
  virtual void End() = 0;
};

// ---- Reload notices -----------------------------------------------------------------------------

// The message an editor window receives to reload the model object it shows.
inline constexpr int WM_RELOAD = 1025;

class IReloadService {
 public:
  virtual ~IReloadService() = default;
  // Posts WM_RELOAD to the window that `controller` is (nothing for null).
  virtual void PostReload(core::TqxbController* controller) = 0;
};

// ---- The services in force ----------------------------------------------------------------------

struct TShellServices {
  IMessageService* Messages = nullptr;   // never null in ShellServices()
  ITextEditorService* Editor = nullptr;  // never null in ShellServices()
  IProgressService* Progress = nullptr;  // never null in ShellServices()
  IReloadService* Reload = nullptr;      // never null in ShellServices()
  core::TQXBase* ProjectBase = nullptr;  // the workbench's open project base; null when none
};

// The headless implementations: messages through the platform's message-box hook (stderr and
// the safe answer until a program installs a hook), the editor cancelled with one line on stderr,
// progress and reloads dropped.
const TShellServices& HeadlessServices();

// The services in force (process-wide, one thread at a time); the headless ones at start.
const TShellServices& ShellServices();

// Installs `services` for one scope (a null entry keeps the one in force) and restores the
// previous ones at its end.
class TShellServicesScope {
 public:
  explicit TShellServicesScope(const TShellServices& services);
  ~TShellServicesScope();
  TShellServicesScope(const TShellServicesScope&) = delete;
  TShellServicesScope& operator=(const TShellServicesScope&) = delete;

 private:
  TShellServices previous_;  // restored at the end
};

}  // namespace model
