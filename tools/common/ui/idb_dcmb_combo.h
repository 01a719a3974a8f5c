// The volume list of the password dialog: a combo box of the mounted volumes with their icons.
// Tools layer, Qt 6 Widgets; the list itself comes from tools/common/idb_dcmb.h.
#pragma once

#include <QComboBox>
#include <string>

namespace tools {

class TDrivesComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TDrivesComboBox(QWidget* parent = nullptr);
  // Only removable volumes and RAM disks; the list is filled again on a change.
  bool RemovableOnly() const { return removableOnly_; }
  void SetRemovableOnly(bool value);
  // The mount point of the selected volume; empty for none. Setting a mount point that no item
  // has stores it and keeps the selection as it was.
  std::string SelectedDrive() const;
  void SetSelectedDrive(const std::string& mountPoint);
  // Rebuilds the items; nothing is selected afterwards.
  void FillDrives();

 private:
  bool removableOnly_ = false;
  std::string selected_;  // the mount point last set or picked
};

}  // namespace tools
