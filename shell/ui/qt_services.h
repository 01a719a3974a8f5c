// The Qt side of the workbench's seams: code page 1251 texts at the Qt boundary; window messages
// as posted Qt events; message boxes, the progress window, reload notices, the file chooser and
// the help viewer as the model layer and the shell core ask for them, each answered from the
// answer script when one is given. Workbench shell windows, Qt 6 Widgets.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "model/services/ide_services.h"
#include "shell/core/ide_messages.h"
#include "shell/core/shell_seams.h"
#include "shell/ui/ui_script.h"

class QFileDialog;
class QFont;
class QLabel;
class QMessageBox;
class QStatusBar;

namespace shell {

struct TFontSpec;

QString ToQt(const std::string& cp1251);
std::string FromQt(const QString& text);
// The Qt font of a configured font (name, size in points, styles; size 8 when none is given).
QFont QtFontOf(const TFontSpec& f);

// ---- Window messages ----------------------------------------------------------------------------

// A posted window message: type QEvent::User + number.
class TWindowMessageEvent : public QEvent {
 public:
  TWindowMessageEvent(int message, std::intptr_t wParam)
      : QEvent(static_cast<QEvent::Type>(QEvent::User + message)), Message(message),
        WParam(wParam) {}
  int Message;
  std::intptr_t WParam;
};
// The message number of a posted window message; 0 for any other event.
int WindowMessageOf(const QEvent* event);
// Queues `message` for `receiver` (handled after the caller returns).
void PostWindowMessage(QObject* receiver, int message, std::intptr_t wParam = 0);

// ---- Services -----------------------------------------------------------------------------------

// The width a window needs to show `caption` whole in its title bar: the text in the title
// font, with room for the frame's icon and buttons.
int CaptionWidth(const QString& caption);
// The box TQtMessages shows (not yet shown): never narrower than CaptionWidth of its caption. A
// Yes/No box with the warning icon has No as its default button, any other box Qt's default.
std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& caption,
                                            platform::TMsgButtons buttons, platform::TMsgIcon icon,
                                            QWidget* owner);

// The file dialog TQtFileChooser shows (not yet shown): the request's title, filters, folder and
// proposed name, in the detailed view and wide enough for all its columns.
std::unique_ptr<QFileDialog> MakeFileDialog(const TFileRequest& request, QWidget* owner);

// Message boxes: QMessageBox, or the script's answers.
class TQtMessages final : public model::IMessageService {
 public:
  explicit TQtMessages(TUiScript* script) : script_(script) {}
  platform::TMsgAnswer Show(const std::string& text, const std::string& caption,
                            platform::TMsgButtons buttons, platform::TMsgIcon icon) override;
  // The box's owner; the active window when null.
  QWidget* Owner = nullptr;

 private:
  TUiScript* script_;
};

// The progress window "Processed:" with its item label (TwReview).
class TwReview : public QWidget {
 public:
  explicit TwReview(const QString& caption, QWidget* owner);
  QLabel* llObj;
};

class TQtProgress final : public model::IProgressService {
 public:
  void Begin(const std::string& caption) override;
  void ShowProcessed(const std::string& text) override;
  void End() override;
  QWidget* Owner = nullptr;

 private:
  TwReview* window_ = nullptr;  // open between Begin and End
  bool cursor_ = false;         // the hourglass is on
};

// Reload notices: WM_RELOAD to the controller when it is a window.
class TQtReload final : public model::IReloadService {
 public:
  void PostReload(core::TqxbController* controller) override;
};

class TQtFileChooser final : public IFileChooser {
 public:
  explicit TQtFileChooser(TUiScript* script) : script_(script) {}
  std::optional<std::string> ChooseFile(const TFileRequest& request) override;
  QWidget* Owner = nullptr;

 private:
  TUiScript* script_;
};

class TwHelp;

// Help pages shown in the workbench's help window, one window for all; a page the installation
// lacks is said in a box.
class TQtHelp final : public IHelpService {
 public:
  ~TQtHelp() override;
  void ShowHelp(const std::string& hlpFile, const std::string& topic) override;
  QWidget* Owner = nullptr;  // the window the help window and the box belong to
  std::string LastOpened;    // the page last asked for, with "#" and its heading's anchor
  TwHelp* Window() const;    // the help window, once opened and while it lives

 private:
  QPointer<TwHelp> window_;
};

}  // namespace shell
