// The windows of the position, alignment, icon and find-variables dialogs over their editing
// objects. Model editors, Qt 6 Widgets.
#pragma once

#include <QDialog>

#include "editors/core/d_small.h"
#include "shell/core/shell_seams.h"

class QButtonGroup;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace editors {

// "<name>" position.
class TdPos final : public QDialog {
 public:
  // `frame`: the room the box must stay in (an instance's structure frame); none for a node.
  TdPos(const std::string& name, const TBoxPosition& given, QWidget* parent = nullptr,
        std::optional<TBoxPosition> frame = std::nullopt);
  QSpinBox* Top() const { return udTop_; }
  QSpinBox* Left() const { return udLeft_; }
  QSpinBox* HeightBox() const { return udHeight_; }
  QSpinBox* WidthBox() const { return udWidth_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  // After OK: the position to apply.
  const TBoxPosition& Position() const { return result_; }
  void accept() override;

 private:
  TBoxPosition given_, result_;
  std::optional<TBoxPosition> frame_;
  QSpinBox *udTop_, *udLeft_, *udHeight_, *udWidth_;
  QPushButton *ok_, *cancel_;
};

// "Align according to first".
class TdAlign final : public QDialog {
 public:
  explicit TdAlign(QWidget* parent = nullptr);
  QButtonGroup* Horizontal() const { return horz_; }
  QButtonGroup* Vertical() const { return vert_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  // After OK: the chosen items (0 no change).
  int AlignHorz() const { return alignHorz_; }
  int AlignVert() const { return alignVert_; }
  void accept() override;

 private:
  QButtonGroup *horz_, *vert_;
  QPushButton *ok_, *cancel_;
  int alignHorz_ = 0, alignVert_ = 0;
};

// "Class icon editing".
class TdIcon final : public QDialog {
 public:
  TdIcon(TIconEditSession& session, shell::IFileChooser& files, QWidget* parent = nullptr);
  // The framed picture of the icon; empty while the value holds none.
  QLabel* Picture() const { return im1_; }
  QPushButton* LoadButton() const { return load_; }
  QPushButton* ClearButton() const { return clear_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  void accept() override;
  void reject() override;

 private:
  // Im1 shows the value's picture, or nothing without one.
  void ShowIcon();
  TIconEditSession& session_;
  shell::IFileChooser& files_;
  QLabel* im1_;
  QPushButton *edit_, *load_, *clear_, *ok_, *cancel_;
};

// "Select <n> found variables".
class TdFindV final : public QDialog {
 public:
  TdFindV(TFindVarsSession& session, QWidget* parent = nullptr);
  QListWidget* Candidates() const { return lbv_; }
  QListWidget* Chosen() const { return lbu_; }
  QPushButton* AddButton() const { return add_; }
  QPushButton* RemoveButton() const { return remove_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  void accept() override;

 private:
  void Fill();

  TFindVarsSession& session_;
  QListWidget *lbv_, *lbu_;
  QPushButton *add_, *remove_, *ok_, *cancel_;
};

}  // namespace editors
