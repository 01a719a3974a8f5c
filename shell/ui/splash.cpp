// The splash window.
#include "shell/ui/splash.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "shell/ui/about_box.h"

namespace shell {

// Shows a borderless picture window on top of the others that ends itself. The single-shot timer,
// a key press and a mouse press on the picture all lead to close(), and WA_DeleteOnClose then
// frees the window, so the pointer ShowSplash returns is valid only until that moment.
TGate::TGate(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setWindowTitle(QString());
  setAttribute(Qt::WA_DeleteOnClose);
  Pic = new QLabel(this);
  Pic->setObjectName("Pic");
  Pic->setPixmap(WorkbenchPicture(QSize(400, 240), true));
  Pic->setGeometry(0, 0, Pic->pixmap().width(), Pic->pixmap().height());
  Pic->installEventFilter(this);
  // The client area is exactly the picture.
  setFixedSize(Pic->size());
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  Timer1 = new QTimer(this);
  Timer1->setSingleShot(true);
  Timer1->setInterval(2000);
  connect(Timer1, &QTimer::timeout, this, &QWidget::close);
  Timer1->start();
}

void TGate::keyPressEvent(QKeyEvent*) { close(); }

bool TGate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Pic && event->type() == QEvent::MouseButtonPress) {
    close();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

TGate* ShowSplash(QWidget* owner) {
  auto* gate = new TGate(owner);
  gate->show();
  // Lets the splash paint before start-up work keeps the event loop from running; user input stays
  // queued, so no key or click closes the window in here.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return gate;
}

}  // namespace shell
