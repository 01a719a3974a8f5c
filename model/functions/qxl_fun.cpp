// The function compiler: both entry points and the steps they share.
// Model layer (unit qxl_fun).
#include "model/functions/qxl_fun.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/store/qxbase.h"
#include "model/functions/fun_impl.h"
#include "model/functions/qx_fun.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/records/qxp_fields.h"
#include "model/report/ide_type.h"
#include "model/services/ide_services.h"
#include "model/statements/ide_obj.h"
#include "model/statements/qx_alg.h"

namespace model {

using core::TLexemKind;

namespace {

// Error numbers start at 1, so message n is entry n - 1 here, and callers pass the numbers as
// literals: inserting or reordering an entry changes what existing Error calls report. Entries 2
// and 6 end in "=>", the mark by which Error knows to append the current token. The texts travel
// as exceptions: CompileText turns them into a message and a position, while the two scanner entry
// points let them out to the caller.
constexpr std::string_view kFunMessages[kFunMessageCount] = {
    "Invalid statement",
    "Unknown variable =>",
    "\";\" expected",
    "\"procedure\" or \"function\" expected",
    "Identifier expected",
    "Identifier redeclared =>",
    "\"return\" expected",
    "\"is\" expected",
    "\"begin\" expected",
    "\"end\" expected",
    "Identifier of the function (procedure) expected after \"end\"",
    "Invalid declaration of the external function",
    "Invalid DLL-name",
    "Invalid type of returned value",
};

// An error of the statement body, raised at the position the statement processor gives.
class TBodyError : public TideException {
 public:
  TBodyError(const std::string& msg, std::int32_t pos) : TideException(msg), Pos(pos) {}
  std::int32_t Pos;  // position of the failing token
};

// The editor's position of the scanner's current token: its own, or where the scanner stands
// when no token is current; at least 1.
std::int32_t TokenPosition(const core::TScaner& scanner) {
  // The lower bound of 1 keeps an error position apart from CompileText's other results, -1 for
  // accepted and 0 for refused by CheckScope: a position of 0 is reported as 1.
  const std::int32_t pos = scanner.Lexem().Pos > 0 ? scanner.Lexem().Pos : scanner.Position();
  return std::max<std::int32_t>(pos, 1);
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char above 127 may have.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::string_view FunMessages(int n) {
  // Outside 1..14 the result is empty, so Error with such a number raises an exception with no
  // text.
  if (n < 1 || n > kFunMessageCount) return {};
  return kFunMessages[n - 1];
}

// The scope of one compile: the declaration parser on the compile's scanner and the scope's
// processor, made current with its inner scope marked, popped and freed at the end.
class TFunCompiler::TScope {
 public:
  // The declaration parser shares the compile's scanner, so tokens it consumes are consumed for
  // the compiler too. Nothing is pushed until both members exist; if building either throws, the
  // processor stack is unchanged.
  TScope(TFunCompiler& compiler, core::TScaner& scanner)
      : compiler_(compiler),
        decl_(compiler.Function->Base(), &scanner),
        vp_(fun_impl::MakeScopeProc(*compiler.Function->Base(), compiler.Class,
                                    compiler.Behavior)) {
    vp_->MarkScope();
    core::TExpression::PushVarProcessor(vp_.get());
    compiler.Processor = vp_.get();
  }
  ~TScope() {
    // The processor leaves the expression stack before the members are destroyed; in the other
    // order the stack would briefly hold a pointer to a freed processor.
    core::TExpression::PopVarProcessor();
    compiler_.Processor = nullptr;
  }
  // A copy would pop the processor stack a second time.
  TScope(const TScope&) = delete;
  TScope& operator=(const TScope&) = delete;

  TVarDefProc& Decl() { return decl_; }

 private:
  TFunCompiler& compiler_;
  TVarDefProc decl_;                 // declarations of parameters and local variables
  std::unique_ptr<TideVarProc> vp_;  // the scope's processor; owned
};

TFunCompiler::TFunCompiler(TqxDevClass* cls, TBehavior* behavior, void* data,
                           TFunction* function)
    : Class(cls), Behavior(behavior), Function(function), Data(data), Scanner(0xC000) {
  using core::TScaner;
  // The numbers are taken once, and IsKeyword compares them with lexem values. A scanner passed to
  // CompileFromScanner or CompileBody must therefore number its keywords as the table did at this
  // moment.
  kw_.Procedure = TScaner::KeywordIndex("PROCEDURE");
  kw_.Function = TScaner::KeywordIndex("FUNCTION");
  kw_.Return = TScaner::KeywordIndex("RETURN");
  kw_.Is = TScaner::KeywordIndex("IS");
  kw_.Begin = TScaner::KeywordIndex("BEGIN");
  kw_.End = TScaner::KeywordIndex("END");
  kw_.External = TScaner::KeywordIndex("EXTERNAL");
}

TFunCompiler::~TFunCompiler() = default;

bool TFunCompiler::CheckScope() { return true; }

void TFunCompiler::Error(int n) const {
  std::string msg(FunMessages(n));
  // Only a text holding "=>" is completed, and only while a compile runs. For a name f already in
  // use, message 6 becomes: Identifier redeclared => "f". The scanner must still stand on the
  // offending token when Error is called.
  if (msg.find("=>") != std::string::npos && current_ != nullptr) {
    msg += " \"" + current_->Lexem().Text + "\"";
  }
  throw TideException(msg);
}

bool TFunCompiler::IsKeyword(const core::TScaner& scanner, std::int32_t number) const {
  // A negative number, the default in TKeywords, matches no token.
  return number >= 0 && scanner.Lexem().Kind == TLexemKind::lkKeyword &&
         scanner.Lexem().Value == number;
}

void TFunCompiler::ReadKindAndName(core::TScaner& scanner) {
  scanner.ReadLexem();
  if (IsKeyword(scanner, kw_.Procedure)) {
    Function->ResultType = 0;
  } else if (IsKeyword(scanner, kw_.Function)) {
    // 255 is a placeholder: being non-zero, it makes ReadTail expect "return", and ReadResultType
    // then overwrites it with the real type.
    Function->ResultType = 255;  // a function; its type follows "return"
  } else {
    Error(4);
  }
  scanner.NextLexem();
  if (scanner.Lexem().Kind != TLexemKind::lkIdent) Error(5);
  Function->Name->Value = scanner.Lexem().Text;
  // The name is set first because the check receives the function itself. The scanner has not
  // moved on, so message 6 quotes this name.
  if (!Processor->CheckNewIdent(*Function)) Error(6);
}

void TFunCompiler::ReadParams(core::TScaner& scanner, TVarDefProc& decl) {
  scanner.NextLexem();
  for (;;) {
    for (auto& p : decl.ParseFormalParams()) {
      // Insert comes first so that the parameter has an id when it is listed. The move comes last:
      // it hands the object to the processor, and p must not be used afterwards. From then on
      // later declarations and the body can resolve the name.
      p->Insert();
      Function->FParams->AddLastItem(*p);
      Processor->AddVariable(std::move(p));
    }
    scanner.ReadLexem();
    if (scanner.Lexem().Kind == TLexemKind::lkRParen) break;
    // This is the declaration parser's Error with its own numbering; 10 is not the "end" message
    // of the table above.
    if (scanner.Lexem().Kind != TLexemKind::lkSemicolon) decl.Error(10);
    scanner.NextLexem();
  }
  scanner.NextLexem();
}

void TFunCompiler::ReadResultType(core::TScaner& scanner, TVarDefProc& decl) {
  scanner.ReadLexem();
  if (!IsKeyword(scanner, kw_.Return)) Error(7);
  scanner.NextLexem();
  core::TTypeDefPtr def = decl.ParseType();
  const core::TExpType vt = def->VT();
  if (vt == core::TExpType::nullET) Error(14);
  Function->ResultType = ExpTypeToModelType(vt);
  // The old definition's id is saved before the field is overwritten, since nothing else here
  // would lead to that object. Only types in StructTypes get a stored definition; for others the
  // type code is enough and the field stays nil.
  const core::TObjId old = Function->ResultTypeDef;
  Function->ResultTypeDef = core::NilObjId;
  if (StructTypes.Contains(vt)) {
    def->Insert();
    Function->ResultTypeDef = def->Id();
  }
  fields::DeleteOwned(*Function->Base(), old);
}

void TFunCompiler::ReadExternal(core::TScaner& scanner, std::string& spec) {
  scanner.NextLexem();
  if (scanner.Lexem().Kind != TLexemKind::lkString) Error(12);
  const std::string library = scanner.Lexem().Text;
  // The lower-cased copy serves only this test: "M.DLL" passes, and spec keeps the spelling of the
  // source.
  if (Lower(library).find(".dll") == std::string::npos) Error(13);
  // The quotes are put back because the token text comes without them. From external "m.dll" name
  // "f"; the result is "m.dll" name "f", and the scanner is left on the ";" that the entry point
  // checks.
  spec = "\"" + library + "\"";
  scanner.NextLexem();
  if (scanner.Lexem().Kind == TLexemKind::lkSemicolon) return;
  if (scanner.GetLexemText() != "NAME") Error(12);
  scanner.NextLexem();
  if (scanner.Lexem().Kind != TLexemKind::lkString) Error(12);
  spec += " name \"" + scanner.Lexem().Text + "\"";
  scanner.NextLexem();
}

void TFunCompiler::ReadRest(core::TScaner& scanner, TVarDefProc& decl, std::string& spec,
                            bool deleteOldLocals) {
  scanner.ReadLexem();
  if (IsKeyword(scanner, kw_.External)) {
    // Attr is assigned, not or-ed, so all other bits go. WriteExtSpec relies on this: it tests for
    // exactly this value.
    Function->Attr = static_cast<std::int32_t>(kAttrExternalBit);
    ReadExternal(scanner, spec);
    // An external function has no body: the statements of an earlier one go.
    DeleteBody();
    return;
  }
  // Only the external bit is cleared: 0x80000001 becomes 0x00000001. The work is done unsigned
  // because this is the sign bit of the stored 32-bit value.
  Function->Attr = static_cast<std::int32_t>(static_cast<std::uint32_t>(Function->Attr) &
                                             ~kAttrExternalBit);
  if (DeclarationOnly) {
    // The locals are skipped without being parsed. The end-of-text test is what stops this loop
    // when "begin" is missing.
    while (!IsKeyword(scanner, kw_.Begin)) {
      if (scanner.Lexem().Kind == TLexemKind::lkEof) Error(9);
      scanner.NextLexem();
    }
    scanner.NextLexem();
    TAlgStmProc(Processor).SkipStatements(scanner);
  } else if (scanner.Lexem().Kind == TLexemKind::lkIdent) {
    // The body goes before the locals its expressions name. CompileText passes false because it
    // has already deleted both.
    if (deleteOldLocals) {
      DeleteBody();
      fun_impl::DeleteVariables(*Function->LVars);
    }
    // The loop stops at any keyword; whether it is "begin" is left to ReadBody, which raises
    // message 9 otherwise.
    while (scanner.Lexem().Kind != TLexemKind::lkKeyword &&
           scanner.Lexem().Kind != TLexemKind::lkEof) {
      for (auto& v : decl.ParseDeclaration(TLVar::kClass)) {
        // The parser may return a variable that already has an id; inserting is only for those
        // without one, the others are written back.
        if (core::IsNilObjId(v->Id())) {
          v->Insert();
        } else {
          v->Store();
        }
        Function->LVars->AddLastItem(*v);
        Processor->AddVariable(std::move(v));
      }
      scanner.NextLexem();
    }
  }
  if (!DeclarationOnly) ReadBody(scanner);
  scanner.ReadLexem();
  if (!IsKeyword(scanner, kw_.End)) Error(10);
  scanner.NextLexem();
  // The name compared is the one ReadKindAndName has just set or, in the body half, the one loaded
  // from the record.
  if (scanner.Lexem().Kind != TLexemKind::lkIdent || scanner.Lexem().Text != Function->Name->Value) {
    Error(11);
  }
  scanner.NextLexem();
}

void TFunCompiler::DeleteBody() {
  // The parts are reached through the statements, so they must go while the statements still
  // exist.
  TideStatement::DeleteListParts(*Function->Body);
  core::TOwnsItemsScope owning(true);
  Function->Body->DeleteAllItems();
}

void TFunCompiler::ReadBody(core::TScaner& scanner) {
  if (!IsKeyword(scanner, kw_.Begin)) Error(9);
  scanner.NextLexem();
  TAlgStmProc stms(Processor);
  stms.IsFunction = Function->ResultType != 0;
  stms.ResultType = ModelTypeToExpType(Function->ResultType);
  core::TTypeDefPtr resultDef = LoadTypeDef(Function->Base(), Function->ResultTypeDef);
  // The processor gets a bare pointer, so resultDef must stay alive until Compile returns.
  stms.ResultTypeDef = resultDef.get();
  // Compile reports failure by its result; the exception carries the position the statement
  // processor recorded, which CompileText prefers to the scanner's.
  if (!stms.Compile(*Function->Body, scanner)) throw TBodyError(stms.ErrorText, stms.ErrorPos);
}

void TFunCompiler::ReadTail(core::TScaner& scanner, TVarDefProc& decl, std::string& spec,
                            bool deleteOldLocals) {
  if (Function->ResultType != 0) ReadResultType(scanner, decl);
  scanner.ReadLexem();
  if (!IsKeyword(scanner, kw_.Is)) Error(8);
  scanner.NextLexem();
  ReadRest(scanner, decl, spec, deleteOldLocals);
}

void TFunCompiler::WriteExtSpec(const std::string& spec) {
  core::TQXBase& base = *Function->Base();
  // An existing memo is reused under its id, otherwise one is inserted. A function that is no
  // longer external loses its memo. Both paths may change ExtSpec, so this must run before the
  // function is stored.
  if (static_cast<std::uint32_t>(Function->Attr) == kAttrExternalBit) {
    auto memo = core::MakeQXBObj<core::TqxbSMemo>(&base);
    if (core::IsNilObjId(Function->ExtSpec)) {
      memo->Insert();
      Function->ExtSpec = memo->Id();
    } else {
      memo->SetId(Function->ExtSpec);
      memo->Load();
    }
    memo->Lines = {spec};
    memo->Store();
  } else if (!core::IsNilObjId(Function->ExtSpec)) {
    base.DeleteObject(Function->ExtSpec);
    Function->ExtSpec = core::NilObjId;
  }
}

int TFunCompiler::CompileText(std::vector<std::string>& lines, std::string& msg) {
  msg.clear();
  bool noCheck = false;
  if (!lines.empty() && lines.front() == kNoCheckLine) {
    noCheck = true;
    // The marker must go before the scanner gets the lines, or it would be read as the function's
    // start. Reported positions therefore count in the shortened text.
    lines.erase(lines.begin());
  }
  int result = kApplyAccepted;
  current_ = &Scanner;
  Scanner.SetSource(lines);
  try {
    TScope scope(*this, Scanner);
    Function->Load();
    core::TTempLevelScope level(*Function->Base());
    try {
      // The old body goes before the parameters and locals its elements name.
      DeleteBody();
      {
        core::TOwnsItemsScope owning(true);
        fun_impl::DeleteVariables({Function->LVars.get(), Function->FParams.get()});
      }
      ReadKindAndName(Scanner);
      // Only CompileText refuses a name that hides another object; ReadFromScanner makes no such
      // test. The scanner still stands on the name, so that is the position reported.
      if (TNamedObject* hidden = Processor->FindHidden(*Function)) {
        throw TideException("This identifier hides \"" + TTreeObj::ObjectText(hidden) +
                            "\". Use QXL-representation");
      }
      Scanner.NextLexem();
      if (Scanner.Lexem().Kind == TLexemKind::lkLParen) ReadParams(Scanner, scope.Decl());
      std::string spec;
      ReadTail(Scanner, scope.Decl(), spec, false);
      Scanner.ReadLexem();
      if (Scanner.Lexem().Kind != TLexemKind::lkSemicolon) Error(3);
      WriteExtSpec(spec);
      Function->Attr = static_cast<std::int32_t>(static_cast<std::uint32_t>(Function->Attr) &
                                                 ~kAttrNewHeaderBit);
      Function->Store();
      // The check runs after Store, so an override sees the compiled function. Without Commit the
      // level is cancelled when it goes out of scope, taking the stored changes with it.
      if (noCheck || CheckScope()) {
        level.Commit();
      } else {
        msg = kIncompatibleText;
        result = 0;
      }
    } catch (const TBodyError& e) {
      // This handler must precede the general one, which would also catch a TBodyError and lose
      // its position.
      msg = e.what();
      result = std::max<std::int32_t>(e.Pos, 1);
    } catch (const std::exception& e) {
      msg = e.what();
      result = TokenPosition(Scanner);
    }
  } catch (const std::exception& e) {
    msg = e.what();
    result = TokenPosition(Scanner);
  }
  if (result != kApplyAccepted) {
    // The level is gone: the function's image in memory is read back from its record.
    try {
      if (!core::IsNilObjId(Function->Id())) Function->Load();
    } catch (const std::exception&) {
    }
  }
  current_ = nullptr;
  return result;
}

void TFunCompiler::CompileFromScanner(core::TScaner& scanner) { ReadFromScanner(scanner, false); }

void TFunCompiler::CompileBody(core::TScaner& scanner) { ReadFromScanner(scanner, true); }

void TFunCompiler::ReadFromScanner(core::TScaner& scanner, bool bodyHalf) {
  current_ = &scanner;
  // Errors leave this method as exceptions, so a destructor clears current_ on every path.
  struct TReset {
    TFunCompiler* c;
    ~TReset() { c->current_ = nullptr; }
  } reset{this};
  TScope scope(*this, scanner);
  // Being declared after the scope, the level is destroyed first: a cancel happens while the
  // scope's processor is still current.
  core::TTempLevelScope level(*Function->Base());
  try {
    std::string spec;
    if (bodyHalf) {
      // The header was read before: passed over to "is", the formal parameters join the scope.
      Function->Load();
      scanner.ReadLexem();
      while (!IsKeyword(scanner, kw_.Is)) {
        if (scanner.Lexem().Kind == TLexemKind::lkEof) Error(8);
        scanner.NextLexem();
      }
      TObjList params;
      // The header's text is skipped, so the parameters come from the stored list; without them
      // the body could not resolve their names.
      TideVarProc::AddListObjects(*Function->FParams, params, 0);
      for (auto& p : params) Processor->AddVariable(std::move(p));
      scanner.NextLexem();
      ReadRest(scanner, scope.Decl(), spec, true);
    } else {
      if (core::IsNilObjId(Function->Id())) {
        // The insert happens inside the level, so a failed compile leaves no new function behind.
        Function->Insert();
      } else {
        Function->Load();
      }
      ReadKindAndName(scanner);
      scanner.NextLexem();
      if (scanner.Lexem().Kind == TLexemKind::lkLParen) {
        if (!DeclarationOnly) DeleteBody();
        {
          core::TOwnsItemsScope owning(true);
          fun_impl::DeleteVariables(*Function->FParams);
        }
        ReadParams(scanner, scope.Decl());
      }
      ReadTail(scanner, scope.Decl(), spec, true);
    }
    WriteExtSpec(spec);
    scanner.ReadLexem();
    if (scanner.Lexem().Kind != TLexemKind::lkSemicolon) Error(3);
    scanner.NextLexem();
    Function->Attr = static_cast<std::int32_t>(static_cast<std::uint32_t>(Function->Attr) &
                                               ~kAttrNewHeaderBit);
    Function->Store();
    level.Commit();
  } catch (const TBodyError& e) {
    // TBodyError is known only in this file, so callers get a plain TideException with the same
    // text; the position is not passed on.
    throw TideException(e.what());
  }
}

}  // namespace model
