// The registry as one settings file per hive.
// Platform layer.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/file.h"
#include "platform/ini_file.h"
#include "platform/syscalls.h"

namespace platform {

namespace {

// A variable that is unset and one set to nothing both come out as empty text, so callers need
// only test empty().
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// "\SOFTWARE\x\" -> "SOFTWARE\x".
std::string SectionOf(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  // Backslashes inside the key stay, since they separate the levels DeleteKey compares; a key of
  // backslashes alone gives an empty section name.
  return std::string(key);
}

// Runs `change` on the file's settings while holding the hive's write lock.
int Locked(const std::string& path, const std::function<int(TIniFile&)>& change) {
  // A bare file name has no parent folder, so nothing is created for it and ec stays clear.
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) return ec.value();
  TFile lock;
  if (int e = lock.Open(path + ".lock", TFileOpen::CreateTruncate)) return e;
  // Waits as long as another writer holds the lock; a signal that interrupts the wait only starts
  // it again.
  while (Sys().Flock(lock.Descriptor(), LOCK_EX) != 0) {
    if (errno != EINTR) return errno != 0 ? errno : EIO;
  }
  // The settings are loaded only once the lock is held, so `change` works on what the previous
  // writer left. Loaded earlier, they could be stale and the write would undo that writer's
  // change.
  TIniFile ini(path);
  if (ini.LoadError() != 0) return ini.LoadError();
  return change(ini);  // the lock goes with the descriptor
}

}  // namespace

std::string RegistryFile(THive hive) {
  if (hive == THive::LocalMachine) {
    std::string file = Environment("QX_MACHINE_CONFIG");
    return file.empty() ? "/etc/dranet/qx30.conf" : file;
  }
  // The first variable that is not empty wins. QX_CONFIG_HOME holds the file directly, while the
  // other choices put it in a subfolder.
  std::string folder = Environment("QX_CONFIG_HOME");
  if (!folder.empty()) return folder + "/qx30.conf";
  folder = Environment("XDG_CONFIG_HOME");
  if (folder.empty()) folder = Environment("HOME") + "/.config";
  return folder + "/dranet/qx30.conf";
}

// The path is worked out once here, so later changes to the environment do not move an existing
// object to another file.
TRegistry::TRegistry(THive hive) : path_(RegistryFile(hive)) {}

// Like the other readers, this builds a new TIniFile for the call and takes no lock, so two reads
// in a row may see different states of the file.
bool TRegistry::KeyExists(std::string_view key) const {
  return TIniFile(path_).SectionExists(SectionOf(key));
}

bool TRegistry::ValueExists(std::string_view key, std::string_view name) const {
  return TIniFile(path_).ValueExists(SectionOf(key), name);
}

std::string TRegistry::ReadString(std::string_view key, std::string_view name,
                                  std::string_view fallback) const {
  return TIniFile(path_).ReadString(SectionOf(key), name, fallback);
}

std::int64_t TRegistry::ReadInteger(std::string_view key, std::string_view name,
                                    std::int64_t fallback) const {
  return TIniFile(path_).ReadInteger(SectionOf(key), name, fallback);
}

bool TRegistry::ReadBool(std::string_view key, std::string_view name, bool fallback) const {
  return TIniFile(path_).ReadBool(SectionOf(key), name, fallback);
}

std::vector<std::string> TRegistry::ValueNames(std::string_view key) const {
  return TIniFile(path_).ReadSection(SectionOf(key));
}

int TRegistry::WriteString(std::string_view key, std::string_view name, std::string_view value) {
  return Locked(path_, [&](TIniFile& ini) { return ini.WriteString(SectionOf(key), name, value); });
}

int TRegistry::WriteInteger(std::string_view key, std::string_view name, std::int64_t value) {
  // Stored as decimal text through WriteString, which does the locking.
  return WriteString(key, name, std::to_string(value));
}

int TRegistry::WriteBool(std::string_view key, std::string_view name, bool value) {
  return WriteString(key, name, value ? "1" : "0");
}

int TRegistry::DeleteValue(std::string_view key, std::string_view name) {
  return Locked(path_, [&](TIniFile& ini) { return ini.DeleteKey(SectionOf(key), name); });
}

int TRegistry::DeleteKey(std::string_view key) {
  std::string section = SectionOf(key);
  return Locked(path_, [&](TIniFile& ini) {
    ini.BeginUpdate();
    for (const std::string& name : ini.ReadSections()) {
      // With section "SOFTWARE\x" (10 characters), "SOFTWARE\x\y" has a backslash at index 10 and
      // counts as below it, while "SOFTWARE\xy" has "y" there and stays. The size test comes first
      // to keep that index inside the name.
      bool below = name.size() > section.size() && name[section.size()] == '\\' &&
                   SameIniName(std::string_view(name).substr(0, section.size()), section);
      if (SameIniName(name, section) || below) ini.EraseSection(name);
    }
    return ini.EndUpdate();
  });
}

}  // namespace platform
