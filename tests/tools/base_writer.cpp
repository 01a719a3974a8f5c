// Test helper: another program writing to a base while a store tool runs. Opens the base named by
// its argument for writing, registers a new string as the global object "Written" and saves.
// Exit code 0 when the change was saved, 3 when the base could not be opened, 1 on any other
// failure.
#include <exception>
#include <string>

#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  try {
    core::TQXBase base;
    if (!base.StartWork(argv[1], "")) return 3;
    core::TQXBPtr<core::TqxbString> s = core::MakeQXBObj<core::TqxbString>(&base);
    s->Value = "written meanwhile";
    s->Insert();
    if (!base.RegisterGlobalObject("Written", s->Id())) return 1;
    return base.EndWork(true) ? 0 : 1;
  } catch (const std::exception&) {
    return 1;
  }
}
