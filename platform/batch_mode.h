// Programs with windows also run without a display: the test of batch mode and SIGINT caught as
// the Cancel button. Platform layer.
#pragma once

namespace platform {

// True without a display (neither DISPLAY nor WAYLAND_DISPLAY set, and no Qt platform named),
// or with QX_BATCH=1.
bool IsBatchMode();

// Installs the SIGINT handler (without SA_RESTART, so that a read of standard input waiting for
// an answer ends too); Interrupted is true once a SIGINT arrived.
void CatchInterrupt();
bool Interrupted();

}  // namespace platform
