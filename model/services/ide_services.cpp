// The headless shell services and the services in force. Model layer.
#include "model/services/ide_services.h"

#include <cstdio>

#include "platform/cp1251.h"

namespace model {

namespace {

// Supplies windowless services and keeps the one process-wide set of service pointers that
// ShellServices hands out. Current starts as a copy of the headless set; a TShellServicesScope
// overwrites entries in it and puts the earlier set back at its end. TScriptedTextEditor is no
// part of the default set: a caller installs it through such a scope to play prepared edits.
class THeadlessMessages final : public IMessageService {
 public:
  platform::TMsgAnswer Show(const std::string& text, const std::string& caption,
                            platform::TMsgButtons buttons, platform::TMsgIcon icon) override {
    return platform::ShowMessageBox(text, caption, buttons, icon);
  }
};

class THeadlessEditor final : public ITextEditorService {
 public:
  int ShowModal(TTextEditRequest& request) override {
    std::fprintf(stderr, "%s: no text editor without windows [Cancel]\n",
                 platform::Cp1251ToUtf8(request.Caption).c_str());
    return kEditCancelled;
  }
};

class THeadlessProgress final : public IProgressService {
 public:
  void Begin(const std::string&) override {}
  void ShowProcessed(const std::string&) override {}
  void End() override {}
};

class THeadlessReload final : public IReloadService {
 public:
  void PostReload(core::TqxbController*) override {}
};

TShellServices MakeHeadless() {
  // Static, so the pointers handed out stay valid after the call returns.
  static THeadlessMessages messages;
  static THeadlessEditor editor;
  static THeadlessProgress progress;
  static THeadlessReload reload;
  return TShellServices{&messages, &editor, &progress, &reload, nullptr};
}

TShellServices& Current() {
  static TShellServices current = HeadlessServices();
  return current;
}

}  // namespace

int TScriptedTextEditor::ShowModal(TTextEditRequest& request) {
  Captions.push_back(request.Caption);
  std::vector<std::string> dummy;
  // A request without lines works on a local list, so the script still plays.
  std::vector<std::string>& lines = request.EditLines != nullptr ? *request.EditLines : dummy;
  Shown.push_back(lines);
  // Copied because each edit overwrites `lines`; later edits are still compared with the text
  // first shown.
  const std::vector<std::string> original = lines;
  for (const std::vector<std::string>& edit : Script) {
    // Ends the whole script, even when refused edits came before and more would follow.
    if (edit == original && !request.ApplyUnchanged) return kEditCancelled;
    lines = edit;
    if (!request.ApplyFunc) return kEditAccepted;
    std::string errorText;
    const int answer = request.ApplyFunc(lines, errorText);
    if (answer == kApplyAccepted) return kEditAccepted;
    // An answer of 12 with the text "bad name" is recorded as "12 bad name".
    Refusals.push_back(std::to_string(answer) + " " + errorText);
  }
  return kEditCancelled;
}

const TShellServices& HeadlessServices() {
  static const TShellServices headless = MakeHeadless();
  return headless;
}

const TShellServices& ShellServices() { return Current(); }

// The whole set is saved before any entry changes, so nested scopes must end in reverse order of
// their creation.
TShellServicesScope::TShellServicesScope(const TShellServices& services) : previous_(Current()) {
  TShellServices& current = Current();
  if (services.Messages != nullptr) current.Messages = services.Messages;
  if (services.Editor != nullptr) current.Editor = services.Editor;
  if (services.Progress != nullptr) current.Progress = services.Progress;
  if (services.Reload != nullptr) current.Reload = services.Reload;
  // A null base keeps the current one, so a scope cannot clear it.
  if (services.ProjectBase != nullptr) current.ProjectBase = services.ProjectBase;
}

TShellServicesScope::~TShellServicesScope() { Current() = previous_; }

}  // namespace model
