// The expression and value types of the expression language (one byte when stored). Core layer.
// Shared by values, type definitions and expression trees; the type sets live with the trees.
#pragma once

#include <cstdint>

namespace core {

enum class TExpType : std::uint8_t {
  nullET = 0,  // no type
  operET = 1,  // as a built-in's result type: the type of its arguments
  realET = 2,
  floatET = 3,
  doubleET = 4,
  integerET = 5,
  byteET = 6,
  shortET = 7,
  intET = 8,
  booleanET = 9,
  enumET = 10,
  charET = 11,
  stringET = 12,
  arrayET = 13,
  vectorET = 14,
  matrixET = 15,
  listET = 16,
  signalET = 17,
  instanceET = 18,
  recordET = 19,
  drefET = 20,  // object reference
  dateET = 21,
  errorET = 22,  // a type error found while inferring types
  undefET = 23,  // an operand whose type is not determined
};

}  // namespace core
