/*
 * Builds four small dialogs: box position, alignment, class icon and the choice of variables to
 * find. Each constructor lays out its widgets and connects them, and accept gathers the result.
 * The position and alignment dialogs keep their results in members for the caller to read after
 * OK. The icon and variable dialogs instead pass each click to a session held by reference, which
 * must outlive them, and then redraw from it.
 */
#include "editors/ui/d_small_ui.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "editors/ui/dialog_parts.h"
#include "shell/ui/qt_services.h"

namespace editors {

using shell::ToQt;

// ---- position -----------------------------------------------------------------------------------

TdPos::TdPos(const std::string& name, const TBoxPosition& given, QWidget* parent,
             std::optional<TBoxPosition> frame)
    : QDialog(parent), given_(given), frame_(frame) {
  setWindowTitle(ToQt(PositionCaption(name)));
  auto* main = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  auto field = [&](const char* label, std::int32_t value) {
    auto* spin = new QSpinBox;
    // The spin box clamps to this range, so a given -5 is shown, and read back, as 0.
    spin->setRange(0, kPositionMax);
    spin->setWrapping(false);
    spin->setValue(value);
    grid->addWidget(new QLabel(QString::fromLatin1(label)), row, 0);
    grid->addWidget(spin, row++, 1);
    return spin;
  };
  udTop_ = field("Top", given.Top);
  udLeft_ = field("Left", given.Left);
  udHeight_ = field("Height", given.Height);
  udWidth_ = field("Width", given.Width);
  main->addLayout(grid);
  AddButtonRow(this, main, ok_, cancel_);
}

void TdPos::accept() {
  // The fields are filled by position, in the order top, left, height, width; a change of order in
  // TBoxPosition must be followed here.
  const TBoxPosition edited{udTop_->value(), udLeft_->value(), udHeight_->value(),
                            udWidth_->value()};
  // PositionOk compares against the box as it was given and writes result_; its answer goes to
  // EndAs.
  EndAs(*this, PositionOk(given_, edited, result_, frame_));
}

// ---- align --------------------------------------------------------------------------------------

TdAlign::TdAlign(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Align according to first"));
  auto* main = new QVBoxLayout(this);
  auto* groups = new QHBoxLayout;
  // Both item arrays must hold at least five texts. The index of a text becomes the id of its
  // button, which is the number accept stores.
  auto group = [&](const char* title, const char* const* items, QButtonGroup*& buttons) {
    auto* box = new QGroupBox(QString::fromLatin1(title));
    auto* l = new QVBoxLayout(box);
    buttons = new QButtonGroup(this);
    for (int k = 0; k < 5; ++k) {
      auto* r = new QRadioButton(QString::fromLatin1(items[k]));
      buttons->addButton(r, k);
      l->addWidget(r);
    }
    // A button is checked from the start and the group is exclusive, so checkedId gives 0 to 4 and
    // not the -1 of an empty choice.
    buttons->button(0)->setChecked(true);
    groups->addWidget(box);
  };
  group("Horizontal", kAlignHorizontalItems, horz_);
  group("Vertical", kAlignVerticalItems, vert_);
  main->addLayout(groups);
  AddButtonRow(this, main, ok_, cancel_);
}

// The choices are copied only on OK; after Cancel the members keep their earlier values.
void TdAlign::accept() {
  alignHorz_ = horz_->checkedId();
  alignVert_ = vert_->checkedId();
  QDialog::accept();
}

// ---- icon ---------------------------------------------------------------------------------------

TdIcon::TdIcon(TIconEditSession& session, shell::IFileChooser& files, QWidget* parent)
    : QDialog(parent), session_(session), files_(files) {
  setWindowTitle(QStringLiteral("Class icon editing"));
  auto* main = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  im1_ = new QLabel;
  im1_->setFrameShape(QFrame::Box);
  im1_->setFixedSize(40, 40);
  row->addWidget(im1_);
  auto* column = new QVBoxLayout;
  edit_ = new QPushButton(ToQt(session_.EditCaption()));
  edit_->setEnabled(false);
  load_ = new QPushButton(QStringLiteral("Load ..."));
  clear_ = new QPushButton(QStringLiteral("Clear"));
  column->addWidget(edit_);
  column->addWidget(load_);
  column->addWidget(clear_);
  row->addLayout(column);
  main->addLayout(row);
  AddButtonRow(this, main, ok_, cancel_, "Help");
  load_->setEnabled(session_.CanChange());
  clear_->setEnabled(session_.CanChange());
  connect(load_, &QPushButton::clicked, this, [this] {
    shell::TFileRequest request;
    request.Filter = TIconEditSession::kFilter;
    const std::optional<std::string> file = files_.ChooseFile(request);
    // A cancelled choice changes nothing, nor does a path longer than 255 bytes: 255 is loaded,
    // 256 is not. The picture is redrawn in each case.
    if (file && file->size() <= 255) session_.Load(*file);
    ShowIcon();
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    session_.Clear();
    ShowIcon();
  });
  ShowIcon();
}

// Redraws from the session's icon, so it has to follow each change made there.
void TdIcon::ShowIcon() {
  // Bytes no image reader takes show as no picture, like an empty value.
  QPixmap picture;
  const core::TqxbIcon& icon = session_.Icon();
  if (icon.HasIcon()) {
    const auto bytes = icon.Data();
    picture.loadFromData(bytes.data(), static_cast<uint>(bytes.size()));
  }
  if (picture.isNull()) {
    im1_->clear();
    return;
  }
  // Only pictures larger than the space inside the frame are scaled, keeping their proportions.
  // With 38 by 38 inside, a 64 by 32 picture becomes 38 by 19, while a 16 by 16 one stays as it
  // is, centred.
  const QSize room = im1_->contentsRect().size();
  im1_->setAlignment(Qt::AlignCenter);
  im1_->setPixmap(picture.width() > room.width() || picture.height() > room.height()
                      ? picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      : picture);
}

void TdIcon::accept() {
  session_.Ok();
  QDialog::accept();
}

// Cancel is passed on because Load and Clear have already acted on the session while the dialog
// was open.
void TdIcon::reject() {
  session_.Cancel();
  QDialog::reject();
}

// ---- find variables -----------------------------------------------------------------------------

TdFindV::TdFindV(TFindVarsSession& session, QWidget* parent) : QDialog(parent), session_(session) {
  setWindowTitle(ToQt(session_.Caption()));
  auto* main = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Unrestricted variables")), 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("Find")), 0, 2);
  lbv_ = new QListWidget;
  lbu_ = new QListWidget;
  grid->addWidget(lbv_, 1, 0);
  grid->addWidget(lbu_, 1, 2);
  auto* middle = new QVBoxLayout;
  add_ = new QPushButton(QStringLiteral(">"));
  remove_ = new QPushButton(QStringLiteral("<"));
  middle->addWidget(add_);
  middle->addWidget(remove_);
  grid->addLayout(middle, 1, 1);
  main->addLayout(grid);
  AddButtonRow(this, main, ok_, cancel_);
  connect(add_, &QPushButton::clicked, this, [this] {
    // Without a current item the session gets -1 in place of a row.
    session_.Add(lbv_->currentItem() ? lbv_->currentRow() : -1);
    Fill();
  });
  connect(remove_, &QPushButton::clicked, this, [this] {
    session_.Remove(lbu_->currentItem() ? lbu_->currentRow() : -1);
    Fill();
  });
  Fill();
}

// Rebuilds both lists after each move. Row numbers go back to the session as indexes, so the names
// must stay in the session's order; sorting a list widget would make Add and Remove pick the wrong
// variable.
void TdFindV::Fill() {
  lbv_->clear();
  lbu_->clear();
  for (const std::string& n : session_.CandidateNames()) lbv_->addItem(ToQt(n));
  for (const std::string& n : session_.ChosenNames()) lbu_->addItem(ToQt(n));
}

void TdFindV::accept() {
  // The session already holds the chosen variables, so only its answer is needed to end the
  // dialog.
  EndAs(*this, session_.Ok());
}

}  // namespace editors
