// A one-line label that shows as much of its text as its width holds: a text wider than the label
// ends in an ellipsis and the whole text is its tool tip. It asks the layout for no width of its
// own, so that a long text never widens the window. Workbench shell windows, Qt 6 Widgets.
#pragma once

#include <QLabel>
#include <QString>

namespace shell {

class TElidedLabel final : public QLabel {
 public:
  explicit TElidedLabel(QWidget* parent = nullptr);

  // The text to show; shown elided to the label's width when it is wider.
  void SetWholeText(const QString& text);
  const QString& WholeText() const { return whole_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();
  QString whole_;
};

}  // namespace shell
