#include "shell/ui/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <algorithm>

namespace shell {

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TElidedLabel::SetWholeText(const QString& text) {
  whole_ = text;
  Elide();
}

QSize TElidedLabel::sizeHint() const { return {0, QLabel::sizeHint().height()}; }

QSize TElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void TElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void TElidedLabel::Elide() {
  const int room = contentsRect().width() - 2 * margin();
  const QString shown = fontMetrics().elidedText(whole_, Qt::ElideRight, std::max(room, 0));
  if (shown != text()) setText(shown);
  setToolTip(shown == whole_ ? QString() : whole_);
}

}  // namespace shell
