// Answering a modal window in a window test: the answer runs on the modal window once it is up,
// from the modal loop the caller starts right after.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace qxtest {

// Runs `answer` on the active modal window once it shows; gives up after about `left` ms.
inline void WhenModal(std::function<void(QWidget*)> answer, int left = 5000) {
  QTimer::singleShot(10, [answer = std::move(answer), left] {
    if (QWidget* w = QApplication::activeModalWidget(); w != nullptr && w->isVisible()) {
      answer(w);
    } else if (left > 0) {
      WhenModal(answer, left - 10);
    }
  });
}

}  // namespace qxtest
