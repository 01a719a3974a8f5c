// Test helper: another program writing to a base while a store tool runs. Opens the base named by
// its argument for writing, registers a new string as the global object "Written" and saves.
// With a second argument n, it instead leaves n deleted objects in the base (each made and
// deleted again) and saves: a base that the workbench offers to compress. With "oldschema" it
// gives the base a version record of another schema (a base the workbench offers to convert).
// Exit code 0 when the change was saved, 3 when the base could not be opened, 1 on any other
// failure.
#include <cstdlib>
#include <exception>
#include <string>

#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "kernel/qxbkernl.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 1;
  try {
    core::TQXBase base;
    if (!base.StartWork(argv[1], "")) return 3;
    if (argc == 3 && std::string(argv[2]) == "oldschema") {
      const unsigned char words[4] = {1, 0, 2, 0};
      core::TObjId id = core::NilObjId;
      if (!base.CreateObj(words, core::otAMemo, 0, 4, id)) return 1;
      ::SetProjectVerIndex(base.BaseHandle(), base.UserNumber(), id);
      return base.EndWork(true) ? 0 : 1;
    }
    if (argc == 3) {
      const int n = std::atoi(argv[2]);
      const char bytes[4] = {1, 2, 3, 4};
      for (int i = 0; i < n; ++i) {
        core::TObjId id = core::NilObjId;
        if (!base.CreateObj(bytes, core::otAMemo, 0, 4, id) ||
            !base.DeleteObj(id, core::otAMemo, 0))
          return 1;
      }
      return base.EndWork(true) ? 0 : 1;
    }
    core::TQXBPtr<core::TqxbString> s = core::MakeQXBObj<core::TqxbString>(&base);
    s->Value = "written meanwhile";
    s->Insert();
    if (!base.RegisterGlobalObject("Written", s->Id())) return 1;
    return base.EndWork(true) ? 0 : 1;
  } catch (const std::exception&) {
    return 1;
  }
}
