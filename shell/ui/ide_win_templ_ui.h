// The base of every editor window of the workbench: an MDI child over one TWinTemplCore (its undo
// steps, alignment and reload), with the sixteen operations the main window routes its Edit,
// Print and arrow commands to, the window messages as posted Qt events, and the controller role
// through which a stored object finds the window that edits it. Workbench shell windows, Qt 6.
//
// How a later window plugs in: derive from TideWinTempl, open the object (set Core().EditBase and
// Core().MainObject, make the window the object's controller), override the operations it
// supports and Reload (WM_RELOAD) and HandleMessage (its other messages), set the command
// switches in Activated, and hand the window to TMainQX3W::AddChild.
#pragma once

#include <QWidget>
#include <string>

#include "core/store/qxbase.h"
#include "platform/ini_file.h"
#include "shell/core/ide_glob.h"
#include "shell/core/ide_win_templ.h"

class QPainter;

namespace shell {

class TideWinTempl : public QWidget, public IWindowRef, public core::TqxbController {
 public:
  explicit TideWinTempl(TWorkbench& bench, QWidget* parent = nullptr);
  ~TideWinTempl() override;

  TWinTemplCore& Core() { return core_; }
  TWorkbench& Bench() { return bench_; }

  // -- the routed operations (the base does nothing, or answers false) --------------------------
  virtual void Add() {}
  virtual void Insert() {}
  virtual bool Delete(bool silent) { return false; }
  virtual bool Edit(bool justCreated) { return false; }
  virtual void EditAsText() {}
  // The window's kind in a project's window layout (one of kWindowTypes); empty for a window the
  // layout leaves out. SaveState writes the window's own keys into its layout section.
  virtual std::string LayoutType() const { return {}; }
  virtual void SaveState(platform::TIniFile& ini, const std::string& section) {}
  virtual void LoadState(const platform::TIniFile& ini, const std::string& section) {}
  virtual bool Copy() { return false; }
  virtual bool Cut() { return false; }
  virtual bool Paste() { return false; }
  virtual void Undo() { core_.Undo(); }
  virtual void ApplyFont(const QFont& font) { setFont(font); }
  virtual void MoveSelection(int key) {}
  virtual void AlignSelection(THorzAlign horz, TVertAlign vert) { core_.AlignSelection(horz, vert); }
  virtual void SelectObject(core::TObjId id) {}
  // Paints the window's contents for the printer; the base renders the window itself.
  virtual void PrintContents(QPainter& painter);

  // -- messages ---------------------------------------------------------------------------------
  // WM_RELOAD: reload what the window shows from the database.
  virtual void Reload() {}
  // Any other posted message but WM_CLOSE.
  virtual void HandleMessage(int message, std::intptr_t wParam) {}
  // The window became the active MDI child: set the command switches it allows.
  virtual void Activated() {}
  // It stopped being the active one.
  virtual void Deactivated() {}

  // True while the window is the main window area's current sub-window (or stands alone): only
  // that window sets the command switches, so that a window working behind another (a reload, the
  // end of a command that opened another window) leaves them as the front window set them.
  bool IsCurrent() const;

  // Sizes the window so that its client area is `client`. Hosted in the main window's area, the
  // sub-window's frame follows, no larger than the area and moved back into it where it would
  // stick out; a maximized or minimized sub-window keeps its state.
  void FitClient(QSize client);

  // IWindowRef and TqxbController.
  void PostMessage(int message, std::intptr_t wParam = 0) override;
  void Raise() override;
  void Close() override;  // the edited object was deleted

 protected:
  bool event(QEvent* event) override;

 private:
  TWorkbench& bench_;
  TWinTemplCore core_;
};

}  // namespace shell
