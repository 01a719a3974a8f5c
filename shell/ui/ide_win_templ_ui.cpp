// The editor-window base.
#include "shell/ui/ide_win_templ_ui.h"

#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "shell/core/project_commands.h"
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

bool TideWinTempl::IsCurrent() const {
  auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
  QMdiArea* area = sub != nullptr ? sub->mdiArea() : nullptr;
  if (area == nullptr || area->currentSubWindow() == nullptr) return true;
  return area->currentSubWindow() == sub;
}

void TideWinTempl::FitClient(QSize client) {
  auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
  if (sub == nullptr) {
    resize(client);
    return;
  }
  if (sub->isMaximized() || sub->isMinimized()) return;
  // The frame: the title bar above, the border around.
  const int border = sub->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, sub);
  const int title = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
  QSize want = client + QSize(2 * border, title + border);
  QMdiArea* area = sub->mdiArea();
  const QSize room = area != nullptr ? area->viewport()->size() : QSize();
  const bool bounded = room.width() > 100 && room.height() > 100;
  if (bounded) want = want.boundedTo(room);
  sub->resize(want);
  // The style's figures may differ from the frame the sub-window really draws: one correction.
  if (QLayout* l = sub->layout()) l->activate();
  const QSize short_ = client - size();
  if (short_ != QSize(0, 0) && size().isValid()) {
    want = sub->size() + short_;
    if (bounded) want = want.boundedTo(room);
    sub->resize(want);
  }
  if (!bounded) return;
  const QPoint at(std::max(0, std::min(sub->x(), room.width() - sub->width())),
                  std::max(0, std::min(sub->y(), room.height() - sub->height())));
  if (at != sub->pos()) sub->move(at);
}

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
    ReportCommandError(ex, Bench());
  }
  return true;
}

}  // namespace shell
