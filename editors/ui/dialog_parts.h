// Parts the editors' dialog windows share: the row of OK, Cancel (and Help) buttons, and ending a
// dialog as its editing object's OK decided. Model editors, Qt 6 Widgets.
#pragma once

#include <QDialog>

#include "editors/core/d_types.h"

class QPushButton;
class QVBoxLayout;

namespace editors {

// OK (default), Cancel and, with `help`, a button of that text at the bottom right of `main`;
// OK calls the dialog's accept, Cancel its reject.
void AddButtonRow(QDialog* dialog, QVBoxLayout* main, QPushButton*& ok, QPushButton*& cancel,
                  const char* help = nullptr);

// Ends `dialog` with Accepted for Ok, Rejected for Cancel; StayOpen leaves it open.
void EndAs(QDialog& dialog, TDialogEnd end);

}  // namespace editors
