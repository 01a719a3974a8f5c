// The table of the built-in functions of the expression language, shared by the files of the
// variable processor. Core layer (unit qx_vt); never included from outside the unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/lang/qx_exptype.h"
#include "core/lang/qx_pdf.h"
#include "core/lang/qx_vt.h"

namespace core::vt_impl {

// The class of formal parameter a table entry asks for.
enum class TParamRole : std::uint8_t {
  Plain,     // TFormalParam
  Optional,  // TOptionalFormalParam: may be omitted (trailing only)
  Set,       // TFormalParamSet: the only parameter, any number of arguments
  IndepPar,  // TIndependentPar: the name of a new independent variable
  IndepFun,  // TIndependentFun: an expression in that variable
};

struct TParamSpec {
  TParamRole role = TParamRole::Plain;  // class of the formal parameter
  TExpTypeSet types;                    // the types an argument may have
};

inline constexpr int kMaxBuiltinParams = 5;

// One built-in function. The number is the entry's index; numbers are stored in call records
// and never change.
struct TBuiltinSpec {
  std::string_view name;  // upper-case name as written in model text
  TExpType result;        // result type; operET: the type of the arguments
  int paramCount;         // number of formal parameters, 0..kMaxBuiltinParams
  TParamSpec params[kMaxBuiltinParams];
  std::string_view javaName;   // name in Java text; empty: the lower-case name (numbers 1..51)
  std::string_view javaName1;  // name in Java text for a call with one argument; empty: javaName
};

// Entries 0..kLastBuiltin; entry 0 is "?" and matches no built-in.
const TBuiltinSpec& BuiltinSpec(int number);

// The name of built-in `number` in Java text for a call with `argCount` arguments; empty for the
// numbers that have no Java form (outside 1..51).
std::string JavaBuiltinName(int number, int argCount);

}  // namespace core::vt_impl
