// Small routines shared by the generator's writers: quoting, points, the Pascal text of stored
// statements, the nested functions of INTEGRAL, ROOT and MINFUN arguments, and the header and
// body of a generated routine.
#pragma once

#include <string>
#include <vector>

#include "core/lang/qx_vt.h"
#include "core/util/qx_txtwr.h"
#include "generator/core/gen_pes.h"
#include "model/records/qxp.h"
#include "model/statements/qx_alg.h"

namespace generator {

// S with every "'" doubled.
std::string QuoteString(const std::string& s);
// "Point(" X "," Y ")".
std::string PointText(int x, int y);
// The Pascal constants of the literals of `var`'s own enumeration, "<literal> = <k>;" from 0;
// none when its type is no enumeration written in its declaration.
std::vector<std::string> EnumLiteralLines(TProjectElementsSet& set, const model::TPhaseVar& var);

// A size of a vector or matrix definition: the stored number, or the text of its expression.
std::string SizeText(std::int32_t stored, const core::TExpression* expr);
// The statement writer's lines of `stms` in Pascal at `indent`; the writer's dialect is restored
// afterwards.
model::TStmStringList PascalText(model::TAlgStmProc& proc, core::TqxbList& stms, int indent);
// The Pascal lines that give `target` the value of the stored expression `id`: "target:=text;",
// after the statements that fill "_mwork" for an iterative literal (which has no text of its own).
// For an `integer` target a whole number written in digits keeps its digits (the ends of the
// integer range are real literals in the expression language, yet fit the target).
std::vector<std::string> AssignmentLines(const std::string& target, core::TQXBase* base,
                                         core::TObjId id, const char* assign = ":=",
                                         bool integer = false);
// The Pascal lines that give constant `var` its initial value in `target`, in a try block whose
// failure calls the run-time's `onError` with `name` and the cause: AssignmentLines, the value of
// an integer, short or byte constant passed through the run-time's Fit function of its type (a
// range error where Pascal would wrap the value around).
std::vector<std::string> ConstantLines(const std::string& target, model::TPhaseVar& var,
                                       const std::string& name, const std::string& onError);
// A statement processor on `vp` whose three naming events answer from `set`.
void SetNamingEvents(model::TAlgStmProc& proc, TProjectElementsSet& set);

// The collected bodies of function arguments as nested functions ff0, ff1, ... one level deeper
// than the writer's current level, then the part functions of long expressions (qx_exp.h) as
// _part0, _part1, ...; both collections are emptied.
void WriteGeneratedFunctions(core::TTextWriter& writer);

// "function  " or "procedure " (ten characters), the class prefix and ".", the identifier, the
// formal parameters, the result type, ";" and for an external function " stdcall;". A value
// parameter of an integer type of a routine that is not external is an int64 "<name>_in", which
// the body narrows into a local <name> of the parameter's type on entry.
std::string FunctionHeader(TProjectElementsSet& set, model::TFunction& fun,
                           const std::string& classPrefix);
// The external clause of an external routine from its stored library line: the library and
// the entry point as Pascal strings, the entry defaulting to the model name.
std::string ExternalClause(model::TFunction& fun);
// The routine `fun` written at the writer's level: header, var lines, nested functions, body in a
// try block that turns any exception into emFunError naming the routine. A value given to a
// variable, parameter or result of an integer type passes through the run-time's Fit function of
// that type (a range error where Pascal would wrap the value around) unless it fits already.
void WriteFunctionBody(TProjectElementsSet& set, const std::string& classPrefix,
                       core::TVarProcessor& vp, core::TTextWriter& writer, model::TFunction& fun);

}  // namespace generator
