// The new-project dialog's rules.
#include "shell/core/new_project.h"

#include <filesystem>

#include "model/services/ide_services.h"

namespace shell {

namespace fs = std::filesystem;

TNewProjectForm TNewProjectForm::Start(const std::string& projectFile, const std::string& homeDir) {
  TNewProjectForm f;
  if (!projectFile.empty()) {
    const fs::path above = fs::path(projectFile).parent_path().parent_path();
    f.BaseLocation = above.string();
    if (f.BaseLocation.empty() || f.BaseLocation.back() != '/') f.BaseLocation += '/';
  } else {
    f.BaseLocation = homeDir + "/Examples/";
  }
  f.Location = f.BaseLocation;
  return f;
}

void TNewProjectForm::SetName(const std::string& name) {
  Name = name;
  Location = BaseLocation + name;
}

void TNewProjectForm::SetLocation(const std::string& location) {
  Location = location;
  const std::size_t slash = location.rfind('/');
  BaseLocation = slash == std::string::npos ? "" : location.substr(0, slash + 1);
}

void TNewProjectForm::Browsed(const std::string& folder) {
  BaseLocation = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
  Location = BaseLocation + Name;
}

bool TNewProjectForm::Create() {
  auto* messages = model::ShellServices().Messages;
  std::error_code ec;
  if (fs::is_directory(Location, ec)) {
    return messages->Show("Folder \"" + Location +
                              "\" already exists. Do you want to use it for new project ?",
                          "Confirm", platform::TMsgButtons::YesNo,
                          platform::TMsgIcon::Question) == platform::TMsgAnswer::Yes;
  }
  if (Location.empty() || (!fs::create_directories(Location, ec) && !fs::is_directory(Location))) {
    messages->Show(Location, kCaptionInvalidDirectory, platform::TMsgButtons::Ok,
                   platform::TMsgIcon::Error);
    return false;
  }
  return true;
}

}  // namespace shell
