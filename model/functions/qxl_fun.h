// The function compiler: the text of an algorithmic function or procedure (header, then either
// the library entry of an external function or local declarations and a statement body)
// compiled into a stored TFunction, inside a temporary level so that a failure leaves the
// stored function as it was. Two entry points: CompileText, the text editor's apply callback for
// a whole edited text, and CompileFromScanner, one function read from a running scanner (a local
// function of a continuous behaviour). Model layer (unit qxl_fun). Names are resolved in the
// function's scope: the project, a class, or a behaviour of a class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/qx_lex.h"
#include "model/database/qx_var.h"
#include "model/records/qxp.h"

namespace model {

class TideVarProc;
class TVarDefProc;

// Entries of the message table, 1 .. kFunMessageCount.
inline constexpr int kFunMessageCount = 14;
// Text of message `n` ("Invalid statement" .. "Invalid type of returned value"); empty outside
// 1..14. A text holding "=>" gets a blank and the current token in double quotes appended.
std::string_view FunMessages(int n);

// The first line that makes CompileText skip CheckScope (exact, letter case included).
inline constexpr std::string_view kNoCheckLine = "~~NOCHECK";
// CompileText's message when CheckScope refuses the compiled text.
inline constexpr std::string_view kIncompatibleText =
    "Changes in the header are not compatible with elements which used this function or "
    "procedure";

// Attribute bits a compile sets and clears (format: TNamedObject.Attr).
inline constexpr std::uint32_t kAttrExternalBit = 0x80000000u;
inline constexpr std::uint32_t kAttrNewHeaderBit = 0x40000000u;

class TFunCompiler {
 public:
  // The scanner (a string-list scanner with options $C000) is made and the keyword numbers of
  // the scanner's current table taken. `function` is the caller's and must outlive the compiler.
  TFunCompiler(TqxDevClass* cls, TBehavior* behavior, void* data, TFunction* function);
  virtual ~TFunCompiler();
  TFunCompiler(const TFunCompiler&) = delete;
  TFunCompiler& operator=(const TFunCompiler&) = delete;

  // The apply callback of the text editor. -1: compiled and committed, `msg` empty. 0: compiled,
  // but CheckScope refused it; `msg` is kIncompatibleText and nothing of the compile stays.
  // Otherwise the position (at least 1; each line end counts two) of the token at which the
  // compile failed, with the error in `msg`; nothing of the compile stays. A first line
  // kNoCheckLine skips CheckScope and is deleted from `lines`. The function must be stored.
  // Never raises.
  int CompileText(std::vector<std::string>& lines, std::string& msg);
  // One function from the caller's scanner, from its current token to the ";" after the
  // function, which is consumed. A function without id is inserted. Raises on any error, the
  // temporary level then cancelled.
  void CompileFromScanner(core::TScaner& scanner);
  // The body half for a function whose header an earlier CompileFromScanner with
  // DeclarationOnly read: from the current token (its "procedure" or "function") the header is
  // passed over to "is", the formal parameters join the scope, then the external entry or the
  // local declarations and the statements are read; the ";" after the function is consumed.
  // Raises on any error, the temporary level then cancelled.
  void CompileBody(core::TScaner& scanner);

  // The check after a successful CompileText; true here.
  virtual bool CheckScope();
  // Raises TideException with message `n` (see FunMessages for the "=>" rule).
  [[noreturn]] void Error(int n) const;

  TqxDevClass* Class;                 // the function's class; nil for a project function
  TBehavior* Behavior;                // its behaviour; nil for a class or project function
  TFunction* Function;                // the function compiled; not owned
  void* Data;                         // the caller's; not read here
  // CompileFromScanner reads the header only: the local declarations and the statements are
  // passed over (TAlgStmProc::SkipStatements), so that names declared later may be used.
  bool DeclarationOnly = false;
  core::TStringArrayScaner Scanner;   // CompileText's scanner
  TideVarProc* Processor = nullptr;   // the scope's processor while a compile runs

 private:
  struct TKeywords {
    std::int32_t Procedure = -1, Function = -1, Return = -1, Is = -1, Begin = -1, End = -1,
                 External = -1;
  };
  class TScope;

  // Steps shared by both entry points, on `scanner` whose current token starts the function.
  void ReadKindAndName(core::TScaner& scanner);
  void ReadParams(core::TScaner& scanner, TVarDefProc& decl);
  // "RETURN" and the result type; an undefined type is refused (message 14) at both entries.
  void ReadResultType(core::TScaner& scanner, TVarDefProc& decl);
  // "EXTERNAL" with its library line (`spec`; the statements of an earlier body are deleted),
  // or the locals and the body; bit 31 of Attr is cleared for a body at both entries. `deleteOldLocals`: the old locals go when new ones come.
  void ReadRest(core::TScaner& scanner, TVarDefProc& decl, std::string& spec,
                bool deleteOldLocals);
  // The result type of a function, "IS", then ReadRest.
  void ReadTail(core::TScaner& scanner, TVarDefProc& decl, std::string& spec,
                bool deleteOldLocals);
  // Both halves of CompileFromScanner (bodyHalf false) and CompileBody (true).
  void ReadFromScanner(core::TScaner& scanner, bool bodyHalf);
  // "BEGIN" and the statements compiled into the body.
  void ReadBody(core::TScaner& scanner);
  // The statements of the body deleted with their parts: before the parameters and locals their
  // elements name go, since an element's expression is deleted by loading it.
  void DeleteBody();
  void ReadExternal(core::TScaner& scanner, std::string& spec);
  void WriteExtSpec(const std::string& spec);
  bool IsKeyword(const core::TScaner& scanner, std::int32_t number) const;

  TKeywords kw_;                       // keyword numbers taken at construction
  core::TScaner* current_ = nullptr;   // the scanner of the compile running; for Error
};

}  // namespace model
