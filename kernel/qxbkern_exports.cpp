// The 40 exported functions of the kernel library: thin wrappers that reach a base through the
// registry (TQXBKernel::TBaseCall) and run one operation of the storage engine under its critical
// section. Kernel layer; contract in qxbkernl.h.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "kernel/qxbkern.h"
#include "kernel/qxbkernl.h"

namespace {

using kernel::Kernel;
using kernel::TObjId;
using kernel::TQXB_ph;
using kernel::TqxbUser;
using TBaseCall = kernel::TQXBKernel::TBaseCall;

// Inside a catch block: whether what was thrown is memory running out.
bool RanOutOfMemory() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// The one error contract of the exports (qxbkernl.h). Called inside a catch block: under
// bmNoRaise the failure is kept for GetLastQXBError and the caller answers its failure value;
// otherwise it is raised on as one of the library's exception classes, whatever was thrown.
void StopOrRaise(bool noRaise, TQXB_ph* base) {
  if (noRaise) {
    if (base != nullptr) kernel::NoteFailure(*base);
    return;
  }
  kernel::RaiseAtBoundary();
}

// Runs `body` on the call, or answers `failure` for a bad handle or a stopped failure.
template <class R, class F>
R OnCall(std::int32_t base, std::int32_t user, R failure, F&& body) {
  TBaseCall call(Kernel(), base, user);
  if (!call) return failure;
  try {
    return body(call);
  } catch (...) {
    StopOrRaise((call.Base().Mode() & kernel::bmNoRaise) != 0, &call.Base());
    return failure;
  }
}

// OnCall with the base and the caller's user.
template <class R, class F>
R OnBase(std::int32_t base, std::int32_t user, R failure, F&& body) {
  return OnCall<R>(base, user, failure,
                   [&](TBaseCall& call) { return body(call.Base(), call.User()); });
}

std::uint8_t Bool(bool b) { return b ? 1 : 0; }

}  // namespace

extern "C" {

// ---- open, close, save -------------------------------------------------------------------------

void OpenQXBase(const char* FileName, int32_t* Base, int32_t* User) {
  if (Base == nullptr || User == nullptr) return;
  if (FileName == nullptr || *FileName == '\0') {
    *Base = -1;
    errno = ENOENT;
    return;
  }
  try {
    Kernel().OpenBase(FileName, *Base, *User);
  } catch (...) {
    // A failure of the class-table build reaches here with Base and User set, only when the
    // base's mode lets it raise; any other came before a base was opened (Base is -1), and the
    // default mode decides. With no base to keep the failure for, memory running out is told
    // in errno, so that a caller does not take it for a file it cannot open.
    if (*Base >= 0) kernel::RaiseAtBoundary();
    if (RanOutOfMemory()) errno = ENOMEM;
    StopOrRaise((Kernel().DefaultMode() & kernel::bmNoRaise) != 0, nullptr);
  }
}

void CloseQXBase(int32_t Base, int32_t User) {
  try {
    Kernel().CloseUser(Base, User);
  } catch (...) {
    // Closing never fails for the caller; the base's file is closed by then.
  }
}

uint8_t SaveQXBase(int32_t Base, int32_t User) {
  return OnBase<uint8_t>(Base, User, 0, [](TQXB_ph& b, TqxbUser&) { return Bool(b.Save()); });
}

uint8_t UndoQXBase(int32_t Base, int32_t User) {
  return OnCall<uint8_t>(Base, User, 0, [](TBaseCall& call) { return Bool(call.RollBack()); });
}

uint8_t KeepQXBase(int32_t Base, int32_t User, const char* FileName) {
  return OnBase<uint8_t>(Base, User, 0, [&](TQXB_ph& b, TqxbUser& u) {
    if (FileName == nullptr || *FileName == '\0' || !b.KeepTo(FileName)) return Bool(false);
    Kernel().RebuildClassTable(b, u.Number());
    return Bool(true);
  });
}

void GetLastQXBError(int32_t Base, int32_t User, int32_t* ErrNo, uint32_t* ObjId) {
  int32_t number = 0;
  TObjId obj = kernel::NilObjId;
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser&) {
    number = b.LastErrNo();
    obj = b.ErrObj();
    b.SetErrNo(0);
    b.SetErrObj(kernel::NilObjId);
    return 0;
  });
  if (ErrNo != nullptr) *ErrNo = number;
  if (ObjId != nullptr) *ObjId = obj;
}

uint8_t CreateQXBase(const char* FileName, const char* TemplateFile, int32_t PageCount,
                     const char* KeyWord) {
  if (FileName == nullptr || *FileName == '\0') return 0;
  try {
    return Bool(Kernel().CreateBase(FileName, Text(TemplateFile), PageCount, Text(KeyWord)));
  } catch (...) {
    return 0;
  }
}

// ---- objects -----------------------------------------------------------------------------------

void GetQXBObjDescr(int32_t Base, int32_t User, uint32_t Id, uint8_t* ObjType, uint8_t* UserDescr) {
  std::uint8_t type = 0, cls = 0;
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser& u) {
    std::int32_t length;
    b.Describe(u.Number(), Id, type, cls, length);
    return 0;
  });
  if (ObjType != nullptr) *ObjType = type;
  if (UserDescr != nullptr) *UserDescr = cls;
}

void ChangeUserDescr(int32_t Base, int32_t User, uint32_t Id, uint8_t UserDescr) {
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser& u) {
    b.ChangeUserDescr(u.Number(), Id, UserDescr);
    return 0;
  });
}

int32_t GetQXBObjLength(int32_t Base, int32_t User, uint32_t Id) {
  return OnBase<int32_t>(Base, User, 0, [&](TQXB_ph& b, TqxbUser& u) {
    std::uint8_t type, cls;
    std::int32_t length = 0;
    b.Describe(u.Number(), Id, type, cls, length);
    return length;
  });
}

uint8_t ReadQXBObj(int32_t Base, int32_t User, uint32_t Id, uint8_t ObjType, uint8_t UserDescr,
                   void* Buffer, int32_t BufSize) {
  if (Buffer == nullptr && BufSize > 0) return 0;
  return OnBase<uint8_t>(Base, User, 0, [&](TQXB_ph& b, TqxbUser& u) {
    return Bool(b.ReadObj(u.Number(), Id, ObjType, UserDescr, Buffer, BufSize));
  });
}

uint8_t WriteQXBObj(int32_t Base, int32_t User, uint32_t Id, uint8_t ObjType, uint8_t UserDescr,
                    int32_t Length, const void* Data) {
  if (Data == nullptr && Length > 0) return 0;
  return OnBase<uint8_t>(Base, User, 0, [&](TQXB_ph& b, TqxbUser& u) {
    return Bool(b.WriteObj(u.Number(), Id, ObjType, UserDescr, Length, Data));
  });
}

uint32_t CreateQXBObj(int32_t Base, int32_t User, const void* Data, uint8_t ObjType,
                      uint8_t UserDescr, int32_t Length) {
  if (Data == nullptr && Length > 0) return kernel::NilObjId;
  return OnBase<uint32_t>(Base, User, kernel::NilObjId, [&](TQXB_ph& b, TqxbUser& u) {
    TObjId id = kernel::NilObjId;
    return b.CreateObj(u.Number(), Data, ObjType, UserDescr, Length, id) ? id : kernel::NilObjId;
  });
}

uint8_t DelQXBObj(int32_t Base, int32_t User, uint32_t Id, uint8_t ObjType, uint8_t UserDescr) {
  return OnBase<uint8_t>(Base, User, 0, [&](TQXB_ph& b, TqxbUser& u) {
    return Bool(b.DeleteObj(u.Number(), Id, ObjType, UserDescr));
  });
}

// ---- keyword and root indexes ------------------------------------------------------------------

void SetQXBKeyWord(int32_t Base, int32_t User, const char* KeyWord) {
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser&) {
    b.SetKeyWord(Text(KeyWord));
    return 0;
  });
}

void GetQXBKeyWord(int32_t Base, int32_t User, char* Buffer) {
  if (Buffer == nullptr) return;
  Buffer[0] = '\0';
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser&) {
    if ((b.Mode() & kernel::bmSystem) != 0) {
      const std::string& keyword = b.KeyWord();
      const std::size_t n = std::min<std::size_t>(keyword.size(), 255);
      std::memcpy(Buffer, keyword.data(), n);
      Buffer[n] = '\0';
    }
    return 0;
  });
}

uint8_t QXBaseHasCodedStrings(int32_t Base, int32_t User) {
  return OnBase<uint8_t>(Base, User, 0, [](TQXB_ph& b, TqxbUser&) {
    return Bool((b.ReadRoot().CodedFlags() & 0x80) != 0);
  });
}

uint8_t QXBaseIsChanged(int32_t Base, int32_t User) {
  return OnBase<uint8_t>(Base, User, 0, [](TQXB_ph&, TqxbUser& u) { return Bool(u.Changed()); });
}

uint32_t GetGOLindex(int32_t Base, int32_t User) {
  return OnBase<uint32_t>(Base, User, kernel::NilObjId,
                          [](TQXB_ph& b, TqxbUser&) { return b.ReadRoot().GOLIndex(); });
}

void SetGOLindex(int32_t Base, int32_t User, uint32_t Id) {
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser&) {
    kernel::TQXBRoot root = b.ReadRoot();
    root.SetGOLIndex(Id);
    b.WriteRoot(root);
    return 0;
  });
}

uint32_t GetProjectVerIndex(int32_t Base, int32_t User) {
  return OnBase<uint32_t>(Base, User, kernel::NilObjId,
                          [](TQXB_ph& b, TqxbUser&) { return b.ReadRoot().ProjectVerIndex(); });
}

void SetProjectVerIndex(int32_t Base, int32_t User, uint32_t Id) {
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser&) {
    kernel::TQXBRoot root = b.ReadRoot();
    root.SetProjectVerIndex(Id);
    b.WriteRoot(root);
    return 0;
  });
}

uint32_t GetQXBPrjIndex(int32_t Base, int32_t User) {
  return OnBase<uint32_t>(Base, User, kernel::NilObjId,
                          [](TQXB_ph& b, TqxbUser&) { return b.ReadRoot().PrjIndex(); });
}

void SetQXBPrjIndex(int32_t Base, int32_t User, uint32_t Id) {
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser&) {
    kernel::TQXBRoot root = b.ReadRoot();
    root.SetPrjIndex(Id);
    b.WriteRoot(root);
    return 0;
  });
}

// ---- temporary levels --------------------------------------------------------------------------

int32_t NextQXBTempLevel(int32_t Base, int32_t User) {
  return OnBase<int32_t>(Base, User, -1, [](TQXB_ph&, TqxbUser& u) { return u.NextTempLevel(); });
}

int32_t SaveQXBTempLevel(int32_t Base, int32_t User) {
  return OnBase<int32_t>(Base, User, -1, [](TQXB_ph&, TqxbUser& u) { return u.SaveTempLevel(); });
}

int32_t DelQXBTempLevel(int32_t Base, int32_t User) {
  return OnBase<int32_t>(Base, User, -1, [](TQXB_ph&, TqxbUser& u) { return u.DelTempLevel(); });
}

// ---- locks, modes, marks -----------------------------------------------------------------------

void LockQXBase(int32_t Base, int32_t User) {
  OnCall<int>(Base, User, 0, [](TBaseCall& call) {
    call.Lock();
    return 0;
  });
}

void UnLockQXBase(int32_t Base, int32_t User) {
  OnCall<int>(Base, User, 0, [](TBaseCall& call) {
    call.Unlock();
    return 0;
  });
}

int32_t GetDelObjNumber(int32_t Base, int32_t User) {
  return OnBase<int32_t>(Base, User, 0, [](TQXB_ph& b, TqxbUser&) { return b.DelObjCount(); });
}

void SetQXBaseMode(int32_t Base, int32_t User, int32_t Bits, uint8_t On) {
  const auto bits = static_cast<std::uint32_t>(Bits);
  if (Base == -1) {
    try {
      if (User != -1) {
        Kernel().SetOpenModeBits(bits);
      } else {
        Kernel().ChangeDefaultMode(bits, On != 0);
      }
    } catch (...) {
      // Only the kernel's own section is taken here; nothing of the caller's is changed.
    }
    return;
  }
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser&) {
    b.SetMode(On != 0 ? b.Mode() | bits : b.Mode() & ~bits);
    return 0;
  });
}

void MarkQXBObject(int32_t Base, int32_t User, uint32_t Id, uint8_t Bits) {
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser& u) {
    b.MarkObj(u.Number(), Id, Bits);
    return 0;
  });
}

void UnMarkQXBObject(int32_t Base, int32_t User, uint32_t Id, uint8_t Bits) {
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser& u) {
    b.UnMarkObj(u.Number(), Id, Bits);
    return 0;
  });
}

uint8_t QXBObjectIsMarked(int32_t Base, int32_t User, uint32_t Id, uint8_t Bits) {
  return OnBase<uint8_t>(Base, User, 0, [&](TQXB_ph& b, TqxbUser& u) {
    return Bool(b.IsMarked(u.Number(), Id, Bits));
  });
}

void SetQXBLibPath(int32_t Base, int32_t User, const char* Path) {
  OnBase<int>(Base, User, 0, [&](TQXB_ph& b, TqxbUser&) {
    b.SetLibPath(Text(Path));
    return 0;
  });
}

// ---- undo steps --------------------------------------------------------------------------------

void qxbNextUndo(int32_t Base, int32_t User, int32_t Key) {
  OnBase<int>(Base, User, 0, [&](TQXB_ph&, TqxbUser& u) {
    u.NextUndo(Key);
    return 0;
  });
}

void qxbExecUndo(int32_t Base, int32_t User, int32_t Key) {
  OnBase<int>(Base, User, 0, [&](TQXB_ph&, TqxbUser& u) {
    u.ExecUndo(Key);
    return 0;
  });
}

int32_t qxbCloseUndo(int32_t Base, int32_t User, int32_t Key) {
  return OnBase<int32_t>(Base, User, 0, [&](TQXB_ph&, TqxbUser& u) { return u.CloseUndo(Key); });
}

// ---- the file ----------------------------------------------------------------------------------

int32_t qxbFileSize(int32_t Base, int32_t User) {
  return OnBase<int32_t>(Base, User, 0, [](TQXB_ph& b, TqxbUser&) {
    return static_cast<int32_t>(std::min<std::int64_t>(b.FileSize(), INT32_MAX));
  });
}

int32_t qxbFileDate(int32_t Base, int32_t User) {
  return OnBase<int32_t>(Base, User, -1, [](TQXB_ph& b, TqxbUser&) { return b.FileDate(); });
}

}  // extern "C"
