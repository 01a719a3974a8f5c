// The help window: the installed guides (Markdown pages of the installation's "Help" folder)
// listed at the left and read in a text browser at the right; links lead from page to page and
// to headings. Workbench shell windows, Qt 6 Widgets.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "shell/core/help_pages.h"

class QListWidget;
class QSplitter;
class QTextBrowser;
class QUrl;

namespace shell {

class TwHelp final : public QWidget {
 public:
  explicit TwHelp(QWidget* parent = nullptr);

  // Lists the pages of `helpDir` and shows `file` at the heading `anchor` (empty: its top).
  void ShowPage(const std::string& helpDir, const std::string& file, const std::string& anchor);
  const std::string& CurrentFile() const { return file_; }
  // Scrolls to the heading whose anchor is `anchor`; false when the page has none.
  bool ScrollToAnchor(const std::string& anchor);
  // The heading block shown at the top of the text, as its anchor (empty at the page's top).
  std::string TopHeading() const;

  QListWidget* Pages = nullptr;
  QTextBrowser* Text = nullptr;

 private:
  void Load(const std::string& file);
  // Widens the page list (and the window with it) until every title shows whole.
  void FitPageList();
  void FollowLink(const QUrl& url);

  QSplitter* split_ = nullptr;
  std::string helpDir_;
  std::string file_;
  std::vector<THelpPage> pages_;
};

}  // namespace shell
