// The command-line demo: creates a base, creates and writes a few objects, saves, closes, reopens
// and prints what it reads back. Argument: the base file (created afresh on every run).
// Exit code 1 on an error, 0 otherwise.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "kernel/qxbkernc.h"

namespace {

using kernel::TObjId;
using kernel::TQXB_ph;

constexpr std::uint8_t kStringType = 21;  // record type of a string object

struct TItem {
  std::string text;  // the object's contents
  TObjId id = 0;     // its id once created
};

int Run(const std::string& path) {
  std::vector<TItem> items = {{"Pendulum"},
                              {"Bouncing ball with a coefficient of restitution"},
                              {"Thermostat: heating when T < 19, off when T > 21"}};
  TQXB_ph creator(path, kernel::DefaultKernelMode);
  if (!creator.CreateBase(path, "", 1)) {
    std::fprintf(stderr, "qxdemo: cannot create %s (error %d)\n", path.c_str(),
                 creator.LastErrNo());
    return 1;
  }
  std::printf("created base %s\n", path.c_str());
  {
    TQXB_ph base(path, kernel::DefaultKernelMode);
    if (!base.OpenFile()) {
      std::fprintf(stderr, "qxdemo: cannot open %s (error %d)\n", path.c_str(), base.LastErrNo());
      return 1;
    }
    for (TItem& item : items) {
      base.CreateObj(-1, item.text.data(), kStringType, 0,
                     static_cast<std::int32_t>(item.text.size()), item.id);
      std::printf("created %s: %zu bytes\n", kernel::ObjIdToText(item.id).c_str(),
                  item.text.size());
    }
    items[0].text = "Pendulum with friction and a hard stop at 30 degrees";
    base.WriteObj(-1, items[0].id, kStringType, 0, static_cast<std::int32_t>(items[0].text.size()),
                  items[0].text.data());
    std::printf("rewrote %s: %zu bytes\n", kernel::ObjIdToText(items[0].id).c_str(),
                items[0].text.size());
    if (!base.Save()) {
      std::fprintf(stderr, "qxdemo: save failed\n");
      return 1;
    }
    base.CloseFile();
    std::printf("saved and closed\n");
  }
  TQXB_ph base(path, kernel::DefaultKernelMode | kernel::bmReadOnly);
  if (!base.OpenFile()) {
    std::fprintf(stderr, "qxdemo: cannot reopen %s (error %d)\n", path.c_str(), base.LastErrNo());
    return 1;
  }
  std::printf("reopened: %u page(s), %lld bytes, free list at %s\n", base.PageCount(),
              static_cast<long long>(base.FileSize()),
              kernel::ObjIdToText(base.FreeHead()).c_str());
  int mismatches = 0;
  for (const TItem& item : items) {
    std::uint8_t type, cls;
    std::int32_t length;
    base.Describe(-1, item.id, type, cls, length);
    std::string text(static_cast<std::size_t>(length), '\0');
    base.ReadObj(-1, item.id, kStringType, 0, text.data(), length);
    std::printf("%s type %u, %d bytes: \"%s\"\n", kernel::ObjIdToText(item.id).c_str(), type,
                length, text.c_str());
    if (text != item.text) ++mismatches;
  }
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
