// Programs with windows also run without them: the batch mode (no window, messages on stderr,
// SIGINT as the Cancel button). Platform layer: the test for the mode and the SIGINT flag.
#pragma once

namespace platform {

// True without a display (neither DISPLAY nor WAYLAND_DISPLAY set, and no Qt platform named), or
// with QX_BATCH=1.
bool IsBatchMode();

// Installs the SIGINT handler, which only sets the flag Interrupted answers. It is installed
// without SA_RESTART, so that a read waiting on standard input ends as well.
void CatchInterrupt();
// True once a SIGINT arrived after CatchInterrupt.
bool Interrupted();

}  // namespace platform
