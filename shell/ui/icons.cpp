// The workbench's pictures from the resources, rendered once per name.
#include "shell/ui/icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resources live in a static library: they are brought in by name before the first use (the
// registration is declared outside any namespace).
static void InitResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(workbench_icons);
    return true;
  }();
  (void)done;
}

namespace shell {
namespace {

bool preferDesktop = false;

// Names of the desktop theme's icons (freedesktop naming) for the pictures that have one.
struct TThemeName {
  const char* Name;
  const char* Theme;
};
const TThemeName kThemeNames[] = {
    {"btnew", "document-new"},          {"btopen", "document-open"},
    {"btsave", "document-save"},        {"btdelete", "edit-delete"},
    {"btundo", "edit-undo"},            {"btadd", "list-add"},
    {"btrun", "media-playback-start"},  {"btstop", "media-playback-stop"},
    {"btup", "go-up"},                  {"btdown", "go-down"},
    {"btleft", "go-previous"},          {"btright", "go-next"},
    {"btfind", "edit-find"},            {"helpico", "help-contents"},
    {"errico", "dialog-error"},         {"txtico", "text-x-generic"},
};

QString ResourceOf(std::string_view name) {
  return QStringLiteral(":/icons/") + QString::fromLatin1(name.data(), static_cast<int>(name.size())).toLower() +
         QStringLiteral(".svg");
}

QIcon Render(const QString& resource) {
  QSvgRenderer renderer(resource);
  if (!renderer.isValid()) return QIcon();
  QIcon icon;
  for (const int size : {16, 24, 32, 48}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace

bool HasWorkbenchIcon(std::string_view name) {
  InitResources();
  return QFile::exists(ResourceOf(name));
}

QIcon WorkbenchIcon(std::string_view name) {
  InitResources();
  static QHash<QString, QIcon> cache;
  const QString resource = ResourceOf(name);
  auto it = cache.find(resource);
  if (it == cache.end()) it = cache.insert(resource, Render(resource));
  if (preferDesktop) {
    const QString lower = QString::fromLatin1(name.data(), static_cast<int>(name.size())).toLower();
    for (const TThemeName& t : kThemeNames)
      if (lower == QLatin1String(t.Name) && QIcon::hasThemeIcon(QLatin1String(t.Theme)))
        return QIcon::fromTheme(QLatin1String(t.Theme));
  }
  return *it;
}

void PreferDesktopIcons(bool prefer) { preferDesktop = prefer; }

}  // namespace shell
