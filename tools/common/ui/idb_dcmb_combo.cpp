// The combo box of mounted volumes.
#include "tools/common/ui/idb_dcmb_combo.h"

#include <QFileIconProvider>

#include "tools/common/idb_dcmb.h"
#include "tools/common/ui/tool_dialogs.h"

namespace tools {

TDrivesComboBox::TDrivesComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) selected_ = FromQt(itemData(index).toString());
  });
  FillDrives();
}

void TDrivesComboBox::SetRemovableOnly(bool value) {
  if (value == removableOnly_) return;
  removableOnly_ = value;
  FillDrives();
}

void TDrivesComboBox::FillDrives() {
  QFileIconProvider icons;
  clear();
  for (const TDriveItem& item : ListDrives(removableOnly_)) {
    addItem(icons.icon(QFileIconProvider::Drive), ToQt(DriveItemText(item)), ToQt(item.MountPoint));
  }
  setCurrentIndex(-1);
}

std::string TDrivesComboBox::SelectedDrive() const { return selected_; }

void TDrivesComboBox::SetSelectedDrive(const std::string& mountPoint) {
  if (mountPoint == selected_) return;
  selected_ = mountPoint;
  if (mountPoint.empty()) {
    setCurrentIndex(-1);
    return;
  }
  const int index = findData(ToQt(mountPoint));
  if (index >= 0) setCurrentIndex(index);
}

}  // namespace tools
