/* The exported functions of the kernel library libqxbKernL.so: open, close, save, keep and roll
   back a database; create, read, write, describe and delete its objects; temporary levels, undo
   steps, locks, marks, root indexes, keyword, errors, file size and date. The library's one public
   header; C linkage, fixed-width types (Integer int32_t, Byte and Boolean uint8_t, object id
   uint32_t), by-reference arguments as pointers, names and paths zero-terminated 8-bit text.

   Error contract:
   - An open base is named by a base handle and a user number, both from OpenQXBase. A handle that
     names no open base, or a user number that names no user of that base, never raises: the
     function answers its failure value (given with each function below) and changes nothing.
   - Other failures depend on the base's mode bit QXB_bmNoRaise (for OpenQXBase: the mode the
     base is opened with, or the default mode before a base exists):
     - without it, they are raised as C++ exceptions of the library's exception classes and of no
       other class (kernel::QXB_Error with its number 52..86 and object id, or number 0 for a
       failure outside the numbered errors; kernel::TqxbException; kernel::TqxbExtObjException;
       qxbkernc.h), and memory running out as std::bad_alloc. This is the form for C++ callers.
     - with it, no function raises: each answers its failure value, and GetLastQXBError gives the
       number and object of the failure (71 for an external-object record read as another type,
       0 for a failure outside the numbered errors) and clears them. This is the form for C
       callers, which set QXB_bmNoRaise in the default mode before their first open.
     CreateQXBase, CloseQXBase and SetQXBaseMode with Base -1 never raise.
   - A null pointer where a buffer of a positive size is expected is refused with the failure
     value; a null output pointer is not written; a null name counts as the empty text. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QXBKERNL_API __attribute__((visibility("default")))

/* Mode bits (SetQXBaseMode; pass as int32_t). Bits 0-15: page count of QXB_bmFixedPages. */
#define QXB_bmFixedPages 0x01000000u  /* map that many pages at open */
#define QXB_bmNoRaise 0x02000000u     /* no function raises: failure values and GetLastQXBError */
#define QXB_bmPageUndo 0x08000000u    /* keep the undo file of page images */
#define QXB_bmKeepDeleted 0x10000000u /* a deleted object's head stays as record type 2 */
#define QXB_bmSystem 0x20000000u      /* system mode: marks, class changes, keyword read-back */
#define QXB_bmReadOnly 0x40000000u    /* open read-only; every change is error 83 */
#define QXB_bmExclusive 0x80000000u   /* a second user of the base is refused */
#define QXB_DefaultKernelMode 0x18000000u

/* ---- open, close, save ---- */

/* Opens FileName (or adds a user to the base already open for that file, under any spelling).
   Failure: *Base = -1 (file missing or held by another process, bad size, broken free list, an
   exclusive base in use, a read-only open of a base this process has open for writing); *User
   is then unchanged, and errno holds the cause: the errno of the system call that failed (ENOENT,
   EACCES, EWOULDBLOCK when another process holds the file, EIO, ENOSPC when the undo file cannot
   be made on a full disk, ...), EUCLEAN when the base or its undo file is damaged (a damaged undo
   file is also named in a message box), EBUSY for an exclusive base in use or a read-only open of
   a base this process has open for writing, ENOMEM when memory ran out. A failure to read the base's dictionary
   raises with *Base and *User set (the user is registered); under QXB_bmNoRaise it is kept for
   GetLastQXBError instead and the open succeeds. */
QXBKERNL_API void OpenQXBase(const char* FileName, int32_t* Base, int32_t* User);
/* Removes the user; the last user's close closes the file without saving (unsaved changes roll
   back at the next open). Must not run while another thread is inside a call on the base. */
QXBKERNL_API void CloseQXBase(int32_t Base, int32_t User);
/* Makes the current state the saved one. Failure: 0. */
QXBKERNL_API uint8_t SaveQXBase(int32_t Base, int32_t User);
/* Rolls back to the last save. Failure: 0. */
QXBKERNL_API uint8_t UndoQXBase(int32_t Base, int32_t User);
/* Writes a copy of the current state to FileName, then rebuilds the class-ancestry table.
   Failure: 0 (read-only base); an I/O failure raises TqxbException (under QXB_bmNoRaise: 0). */
QXBKERNL_API uint8_t KeepQXBase(int32_t Base, int32_t User, const char* FileName);
/* The last error number and its object, then cleared. Failure: 0 and 0. */
QXBKERNL_API void GetLastQXBError(int32_t Base, int32_t User, int32_t* ErrNo, uint32_t* ObjId);
/* Creates a base file from TemplateFile (empty: PageCount formatted pages) with KeyWord. The file
   must not be open. Failure: 0. */
QXBKERNL_API uint8_t CreateQXBase(const char* FileName, const char* TemplateFile, int32_t PageCount,
                                  const char* KeyWord);

/* ---- objects ---- */

/* Record type and class byte (type 23: invalid id). Failure: 0 and 0. */
QXBKERNL_API void GetQXBObjDescr(int32_t Base, int32_t User, uint32_t Id, uint8_t* ObjType,
                                 uint8_t* UserDescr);
/* Rewrites the class byte of a live object. Failure: nothing changed. */
QXBKERNL_API void ChangeUserDescr(int32_t Base, int32_t User, uint32_t Id, uint8_t UserDescr);
/* The object's length in bytes. Failure: 0. */
QXBKERNL_API int32_t GetQXBObjLength(int32_t Base, int32_t User, uint32_t Id);
/* Copies at most BufSize bytes of the object into Buffer. Failure: 0; a nil id (page 0) also
   zero-fills the buffer. */
QXBKERNL_API uint8_t ReadQXBObj(int32_t Base, int32_t User, uint32_t Id, uint8_t ObjType,
                                uint8_t UserDescr, void* Buffer, int32_t BufSize);
/* Rewrites the object with Length bytes of Data. Failure: 0. */
QXBKERNL_API uint8_t WriteQXBObj(int32_t Base, int32_t User, uint32_t Id, uint8_t ObjType,
                                 uint8_t UserDescr, int32_t Length, const void* Data);
/* Creates an object; answers its id. Failure: 0 (the nil id). */
QXBKERNL_API uint32_t CreateQXBObj(int32_t Base, int32_t User, const void* Data, uint8_t ObjType,
                                   uint8_t UserDescr, int32_t Length);
/* Deletes the object. Failure: 0. */
QXBKERNL_API uint8_t DelQXBObj(int32_t Base, int32_t User, uint32_t Id, uint8_t ObjType,
                               uint8_t UserDescr);

/* ---- keyword and root indexes ---- */

/* The base's keyword (memory only). Failure: nothing changed. */
QXBKERNL_API void SetQXBKeyWord(int32_t Base, int32_t User, const char* KeyWord);
/* Buffer := the empty text; in system mode, the keyword: at most 255 bytes and the terminator,
   so Buffer holds 256 bytes. Failure: the empty text. */
QXBKERNL_API void GetQXBKeyWord(int32_t Base, int32_t User, char* Buffer);
/* The base's strings are coded with its keyword. Failure: 0. */
QXBKERNL_API uint8_t QXBaseHasCodedStrings(int32_t Base, int32_t User);
/* The user changed the base since its last save. Failure: 0. */
QXBKERNL_API uint8_t QXBaseIsChanged(int32_t Base, int32_t User);
/* Root indexes (a setter on a read-only base raises error 83). Failure: 0 / nothing changed. */
QXBKERNL_API uint32_t GetGOLindex(int32_t Base, int32_t User);
QXBKERNL_API void SetGOLindex(int32_t Base, int32_t User, uint32_t Id);
QXBKERNL_API uint32_t GetProjectVerIndex(int32_t Base, int32_t User);
QXBKERNL_API void SetProjectVerIndex(int32_t Base, int32_t User, uint32_t Id);
QXBKERNL_API uint32_t GetQXBPrjIndex(int32_t Base, int32_t User);
QXBKERNL_API void SetQXBPrjIndex(int32_t Base, int32_t User, uint32_t Id);

/* ---- temporary levels (each answers the level opened, saved or discarded; error 60) ---- */

/* Failure: -1. */
QXBKERNL_API int32_t NextQXBTempLevel(int32_t Base, int32_t User);
QXBKERNL_API int32_t SaveQXBTempLevel(int32_t Base, int32_t User);
QXBKERNL_API int32_t DelQXBTempLevel(int32_t Base, int32_t User);

/* ---- locks, modes, marks ---- */

/* The user gets exclusive use of the base: other users' calls wait until it unlocks (or closes).
   An unlock by a user that does not hold the lock is ignored. Failure: nothing changed. */
QXBKERNL_API void LockQXBase(int32_t Base, int32_t User);
QXBKERNL_API void UnLockQXBase(int32_t Base, int32_t User);
/* Deleted objects kept as record type 2. Failure: 0. */
QXBKERNL_API int32_t GetDelObjNumber(int32_t Base, int32_t User);
/* Base -1, User -1: the default mode of later opens := mode | Bits (On) or mode & ~Bits.
   Base -1, User not -1: Bits become the one-shot bits of the next open that creates a base.
   Otherwise the base's mode := mode | Bits (On) or mode & ~Bits. Failure: nothing changed. */
QXBKERNL_API void SetQXBaseMode(int32_t Base, int32_t User, int32_t Bits, uint8_t On);
/* Mark bits ($20, $40, $80) of an object, in system mode outside temporary levels (error 55).
   Failure: nothing changed / 0. */
QXBKERNL_API void MarkQXBObject(int32_t Base, int32_t User, uint32_t Id, uint8_t Bits);
QXBKERNL_API void UnMarkQXBObject(int32_t Base, int32_t User, uint32_t Id, uint8_t Bits);
QXBKERNL_API uint8_t QXBObjectIsMarked(int32_t Base, int32_t User, uint32_t Id, uint8_t Bits);
/* Stores Path with the base. Failure: nothing changed. */
QXBKERNL_API void SetQXBLibPath(int32_t Base, int32_t User, const char* Path);

/* ---- undo steps ---- */

/* Opens a step with Key: the user's later changes are recorded into it. */
QXBKERNL_API void qxbNextUndo(int32_t Base, int32_t User, int32_t Key);
/* Reverts the newest step with Key (error 60 inside a temporary level). */
QXBKERNL_API void qxbExecUndo(int32_t Base, int32_t User, int32_t Key);
/* Drops every step with Key; answers how many. Failure: 0. */
QXBKERNL_API int32_t qxbCloseUndo(int32_t Base, int32_t User, int32_t Key);

/* ---- the file ---- */

/* Size in bytes. Failure: 0. */
QXBKERNL_API int32_t qxbFileSize(int32_t Base, int32_t User);
/* DOS date-time of the last save that changed the base. Failure: -1. */
QXBKERNL_API int32_t qxbFileDate(int32_t Base, int32_t User);

#ifdef __cplusplus
}
#endif
