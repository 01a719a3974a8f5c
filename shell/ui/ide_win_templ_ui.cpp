// The editor-window base.
#include "shell/ui/ide_win_templ_ui.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QPainter>

#include "shell/ui/qt_services.h"

namespace shell {

TideWinTempl::TideWinTempl(TWorkbench& bench, QWidget* parent)
    : QWidget(parent), bench_(bench), core_(bench, *this) {}

TideWinTempl::~TideWinTempl() = default;

void TideWinTempl::PrintContents(QPainter& painter) { render(&painter); }

void TideWinTempl::PostMessage(int message, std::intptr_t wParam) {
  PostWindowMessage(this, message, wParam);
}

void TideWinTempl::Raise() {
  QWidget* frame = parentWidget() != nullptr ? parentWidget() : this;
  if (frame->isMinimized()) frame->showNormal();
  frame->show();
  frame->raise();
  if (auto* sub = qobject_cast<QMdiSubWindow*>(frame); sub && sub->mdiArea())
    sub->mdiArea()->setActiveSubWindow(sub);
  setFocus();
}

void TideWinTempl::Close() { PostMessage(WM_CLOSE); }

bool TideWinTempl::event(QEvent* e) {
  const int message = WindowMessageOf(e);
  if (message == 0) return QWidget::event(e);
  try {
    if (message == WM_CLOSE) {
      QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
      frame->close();
    } else if (message == WM_RELOAD) {
      Reload();
    } else {
      HandleMessage(message, static_cast<TWindowMessageEvent*>(e)->WParam);
    }
  } catch (const std::exception& ex) {
    model::ShellServices().Messages->Show(ex.what(), "Error", platform::TMsgButtons::Ok,
                                          platform::TMsgIcon::Error);
  }
  return true;
}

}  // namespace shell
