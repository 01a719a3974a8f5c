// The statement writers: stored statements written back as indented text in the modelling
// language, Pascal or Java. Expression texts come from the expressions themselves in the
// expression printer's current mode, which is not switched here.
// Model layer (unit qx_alg).
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/lang/qx_exp_nodes.h"
#include "model/database/qx_names.h"
#include "model/statements/qx_alg.h"
#include "model/statements/qx_alg_impl.h"

namespace model {

using core::IsNilObjId;
using core::TExpression;
using core::TObjId;
using core::TQXBase;
using core::TQXBObj;
using core::TQXBPtr;

namespace {

// Turns stored statements into lines of text in the dialect set on TAlgStmProc. StatementsText and
// WriteStatement put VarProc in force for the length of the call, if there is one, and hand over
// to a TWriter. Its List loads the items in turn, Statement picks the method for the kind of
// statement, and compound statements come back to List through Nested with a deeper indent. Names
// go through VarNameText, and "?" stands in the text for a name or expression that cannot be had.
// The hook held here is shared by all writers: SetOnJavaValueClass replaces it and Send reads it
// for Java.
TJavaValueClassFunc& JavaValueClassHook() {
  static TJavaValueClassFunc hook;
  return hook;
}

// The text of a stored expression; "?" for one that does not load.
std::string ExpText(TQXBase* base, TObjId id) {
  // A nil id means that there is no expression and gives an empty text, unlike an id that is set
  // but does not load.
  if (IsNilObjId(id)) return {};
  TQXBPtr<TExpression> e = TExpression::LoadExpression(base, id);
  return e ? e->GetText() : std::string("?");
}

// The name with its last "."-separated part removed; the name itself when it holds no ".".
std::string CutLastPart(const std::string& name) {
  // Cuts at the last dot only: "A.B.C" gives "A.B".
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// Returns the hook that was in force, so that a caller can put it back later. With an empty hook
// installed, writing a Java send that has arguments throws.
TJavaValueClassFunc SetOnJavaValueClass(TJavaValueClassFunc hook) {
  return std::exchange(JavaValueClassHook(), std::move(hook));
}

// ---- Lines --------------------------------------------------------------------------------------

void TStmStringList::AddIndented(const std::string& s, int indent) {
  // Two blanks per level, so indent 3 gives six. A negative indent counts as 0; without the max it
  // would turn into a huge size_t in the cast.
  push_back(std::string(static_cast<std::size_t>(std::max(indent, 0)) * 2, ' ') + s);
}

void TStmStringList::AddLinesIndented(const TStrings& lines, int indent) {
  for (const std::string& line : lines) AddIndented(line, indent);
}

// The ending of the "_Par" array through which Call passes a parameter in Pascal. Code 2 gives
// "_ParI"; a code outside 1..7 gives the plain "_Par", whose elements Call also resets after use.
std::string ModelTypeSuffix(const TFParam& param) {
  switch (param.TypeCode) {
    case 1: return "D";
    case 2: return "I";
    case 3: return "Byte";
    case 4: return "Short";
    case 5: return "Bool";
    case 6: return "Str";
    case 7: return "Char";
    default: return {};
  }
}

// ---- Names --------------------------------------------------------------------------------------

std::string TAlgStmProc::VarNameText(TQXBObj* obj) const {
  // The sources are asked in a fixed order: the OnVarName hook, the variable processor in force,
  // then the object's own name. The first one present decides, and later ones are not tried even
  // if its text is empty.
  if (obj == nullptr) return "?";
  std::string s;
  if (OnVarName) {
    OnVarName(obj, s);
    return s;
  }
  // This is the processor that StatementsText and WriteStatement install from VarProc, or the one
  // already in force when VarProc is null.
  if (core::TVarProcessor* vp = TExpression::VarProcessor()) return vp->VarName(obj);
  if (auto* named = dynamic_cast<TNamedObject*>(obj)) return named->Name->Value;
  return "?";
}

// ---- Writer -------------------------------------------------------------------------------------

class TAlgStmProc::TWriter {
 public:
  // Keeps a reference to proc, so the writer must not outlive it.
  explicit TWriter(TAlgStmProc& proc) : p_(proc) {}

  // Gives the lines of one list, already indented. An item that is neither a statement nor a
  // string adds no line.
  TStmStringList List(core::TqxbList& stms, int indent) {
    TStmStringList out;
    // Must stay a named local: it then lives until List returns and so spans the recursion through
    // Statement and Nested.
    TNestingStep step(depth_);
    auto walk = OwnCursor(stms);
    if (!walk) return out;
    TQXBase& base = *stms.Base();
    while (!walk->Eof()) {
      const TObjId id = walk->NextItemId();
      TQXBPtr<TQXBObj> item = LoadItem(base, id);
      if (auto* stm = dynamic_cast<TStatement*>(item.get())) {
        Statement(out, *stm, indent);
      } else if (auto* text = dynamic_cast<core::TqxbString*>(item.get())) {
        out.AddIndented("-- " + text->Value, indent);
      }
    }
    return out;
  }

  // The casts are tried from top to bottom and the first match wins, so a class derived from
  // another one listed here would have to be tested before it. A kind with no match writes
  // nothing.
  void Statement(TStmStringList& out, TStatement& stm, int indent) {
    if (auto* s = dynamic_cast<TAssignStm*>(&stm)) return Assign(out, *s, indent);
    if (auto* s = dynamic_cast<TProcCall*>(&stm)) return Call(out, *s, indent);
    if (auto* s = dynamic_cast<TIfStm*>(&stm)) return If(out, *s, indent);
    if (auto* s = dynamic_cast<TLoopStm*>(&stm)) return Loop(out, *s, indent);
    if (auto* s = dynamic_cast<TExitStm*>(&stm)) return Exit(out, *s, indent);
    if (auto* s = dynamic_cast<TCaseStm*>(&stm)) return Case(out, *s, indent);
    if (auto* s = dynamic_cast<TReturnStm*>(&stm)) return Return(out, *s, indent);
    if (auto* s = dynamic_cast<TSendStm*>(&stm)) return Send(out, *s, indent);
  }

 private:
  TStmDialect D() const { return p_.Dialect; }
  std::string N(TQXBObj* obj) const { return p_.VarNameText(obj); }

  // List has already put the indent on these lines, so they are appended as they are.
  void Nested(TStmStringList& out, core::TqxbList& stms, int indent) {
    TStmStringList lines = List(stms, indent);
    out.insert(out.end(), lines.begin(), lines.end());
  }

  // The text of the value and the left side are settled first; only then are lines written, in the
  // order prelude, assignment, notification. A checked Pascal element takes another way out, as a
  // setter call.
  void Assign(TStmStringList& out, TAssignStm& stm, int indent) {
    TQXBase* base = stm.Base();
    TQXBPtr<TExpression> value = TExpression::LoadExpression(base, stm.Value);
    std::vector<std::string> prelude;
    std::string valueText;
    // In Pascal these two kinds of expression are spelled out as statements ahead of the
    // assignment, which then reads _work or _mwork in place of the expression text.
    if (D() == TStmDialect::Pascal && value) {
      if (auto* ifExp = dynamic_cast<core::TIfExpression*>(value.get())) {
        prelude = ifExp->PascalStatements();
        valueText = "_work";
      } else if (auto* iter = dynamic_cast<core::TIteration*>(value.get())) {
        prelude = iter->PascalStatements();
        valueText = "_mwork";
      }
    }
    if (valueText.empty()) valueText = value ? value->GetText() : std::string("?");

    TQXBPtr<TQXBObj> target = LoadTarget(*base, stm.Target);
    std::string left = "?";
    std::string notifyLine;  // Pascal without bounds checking, for a dotted element name
    if (auto* var = dynamic_cast<TPhaseVar*>(target.get())) {
      left = N(var);
    } else if (auto* elem = dynamic_cast<core::TVarIndexed*>(target.get())) {
      TQXBObj* w = elem->Variable();
      auto* wVar = dynamic_cast<TPhaseVar*>(w);
      // Code 0 stands for an indexed object that is not a TPhaseVar; with bounds checking on it
      // ends in the exception below.
      const int code = wVar != nullptr ? wVar->TypeCode : 0;
      const std::string i = Text(elem->Index1());
      const std::string j = Text(elem->Index2());
      const bool matrix = code == 10;
      // Here the presence of a second index decides whether it is written. The unchecked Pascal
      // branch goes by the type code instead.
      if (D() != TStmDialect::Pascal) {
        left = N(w) + "[" + i + (elem->Index2() != nullptr ? "," + j : "") + "]";
      } else if (TExpression::GetCheckBounds()) {
        std::string head;
        // Thrown before this assignment has added any line to out.
        if (code != 9 && code != 10) throw TAlgException(std::string(kStmPascalElementText));
        // A parameter or local variable is handed to a routine as its first argument: for a vector
        // v, index 3 and value x the line is "SetVectElem(v,3,x);". Other variables get a method
        // call on their owner.
        if (dynamic_cast<TFParam*>(w) != nullptr || dynamic_cast<TLVar*>(w) != nullptr) {
          head = matrix ? "SetMatrElem(" + N(w) + "," + i + "," + j + ","
                        : "SetVectElem(" + N(w) + "," + i + ",";
        } else {
          // At most two parts are cut from the name. "A.B.C" becomes "A.B" and, since a dot is
          // left, "A"; "A.B" becomes "A" and stays so. The line then reads "A.SetVElem(3,x);".
          std::string owner = CutLastPart(N(w));
          if (owner.find('.') != std::string::npos) owner = CutLastPart(owner);
          head = owner + (matrix ? ".SetMElem(" + i + "," + j + "," : ".SetVElem(" + i + ",");
        }
        // The prelude is needed before the setter call too, because valueText may be _work or
        // _mwork.
        out.AddLinesIndented(prelude, indent);
        out.AddIndented(head + valueText + ");", indent);
        return;
      } else {
        const std::string name = N(w);
        const std::size_t dot = name.rfind('.');
        // For a dotted name the last part gives way to "_V" and a notification is written after
        // the assignment. With "A.B.C", code 10 and indices 2 and 3 this gives "A.B._V[2,3]:=x;"
        // and then "A.B.ChangeValueNtf;".
        if (dot != std::string::npos) {
          left = name.substr(0, dot) + "._V[";
          notifyLine = name.substr(0, dot) + ".ChangeValueNtf;";
        } else {
          left = name + "[";
        }
        left += i;
        if (matrix) {
          left += "," + j;
        } else if (code == 9) {
          // Code 9 is written with a fixed second index: element 2 of v becomes "v[2,1]".
          left += ",1";
        }
        left += "]";
      }
    }
    const std::string op = D() == TStmDialect::Java ? " = " : ":=";
    out.AddLinesIndented(prelude, indent);
    out.AddIndented(left + op + valueText + ";", indent);
    if (!notifyLine.empty()) out.AddIndented(notifyLine, indent);
  }

  // In Pascal a parameter whose mode is not kModeIn travels through a "_Par" array: copied in,
  // passed as the element, copied back after the call. For a second parameter with code 2 and
  // argument x the lines are "_ParI[2]:=x;", the call with "_ParI[2]" in second place, and
  // "x:=_ParI[2];".
  void Call(TStmStringList& out, TProcCall& stm, int indent) {
    TQXBase* base = stm.Base();
    TQXBPtr<TFunction> proc = LoadAs<TFunction>(*base, stm.Proc);
    std::vector<TQXBPtr<TFParam>> formals;
    if (proc) {
      auto walk = OwnCursor(*proc->FParams);
      while (walk && !walk->Eof()) formals.push_back(LoadAs<TFParam>(*base, walk->NextItemId()));
    }
    std::vector<std::string> args;
    if (auto walk = OwnCursor(*stm.Args)) {
      while (!walk->Eof()) args.push_back(ExpText(base, walk->NextItemId()));
    }
    // The formal parameters set the count when the procedure loads. With three formals and two
    // arguments the third is written as "?"; with two formals and three arguments the third is
    // dropped. Without the procedure, the stored arguments are written as they come.
    const std::size_t n = proc ? formals.size() : args.size();
    auto arg = [&](std::size_t k) { return k < args.size() ? args[k] : std::string("?"); };

    std::vector<std::size_t> noted;  // 0-based
    std::vector<std::string> suffix(n);
    if (D() == TStmDialect::Pascal) {
      // Checked before the first copy-in line, so a refused call leaves nothing in out.
      if (n > static_cast<std::size_t>(kMaxPascalCallParams)) {
        throw TAlgException(std::string(kStmTooManyParamsText));
      }
      for (std::size_t k = 0; k < formals.size(); ++k) {
        // A formal that does not load is passed directly, like one of mode kModeIn. The element
        // number is the parameter's position, k + 1, not its rank among the noted ones.
        if (!formals[k] || formals[k]->Mode == kModeIn) continue;
        suffix[k] = ModelTypeSuffix(*formals[k]);
        noted.push_back(k);
        out.AddIndented(
            "_Par" + suffix[k] + "[" + std::to_string(k + 1) + "]:=" + arg(k) + ";", indent);
      }
    }
    std::string line = N(proc.get());
    if (n > 0) {
      line += "(";
      for (std::size_t k = 0; k < n; ++k) {
        if (k > 0) line += ",";
        const bool isNoted = std::find(noted.begin(), noted.end(), k) != noted.end();
        line += isNoted ? "_Par" + suffix[k] + "[" + std::to_string(k + 1) + "]" : arg(k);
      }
      line += ")";
    } else if (D() == TStmDialect::Java) {
      // Java needs the parentheses even for a call without arguments.
      line += "()";
    }
    out.AddIndented(line + ";", indent);
    // The copies back must follow the call line, since the elements hold the results only then.
    for (std::size_t k : noted) {
      const std::string number = std::to_string(k + 1);
      out.AddIndented(arg(k) + ":=_Par" + suffix[k] + "[" + number + "];", indent);
      if (suffix[k].empty()) out.AddIndented("_Par[" + number + "]:=Unassigned;", indent);
    }
  }

  // A block is closed when the next alternative or the else part opens, and the last one by the
  // common end line. In Pascal the inner "end" has no semicolon, because one before "else" would
  // end the whole if statement.
  void If(TStmStringList& out, TIfStm& stm, int indent) {
    TQXBase* base = stm.Base();
    bool first = true;
    auto walk = OwnCursor(*stm.Alts);
    while (walk && !walk->Eof()) {
      TQXBPtr<TIfAlt> alt = LoadAs<TIfAlt>(*base, walk->NextItemId());
      // An alternative that does not load leaves first unchanged, so the next one that loads still
      // opens with "if".
      if (!alt) continue;
      if (!first) {
        if (D() == TStmDialect::Pascal) out.AddIndented("end", indent);
        if (D() == TStmDialect::Java) out.AddIndented("}", indent);
      }
      const std::string c = ExpText(base, alt->Cond);
      switch (D()) {
        case TStmDialect::QXL:
          out.AddIndented((first ? "if " : "elsif ") + c + " then", indent);
          break;
        case TStmDialect::Pascal:
          out.AddIndented((first ? "if " : "else if ") + c + " then begin", indent);
          break;
        case TStmDialect::Java:
          out.AddIndented((first ? "if (" : "else if (") + c + ") {", indent);
          break;
      }
      Nested(out, *alt->Stms, indent + 1);
      first = false;
    }
    if (stm.ElseStms->Count() > 0) {
      if (D() == TStmDialect::Pascal) out.AddIndented("end", indent);
      if (D() == TStmDialect::Java) out.AddIndented("}", indent);
      out.AddIndented(Pick("else", "else begin", "else {"), indent);
      Nested(out, *stm.ElseStms, indent + 1);
    }
    out.AddIndented(Pick("end if;", "end {if};", "}/*if*/;"), indent);
  }

  // The head is put together from an optional "for" part, an optional "while" part and the word
  // that opens the body. Each part ends in a blank so that the next can be joined on directly.
  void Loop(TStmStringList& out, TLoopStm& stm, int indent) {
    TQXBase* base = stm.Base();
    std::string head;
    if (!IsNilObjId(stm.LoopParam)) {
      TQXBPtr<TLoopParam> param = LoadAs<TLoopParam>(*base, stm.LoopParam);
      if (param && p_.OnLoopParam) {
        std::string s;
        p_.OnLoopParam(*param, s);
      }
      const std::string i = N(param.get());
      const std::string a = ExpText(base, stm.FromExpr);
      const std::string b = ExpText(base, stm.ToExpr);
      switch (D()) {
        case TStmDialect::QXL: head = "for " + i + " in " + a + ".." + b; break;
        case TStmDialect::Pascal: head = "for " + i + ":=" + a + " to " + b; break;
        case TStmDialect::Java:
          head = "for (int " + i + "=" + a + ";" + i + "<=" + b + ";" + i + "++)";
          break;
      }
      head += " ";
      // The parameter is moved away here, so its name has to be in head already. TempVars gathers
      // the loop parameters of nested and successive loops, as nothing in the writer empties it.
      if (D() == TStmDialect::Pascal && param) p_.TempVars.push_back(std::move(param));
    }
    if (!IsNilObjId(stm.WhileExpr)) {
      const std::string c = ExpText(base, stm.WhileExpr);
      head += D() == TStmDialect::Java ? "while (" + c + ")" : "while " + c;
      head += " ";
    }
    switch (D()) {
      case TStmDialect::QXL: head += "loop"; break;
      // An empty head means a loop with neither part. Pascal and Java then need a condition that
      // is always true, while the modelling language writes just "loop".
      case TStmDialect::Pascal: head = head.empty() ? "while true do begin" : head + "do begin"; break;
      case TStmDialect::Java: head = head.empty() ? "while (true) {" : head + "{"; break;
    }
    out.AddIndented(head, indent);
    Nested(out, *stm.Body, indent + 1);
    out.AddIndented(Pick("end loop;", "end {loop};", "}/*loop*/;"), indent);
  }

  void Exit(TStmStringList& out, TExitStm& stm, int indent) {
    // The condition is optional: with c it gives "exit when c;" or, in Pascal, "if c then break;",
    // and without it the bare exit or break.
    const bool cond = !IsNilObjId(stm.Cond);
    const std::string c = cond ? ExpText(stm.Base(), stm.Cond) : std::string();
    std::string line;
    switch (D()) {
      case TStmDialect::QXL: line = "exit" + (cond ? " when " + c : std::string()) + ";"; break;
      case TStmDialect::Pascal: line = (cond ? "if " + c + " then " : std::string()) + "break;"; break;
      case TStmDialect::Java: line = (cond ? "if (" + c + ") " : std::string()) + "break;"; break;
    }
    out.AddIndented(line, indent);
  }

  void Case(TStmStringList& out, TCaseStm& stm, int indent) {
    TQXBase* base = stm.Base();
    TQXBPtr<TQXBObj> selector = LoadAs<TQXBObj>(*base, stm.Selector);
    // The selector is a named object and not an expression, hence N and not ExpText; one that does
    // not load gives "?".
    const std::string s = N(selector.get());
    out.AddIndented(D() == TStmDialect::Java ? "switch (" + s + ") {" : "case " + s + " of", indent);
    auto walk = OwnCursor(*stm.Alts);
    while (walk && !walk->Eof()) {
      TQXBPtr<TWhenAlt> alt = LoadAs<TWhenAlt>(*base, walk->NextItemId());
      if (!alt) continue;
      std::vector<std::string> choices;
      if (auto cw = OwnCursor(*alt->Choices)) {
        while (!cw->Eof()) choices.push_back(ExpText(base, cw->NextItemId()));
      }
      std::string line;
      switch (D()) {
        case TStmDialect::QXL: line = "when " + Join(choices, "!") + " =>"; break;
        case TStmDialect::Pascal: line = Join(choices, ",") + ":"; break;
        case TStmDialect::Java:
          // Java gets a separate label for each choice: 1 and 2 give "case 1: case 2: ", where
          // Pascal has "1,2:".
          for (const std::string& c : choices) line += "case " + c + ": ";
          break;
      }
      out.AddIndented(line, indent + 1);
      Body(out, *alt->Stms, indent + 2);
    }
    // An empty others list writes no branch at all.
    if (stm.Others->Count() > 0) {
      out.AddIndented(Pick("when others =>", "else", "default:"), indent + 1);
      Body(out, *stm.Others, indent + 2);
    }
    out.AddIndented(Pick("end case;", "end {case};", "}/*switch*/;"), indent);
  }

  // The statements of a case alternative, with "begin"/"end;" in Pascal and "break;" in Java.
  void Body(TStmStringList& out, core::TqxbList& stms, int indent) {
    // A Pascal case label takes a single statement, so the list is wrapped to make it one.
    if (D() == TStmDialect::Pascal) out.AddIndented("begin", indent);
    Nested(out, stms, indent);
    if (D() == TStmDialect::Pascal) out.AddIndented("end;", indent);
    // Without this, control would fall through into the next Java label.
    if (D() == TStmDialect::Java) out.AddIndented("break;", indent);
  }

  void Return(TStmStringList& out, TReturnStm& stm, int indent) {
    const bool hasValue = !IsNilObjId(stm.Value);
    const std::string r = hasValue ? ExpText(stm.Base(), stm.Value) : std::string();
    if (D() != TStmDialect::Pascal) {
      out.AddIndented("return " + r + ";", indent);
    } else if (hasValue) {
      // Pascal needs two statements to return a value. The begin and end keep them together as
      // one, so the line can stand wherever a single statement is allowed.
      out.AddIndented("begin Result:=" + r + "; exit; end;", indent);
    } else {
      out.AddIndented("exit;", indent);
    }
  }

  void Send(TStmStringList& out, TSendStm& stm, int indent) {
    TQXBase* base = stm.Base();
    TQXBPtr<TPhaseVar> signal = LoadAs<TPhaseVar>(*base, stm.Signal);
    std::vector<std::string> args;
    if (auto walk = OwnCursor(*stm.Args)) {
      while (!walk->Eof()) args.push_back(ExpText(base, walk->NextItemId()));
    }
    const std::size_t n = args.size();
    if (D() == TStmDialect::QXL) {
      out.AddIndented("send " + N(signal.get()) + (n > 0 ? "(" + Join(args, ",") + ")" : "") + ";",
                      indent);
      return;
    }
    // Only Pascal and Java come this far, so the modelling language can be written without this
    // hook.
    if (!p_.OnSignalName) throw std::logic_error("OnSignalName must be set to write a send");
    std::string sigName = "?";
    if (signal) p_.OnSignalName(*signal, sigName);
    if (D() == TStmDialect::Pascal) {
      const std::string g = sigName + "._P";
      // Several values go into a variant array counted from 1, a single value is stored directly,
      // and with none "_P" is not touched. Two arguments a and b give the create line, "[1]:=a"
      // and "[2]:=b".
      if (n > 1) {
        out.AddIndented(g + ":=VarArrayCreate([1," + std::to_string(n) + "],varVariant);", indent);
        for (std::size_t k = 0; k < n; ++k) {
          out.AddIndented(g + "[" + std::to_string(k + 1) + "]:=" + args[k] + ";", indent);
        }
      } else if (n == 1) {
        out.AddIndented(g + ":=" + args[0] + ";", indent);
      }
      // Written last, so that the values are in place when the signal is set to true.
      out.AddIndented(N(signal.get()) + ":=true" + ";", indent);
      return;
    }
    std::string valuePart = "null";
    if (n > 0) {
      const TJavaValueClassFunc& hook = JavaValueClassHook();
      // The hook is asked for only when there are arguments; a Java send without any passes null
      // and works without it.
      if (!hook) throw TAlgException(std::string(kStmJavaSendText));
      std::vector<std::uint16_t> codes = SignalParamCodes(*base, signal.get());
      valuePart = "new emValue[] {";
      for (std::size_t k = 0; k < n; ++k) {
        std::string cls;
        // Codes are matched to arguments by position, and an argument beyond the signal's codes is
        // looked up with code 0. The class name that the hook gives wraps the argument, as in "new
        // C(a)".
        hook(ModelTypeToExpType(k < codes.size() ? codes[k] : 0), cls);
        if (k > 0) valuePart += ", ";
        valuePart += "new " + cls + "(" + args[k] + ")";
      }
      valuePart += "}";
    }
    out.AddIndented("((emSignal)" + sigName + ".V)" + ".Send(" + valuePart + ")" + ";", indent);
  }

  std::string Pick(const char* qxl, const char* pascal, const char* java) const {
    switch (D()) {
      case TStmDialect::QXL: return qxl;
      case TStmDialect::Pascal: return pascal;
      case TStmDialect::Java: return java;
    }
    // Reached only for a value outside the three dialects; it keeps the function from ending
    // without a result.
    return qxl;
  }
  static std::string Join(const std::vector<std::string>& parts, const char* sep) {
    std::string s;
    for (std::size_t k = 0; k < parts.size(); ++k) s += (k > 0 ? sep : "") + parts[k];
    return s;
  }
  // A missing index expression gives "?", whereas ExpText gives an empty text for a nil id.
  static std::string Text(const TExpression* e) { return e != nullptr ? e->GetText() : "?"; }

  TAlgStmProc& p_;
  int depth_ = 0;  // statement lists being written, one inside the other
};

TStmStringList TAlgStmProc::StatementsText(core::TqxbList& stms, int indent) {
  // The optional lets the scope depend on VarProc and still last until the function returns or
  // throws, so it covers the whole writing.
  std::optional<core::TVarProcessorScope> scope;
  if (VarProc != nullptr) scope.emplace(VarProc);
  return TWriter(*this).List(stms, indent);
}

void TAlgStmProc::WriteStatement(TStrings& lines, TStatement& stm, int indent) {
  std::optional<core::TVarProcessorScope> scope;
  if (VarProc != nullptr) scope.emplace(VarProc);
  // The text is gathered apart and appended at the end, so an exception while writing leaves the
  // caller's lines as they were.
  TStmStringList out;
  TWriter(*this).Statement(out, stm, indent);
  lines.insert(lines.end(), out.begin(), out.end());
}

}  // namespace model
