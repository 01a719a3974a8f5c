/* The kernel library seen from C: every export declared here by hand, looked up by name in the
   built library and called with a bad handle, each answering its documented failure value; then
   one base created, written and read back through the exports, as a C program uses them (with
   bmNoRaise, since C cannot take exceptions). */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Looks up the kernel library's exports by name, casts each to a hand-written function type and
   compares what the calls return or write with fixed expected values. QxbKernlAbiCheck has to come
   first: it sets the file-level library handle, report buffer and failure count that the lookups
   and checks share. A failed check is recorded and the run goes on, so one run can report several
   faults. The casts start from untyped pointers, so the compiler cannot compare these types with
   the library; a changed export signature has to be changed here by hand too. */
typedef void (*TOpenQXBase)(const char*, int32_t*, int32_t*);
typedef void (*TCloseQXBase)(int32_t, int32_t);
typedef uint8_t (*TBaseBool)(int32_t, int32_t);
typedef uint8_t (*TKeepQXBase)(int32_t, int32_t, const char*);
typedef void (*TGetLastQXBError)(int32_t, int32_t, int32_t*, uint32_t*);
typedef uint8_t (*TCreateQXBase)(const char*, const char*, int32_t, const char*);
typedef void (*TGetQXBObjDescr)(int32_t, int32_t, uint32_t, uint8_t*, uint8_t*);
typedef void (*TChangeUserDescr)(int32_t, int32_t, uint32_t, uint8_t);
typedef int32_t (*TGetQXBObjLength)(int32_t, int32_t, uint32_t);
typedef uint8_t (*TReadQXBObj)(int32_t, int32_t, uint32_t, uint8_t, uint8_t, void*, int32_t);
typedef uint8_t (*TWriteQXBObj)(int32_t, int32_t, uint32_t, uint8_t, uint8_t, int32_t, const void*);
typedef uint32_t (*TCreateQXBObj)(int32_t, int32_t, const void*, uint8_t, uint8_t, int32_t);
typedef uint8_t (*TDelQXBObj)(int32_t, int32_t, uint32_t, uint8_t, uint8_t);
typedef void (*TBaseText)(int32_t, int32_t, const char*);
typedef void (*TGetQXBKeyWord)(int32_t, int32_t, char*);
typedef uint32_t (*TBaseId)(int32_t, int32_t);
typedef void (*TSetBaseId)(int32_t, int32_t, uint32_t);
typedef int32_t (*TBaseInt)(int32_t, int32_t);
typedef void (*TBaseVoid)(int32_t, int32_t);
typedef void (*TSetQXBaseMode)(int32_t, int32_t, int32_t, uint8_t);
typedef void (*TMark)(int32_t, int32_t, uint32_t, uint8_t);
typedef uint8_t (*TIsMarked)(int32_t, int32_t, uint32_t, uint8_t);
typedef void (*TKeyVoid)(int32_t, int32_t, int32_t);
typedef int32_t (*TKeyInt)(int32_t, int32_t, int32_t);

#define BAD 1000000 /* no such base */
/* Passed to SetQXBaseMode with 1 to switch it on and 0 to switch it off; the value is written out
   because no kernel header is included here. */
#define NO_RAISE 0x02000000

/* Open only between dlopen and dlclose in QxbKernlAbiCheck; function pointers from Find must not
   be used after that. */
static void* library;
static int failures;
/* The caller's buffer, not owned here. It must hold a terminated string before the first Fail,
   which measures it with strlen. */
static char* report;
static size_t reportSize;

/* Counts the failure first, so the count stays right even when the name no longer fits in the
   report. */
static void Fail(const char* what) {
  size_t used = strlen(report);
  ++failures;
  /* The 2 is for the separator, and the strict comparison leaves a byte for the terminator. With
     16 bytes, "SaveQXBase" fits (0 + 10 + 2 < 16) and uses 12; "UndoQXBase" would then need 12 +
     10 + 2 = 24 and is left out whole, though still counted. */
  if (used + strlen(what) + 2 < reportSize) {
    strcat(report, what);
    strcat(report, "; ");
  }
}

/* A missing export is recorded here and comes back as NULL, so callers only need to skip the call.
   Each lookup counts: a missing OpenQXBase is looked up by all three check functions and adds
   three failures. */
static void* Find(const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == NULL) Fail(name);
  return symbol;
}

/* The do/while makes the macro one statement, so it can follow an unbraced if and take a
   semicolon. It does not leave the calling function when the condition fails. */
#define CHECK(name, cond)    \
  do {                       \
    if (!(cond)) Fail(name); \
  } while (0)

/* Exports with no result to compare are only called: they pass by returning. Each call is guarded
   by its own lookup, so one missing export does not stop the others from being tried. */
static void BadHandles(const char* folder) {
  char missing[512], keyword[256];
  /* Output variables start with values that differ from the expected failure values, so an export
     that writes nothing is told apart from one that clears its outputs. */
  uint8_t type = 7, cls = 7, buffer[8];
  int32_t base = 5, user = 9, number = 7;
  uint32_t object = 7;
  snprintf(missing, sizeof missing, "%s/no/such/folder/x.qxb", folder);
  memset(buffer, 0x55, sizeof buffer);

  TOpenQXBase open = (TOpenQXBase)Find("OpenQXBase");
  if (open) {
    open(missing, &base, &user);
    /* A failed open must change base from 5 to -1 and leave user at its starting 9. */
    CHECK("OpenQXBase", base == -1 && user == 9);
  }
  TCloseQXBase close = (TCloseQXBase)Find("CloseQXBase");
  if (close) close(BAD, 0);
  TBaseBool save = (TBaseBool)Find("SaveQXBase");
  if (save) CHECK("SaveQXBase", save(BAD, 0) == 0);
  TBaseBool undo = (TBaseBool)Find("UndoQXBase");
  if (undo) CHECK("UndoQXBase", undo(BAD, 0) == 0);
  TKeepQXBase keep = (TKeepQXBase)Find("KeepQXBase");
  if (keep) CHECK("KeepQXBase", keep(BAD, 0, missing) == 0);
  TGetLastQXBError last = (TGetLastQXBError)Find("GetLastQXBError");
  if (last) {
    last(BAD, 0, &number, &object);
    CHECK("GetLastQXBError", number == 0 && object == 0);
  }
  TCreateQXBase create = (TCreateQXBase)Find("CreateQXBase");
  /* Creation takes no base handle, so the failure is brought about by a path in a folder that does
     not exist. */
  if (create) CHECK("CreateQXBase", create(missing, "", 1, "") == 0);
  TGetQXBObjDescr descr = (TGetQXBObjDescr)Find("GetQXBObjDescr");
  if (descr) {
    descr(BAD, 0, 0x00010002, &type, &cls);
    CHECK("GetQXBObjDescr", type == 0 && cls == 0);
  }
  TChangeUserDescr change = (TChangeUserDescr)Find("ChangeUserDescr");
  if (change) change(BAD, 0, 0x00010002, 3);
  TGetQXBObjLength length = (TGetQXBObjLength)Find("GetQXBObjLength");
  if (length) CHECK("GetQXBObjLength", length(BAD, 0, 0x00010002) == 0);
  TReadQXBObj read = (TReadQXBObj)Find("ReadQXBObj");
  if (read) {
    /* A refused read must also leave the caller's buffer alone; the first byte still holding the
       fill value shows this. */
    CHECK("ReadQXBObj", read(BAD, 0, 0x00010002, 3, 0, buffer, 8) == 0 && buffer[0] == 0x55);
  }
  TWriteQXBObj write = (TWriteQXBObj)Find("WriteQXBObj");
  if (write) CHECK("WriteQXBObj", write(BAD, 0, 0x00010002, 3, 0, 3, "abc") == 0);
  TCreateQXBObj createObj = (TCreateQXBObj)Find("CreateQXBObj");
  if (createObj) CHECK("CreateQXBObj", createObj(BAD, 0, "abc", 3, 0, 3) == 0);
  TDelQXBObj del = (TDelQXBObj)Find("DelQXBObj");
  if (del) CHECK("DelQXBObj", del(BAD, 0, 0x00010002, 3, 0) == 0);
  TBaseText setKeyword = (TBaseText)Find("SetQXBKeyWord");
  if (setKeyword) setKeyword(BAD, 0, "key");
  TGetQXBKeyWord getKeyword = (TGetQXBKeyWord)Find("GetQXBKeyWord");
  if (getKeyword) {
    /* The old text makes sure that an empty result was written by the export and was not there
       before. */
    strcpy(keyword, "left over");
    getKeyword(BAD, 0, keyword);
    CHECK("GetQXBKeyWord", keyword[0] == '\0');
  }
  TBaseBool coded = (TBaseBool)Find("QXBaseHasCodedStrings");
  if (coded) CHECK("QXBaseHasCodedStrings", coded(BAD, 0) == 0);
  TBaseBool changed = (TBaseBool)Find("QXBaseIsChanged");
  if (changed) CHECK("QXBaseIsChanged", changed(BAD, 0) == 0);
  TBaseId gol = (TBaseId)Find("GetGOLindex");
  if (gol) CHECK("GetGOLindex", gol(BAD, 0) == 0);
  TSetBaseId setGol = (TSetBaseId)Find("SetGOLindex");
  if (setGol) setGol(BAD, 0, 0x00010002);
  TBaseId ver = (TBaseId)Find("GetProjectVerIndex");
  if (ver) CHECK("GetProjectVerIndex", ver(BAD, 0) == 0);
  TSetBaseId setVer = (TSetBaseId)Find("SetProjectVerIndex");
  if (setVer) setVer(BAD, 0, 0x00010002);
  TBaseInt nextLevel = (TBaseInt)Find("NextQXBTempLevel");
  if (nextLevel) CHECK("NextQXBTempLevel", nextLevel(BAD, 0) == -1);
  TBaseInt saveLevel = (TBaseInt)Find("SaveQXBTempLevel");
  if (saveLevel) CHECK("SaveQXBTempLevel", saveLevel(BAD, 0) == -1);
  TBaseInt delLevel = (TBaseInt)Find("DelQXBTempLevel");
  if (delLevel) CHECK("DelQXBTempLevel", delLevel(BAD, 0) == -1);
  TBaseId prj = (TBaseId)Find("GetQXBPrjIndex");
  if (prj) CHECK("GetQXBPrjIndex", prj(BAD, 0) == 0);
  TSetBaseId setPrj = (TSetBaseId)Find("SetQXBPrjIndex");
  if (setPrj) setPrj(BAD, 0, 0x00010002);
  TBaseVoid lock = (TBaseVoid)Find("LockQXBase");
  if (lock) lock(BAD, 0);
  TBaseVoid unlock = (TBaseVoid)Find("UnLockQXBase");
  if (unlock) unlock(BAD, 0);
  TBaseInt dels = (TBaseInt)Find("GetDelObjNumber");
  if (dels) CHECK("GetDelObjNumber", dels(BAD, 0) == 0);
  TSetQXBaseMode mode = (TSetQXBaseMode)Find("SetQXBaseMode");
  if (mode) mode(BAD, 0, 0x40000000, 1);
  TMark mark = (TMark)Find("MarkQXBObject");
  if (mark) mark(BAD, 0, 0x00010002, 0x20);
  TMark unmark = (TMark)Find("UnMarkQXBObject");
  if (unmark) unmark(BAD, 0, 0x00010002, 0x20);
  TIsMarked marked = (TIsMarked)Find("QXBObjectIsMarked");
  if (marked) CHECK("QXBObjectIsMarked", marked(BAD, 0, 0x00010002, 0x20) == 0);
  TBaseText libPath = (TBaseText)Find("SetQXBLibPath");
  if (libPath) libPath(BAD, 0, folder);
  TKeyVoid nextUndo = (TKeyVoid)Find("qxbNextUndo");
  if (nextUndo) nextUndo(BAD, 0, 7);
  TKeyVoid execUndo = (TKeyVoid)Find("qxbExecUndo");
  if (execUndo) execUndo(BAD, 0, 7);
  TKeyInt closeUndo = (TKeyInt)Find("qxbCloseUndo");
  if (closeUndo) CHECK("qxbCloseUndo", closeUndo(BAD, 0, 7) == 0);
  TBaseInt size = (TBaseInt)Find("qxbFileSize");
  if (size) CHECK("qxbFileSize", size(BAD, 0) == 0);
  TBaseInt date = (TBaseInt)Find("qxbFileDate");
  /* The failure value here is -1, unlike the 0 expected from qxbFileSize. */
  if (date) CHECK("qxbFileDate", date(BAD, 0) == -1);
}

/* The exports a program working on one base calls, looked up once; false when one is missing. */
struct TBaseExports {
  TCreateQXBase create;
  TOpenQXBase open;
  TSetQXBaseMode mode;
  TCreateQXBObj createObj;
  TReadQXBObj read;
  TGetLastQXBError last;
  TBaseBool save;
  TCloseQXBase close;
};

/* All eight lookups run before the test, so every missing name is reported, not just the first
   one. */
static int FindBaseExports(struct TBaseExports* x) {
  x->create = (TCreateQXBase)Find("CreateQXBase");
  x->open = (TOpenQXBase)Find("OpenQXBase");
  x->mode = (TSetQXBaseMode)Find("SetQXBaseMode");
  x->createObj = (TCreateQXBObj)Find("CreateQXBObj");
  x->read = (TReadQXBObj)Find("ReadQXBObj");
  x->last = (TGetLastQXBError)Find("GetLastQXBError");
  x->save = (TBaseBool)Find("SaveQXBase");
  x->close = (TCloseQXBase)Find("CloseQXBase");
  return x->create && x->open && x->mode && x->createObj && x->read && x->last && x->save &&
         x->close;
}

static void RoundTrip(const char* folder) {
  char path[512];
  char text[16];
  /* Starting at -1 makes an open that never writes a handle fail the check below. */
  int32_t base = -1, user = -1, number = -1;
  uint32_t id, object = 1;
  struct TBaseExports x;
  if (!FindBaseExports(&x)) return;
  snprintf(path, sizeof path, "%s/from_c.qxb", folder);
  CHECK("round trip: create", x.create(path, "", 1, "") == 1);
  x.open(path, &base, &user);
  CHECK("round trip: open", base >= 0);
  /* Everything after this needs a real handle; the failed open is already recorded. */
  if (base < 0) return;
  /* Set on this base before the deliberate wrong-type read below, whose failure must come back as
     a value. */
  x.mode(base, user, NO_RAISE, 1);
  /* The length 6 covers the letters of "from C" without the terminator, so none is stored. */
  id = x.createObj(base, user, "from C", 3, 0, 6);
  /* The zeroed buffer supplies the terminator strcmp needs. The read asks for 16 bytes of a 6-byte
     record and is still expected to succeed. */
  memset(text, 0, sizeof text);
  CHECK("round trip: read", x.read(base, user, id, 3, 0, text, sizeof text) == 1);
  CHECK("round trip: contents", strcmp(text, "from C") == 0);
  /* A failure comes back as a value, and its number through GetLastQXBError. */
  CHECK("round trip: wrong type", x.read(base, user, id, 4, 0, text, sizeof text) == 0);
  x.last(base, user, &number, &object);
  /* The error must name the record that was read: object starts at 1 and has to become id. */
  CHECK("round trip: error 71", number == 71 && object == id);
  CHECK("round trip: save", x.save(base, user) == 1);
  x.close(base, user);
}

/* With QXB_bmNoRaise in the default mode nothing raises into C: a damaged dictionary at open, an
   external-object record read as another type, a mark outside system mode, a keep into a missing
   folder. Any exception here would end the process. */
static void NoRaiseEverywhere(const char* folder) {
  char path[512], copy[512];
  char text[16];
  int32_t base = -1, user = -1, number = -1;
  uint32_t ext, object = 1;
  struct TBaseExports x;
  TKeepQXBase keep = (TKeepQXBase)Find("KeepQXBase");
  TMark mark = (TMark)Find("MarkQXBObject");
  TSetBaseId setPrj = (TSetBaseId)Find("SetQXBPrjIndex");
  /* FindBaseExports stands first so that its lookups run even when one of the three above failed.
     Returning here leaves the default mode untouched, so there is nothing to restore. */
  if (!FindBaseExports(&x) || !keep || !mark || !setPrj) return;
  snprintf(path, sizeof path, "%s/quiet.qxb", folder);
  snprintf(copy, sizeof copy, "%s/no/such/folder/copy.qxb", folder);
  /* The pair -1, -1 addresses the default mode instead of one base. It has to be set before the
     opens, because an open that fails has no handle yet on which to set the mode. */
  x.mode(-1, -1, NO_RAISE, 1);
  CHECK("no raise: create", x.create(path, "", 1, "") == 1);
  x.open(path, &base, &user);
  CHECK("no raise: open", base >= 0);
  if (base >= 0) {
    ext = x.createObj(base, user, "ref", 19, 0, 3);
    CHECK("no raise: external object read as a string",
          x.read(base, user, ext, 3, 0, text, 4) == 0);
    x.last(base, user, &number, &object);
    CHECK("no raise: error 71", number == 71 && object == ext);
    /* The mark returns nothing, so its refusal can only be seen through the last error, expected
       to be 55. */
    mark(base, user, ext, 0x20);
    x.last(base, user, &number, &object);
    CHECK("no raise: mark outside system mode", number == 55);
    CHECK("no raise: keep into a missing folder", keep(base, user, copy) == 0);
    /* The project index names no project: the dictionary cannot be read at the next open. */
    setPrj(base, user, ext);
    /* The bad index has to reach the file, since the next open reads it from there. */
    CHECK("no raise: save", x.save(base, user) == 1);
    x.close(base, user);
    /* Clears the closed handle, so that the check after the second open cannot pass on the old
       value. */
    base = -1;
    x.open(path, &base, &user);
    /* The open is expected to give a usable handle even so; the damage is reported through the
       last error, and the base still has to be closed. */
    CHECK("no raise: open with a damaged dictionary", base >= 0);
    if (base >= 0) {
      x.last(base, user, &number, &object);
      CHECK("no raise: the dictionary's error", number != 0);
      x.close(base, user);
    }
  }
  /* Every path after the default mode was set reaches this line, so the mode does not stay on for
     later users of the same loaded library. */
  x.mode(-1, -1, NO_RAISE, 0);
}

/* Answers the number of failed checks; their names go to `out`. */
int QxbKernlAbiCheck(const char* libraryPath, const char* folder, char* out, size_t outSize) {
  /* The buffer must have room for at least one byte, as the terminator is written without looking
     at outSize. */
  report = out;
  reportSize = outSize;
  report[0] = '\0';
  failures = 0;
  /* RTLD_NOW makes an unresolved function show up here as a load failure instead of at some later
     call. RTLD_LOCAL keeps the library's names out of the global scope, so they are reached
     through this handle. */
  library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    /* Replaces the empty report with the loader's message; the result 1 stands for the load
       failure, and there is no handle to close. */
    snprintf(out, outSize, "dlopen: %s", dlerror());
    return 1;
  }
  BadHandles(folder);
  RoundTrip(folder);
  NoRaiseEverywhere(folder);
  dlclose(library);
  return failures;
}
