// Tests of the expression parser with the node classes: one table of expressions (their text in
// the three dialects, type and value, or the error and its position), the flags that end an
// expression, the round trip of generated expressions through the printer, and random lexeme
// sequences that must end in a tree or an error text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/core/lang/expression_edges.h"
#include "tests/core/lang/qx_exp_nodes_fixture.h"

namespace {

using core::TExpDialect;
using core::TExpType;
using core::TLexemKind;
using qxtest::Describe;
using qxtest::TextIn;
using E = TExpType;

class ExpParserTest : public qxtest::ExpNodesBaseTest {};

void ExpectSameTreeFromItsText(qxtest::ExpNodesBaseTest& test, const core::TExpression& tree,
                               std::int32_t flags, const std::string& source);
// The tree's structure: node kinds, operations and leaves.
std::string ShapeOf(const core::TExpression* e);

// The message of a sign after an operator other than a relation.
const char* const kSignHint =
    "Invalid expression: a sign may only start an expression or follow \"(\" or a comparison; "
    "write it in parentheses, as in a*(-b)";

// ---- The table ----------------------------------------------------------------------------------

struct TRow {
  std::string text;
  std::int32_t flags;
  std::string model;   // the printed texts, or for an error row the error text
  const char* pascal;  // nullptr: the model text
  const char* java;    // nullptr: the model text
  TExpType type;
  const char* value;
  std::int32_t pos;  // error rows: the position of the lexeme where the parse stopped
};

// A row of a tree.
TRow Ok(std::string text, const char* model, const char* pascal, const char* java, TExpType type,
        const char* value, std::int32_t flags = 0x30) {
  return {std::move(text), flags, model, pascal, java, type, value, 0};
}
// A row of a failed parse.
TRow Fails(std::string text, std::string error, std::int32_t pos, std::int32_t flags = 0x30) {
  return {std::move(text), flags, std::move(error), nullptr, nullptr, E::errorET, nullptr, pos};
}

const std::vector<TRow>& Table() {
  static const std::vector<TRow> rows = {
      // Priorities: * binds less tightly than /, div and mod; equal priorities group from the
      // left; not binds tighter than and.
      Ok("1+2*3", "1+2*3", "1+(2*3)", "1+(2*3)", E::byteET, "int 7"),
      Ok("2*3/4", "2*3/4", "2*(3/4)", "2*(3/4)", E::doubleET, "real 1.5"),
      Ok("2/4*3", "2/4*3", "2/4*3", "(2/4)*3", E::doubleET, "real 1.5"),
      Ok("1-2-3", "1-2-3", "1-2-3", "(1-2)-3", E::byteET, "int -4"),
      Ok("1-(2-3)", "1-(2-3)", "1-(2-3)", "1-(2-3)", E::byteET, "int 2"),
      Ok("x/(y/z)", "x/(y/z)", "x/(y/z)", "x/(y/z)", E::doubleET, "real 3"),
      Ok("2**3**2", "2**3**2", "intInIntDegree((intInIntDegree(2,3)),2)",
         "sqr((zaZov.intInIntDegree(2,3)))", E::byteET, "int 64"),
      Ok("2**(3**2)", "2**(3**2)", "intInIntDegree(2,(intInIntDegree(3,2)))",
         "zaZov.realInIntDegree(2,(sqr(3)))", E::byteET, "int 512"),
      Ok("not b and c", "not b and c", "(not b) and c", "(!b) && c", E::booleanET, "bool false"),
      Ok("not (b and c)", "not (b and c)", "not (b and c)", "!(b && c)", E::booleanET, "bool true"),
      Ok("(x<y) and (y<z)", "(x<y) and (y<z)", "(x<y) and (y<z)", "(x<y) && (y<z)", E::booleanET,
         "bool true"),
      Ok("x<y or b", "(x<y) or b", "(x<y) or b", "(x<y) || b", E::booleanET, "bool true"),
      Ok("7 div 2*3", "(7 div 2)*3", "7 div 2*3", "(7 div 2)*3", E::byteET, "int 9"),
      // Unary minus only at the start, after "(" or after a relation.
      Ok("-x+y", "-x+y", "(-x)+y", "(-x)+y", E::doubleET, "real 0.5"),
      Ok("(-x)", "-x", "-x", "-x", E::doubleET, "real -1.5"),
      Ok("x < -y", "x<-y", "x<(-y)", "x<(-y)", E::booleanET, "bool false"),
      Ok("x+(-y)", "x+(-y)", "x+(-y)", "x+(-y)", E::doubleET, "real -0.5"),
      Ok("-5", "-5", "-5", "-5", E::integerET, "int -5"),
      Ok("+n", "+n", "+n", "+n", E::integerET, "int 3"),
      // A sign elsewhere is refused with the rule as a hint.
      Fails("x*-y", kSignHint, 3),
      Fails("x+-y", kSignHint, 3),
      // After not a sign is a binary operator without left operand.
      Fails("not -b", kSignHint, 5),
      Fails("not -n", kSignHint, 5),
      Ok("not (-n)", "not (-n)", "not (-i64(n))", "!(-n)", E::integerET, "int 2"),
      // Integer arithmetic switches to real past 32 bits.
      Ok("40000*40000", "40000*40000", nullptr, nullptr, E::intET, "int 1600000000"),
      Ok("65536*65536", "65536*65536", nullptr, nullptr, E::intET, "real 4294967296"),
      Ok("2147483646+1", "2147483646+1", nullptr, nullptr, E::intET, "real 2147483647"),
      // The largest integer literal is an integer; the next is a real.
      Ok("2147483647", "2147483647", nullptr, nullptr, E::intET, "int 2147483647"),
      Ok("2147483647 div 2", "(2147483647 div 2)", "2147483647 div 2", "2147483647 div 2", E::intET,
         "int 1073741823"),
      Ok("2147483648", "2147483648", "2147483648E0", "2147483648", E::realET, "real 2147483648"),
      Ok("255", "255", nullptr, nullptr, E::byteET, "int 255"),
      Ok("256", "256", nullptr, nullptr, E::shortET, "int 256"),
      // Division: exact integer quotients stay integers; div truncates, mod takes the dividend's
      // sign; a zero divisor raises.
      Ok("7/2", "7/2", nullptr, nullptr, E::doubleET, "real 3.5"),
      Ok("6/3", "6/3", nullptr, nullptr, E::doubleET, "int 2"),
      Ok("x/0", "x/0", nullptr, nullptr, E::doubleET, "raises Floating point division by zero"),
      Ok("7 div 2", "(7 div 2)", "7 div 2", "7 div 2", E::byteET, "int 3"),
      Ok("-7 div 2", "-(7 div 2)", "-i64(7 div 2)", "-(7 div 2)", E::integerET, "int -3"),
      Ok("k div 2", "(k div 2)", "i64(k) div 2", "k div 2", E::integerET, "int -3"),
      Ok("k mod 2", "(k mod 2)", "i64(k) mod 2", "k mod 2", E::integerET, "int -1"),
      Ok("7 mod (-2)", "(7 mod (-2))", "7 mod (-2)", "7 mod (-2)", E::integerET, "int 1"),
      Ok("n mod 0", "(n mod 0)", "i64(n) mod 0", "n mod 0", E::integerET,
         "raises Division by zero"),
      Fails("x div 2", "Type mismatch", 7),
      // Powers: integer powers are exact.
      Ok("2**3", "2**3", "intInIntDegree(2,3)", "zaZov.intInIntDegree(2,3)", E::byteET, "int 8"),
      Ok("2**0", "2**0", "intInIntDegree(2,0)", "zaZov.intInIntDegree(2,0)", E::byteET, "real 1"),
      Ok("2.0**0", "2.0**0", "realInIntDegree(2.0E0,0)", "zaZov.realInIntDegree(2.0,0)", E::realET,
         "int 1"),
      Ok("(-2)**3", "(-2)**3", "intInIntDegree((-2),3)", "zaZov.intInIntDegree((-2),3)",
         E::integerET, "int -8"),
      Ok("(-2)**0", "(-2)**0", "intInIntDegree((-2),0)", "zaZov.intInIntDegree((-2),0)",
         E::integerET, "int 1"),
      Ok("2**(-1)", "2**(-1)", "intInIntDegree(2,(-1))", "zaZov.realInIntDegree(2,(-1))", E::byteET,
         "real 0.5"),
      Ok("2**31", "2**31", "intInIntDegree(2,31)", "zaZov.intInIntDegree(2,31)", E::byteET,
         "real 2147483648"),
      Ok("(-2)**31", "(-2)**31", "intInIntDegree((-2),31)", "zaZov.intInIntDegree((-2),31)",
         E::integerET, "int -2147483648"),
      Ok("(-2)**32", "(-2)**32", "intInIntDegree((-2),32)", "zaZov.intInIntDegree((-2),32)",
         E::integerET, "real 4294967296"),
      Ok("x**2", "x**2", "d_Sqr(x)", "zaZov.sqr(x)", E::realET, "real 2.25"),
      Ok("(n**2)**3", "n**2**3", "intInIntDegree((intInIntDegree(n,2)),3)",
         "zaZov.intInIntDegree((sqr(n)),3)", E::integerET, "int 729"),
      Ok("n**k", "n**k", "intInIntDegree(n,k)", "zaZov.realInIntDegree(n,k)", E::integerET,
         "real 0.000457247370827618"),
      Ok("y**0.5", "y**0.5", "realDegree(y,0.5E0)", "Math.pow(y,0.5)", E::realET,
         "real 1.4142135623731"),
      Ok("(-y)**0.5", "(-y)**0.5", "realDegree((-y),0.5E0)", "Math.pow((-y),0.5)", E::realET,
         "none"),
      // Relations: an integer beside a real compares as numbers.
      Ok("n = 3.0", "n=3.0", "n=3.0E0", "n==3.0", E::booleanET, "bool true"),
      Ok("n <> 3.5", "n/=3.5", "n<>3.5E0", "n!=3.5", E::booleanET, "bool true"),
      Ok("x /= y", "x/=y", "x<>y", "x!=y", E::booleanET, "bool true"),
      Ok("d = \"01.02.2003\"", "d=\"01.02.2003\"", "d='01.02.2003'", "d==\"01.02.2003\"",
         E::booleanET, "bool true"),
      Ok("u = Green", "u=Green", "u=C_Green", "u==Green", E::booleanET, "bool true"),
      Ok("Red < u", "Red<u", "C_Red<u", nullptr, E::booleanET, "bool true"),
      Fails("x == y", "Impossible lexem => \"==\"", 3),
      Fails("s < s", "Type mismatch", 5),
      // Texts.
      Ok("\"a\"+\"b\"", "\"a\"+\"b\"", "'a'+'b'", nullptr, E::stringET, "str ab"),
      Ok("s+\"it's\"", "s+\"it's\"", "s+'it''s'", nullptr, E::stringET, "str abcit's"),
      Fails("\"a\"+1", "Type mismatch", 5),
      Ok("true", "true", nullptr, nullptr, E::booleanET, "bool true"),
      // Matrix literals and indexes.
      Ok("[1,2; 3,4]", "[1,2; 3,4]", "ToMatrix(2,2,[1,2,3,4])", nullptr, E::matrixET,
         "matrix [1,2; 3,4]"),
      Ok("[1;2;3]", "[1; 2; 3]", "ToVector([1,2,3])", nullptr, E::vectorET, "matrix [1; 2; 3]"),
      Ok("[1,2]*[3;4]", "[1,2]*[3; 4]", "M_Multiply(ToMatrix(1,2,[1,2]),ToVector([3,4]))",
         "M_Multiply([1,2],[3; 4])", E::vectorET, "matrix [11]"),
      Ok("2*M", "2*M", "M_MultByScalar(M,2)", "M_MultByScalar(M,2)", E::matrixET,
         "matrix [2,4; 6,8]"),
      Ok("M'", "M'", "M_Transpose(M)", "M_Transpose(M)", E::matrixET, "matrix [1,3; 2,4]"),
      Ok("[1,2,3]'", "[1,2,3]'", "M_Transpose(ToMatrix(1,3,[1,2,3]))", "M_Transpose([1,2,3])",
         E::vectorET, "matrix [1; 2; 3]"),
      Ok("M+M = 2*M", "M+M=2*M", "M_Equal((M_Add(M,M)),(M_MultByScalar(M,2)))",
         "M_Equal((M_Add(M,M)),(M_MultByScalar(M,2)))", E::booleanET, "bool true"),
      Ok("[]", "[]", "ToMatrix(0,0,[])", nullptr, E::matrixET, "matrix []"),
      Fails("[1,2; 3]", "All rows in a matrix must have the same number of the columns", 8),
      Fails("[1, true]", "All components of a vector or matrix must be a number", 9),
      Fails("[1,2,3; 4,5,6]*[1,2,3; 4,5,6]",
            "Columns number of the first matrix must be equal the rows number of the second "
            "matrix",
            29),
      Fails("M+V", "The matrices must have equal size", 3),
      Fails("[1,]", "Invalid matrix literal", 4),
      Ok("M[2,1]", "M[2,1]", "elem_M", nullptr, E::doubleET, "real 3"),
      Ok("V[n-1]", "V[n-1]", "elem_V", nullptr, E::doubleET, "real 2"),
      Ok("M[2]", "M[2]", "elem_M", nullptr, E::doubleET, "real 3"),
      // A constant index outside a fixed size is refused; a computed one fails when evaluated.
      Fails("M[3,1]", "Index out of bounds: 3 is not in 1..2", 6),
      Fails("V[-1]", "Index out of bounds: -1 is not in 1..3", 5),
      Ok("M[n,1]", "M[n,1]", "elem_M", nullptr, E::doubleET, "raises Index out of bounds"),
      Fails("M[1.5]", "Integer type of index expected", 6),
      Fails("x[1]", "Invalid index", 3),
      Fails("M[1,", "Invalid index", 4),
      // Iterative literals: only as the whole expression, with flag $20.
      Ok("[ for i in 1..3 | i*i ]", "[ for i in 1..3 | i*i ]", "", nullptr, E::vectorET,
         "matrix [1; 4; 9]"),
      Ok("[for i in 2..n|i*i]", "[ for i in 2..n | i*i ]", "", nullptr, E::vectorET,
         "matrix [0; 4; 9]"),
      Ok("[ for i in 1..2, j in 1..3 | i+j ]", "[ for i in 1..2, j in 1..3 | i+j ]", "", nullptr,
         E::matrixET, "matrix [2,3,4; 3,4,5]"),
      Ok("[ for i in 1..2 | (if i = 1 then x else y) ]",
         "[ for i in 1..2 | (if i=1 then x else y) ]", "",
         "[ for i in 1..2 | (if i==1 then x else y) ]", E::vectorET, "matrix [1.5; 2]"),
      Ok("[ for i in 1..2 | i ]", "[ for i in 1..2 | i ]", "", nullptr, E::vectorET,
         "matrix [1; 2]", 0x20),
      Fails("[ for i in 1..3 | i ]", "Iterative literal can not be used here", 3, 0),
      Fails("[ for i in 1..3 | i ]", "Iterative literal can not be used here", 3, 0x28),
      Fails("1+[ for i in 1..3 | i ]", "Iterative literal can not be used here", 5),
      Fails("[ for i in 1..3 | i ]+1", "Iterative literal can not be used here", 22),
      Fails("[ for i in 1..x | i ]", "Invalid index range", 17),
      Ok("[ for i in k+9..n | i ]", "[ for i in k+9..n | i ]", "", nullptr, E::vectorET,
         "matrix [0; 2; 3]"),
      Ok("[ for i in n..n | 1 ]", "[ for i in n..n | 1 ]", "", nullptr, E::vectorET,
         "matrix [0; 0; 1]"),
      Fails("[ for i in 1..3 ]", "Invalid iterative literal", 17),
      Fails("[ for 1 in 1..3 | i ]", "Unknown identifier => \"1\"", 7),
      Fails("[ for i in 1..3 | b ]", "All components of a vector or matrix must be a number", 21),
      // Conditionals: only as the first element, with flag $10.
      Ok("(if x < y then 1 else 2.5)", "(if x<y then 1 else 2.5)",
         "IfKept(IfCond(x<y) and IfKeep(1) or IfKeep(2.5E0))", nullptr, E::doubleET, "int 1"),
      Ok("if c then n else 2", "(if c then n else 2)",
         "IfKept(IfCond(c) and IfKeep(n) or IfKeep(2))", nullptr, E::integerET, "int 2"),
      Ok("(if b then \"a\" else s)", "(if b then \"a\" else s)",
         "IfKept(IfCond(b) and IfKeep('a') or IfKeep(s))", nullptr, E::stringET, "str a"),
      Fails("(if b then 1 else \"a\")", "Invalid conditional expression", 22),
      Fails("(if x then 1 else 2)", "Invalid conditional expression", 7),
      Fails("(if b then 1 else 2)", "Conditional expression can not be used here", 2, 0),
      Fails("1+(if b then 1 else 2)", "Conditional expression can not be used here", 4),
      Ok("(if b then 1 else 2)*2", "(if b then 1 else 2)*2",
         "IfKept(IfCond(b) and IfKeep(1) or IfKeep(2))*2", nullptr, E::byteET, "int 2"),
      Fails("(if b then (if c then 1 else 2) else 3)", "Invalid conditional expression", 13),
      // Names.
      Ok("dev.val+1", "dev.val+1", nullptr, nullptr, E::doubleET, "real 11"),
      Fails("dev.nope+1", "Invalid qualified identifier => \"dev.nope\"", 1),
      Fails("dev.1", "Invalid qualified identifier", 5),
      Fails("foo+1", "Unknown identifier => \"foo\"", 1),
      Fails("x+A[1]", "Type mismatch", 6),
      // Calls, built-in and user functions.
      Ok("sqrt(4)", "sqrt(4)", nullptr, "Math.sqrt(4)", E::doubleET, "real 2"),
      Ok("abs(-3)", "abs(-3)", nullptr, "Math.abs(-3)", E::integerET, "real 3"),
      Ok("PI", "pi", "d_Pi", "Math.PI", E::doubleET, "real 3.14159265358979"),
      Ok("tostring(2)", "tostring(2)", "ValToString(2)", "zaZov.tostring(2)", E::stringET,
         "str \"2\""),
      Ok("max(2, 300)", "max(2,300)", "i_Max([2,300])", "zaZov.max(2,300)", E::shortET, "int 300"),
      Ok("MAX(1, 2.5)", "max(1,2.5)", "d_Max([1,2.5E0])", "zaZov.max(1,2.5)", E::doubleET,
         "real 2.5"),
      Ok("size(M)", "size(M)", "V_Size(M)", "zaZov.V_SIZE(M)", E::integerET, "int 2"),
      Ok("size(M, 2)", "size(M,2)", "size(M,2)", "zaZov.SIZE(M,2)", E::integerET, "int 2"),
      Ok("f(x, 1)", "f(x,1)", nullptr, nullptr, E::doubleET, "real 2.5"),
      Ok("g(x)", "g(x)", nullptr, nullptr, E::doubleET, "real 1.5"),
      Ok("g(x, 2)", "g(x,2)", nullptr, nullptr, E::doubleET, "real 3"),
      Fails("sin(1, 2)", "Too many actual parameters", 6),
      Fails("sin()", "Not enough actual parameters", 5),
      Fails("size()", "Not enough actual parameters", 6),
      Fails("f(1, 2, 3)", "Too many actual parameters", 7),
      Fails("f(1)", "Not enough actual parameters", 4),
      Fails("sqrt(b)", "Incompatible type of the actual parameter", 7),
      Fails("sqrt 4", "Not enough actual parameters", 6),
      Fails("sqrt(4", "Invalid actual parameters list", 6),
      // Parentheses and lexemes that cannot stand in an expression.
      Fails("(x+1", "Invalid brackets number", 4),
      Fails("x+1)", "Invalid brackets number", 4),
      Fails("x := 1", "Impossible lexem => \":=\"", 3),
      Fails("x + {", "Impossible lexem => \"{\"", 5),
      Fails("", "Invalid expression", 0),
      Fails("x y", "Invalid expression", 3),
      // A character that starts no lexeme, an over-long word or an unterminated string is an
      // error at its own position, also as the first lexeme of a nested expression.
      Fails("#1", "Impossible lexem => \"#\"", 1),
      Fails("@x", "Impossible lexem => \"@\"", 1),
      Fails("sin(#1)", "Impossible lexem => \"#\"", 5),
      Fails("[#1,2]", "Invalid expression", 2),
      Fails("x+(#1)", "Impossible lexem => \"#\"", 4),
      Fails(std::string(300, 'w') + "+1", "Impossible lexem => \"" + std::string(255, 'w') + "\"",
            1),
      Fails("s+\"abc", "Impossible lexem => \"\"abc\"", 3),
      // Integer literals beyond 32 bits are reals (hexadecimal ones too, see
      // HexadecimalLiteralsAreReadAsTheirValues); a number that gives no value is refused.
      Ok("99999999999+1", "99999999999+1", "99999999999E0+1", nullptr, E::doubleET,
         "real 100000000000"),
      Ok("4294967296-4294967296", "4294967296-4294967296", "4294967296E0-4294967296E0", nullptr,
         E::doubleET, "real 0"),
      Ok("$7FFFFFFE-$FF", "$7FFFFFFE-$FF", nullptr, nullptr, E::intET, "int 2147483391"),
      Fails("1+$12345678G", "Invalid literal", 3),
      Fails("1e - 2", "Invalid literal", 1),
      Fails("x*1e+", "Invalid literal", 3),
      // A zero to a negative power is a division by zero, as in the model.
      Ok("(0**(-1))+5", "0**(-1)+5", "(intInIntDegree(0,(-1)))+5",
         "(zaZov.realInIntDegree(0,(-1)))+5", E::byteET, "raises Floating point division by zero"),
      // A missing value propagates: the whole expression has none.
      Ok("sqrt(-1)*0+7", "sqrt(-1)*0+7", "(sqrt(-1)*0)+7", "(Math.sqrt(-1)*0)+7", E::doubleET,
         "none"),
      Ok("(if sqrt(-1) > 0 then 1 else 2)", "(if sqrt(-1)>0 then 1 else 2)",
         "IfKept(IfCond(sqrt(-1)>0) and IfKeep(1) or IfKeep(2))",
         "(if Math.sqrt(-1)>0 then 1 else 2)", E::byteET, "none"),
      Ok("[ for i in 1..2 | sqrt(-i) ]", "[ for i in 1..2 | sqrt(-i) ]", "",
         "[ for i in 1..2 | Math.sqrt(-i) ]", E::vectorET, "none"),
      // Operands and operators alternate; empty parentheses and argument lists are refused where
      // the grammar does not produce them.
      Fails("1 2 +", "Invalid expression", 3),
      Fails("sin(1 2 +)", "Invalid expression", 7),
      Fails("1()", "Invalid expression", 2),
      Fails("pi()", "Invalid expression", 3),
      Fails("1+()2", "Invalid expression", 4),
      Fails("(x+)", "Invalid expression", 4),
      Fails("x'y", "Invalid expression", 3),
      Fails("'x", "Invalid expression", 1),
      Fails("[1;]", "Invalid matrix literal", 4),
      Fails("[1,2;]", "Invalid matrix literal", 6),
      Fails("min()", "Not enough actual parameters", 5),
      Fails("max(1,)", "Invalid expression", 7),
      Fails("not", "Invalid expression", 3),
      // One cap on matrix elements, refused before anything is allocated.
      Ok("eye(65536)", "eye(65536)", nullptr, "zaZov.V_EYE(65536)", E::matrixET,
         "raises eye: Matrix of 65536 x 65536 elements exceeds the limit of 4194304 elements"),
      Ok("zeros(65536, 65536)", "zeros(65536,65536)", nullptr, "zaZov.ZEROS(65536,65536)",
         E::matrixET,
         "raises zeros: Matrix of 65536 x 65536 elements exceeds the limit of 4194304 "
         "elements"),
      Ok("[ for i in 1..3000, j in 1..3000 | 1 ]", "[ for i in 1..3000, j in 1..3000 | 1 ]", "",
         nullptr, E::matrixET,
         "raises Matrix of 3000 x 3000 elements exceeds the limit of 4194304 elements"),
      // Lone LF and CR end lines: a comment ends there.
      Ok("x --a comment\n+1", "x+1", nullptr, nullptr, E::doubleET, "real 2.5"),
      Ok("x --a comment\r+1 --another", "x+1", nullptr, nullptr, E::doubleET, "real 2.5"),
      Ok("TRUE or False", "true or false", nullptr, "true || false", E::booleanET, "bool true"),
  };
  return rows;
}

TEST_F(ExpParserTest, TableOfExpressions) {
  for (const TRow& row : Table()) {
    SCOPED_TRACE(row.text.substr(0, 60));
    const qxtest::TParsed p = Parse(row.text, row.flags);
    if (row.value == nullptr) {
      EXPECT_FALSE(p.tree);
      EXPECT_EQ(p.error, row.model);
      EXPECT_EQ(p.pos, row.pos);
      continue;
    }
    ASSERT_TRUE(p.tree) << p.error;
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(TextIn(*p.tree, TExpDialect::Model), row.model);
    EXPECT_EQ(TextIn(*p.tree, TExpDialect::Pascal), row.pascal ? row.pascal : row.model);
    EXPECT_EQ(TextIn(*p.tree, TExpDialect::Java), row.java ? row.java : row.model);
    EXPECT_EQ(p.tree->ResultType(), row.type);
    EXPECT_EQ(Describe(*p.tree), row.value);
    EXPECT_EQ(p.next, TLexemKind::lkEof);
    ExpectSameTreeFromItsText(*this, *p.tree, row.flags, row.text);
  }
}

// ---- Flags and the lexeme that ends an expression -----------------------------------------------

TEST_F(ExpParserTest, FlagsChooseWhatEndsTheExpression) {
  struct TCase {
    const char* text;
    std::int32_t flags;
    const char* model;   // the tree's text, or the error
    TLexemKind current;  // the lexeme left current (after a tree)
  };
  const TCase cases[] = {
      {"x := 1", 0x02, "x", TLexemKind::lkAssign},
      {"x = 1", 0x04, "x", TLexemKind::lkEqual},
      {"x = 1", 0, "x=1", TLexemKind::lkEof},
      {"x+1) * 2", 0x01, "x+1", TLexemKind::lkRParen},
      {"(x+1)) * 2", 0x01, "x+1", TLexemKind::lkRParen},
      {"x+y; z", 0, "x+y", TLexemKind::lkSemicolon},
      {"x, y", 0, "x", TLexemKind::lkComma},
      {"x then y", 0, "x", TLexemKind::lkKeyword},
      {"x ] y", 0, "x", TLexemKind::lkRBracket},
      {"x .. y", 0, "x", TLexemKind::lkRange},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    core::TStringScaner scanner;
    scanner.SetText(c.text);
    core::TExpProcessor parser(&base_);
    core::TQXBPtr<core::TExpression> tree = parser.Parse(scanner, c.flags);
    ASSERT_TRUE(tree) << parser.ErrorText();
    EXPECT_EQ(tree->GetText(), c.model);
    EXPECT_EQ(scanner.Lexem().Kind, c.current);
  }
}

TEST_F(ExpParserTest, ANameTheProcessorDoesNotKnowAndNoProcessor) {
  qxtest::TParsed p = Parse("x + y");
  ASSERT_TRUE(p.tree);
  const core::TVarProcessorScope none(nullptr);
  p = Parse("x + y");
  EXPECT_EQ(p.error, "Unknown identifier => \"x\"");
  // A table without the modelling language's keywords reads "and" as a name.
  core::TScaner::LoadKeywords("DEFAULT");
  p = Parse("and + 2");
  core::TScaner::RestoreKeywords();
  EXPECT_EQ(p.error, "Unknown identifier => \"and\"");
}

TEST_F(ExpParserTest, UnavailableBuiltinIsReported) {
  core::TBuiltinSet unavailable;
  unavailable.set(core::kBuiltinIntegral);
  core::TVarProcessor::SetUnavailableBuiltins(unavailable);
  const qxtest::TParsed p = Parse("integral(t, t, 0, 1, 0.1)");
  core::TVarProcessor::SetUnavailableBuiltins({});
  EXPECT_EQ(p.error, "Function is not available in this version => \"integral\"");
  EXPECT_EQ(p.pos, 1);
}

TEST_F(ExpParserTest, NestingDepthIsBounded) {
  std::string deep;
  for (int k = 0; k < 150; ++k) deep += "abs(";
  deep += "1";
  for (int k = 0; k < 150; ++k) deep += ")";
  EXPECT_EQ(Parse(deep).error,
            "Expression nested too deeply: at most 100 arguments, indexes, brackets of literals "
            "and conditionals inside one another");
  std::string shallow;
  for (int k = 0; k < 50; ++k) shallow += "abs(";
  shallow += "-1";
  for (int k = 0; k < 50; ++k) shallow += ")";
  const qxtest::TParsed ok = Parse(shallow);
  ASSERT_TRUE(ok.tree) << ok.error;
  EXPECT_EQ(Describe(*ok.tree), "real 1");

  std::string parens(20000, '(');
  EXPECT_EQ(Parse(parens + "1").error, "Invalid brackets number");
}

// Right-nested operators, prefix not and postfix ' are nesting too (a flat chain is not, see
// AFlatChain...): a tree of the limit's height parses; one level more is refused where the
// nesting passes the limit, not at the end of the text.
TEST_F(ExpParserTest, HeightLimitIsReportedWhereTheNestingPassesIt) {
  constexpr int kMax = core::kMaxExpressionHeight;
  const auto rightNested = [](int levels) {  // 1+(1+(...(1)...)): height levels + 1
    std::string text;
    for (int k = 0; k < levels; ++k) text += "1+(";
    return text + "1" + std::string(static_cast<std::size_t>(levels), ')');
  };
  const auto nots = [](int count) {  // not not ... b: height count + 1
    std::string text;
    for (int k = 0; k < count; ++k) text += "not ";
    return text + "b";
  };
  const auto transposes = [](int count) {  // M'...': height count + 1
    return "M" + std::string(static_cast<std::size_t>(count), '\'');
  };
  struct TCase {
    std::string fits;     // height kMax
    std::string tooHigh;  // height kMax + 1
    std::int32_t pos;     // where tooHigh is refused
  };
  const TCase cases[] = {
      // The plus of level kMax - 1 makes a subtree of height 2 below kMax - 1 pending pluses.
      {rightNested(kMax - 1), rightNested(kMax), 3 * (kMax - 1) + 2},
      {"x+(" + rightNested(kMax - 2) + ")", "x+(" + rightNested(kMax - 1) + ")",
       3 + 3 * (kMax - 2) + 2},
      {nots(kMax - 1), nots(kMax), 4 * kMax + 1},
      {transposes(kMax - 1), transposes(kMax), kMax + 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.tooHigh.substr(0, 12));
    const qxtest::TParsed fits = Parse(c.fits);
    EXPECT_TRUE(fits.tree) << fits.error;
    const qxtest::TParsed high = Parse(c.tooHigh);
    EXPECT_FALSE(high.tree);
    EXPECT_EQ(high.error, "Expression nested too deeply: at most 1000 operations inside one another");
    EXPECT_EQ(high.pos, c.pos);
  }
}

// ---- Unary operators, hexadecimal literals, characters that start no lexeme ---------------------

// Prefix not and postfix ' apply one after the other, as their parenthesised forms do.
TEST_F(ExpParserTest, UnaryOperatorsCompose) {
  struct TCase {
    const char* text;
    const char* grouped;  // the same tree, parenthesised
    const char* value;
  };
  const TCase cases[] = {
      {"not not true", "not (not true)", "bool true"},
      {"not not not b", "not (not (not b))", "bool false"},
      {"not not b and c", "(not (not b)) and c", "bool false"},
      {"c or not not b", "c or (not (not b))", "bool true"},
      {"b = not c", "b = (not c)", "bool true"},
      {"not not n", "not (not n)", "int 3"},
      {"M''", "(M')'", "matrix [1,2; 3,4]"},
      {"M'''", "((M')')'", "matrix [1,3; 2,4]"},
      {"2*M''+M", "2*((M')')+M", "matrix [3,6; 9,12]"},
      {"V''", "(V')'", "matrix [1; 2; 3]"},
      {"not not (M'' = M)", "not (not ((M')' = M))", "bool true"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    const qxtest::TParsed p = Parse(c.text);
    ASSERT_TRUE(p.tree) << p.error;
    const qxtest::TParsed grouped = Parse(c.grouped);
    ASSERT_TRUE(grouped.tree) << grouped.error;
    EXPECT_EQ(ShapeOf(p.tree.get()), ShapeOf(grouped.tree.get()));
    EXPECT_EQ(p.tree->ResultType(), grouped.tree->ResultType());
    EXPECT_EQ(Describe(*p.tree), c.value);
    ExpectSameTreeFromItsText(*this, *p.tree, 0x30, c.text);
  }
  // Signs still stand only at the start, after "(" or after a relation.
  EXPECT_EQ(Parse("not -n").error, kSignHint);
  EXPECT_EQ(Parse("- -n").error, kSignHint);
}

// A hexadecimal literal is read as the decimal literal of its value: from 2147483648 on it is a
// real, written as its decimal digits so that every dialect reads that number.
TEST_F(ExpParserTest, HexadecimalLiteralsAreReadAsTheirValues) {
  struct TCase {
    const char* text;
    const char* decimal;  // the decimal literal of the same value
    const char* model;    // the printed text
    TExpType type;
  };
  const TCase cases[] = {
      {"$FF", "255", "$FF", E::byteET},
      {"$7FFFFFFE", "2147483646", "$7FFFFFFE", E::intET},
      {"$7FFFFFFF", "2147483647", "$7FFFFFFF", E::intET},
      {"$80000000", "2147483648", "2147483648", E::realET},
      {"$80000002", "2147483650", "2147483650", E::realET},
      {"$FFFFFFFF", "4294967295", "4294967295", E::realET},
      {"$123456789", "4886718345", "4886718345", E::realET},
      {"$0000000001", "1", "1", E::byteET},
      {"$10000000000000000", "18446744073709551616", "18446744073709551616", E::realET},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    const qxtest::TParsed hex = Parse(c.text);
    ASSERT_TRUE(hex.tree) << hex.error;
    const qxtest::TParsed decimal = Parse(c.decimal);
    ASSERT_TRUE(decimal.tree) << decimal.error;
    EXPECT_EQ(hex.tree->ResultType(), c.type);
    EXPECT_EQ(decimal.tree->ResultType(), c.type);
    EXPECT_EQ(Describe(*hex.tree), Describe(*decimal.tree));
    EXPECT_EQ(TextIn(*hex.tree, TExpDialect::Model), c.model);
    if (c.type == E::realET) {
      EXPECT_EQ(TextIn(*hex.tree, TExpDialect::Pascal), TextIn(*decimal.tree, TExpDialect::Pascal));
      EXPECT_EQ(TextIn(*hex.tree, TExpDialect::Java), TextIn(*decimal.tree, TExpDialect::Java));
    }
    ExpectSameTreeFromItsText(*this, *hex.tree, 0x30, c.text);
  }
  EXPECT_EQ(Describe(*Parse("$FFFFFFFF - 4294967295").tree), "real 0");
  // Text that is no number, and a value whose decimal digits no literal can hold.
  for (const std::string& text :
       {std::string("1+$"), std::string("1+$1G"), "1+$" + std::string(250, 'F')}) {
    const qxtest::TParsed p = Parse(text);
    EXPECT_EQ(p.error, "Invalid literal") << text;
    EXPECT_EQ(p.pos, 3) << text;
  }
}

// Two colons without '=' start no lexeme: an error where they stand, not characters skipped.
TEST_F(ExpParserTest, TwoColonsAreAnErrorWhereTheyStand) {
  struct TCase {
    const char* text;
    const char* error;
    std::int32_t pos;
  };
  const TCase cases[] = {
      {"1 ::+ 2", "Impossible lexem => \"::\"", 3},
      {"x::y", "Impossible lexem => \"::\"", 2},
      {"::", "Impossible lexem => \"::\"", 1},
      {"sin(::1)", "Impossible lexem => \"::\"", 5},
      {"x ::= 1", "Impossible lexem => \"::=\"", 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    const qxtest::TParsed p = Parse(c.text);
    EXPECT_FALSE(p.tree);
    EXPECT_EQ(p.error, c.error);
    EXPECT_EQ(p.pos, c.pos);
  }
}

// ---- Long formulas ------------------------------------------------------------------------------

TEST_F(ExpParserTest, AFlatChainOfManyTermsParsesPrintsStoresLoadsAndEvaluates) {
  // x+1-n+1+1-n... with 100000 terms; every partial sum is exact in doubles.
  constexpr int kTerms = 100000;
  std::string text = "x";
  double expected = 1.5;
  for (int k = 1; k < kTerms; ++k) {
    const bool minus = k % 3 == 0;
    text += minus ? "-n" : "+1";
    expected += minus ? -3 : 1;
  }
  const qxtest::TParsed p = Parse(text);
  ASSERT_TRUE(p.tree) << p.error;
  EXPECT_EQ(p.tree->ResultType(), E::doubleET);
  EXPECT_TRUE(TextIn(*p.tree, TExpDialect::Model) == text);
  const std::string pascal = TextIn(*p.tree, TExpDialect::Pascal);
  // Pascal: flat, as written (a parenthesis pair per term overwhelms the Pascal compiler).
  EXPECT_EQ(pascal.find('('), std::string::npos);
  EXPECT_EQ(pascal.substr(pascal.size() - 3), "1-n");
  const std::string java = TextIn(*p.tree, TExpDialect::Java);
  EXPECT_EQ(java.substr(0, 4), "((((");
  EXPECT_EQ(java.substr(java.size() - 3), ")-n");
  EXPECT_EQ(p.tree->Evaluate()->Value().AsDouble(), expected);
  EXPECT_TRUE(p.tree->Check());
  EXPECT_TRUE(p.tree->DependsOn(vp_->Obj("n")));
  EXPECT_FALSE(p.tree->DependsOn(vp_->Obj("y")));
  // A copy on no base refers to its variables by id only (they print as "?").
  core::TQXBPtr<core::TExpression> copy = p.tree->Duplicate(nullptr);
  const std::string copyText = TextIn(*copy, TExpDialect::Model);
  EXPECT_EQ(copyText.size(), text.size());
  EXPECT_EQ(copyText.substr(copyText.size() - 6), "+1+1-?");

  // Stored, loaded and deleted whole.
  p.tree->Insert();
  core::TQXBPtr<core::TExpression> back = core::TExpression::LoadExpression(&base_, p.tree->Id());
  ASSERT_TRUE(back);
  EXPECT_TRUE(TextIn(*back, TExpDialect::Model) == text);
  EXPECT_EQ(back->Evaluate()->Value().AsDouble(), expected);
  back->Store();
  core::TExpression::DeleteExpression(&base_, p.tree->Id());
  EXPECT_EQ(base_.GetObjType(p.tree->Id()) & 0x1F, core::otDeleted);
}

// Printing writes every node's text into one output text: the text of nested trees in the three
// dialects, and the text appended after what the output already holds, are those of GetText.
TEST_F(ExpParserTest, NestedTreesPrintIntoOneText) {
  struct TCase {
    const char* text;
    const char* model;
    const char* pascal;  // nullptr: as model
    const char* java;    // nullptr: as pascal
  };
  const TCase cases[] = {
      {"x+(y+(z+n))", "x+(y+(z+n))", nullptr, nullptr},
      // "/" binds closer than "*": y*z/w is y*(z/w).
      {"x-(y*(z/(n-(x+y))))", "x-y*z/(n-(x+y))", "x-(y*(z/(n-(x+y))))", nullptr},
      {"(x+y)*(z-(n*x))", "(x+y)*(z-n*x)", "(x+y)*(z-(n*x))", nullptr},
      {"M*(M+M')", "M*(M+M')", "M_Multiply(M,(M_Add(M,(M_Transpose(M)))))", nullptr},
      {"2*(M*(3*M))", "2*(M*(3*M))", "M_MultByScalar((M_Multiply(M,(M_MultByScalar(M,3)))),2)",
       nullptr},
      {"x**(n**2)", "x**(n**2)", "realInIntDegree(x,(intInIntDegree(n,2)))",
       "zaZov.realInIntDegree(x,(sqr(n)))"},
      {"abs(x-(y-sqrt(z+(n*2))))", "abs(x-(y-sqrt(z+n*2)))", "abs(x-(y-sqrt(z+(n*2))))",
       "Math.abs(x-(y-Math.sqrt(z+(n*2))))"},
      {"(if b then x+(y+1) else -(z-1))", "(if b then x+(y+1) else -(z-1))",
       "IfKept(IfCond(b) and IfKeep(x+(y+1)) or IfKeep(-(z-1)))",
       "(if b then x+(y+1) else -(z-1))"},
      {"[x+(y+1), 2; 3, z]*M", "[x+(y+1),2; 3,z]*M", "M_Multiply(ToMatrix(2,2,[x+(y+1),2,3,z]),M)",
       "M_Multiply([x+(y+1),2; 3,z],M)"},
      {"M[1+(n-2), 2]+V[n div (1+1)]", "M[1+(n-2),2]+V[(n div (1+1))]", "elem_M+elem_V",
       "M[1+(n-2),2]+V[n div (1+1)]"},
      {"not (b and not (c or b))", "not (b and not (c or b))", "not (b and (not (c or b)))",
       "!(b && (!(c || b)))"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    const qxtest::TParsed p = Parse(c.text);
    ASSERT_TRUE(p.tree) << p.error;
    const char* pascal = c.pascal != nullptr ? c.pascal : c.model;
    const char* java = c.java != nullptr ? c.java : pascal;
    const std::pair<TExpDialect, const char*> dialects[] = {
        {TExpDialect::Model, c.model}, {TExpDialect::Pascal, pascal}, {TExpDialect::Java, java}};
    for (const auto& [dialect, want] : dialects) {
      EXPECT_EQ(TextIn(*p.tree, dialect), want);
      const core::TExpDialectScope scope(dialect);
      std::string out = "Result:=";
      p.tree->AppendText(out);
      EXPECT_EQ(out, std::string("Result:=") + want);
    }
  }
}

// A tree of the greatest height the parser makes, nested along right operands, prints in every
// dialect.
TEST_F(ExpParserTest, TreeOfTheHeightLimitPrints) {
  // x+(y*(x+(...(x+z)...))): one operator per level, sums and products in turn.
  const int levels = core::kMaxExpressionHeight - 1;
  std::string text, model;
  int products = 0;
  for (int k = 0; k + 1 < levels; ++k) {
    text += k % 2 == 0 ? "x+(" : "y*(";
    // In the modelling language a product right of a sum needs no parentheses.
    model += k % 2 == 0 ? "x+" : "y*(";
    products += k % 2;
  }
  const std::string last = (levels - 1) % 2 == 0 ? "x+z" : "y*z";
  text += last + std::string(static_cast<std::size_t>(levels - 1), ')');
  model += last + std::string(static_cast<std::size_t>(products), ')');
  const qxtest::TParsed p = Parse(text);
  ASSERT_TRUE(p.tree) << p.error;
  EXPECT_TRUE(TextIn(*p.tree, TExpDialect::Pascal) == text);
  EXPECT_TRUE(TextIn(*p.tree, TExpDialect::Java) == text);
  EXPECT_TRUE(TextIn(*p.tree, TExpDialect::Model) == model);
}

// ---- Round trip of generated expressions --------------------------------------------------------

// Random expression texts over the fixture's scope; many are well typed, the rest are refused by
// the parser and left out.
class TExpressionGenerator {
 public:
  explicit TExpressionGenerator(std::uint32_t seed) : rng_(seed) {}

  std::string Next() {
    switch (Pick(6)) {
      case 0:
        return Bool(3);
      case 1:
        return "[" + Num(1) + "," + Num(1) + "; " + Num(1) + "," + Num(1) + "]" +
               (Chance(2) ? "*M" : "+M");
      case 2:
        return "(if " + Bool(2) + " then " + Num(2) + " else " + Num(2) + ")";
      case 3:
        return "[ for i in 1..3 | " + Num(2, true) + " ]";
      default:
        return Num(4);
    }
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int n) { return Pick(n) == 0; }
  template <std::size_t N>
  const char* One(const char* const (&items)[N]) {
    return items[Pick(static_cast<int>(N))];
  }
  std::string Maybe(const std::string& e) { return Chance(2) ? "(" + e + ")" : e; }

  std::string Num(int depth, bool withI = false) {
    static const char* const kLeaves[] = {
        "0", "1", "2", "7", "255", "300",    "1.5",    "2.",      "0.25",  "1e3",       "x",
        "y", "z", "n", "k", "pi",  "M[1,2]", "V[n-1]", "dev.val", "40000", "2147483646"};
    if (depth == 0 || Chance(4)) {
      if (withI && Chance(2)) return "i";
      return One(kLeaves);
    }
    static const char* const kOps[] = {"+", "-", "*", "/", "**", " div ", " mod "};
    switch (Pick(5)) {
      case 0:
      case 1:
      case 2:
        return Maybe(Num(depth - 1, withI)) + One(kOps) + Maybe(Num(depth - 1, withI));
      case 3:
        return "(-" + Num(depth - 1, withI) + ")";
      default: {
        static const char* const kCalls[] = {"abs", "sqrt", "max", "min", "round", "f", "g"};
        const std::string name = One(kCalls);
        const std::string a = Num(depth - 1, withI);
        if (name == "max" || name == "min") {
          return name + "(" + a + "," + Num(depth - 1, withI) + "," + Num(0, withI) + ")";
        }
        if (name == "f") return "f(" + a + "," + Num(depth - 1, withI) + ")";
        if (name == "sqrt") return "sqrt(abs(" + a + "))";
        return name + "(" + a + ")";
      }
    }
  }

  std::string Bool(int depth) {
    static const char* const kLeaves[] = {"b", "c", "true", "false"};
    static const char* const kRelations[] = {"<", ">", "<=", ">=", "=", "<>", "/="};
    if (depth == 0 || Chance(4)) return One(kLeaves);
    switch (Pick(4)) {
      case 0:
      case 1:
        return Maybe(Num(depth - 1)) + One(kRelations) + Maybe(Num(depth - 1));
      case 2:
        return "(" + Bool(depth - 1) + ")" + (Chance(2) ? " and " : " or ") + "(" +
               Bool(depth - 1) + ")";
      default:
        return "not (" + Bool(depth - 1) + ")";
    }
  }

  std::mt19937 rng_;
};

// The structure of a tree: node classes, operators, literals, names, in a small tree of labels.
std::string ShapeOf(const core::TExpression* e) {
  if (e == nullptr) return "_";
  std::string label;
  std::vector<const core::TExpression*> kids;
  if (const auto* op = dynamic_cast<const core::TOpResult*>(e)) {
    label = "op" + std::to_string(op->Operation());
    kids = {op->Left(), op->Right()};
  } else if (const auto* lit = dynamic_cast<const core::TLiteral*>(e)) {
    label = "lit" + std::to_string(int(lit->Kind())) + ":" + lit->Text() + "#" +
            std::to_string(lit->EnumIndex());
  } else if (const auto* ref = dynamic_cast<const core::TVarRef*>(e)) {
    label = "var:" + TextIn(*ref, TExpDialect::Model);
  } else if (const auto* call = dynamic_cast<const core::TFunCall*>(e)) {
    label = "call" + std::to_string(call->Number()) + ":" + std::to_string(call->ArgCount());
    for (std::size_t k = 0; k < call->ArgCount(); ++k) kids.push_back(call->Arg(k));
  } else if (const auto* x = dynamic_cast<const core::TVarIndexed*>(e)) {
    label = "index";
    kids = {x->Index1(), x->Index2()};
  } else if (const auto* m = dynamic_cast<const core::TMatrix*>(e)) {
    label = "matrix" + std::to_string(m->RowCount()) + "x" + std::to_string(m->ColCount());
    for (std::int32_t i = 1; i <= m->RowCount(); ++i) {
      for (std::int32_t j = 1; j <= m->ColCount(); ++j) kids.push_back(m->Element(i, j));
    }
  } else if (const auto* it = dynamic_cast<const core::TIteration*>(e)) {
    label = "for:" + (it->Param1() ? it->Param1()->Name() : "_") + "," +
            (it->Param2() ? it->Param2()->Name() : "_");
    kids = {it->From1(), it->To1(), it->From2(), it->To2(), it->Element()};
  } else if (const auto* c = dynamic_cast<const core::TIfExpression*>(e)) {
    label = "if";
    kids = {c->Condition(), c->ThenPart(), c->ElsePart()};
  } else {
    label = "?";
  }
  if (kids.empty()) return label;
  label += "(";
  for (std::size_t k = 0; k < kids.size(); ++k) label += (k > 0 ? " " : "") + ShapeOf(kids[k]);
  return label + ")";
}

// A value exactly: reals by their bits, or the error an evaluation raises.
std::string ExactValue(const core::TExpression& e) {
  std::unique_ptr<core::TqxValue> v;
  try {
    v = e.Evaluate();
  } catch (const std::exception& ex) {
    return std::string("raises ") + ex.what();
  }
  if (!v) return "none";
  auto bits = [](double x) { return std::to_string(std::bit_cast<std::uint64_t>(x)); };
  const core::TVariant& value = v->Value();
  if (value.IsArray()) {
    const core::TVarArray& a = value.Array();
    std::string s = "array";
    for (std::int32_t d = 1; d <= a.DimCount(); ++d) {
      s += " " + std::to_string(a.LowBound(d)) + ".." + std::to_string(a.HighBound(d));
    }
    if (a.ElemType() == core::TVarType::varDouble) {
      for (std::size_t k = 0; k < a.Count(); ++k) s += " " + bits(a.Data()[k]);
    }
    return s;
  }
  const std::string type = std::to_string(static_cast<int>(value.VarType()));
  if (value.VarType() == core::TVarType::varDouble || value.VarType() == core::TVarType::varDate) {
    return type + ":" + bits(value.AsDouble());
  }
  return type + ":" + value.AsString();
}

// The tree's modelling-language text parses (with the same flags) to the same tree, with the same
// texts in every dialect, the same type and the same value, bit for bit.
void ExpectSameTreeFromItsText(qxtest::ExpNodesBaseTest& test, const core::TExpression& tree,
                               std::int32_t flags, const std::string& source) {
  SCOPED_TRACE(source);
  const std::string printed = TextIn(tree, TExpDialect::Model);
  const qxtest::TParsed again = qxtest::ParseText(test.Base(), printed, flags);
  ASSERT_TRUE(again.tree) << printed << ": " << again.error;
  EXPECT_EQ(again.next, TLexemKind::lkEof) << printed;
  EXPECT_EQ(ShapeOf(again.tree.get()), ShapeOf(&tree)) << printed;
  EXPECT_EQ(TextIn(*again.tree, TExpDialect::Model), printed);
  EXPECT_EQ(TextIn(*again.tree, TExpDialect::Pascal), TextIn(tree, TExpDialect::Pascal));
  EXPECT_EQ(TextIn(*again.tree, TExpDialect::Java), TextIn(tree, TExpDialect::Java));
  EXPECT_EQ(again.tree->ResultType(), tree.ResultType());
  EXPECT_EQ(ExactValue(*again.tree), ExactValue(tree)) << printed;
}

// The seed of a run of the trial: $QX_EXP_TRIAL_SEED when set (a trial with fresh seeds),
// else `fixed`.
std::uint32_t TrialSeed(std::uint32_t fixed) {
  const char* text = std::getenv("QX_EXP_TRIAL_SEED");
  return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : fixed;
}

// ---- Expressions at the edges (the model's road computes the same table) -----------------------

class ExpEdgeTest : public ExpParserTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ExpParserTest::SetUp());
    for (const qxtest::TEdgeVariable& v : qxtest::EdgeVariables()) {
      vp_->Add(v.name, v.integer ? TExpType::integerET : TExpType::doubleET,
               v.integer ? core::TVariant::FromInteger(static_cast<std::int32_t>(v.value))
                         : core::TVariant::FromDouble(v.value),
               &base_);
    }
  }
};

TEST_F(ExpEdgeTest, EachCaseGivesItsValue) {
  for (const qxtest::TEdgeCase& c : qxtest::EdgeCases()) {
    SCOPED_TRACE(c.text);
    const qxtest::TParsed p = Parse(c.text);
    ASSERT_TRUE(p.tree) << p.error;
    std::unique_ptr<core::TqxValue> v;
    ASSERT_NO_THROW(v = p.tree->Evaluate());
    ASSERT_TRUE(v) << "no value";
    EXPECT_EQ(v->Value().AsDouble(), c.want);
    // The Pascal text names no function that computes both branches of a conditional.
    EXPECT_EQ(TextIn(*p.tree, TExpDialect::Pascal).find("IfThenElseV"), std::string::npos);
  }
}

// lg of zero has no value (the model stops: "lg of a number that is not positive").
TEST_F(ExpEdgeTest, TheDecimalLogarithmOfZeroHasNoValue) {
  const qxtest::TParsed p = Parse("lg(zero)");
  ASSERT_TRUE(p.tree) << p.error;
  EXPECT_EQ(Describe(*p.tree), "none");
}

TEST_F(ExpEdgeTest, EachFailureRaisesItsError) {
  for (const qxtest::TEdgeFailure& f : qxtest::EdgeFailures()) {
    SCOPED_TRACE(f.text);
    const qxtest::TParsed p = Parse(f.text);
    ASSERT_TRUE(p.tree) << p.error;
    EXPECT_EQ(Describe(*p.tree), std::string("raises ") + f.says);
  }
}

// The integer results of the evaluator past 32 bits are reals; what the Pascal text does with
// the operations that once wrapped around there.
TEST_F(ExpEdgeTest, IntegerOperationsThatLeave32BitsPrintOn64Bits) {
  struct TCase {
    const char* text;
    const char* pascal;
  };
  const TCase cases[] = {
      {"-(nbig - 1)", "-i64(nbig-1)"},
      {"(nbig - 1) div m1", "i64(nbig-1) div m1"},
      {"big mod 7 + 1", "(i64(big) mod 7)+1"},
      {"-k", "-i64(k)"},
      {"-x", "-x"},
      {"-2", "-2"},
      {"i7**k2", "intInIntDegree(i7,k2)"},
      {"max(big + 1, 1)", "i_Max([big+1,1])"},
      // Chains print flat, each quotient after the first a 64-bit integer already.
      {"((big div 2) div 3) mod 5", "i64(big) div 2 div 3 mod 5"},
      {"(i7 + 1) div k2", "i64(i7+1) div k2"},
      {"7 div k2", "7 div k2"},
      {"b and c and b or c", "(b and c and b) or c"},
      {"b or c or b and c", "b or c or (b and c)"},
      // Comparisons of Booleans chain flat as "xor".
      {"((b = c) = true) <> c", "b xor c xor true xor true xor true xor c"},
      {"(x > y) = b", "(x>y) xor b xor true"},
      {"(x > y) = (y > x)", "(x>y) xor (y>x) xor true"},
      {"not (b = c) and c", "(not (b xor c xor true)) and c"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    const qxtest::TParsed p = Parse(c.text);
    ASSERT_TRUE(p.tree) << p.error;
    EXPECT_EQ(TextIn(*p.tree, TExpDialect::Pascal), c.pascal);
  }
}

TEST_F(ExpParserTest, PrintedTextReadsBackToTheSameTreeAndValue) {
  const std::uint32_t seed = TrialSeed(20240611);
  RecordProperty("seed", std::to_string(seed));
  TExpressionGenerator generator(seed);
  int trees = 0;
  int tries = 0;
  while (trees < 400 && tries < 20000) {
    ++tries;
    const std::string text = generator.Next();
    const qxtest::TParsed first = Parse(text);
    if (!first.tree) continue;
    ++trees;
    ExpectSameTreeFromItsText(*this, *first.tree, 0x30, text);
  }
  EXPECT_EQ(trees, 400) << "tries " << tries;
  std::printf("seed %u: %d trees of %d texts read back\n", seed, trees, tries);
}

// Seeded random expressions at the edges give the values worked out beside them (the model's road
// draws the same ones from the same seed).
TEST_F(ExpEdgeTest, RandomEdgeExpressionsGiveTheirValues) {
  const std::uint32_t seed = TrialSeed(2718);
  RecordProperty("seed", std::to_string(seed));
  qxtest::TEdgeExpressionGenerator generator(seed);
  for (int k = 0; k < 400; ++k) {
    const auto [text, want] = generator.Next();
    SCOPED_TRACE(text);
    const qxtest::TParsed p = Parse(text);
    ASSERT_TRUE(p.tree) << p.error;
    std::unique_ptr<core::TqxValue> v;
    ASSERT_NO_THROW(v = p.tree->Evaluate());
    ASSERT_TRUE(v) << "no value";
    EXPECT_EQ(v->Value().AsDouble(), want);
  }
}

TEST_F(ExpParserTest, PrintedTextKeepsGroupingAndTokensApart) {
  struct TCase {
    const char* text;
    const char* printed;
  };
  const TCase cases[] = {
      // Equal priorities group from the left: a right operand keeps its parentheses.
      {"x+(y-z)", "x+(y-z)"},
      {"x*(y*z)", "x*(y*z)"},
      {"1e308*(10*0.1)", "1e308*(10*0.1)"},
      {"x-(y+z)", "x-(y+z)"},
      {"(x+y)-z", "x+y-z"},
      {"b=(c=b)", "b=(c=b)"},
      // A call of a function whose parameters are all optional keeps "()".
      {"h()", "h()"},
      {"h(2)+h()", "h(2)+h()"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    const qxtest::TParsed p = Parse(c.text);
    ASSERT_TRUE(p.tree) << p.error;
    EXPECT_EQ(TextIn(*p.tree, TExpDialect::Model), c.printed);
    ExpectSameTreeFromItsText(*this, *p.tree, 0x30, c.text);
  }
  // The product of the grouping the text gives stays finite.
  EXPECT_EQ(Describe(*Parse("1e308*(10*0.1)").tree), "real 1E308");
  EXPECT_EQ(Parse("h").error, "Not enough actual parameters");
}

// ---- Random lexeme sequences --------------------------------------------------------------------

TEST_F(ExpParserTest, RandomLexemeSequencesEndInATreeOrAnErrorText) {
  static const char* const kLexemes[] = {
      "x",        "y",    "n",     "M",    "V",           "s",         "b",    "dev", ".",
      "val",      "f",    "g",     "t",    "i",           "1",         "2",    "0",   "255",
      "2.5",      "1e3",  "\"a\"", "(",    ")",           "[",         "]",    ",",   ";",
      "+",        "-",    "*",     "/",    "**",          "<",         "=",    ">",   "<>",
      "/=",       ">=",   "<=",    ":=",   "==",          "and",       "or",   "not", "div",
      "mod",      "true", "if",    "then", "else",        "for",       "in",   "..",  "|",
      "'",        "sqrt", "max",   "abs",  "size",        "integral",  "pi",   "{",   "}",
      "!",        "=>",   "::=",   "^",    "#",           "@",         "-- c", "//",  "$FF",
      "tostring", "u",    "Red",   "1e",   "99999999999", "$7FFFFFFF", "h",    "min", "--x\n",
      "\r",       "\n",   "1e308", "0.1"};
  static const std::int32_t kFlags[] = {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x30, 0x3F};
  std::mt19937 rng(7);
  auto pick = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  int trees = 0;
  for (int run = 0; run < 5000; ++run) {
    std::string text;
    const std::size_t length = 1 + pick(25);
    for (std::size_t k = 0; k < length; ++k) {
      text += kLexemes[pick(std::size(kLexemes))];
      if (pick(3) != 0) text += ' ';
    }
    const std::int32_t flags = kFlags[pick(std::size(kFlags))];
    SCOPED_TRACE(text);
    qxtest::TParsed p;
    ASSERT_NO_THROW(p = Parse(text, flags));
    ASSERT_NE(static_cast<bool>(p.tree), !p.error.empty()) << p.error;
    if (!p.tree) continue;
    ++trees;
    for (const TExpDialect d : {TExpDialect::Model, TExpDialect::Pascal, TExpDialect::Java}) {
      EXPECT_NO_THROW(TextIn(*p.tree, d));
    }
    ExpectSameTreeFromItsText(*this, *p.tree, flags, text);
    try {
      p.tree->Check();
    } catch (const std::exception&) {
      // A tree may fail its check; it must not fail otherwise.
    }
    Describe(*p.tree);
    if (run % 10 == 0) {
      // Stored, loaded and deleted without harm.
      p.tree->Insert();
      core::TQXBPtr<core::TExpression> back =
          core::TExpression::LoadExpression(&base_, p.tree->Id());
      ASSERT_TRUE(back);
      EXPECT_EQ(TextIn(*back, TExpDialect::Model), TextIn(*p.tree, TExpDialect::Model));
      core::TExpression::DeleteExpression(&base_, p.tree->Id());
    }
  }
  EXPECT_GT(trees, 100);
}

}  // namespace
