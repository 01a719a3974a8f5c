// The command-line demo: creates a base, creates and writes a few objects, saves, closes, reopens
// and prints what it reads back, all through the exported functions of the kernel library.
// Argument: the base file (created afresh on every run). Exit code 1 on an error, 0 otherwise.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "kernel/qxbkernl.h"

namespace {

constexpr std::uint8_t kStringType = 21;  // record type of a string object

struct TItem {
  std::string text;      // the object's contents
  std::uint32_t id = 0;  // its id once created
};

// "(page,cell)".
std::string IdText(std::uint32_t id) {
  return "(" + std::to_string(id & 0xFFFFu) + "," + std::to_string(id >> 16) + ")";
}

// The kernel's last error on the base, as text.
std::string LastError(std::int32_t base, std::int32_t user) {
  std::int32_t number = 0;
  std::uint32_t object = 0;
  GetLastQXBError(base, user, &number, &object);
  return "error " + std::to_string(number) + " at " + IdText(object);
}

int Run(const std::string& path) {
  std::vector<TItem> items = {{"Pendulum"},
                              {"Bouncing ball with a coefficient of restitution"},
                              {"Thermostat: heating when T < 19, off when T > 21"}};
  // Failures come back as answers, and their numbers through GetLastQXBError.
  SetQXBaseMode(-1, -1, static_cast<std::int32_t>(QXB_bmNoRaise), 1);
  if (!CreateQXBase(path.c_str(), "", 1, "")) {
    std::fprintf(stderr, "qxdemo: cannot create %s\n", path.c_str());
    return 1;
  }
  std::printf("created base %s\n", path.c_str());
  std::int32_t base = -1, user = -1;
  OpenQXBase(path.c_str(), &base, &user);
  if (base < 0) {
    std::fprintf(stderr, "qxdemo: cannot open %s\n", path.c_str());
    return 1;
  }
  for (TItem& item : items) {
    item.id = CreateQXBObj(base, user, item.text.data(), kStringType, 0,
                           static_cast<std::int32_t>(item.text.size()));
    if (item.id == 0) {
      std::fprintf(stderr, "qxdemo: create failed: %s\n", LastError(base, user).c_str());
      return 1;
    }
    std::printf("created %s: %zu bytes\n", IdText(item.id).c_str(), item.text.size());
  }
  items[0].text = "Pendulum with friction and a hard stop at 30 degrees";
  if (!WriteQXBObj(base, user, items[0].id, kStringType, 0,
                   static_cast<std::int32_t>(items[0].text.size()), items[0].text.data())) {
    std::fprintf(stderr, "qxdemo: write failed: %s\n", LastError(base, user).c_str());
    return 1;
  }
  std::printf("rewrote %s: %zu bytes\n", IdText(items[0].id).c_str(), items[0].text.size());
  if (!SaveQXBase(base, user)) {
    std::fprintf(stderr, "qxdemo: save failed\n");
    return 1;
  }
  CloseQXBase(base, user);
  std::printf("saved and closed\n");

  // Reopened read-only: the one-shot mode applies to this open only.
  SetQXBaseMode(-1, 0, static_cast<std::int32_t>(QXB_bmReadOnly), 1);
  OpenQXBase(path.c_str(), &base, &user);
  if (base < 0) {
    std::fprintf(stderr, "qxdemo: cannot reopen %s\n", path.c_str());
    return 1;
  }
  const std::int32_t size = qxbFileSize(base, user);
  std::printf("reopened: %d page(s), %d bytes, %d deleted object(s)\n", size / 32768, size,
              GetDelObjNumber(base, user));
  int mismatches = 0;
  for (const TItem& item : items) {
    std::uint8_t type = 0, cls = 0;
    GetQXBObjDescr(base, user, item.id, &type, &cls);
    const std::int32_t length = GetQXBObjLength(base, user, item.id);
    std::string text(static_cast<std::size_t>(length), '\0');
    if (!ReadQXBObj(base, user, item.id, kStringType, 0, text.data(), length)) {
      std::fprintf(stderr, "qxdemo: read failed: %s\n", LastError(base, user).c_str());
      ++mismatches;
      continue;
    }
    std::printf("%s type %u, %d bytes: \"%s\"\n", IdText(item.id).c_str(), type, length,
                text.c_str());
    if (text != item.text) ++mismatches;
  }
  CloseQXBase(base, user);
  if (mismatches != 0) {
    std::fprintf(stderr, "qxdemo: %d object(s) read back differently\n", mismatches);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "build/demo.qxb";
  try {
    return Run(path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qxdemo: %s\n", e.what());
    return 1;
  }
}
