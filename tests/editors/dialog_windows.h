// Test support for the editors' dialog windows: the three ways out of a dialog.
#pragma once

#include <QDialog>
#include <QPushButton>

namespace qxtest {

enum class TWay { Ok, Cancel, CloseBox };
inline constexpr TWay kAllWays[] = {TWay::Cancel, TWay::CloseBox, TWay::Ok};

// Leaves `d` by its OK button, its Cancel button or its close box.
inline void Leave(QDialog& d, QPushButton* ok, QPushButton* cancel, TWay way) {
  switch (way) {
    case TWay::Ok: ok->click(); break;
    case TWay::Cancel: cancel->click(); break;
    case TWay::CloseBox: d.close(); break;
  }
}

}  // namespace qxtest
