// The window messages of the workbench, in one table: their numbers, and the seam through which
// GUI-free code posts one to a window. Workbench shell core (no Qt). The windows turn a posted
// message into a Qt event of type QEvent::User + number, handled after the poster has returned.
#pragma once

#include <cstdint>

#include "model/services/ide_services.h"

namespace shell {

// ---- Message numbers (format: the model program echoes WM_MODELDONE) ----------------------------
//
//   message            number  to                                    meaning
//   WM_CLOSE           16      any window                            close the window
//   WM_MODELDONE       993     main window                           a model run ended (wParam:
//                                                                    its run number)
//   WM_RELOAD          1025    editor windows                        reload from the database
//   WM_RENEWPROJECT    1025    main window                           renew the project's
//                                                                    libraries
//   WM_ENDNAMEEDIT     1027    structure, chart, continuous windows,  the in-place edit ended
//                              calculator                            (wParam 1 accept, 0 discard)
//   WM_BEGINNAMEEDIT   1028    structure window                      start the in-place edit
//   WM_GOTOOBJECT      1029    project manager                       open GotoObjectId, select
//                                                                    GotoElementId
//   WM_ENDTREEEDIT     1030    project manager, class, chart,        a tree label edit ended
//                              continuous windows
//   WM_REPLACEPROJECT  1031    main window                           replace the project by the
//                                                                    recompiled one
inline constexpr int WM_CLOSE = 16;
inline constexpr int WM_MODELDONE = 993;
inline constexpr int WM_RELOAD = model::WM_RELOAD;
inline constexpr int WM_RENEWPROJECT = 1025;
inline constexpr int WM_ENDNAMEEDIT = 1027;
inline constexpr int WM_BEGINNAMEEDIT = 1028;
inline constexpr int WM_GOTOOBJECT = 1029;
inline constexpr int WM_ENDTREEEDIT = 1030;
inline constexpr int WM_REPLACEPROJECT = 1031;

// A window as GUI-free code sees it: something messages can be posted to.
class IMessageTarget {
 public:
  virtual ~IMessageTarget() = default;
  // Queues `message` for the window; it is handled after the caller has returned.
  virtual void PostMessage(int message, std::intptr_t wParam = 0) = 0;
};

// A window that can be brought to the front (the editor windows, whatever they show).
class IWindowRef : public IMessageTarget {
 public:
  // Shows the window (restored when minimized) and gives it the focus.
  virtual void Raise() = 0;
};

}  // namespace shell
