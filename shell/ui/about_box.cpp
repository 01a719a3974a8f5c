// The about box.
#include "shell/ui/about_box.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/core/shell_seams.h"
#include "shell/ui/main_window.h"
#include "shell/ui/qt_services.h"

namespace shell {

// Paints the workbench's picture and builds the about box around a small untitled copy of it.
// Mouse presses on the panel and on the link go through TAboutBox::eventFilter, which is installed
// on both; the other labels let presses through to the panel. Keys, and presses outside the panel,
// reach the box's own handlers. A press on the link calls OpenLink, which the constructor sets to
// the desktop's opener and a caller may replace before showing the box.
QPixmap WorkbenchPicture(const QSize& size, bool withTitle) {
  QPixmap pm(size);
  pm.fill(QColor(0xF4, 0xF6, 0xFA));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = size.width(), h = size.height();
  // The titled picture keeps the ground higher so that the text fits below it.
  const double ground = withTitle ? h * 0.62 : h * 0.85;
  // The guard: the ground line a falling body switches at.
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 2));
  p.drawLine(QPointF(w * 0.06, ground), QPointF(w * 0.94, ground));
  // The trajectory: arcs of a continuous phase joined by discrete jumps at the guard.
  QPainterPath path;
  double x = w * 0.08, top = ground - h * 0.45;
  path.moveTo(x, top);
  double span = w * 0.22;
  // Each arc is three quarters as wide as the one before.
  for (int i = 0; i < 4 && x + span < w * 0.95; ++i) {
    // The first curve falls to the ground at half the span, the second climbs to a lower peak.
    // With ground 100 and top 50 the next peaks lie at 67.5 and 78.875. Both curves need the old
    // top, so it moves only after them.
    path.quadTo(x + span * 0.5, top - (ground - top) * 0.1, x + span * 0.5, ground);
    path.quadTo(x + span * 0.5, top + (ground - top) * 0.35, x + span, top + (ground - top) * 0.35);
    top += (ground - top) * 0.35;
    x += span;
    span *= 0.75;
  }
  p.setPen(QPen(QColor(0x1F, 0x4E, 0x9A), 3));
  p.drawPath(path);
  p.setBrush(QColor(0xC0, 0x39, 0x2B));
  p.setPen(Qt::NoPen);
  // The body sits at the start of the path; the position is worked out again because x and top
  // have moved on.
  p.drawEllipse(QPointF(w * 0.08, ground - h * 0.45), h * 0.04, h * 0.04);
  if (withTitle) {
    QFont f = p.font();
    f.setPixelSize(static_cast<int>(h * 0.085));
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x1F, 0x2D, 0x3D));
    p.drawText(QRectF(0, ground + h * 0.06, w, h * 0.3), Qt::AlignHCenter | Qt::AlignTop,
               kApplicationTitle);
  }
  return pm;
}

TAboutBox::TAboutBox(const std::string& homeDir, QWidget* parent) : QDialog(parent) {
  setWindowTitle("About");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  OpenLink = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };

  auto* outer = new QVBoxLayout(this);
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameShape(QFrame::StyledPanel);
  Panel1->setFrameShadow(QFrame::Sunken);
  outer->addWidget(Panel1);
  auto* row = new QHBoxLayout(Panel1);
  Image1 = new QLabel(Panel1);
  Image1->setObjectName("Image1");
  Image1->setPixmap(WorkbenchPicture(QSize(120, 96), false));
  row->addWidget(Image1, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  row->addLayout(texts);
  auto* title = new QLabel(kApplicationTitle, Panel1);
  QFont f = title->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 2);
  title->setFont(f);
  texts->addWidget(title);
  texts->addWidget(new QLabel("Modelling and simulation of hybrid dynamic systems", Panel1));
  Version = new QLabel(kVersionText, Panel1);
  Version->setObjectName("Version");
  texts->addWidget(Version);
  Date = new QLabel(kReleaseDate, Panel1);
  Date->setObjectName("Date");
  texts->addWidget(Date);
  const THelpTarget help = HelpTargetOf(homeDir + "/Help/qx3.hlp", "");
  // The label's text is the address itself: eventFilter passes on whatever stands here.
  Label4 = new QLabel(QUrl::fromLocalFile(ToQt(help.File)).toString(), Panel1);
  Label4->setObjectName("Label4");
  Label4->setStyleSheet("color: blue; text-decoration: underline;");
  Label4->setCursor(Qt::PointingHandCursor);
  Label4->installEventFilter(this);
  texts->addWidget(Label4);
  texts->addStretch(1);
  Panel1->installEventFilter(this);
  // This must run after all labels are made, since it only reaches those that exist by now.
  for (QLabel* label : Panel1->findChildren<QLabel*>())
    if (label != Label4) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The layout's size is settled first, then frozen; the centring below uses that final size.
  adjustSize();
  setFixedSize(size());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// The base class is not called, so Escape also ends in accept and not in reject.
void TAboutBox::keyPressEvent(QKeyEvent*) { accept(); }

void TAboutBox::mousePressEvent(QMouseEvent*) { accept(); }

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    if (watched == Label4) {
      if (OpenLink) OpenLink(Label4->text());
      // The press stops here; passed on, it could travel up to the panel and close the box.
      return true;
    }
    if (watched == Panel1) {
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace shell
