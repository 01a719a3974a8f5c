// Tests of the expression parser with the node classes: one table of expressions (their text in
// the three dialects, type and value, or the error and its position), the flags that end an
// expression, the round trip of generated expressions through the printer, and random lexeme
// sequences that must end in a tree or an error text.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/core/lang/qx_exp_nodes_fixture.h"

namespace {

using core::TExpDialect;
using core::TExpType;
using core::TLexemKind;
using qxtest::Describe;
using qxtest::TextIn;
using E = TExpType;

class ExpParserTest : public qxtest::ExpNodesBaseTest {};

// ---- The table ----------------------------------------------------------------------------------

struct TRow {
  const char* text;
  std::int32_t flags;
  const char* model;   // the printed texts, or for an error row the error text
  const char* pascal;  // nullptr: the model text
  const char* java;    // nullptr: the model text
  TExpType type;
  const char* value;
  std::int32_t pos;  // error rows: the position of the lexeme where the parse stopped
};

// A row of a tree.
TRow Ok(const char* text, const char* model, const char* pascal, const char* java, TExpType type,
        const char* value, std::int32_t flags = 0x30) {
  return {text, flags, model, pascal, java, type, value, 0};
}
// A row of a failed parse.
TRow Fails(const char* text, const char* error, std::int32_t pos, std::int32_t flags = 0x30) {
  return {text, flags, error, nullptr, nullptr, E::errorET, nullptr, pos};
}

const std::vector<TRow>& Table() {
  static const std::vector<TRow> rows = {
      // Priorities: * binds less tightly than /, div and mod; equal priorities group from the
      // left; not binds tighter than and.
      Ok("1+2*3", "1+2*3", "1+(2*3)", "1+(2*3)", E::byteET, "int 7"),
      Ok("2*3/4", "2*3/4", "2*(3/4)", "2*(3/4)", E::doubleET, "real 1.5"),
      Ok("2/4*3", "2/4*3", "(2/4)*3", "(2/4)*3", E::doubleET, "real 1.5"),
      Ok("1-2-3", "1-2-3", "(1-2)-3", "(1-2)-3", E::byteET, "int -4"),
      Ok("1-(2-3)", "1-(2-3)", "1-(2-3)", "1-(2-3)", E::byteET, "int 2"),
      Ok("x/(y/z)", "x/(y/z)", "x/(y/z)", "x/(y/z)", E::doubleET, "real 3"),
      Ok("2**3**2", "2**3**2", "sqr((intInIntDegree(2,3)))", "sqr((zaZov.intInIntDegree(2,3)))",
         E::byteET, "int 64"),
      Ok("2**(3**2)", "2**(3**2)", "realInIntDegree(2,(sqr(3)))",
         "zaZov.realInIntDegree(2,(sqr(3)))", E::byteET, "int 512"),
      Ok("not b and c", "not b and c", "(not b) and c", "(!b) && c", E::booleanET, "bool false"),
      Ok("not (b and c)", "not (b and c)", "not (b and c)", "!(b && c)", E::booleanET, "bool true"),
      Ok("(x<y) and (y<z)", "(x<y) and (y<z)", "(x<y) and (y<z)", "(x<y) && (y<z)", E::booleanET,
         "bool true"),
      Ok("x<y or b", "(x<y) or b", "(x<y) or b", "(x<y) || b", E::booleanET, "bool true"),
      Ok("7 div 2*3", "(7 div 2)*3", "(7 div 2)*3", "(7 div 2)*3", E::byteET, "int 9"),
      // Unary minus only at the start, after "(" or after a relation.
      Ok("-x+y", "-x+y", "(-x)+y", "(-x)+y", E::doubleET, "real 0.5"),
      Ok("(-x)", "-x", "-x", "-x", E::doubleET, "real -1.5"),
      Ok("x < -y", "x<-y", "x<(-y)", "x<(-y)", E::booleanET, "bool false"),
      Ok("x+(-y)", "x+(-y)", "x+(-y)", "x+(-y)", E::doubleET, "real -0.5"),
      Ok("-5", "-5", "-5", "-5", E::integerET, "int -5"),
      Ok("+n", "+n", "+n", "+n", E::integerET, "int 3"),
      Fails("x*-y", "Invalid expression", 4),
      Fails("x+-y", "Invalid expression", 4),
      // After not a sign is a binary operator without left operand.
      Fails("not -b", "Type mismatch", 6),
      Fails("not -n", "Invalid expression", 6),
      Ok("not (-n)", "not (-n)", "not (-n)", "!(-n)", E::integerET, "int 2"),
      // Integer arithmetic switches to real past 32 bits.
      Ok("40000*40000", "40000*40000", nullptr, nullptr, E::intET, "int 1600000000"),
      Ok("65536*65536", "65536*65536", nullptr, nullptr, E::intET, "real 4294967296"),
      Ok("2147483646+1", "2147483646+1", nullptr, nullptr, E::intET, "real 2147483647"),
      Ok("2147483647", "2147483647", "2147483647E0", "2147483647", E::realET, "real 2147483647"),
      Ok("255", "255", nullptr, nullptr, E::byteET, "int 255"),
      Ok("256", "256", nullptr, nullptr, E::shortET, "int 256"),
      // Division: exact integer quotients stay integers; div truncates, mod takes the dividend's
      // sign; a zero divisor raises.
      Ok("7/2", "7/2", nullptr, nullptr, E::doubleET, "real 3.5"),
      Ok("6/3", "6/3", nullptr, nullptr, E::doubleET, "int 2"),
      Ok("x/0", "x/0", nullptr, nullptr, E::doubleET, "raises Floating point division by zero"),
      Ok("7 div 2", "(7 div 2)", "7 div 2", "7 div 2", E::byteET, "int 3"),
      Ok("-7 div 2", "-(7 div 2)", "-(7 div 2)", "-(7 div 2)", E::integerET, "int -3"),
      Ok("k div 2", "(k div 2)", "k div 2", "k div 2", E::integerET, "int -3"),
      Ok("k mod 2", "(k mod 2)", "k mod 2", "k mod 2", E::integerET, "int -1"),
      Ok("7 mod (-2)", "(7 mod (-2))", "7 mod (-2)", "7 mod (-2)", E::integerET, "int 1"),
      Ok("n mod 0", "(n mod 0)", "n mod 0", "n mod 0", E::integerET, "raises Division by zero"),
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
      Ok("2**(-1)", "2**(-1)", "realInIntDegree(2,(-1))", "zaZov.realInIntDegree(2,(-1))",
         E::byteET, "real 0.5"),
      Ok("2**31", "2**31", "intInIntDegree(2,31)", "zaZov.intInIntDegree(2,31)", E::byteET,
         "real 2147483648"),
      Ok("(-2)**31", "(-2)**31", "intInIntDegree((-2),31)", "zaZov.intInIntDegree((-2),31)",
         E::integerET, "int -2147483648"),
      Ok("(-2)**32", "(-2)**32", "intInIntDegree((-2),32)", "zaZov.intInIntDegree((-2),32)",
         E::integerET, "none"),
      Ok("x**2", "x**2", "sqr(x)", "zaZov.sqr(x)", E::realET, "real 2.25"),
      Ok("n**k", "n**k", "realInIntDegree(n,k)", "zaZov.realInIntDegree(n,k)", E::integerET,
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
      Ok("M[3,1]", "M[3,1]", "elem_M", nullptr, E::doubleET, "raises Index out of bounds"),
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
      Ok("(if x < y then 1 else 2.5)", "(if x<y then 1 else 2.5)", "IfThenElseV(x<y,1,2.5E0)",
         nullptr, E::doubleET, "int 1"),
      Ok("if c then n else 2", "(if c then n else 2)", "IfThenElseV(c,n,2)", nullptr, E::integerET,
         "int 2"),
      Ok("(if b then \"a\" else s)", "(if b then \"a\" else s)", "IfThenElseV(b,'a',s)", nullptr,
         E::stringET, "str a"),
      Fails("(if b then 1 else \"a\")", "Invalid conditional expression", 22),
      Fails("(if x then 1 else 2)", "Invalid conditional expression", 7),
      Fails("(if b then 1 else 2)", "Conditional expression can not be used here", 2, 0),
      Fails("1+(if b then 1 else 2)", "Conditional expression can not be used here", 4),
      Ok("(if b then 1 else 2)*2", "(if b then 1 else 2)*2", "IfThenElseV(b,1,2)*2", nullptr,
         E::byteET, "int 2"),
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
      Ok("PI", "pi", nullptr, "Math.PI", E::doubleET, "real 3.14159265358979"),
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
  };
  return rows;
}

TEST_F(ExpParserTest, TableOfExpressions) {
  for (const TRow& row : Table()) {
    SCOPED_TRACE(row.text);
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
  p = Parse("1 and 2");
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
  EXPECT_EQ(Parse(deep).error, "Invalid expression");
  std::string shallow;
  for (int k = 0; k < 50; ++k) shallow += "abs(";
  shallow += "-1";
  for (int k = 0; k < 50; ++k) shallow += ")";
  const qxtest::TParsed ok = Parse(shallow);
  ASSERT_TRUE(ok.tree) << ok.error;
  EXPECT_EQ(Describe(*ok.tree), "real 1");

  std::string sum = "1";
  for (int k = 0; k < core::kMaxExpressionHeight + 10; ++k) sum += "+1";
  EXPECT_EQ(Parse(sum).error, "Invalid expression");
  std::string parens(20000, '(');
  EXPECT_EQ(Parse(parens + "1").error, "Invalid brackets number");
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
struct TShape {
  std::string label;
  std::uint8_t op = 0;  // a binary operator's code; 0 for anything else
  std::vector<TShape> kids;

  std::string Text() const {
    std::string s = label;
    if (kids.empty()) return s;
    s += "(";
    for (std::size_t k = 0; k < kids.size(); ++k) s += (k > 0 ? " " : "") + kids[k].Text();
    return s + ")";
  }
};

TShape ShapeOf(const core::TExpression* e) {
  TShape s;
  if (e == nullptr) {
    s.label = "_";
    return s;
  }
  if (const auto* op = dynamic_cast<const core::TOpResult*>(e)) {
    s.label = "op" + std::to_string(op->Operation());
    if (op->Left() != nullptr) s.op = op->Operation();
    s.kids = {ShapeOf(op->Left()), ShapeOf(op->Right())};
  } else if (const auto* lit = dynamic_cast<const core::TLiteral*>(e)) {
    s.label = "lit" + std::to_string(int(lit->Kind())) + ":" + lit->Text();
  } else if (const auto* ref = dynamic_cast<const core::TVarRef*>(e)) {
    s.label = "var:" + TextIn(*ref, TExpDialect::Model);
  } else if (const auto* call = dynamic_cast<const core::TFunCall*>(e)) {
    s.label = "call" + std::to_string(call->Number());
    for (std::size_t k = 0; k < call->ArgCount(); ++k) s.kids.push_back(ShapeOf(call->Arg(k)));
  } else if (const auto* x = dynamic_cast<const core::TVarIndexed*>(e)) {
    s.label = "index";
    s.kids = {ShapeOf(x->Index1()), ShapeOf(x->Index2())};
  } else if (const auto* m = dynamic_cast<const core::TMatrix*>(e)) {
    s.label = "matrix" + std::to_string(m->RowCount()) + "x" + std::to_string(m->ColCount());
    for (std::int32_t i = 1; i <= m->RowCount(); ++i) {
      for (std::int32_t j = 1; j <= m->ColCount(); ++j) s.kids.push_back(ShapeOf(m->Element(i, j)));
    }
  } else if (const auto* it = dynamic_cast<const core::TIteration*>(e)) {
    s.label = "for";
    s.kids = {ShapeOf(it->From1()), ShapeOf(it->To1()), ShapeOf(it->From2()), ShapeOf(it->To2()),
              ShapeOf(it->Element())};
  } else if (const auto* c = dynamic_cast<const core::TIfExpression*>(e)) {
    s.label = "if";
    s.kids = {ShapeOf(c->Condition()), ShapeOf(c->ThenPart()), ShapeOf(c->ElsePart())};
  } else {
    s.label = "?";
  }
  return s;
}

// The printer writes the right operand of + and * at equal priority without parentheses, so
// a+(b-c) reads back as (a+b)-c and a*(b*c) as (a*b)*c: the grouping the parser gives.
void Reassociate(TShape& s) {
  for (TShape& kid : s.kids) Reassociate(kid);
  for (;;) {
    if (s.kids.size() != 2 || s.op == 0) return;
    const TShape& right = s.kids[1];
    const bool sum =
        s.op == core::kOpAdd && (right.op == core::kOpAdd || right.op == core::kOpSubtract);
    const bool product = s.op == core::kOpMultiply && right.op == core::kOpMultiply;
    if (!sum && !product) return;
    TShape inner{s.label, s.op, {s.kids[0], right.kids[0]}};
    TShape outer{right.label, right.op, {inner, right.kids[1]}};
    Reassociate(outer.kids[0]);
    s = std::move(outer);
  }
}

// Two described values agree: the same text, or numbers equal to a relative 1e-9.
bool SameValue(const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto number = [](const std::string& s, double& v) {
    const std::size_t blank = s.find(' ');
    if (blank == std::string::npos) return false;
    const std::string kind = s.substr(0, blank);
    if (kind != "int" && kind != "real") return false;
    return core::TryTextToFloat(s.substr(blank + 1), v);
  };
  double x = 0;
  double y = 0;
  if (!number(a, x) || !number(b, y)) return false;
  return std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)});
}

TEST_F(ExpParserTest, PrintedTextReadsBackToTheSameTreeAndValue) {
  TExpressionGenerator generator(20240611);
  int trees = 0;
  int tries = 0;
  int reassociated = 0;
  while (trees < 400 && tries < 20000) {
    ++tries;
    const std::string text = generator.Next();
    const qxtest::TParsed first = Parse(text);
    if (!first.tree) continue;
    ++trees;
    SCOPED_TRACE(text);
    const std::string printed = TextIn(*first.tree, TExpDialect::Model);
    const qxtest::TParsed second = Parse(printed);
    ASSERT_TRUE(second.tree) << printed << ": " << second.error;
    EXPECT_EQ(TextIn(*second.tree, TExpDialect::Model), printed);

    TShape expected = ShapeOf(first.tree.get());
    const TShape got = ShapeOf(second.tree.get());
    if (expected.Text() == got.Text()) {
      EXPECT_EQ(TextIn(*second.tree, TExpDialect::Pascal),
                TextIn(*first.tree, TExpDialect::Pascal));
      EXPECT_EQ(TextIn(*second.tree, TExpDialect::Java), TextIn(*first.tree, TExpDialect::Java));
      EXPECT_EQ(second.tree->ResultType(), first.tree->ResultType());
    } else {
      ++reassociated;
      Reassociate(expected);
      EXPECT_EQ(got.Text(), expected.Text()) << printed;
    }
    const std::string v1 = Describe(*first.tree);
    const std::string v2 = Describe(*second.tree);
    EXPECT_TRUE(SameValue(v1, v2)) << printed << ": " << v1 << " / " << v2;
  }
  EXPECT_EQ(trees, 400) << "tries " << tries;
  EXPECT_GT(reassociated, 0) << "the generator reaches right-nested sums";
}

// ---- Random lexeme sequences --------------------------------------------------------------------

TEST_F(ExpParserTest, RandomLexemeSequencesEndInATreeOrAnErrorText) {
  static const char* const kLexemes[] = {
      "x",    "y",   "n",    "M",    "V",        "s",    "b",        "dev", ".",   "val",   "f",
      "g",    "t",   "i",    "1",    "2",        "0",    "255",      "2.5", "1e3", "\"a\"", "(",
      ")",    "[",   "]",    ",",    ";",        "+",    "-",        "*",   "/",   "**",    "<",
      "=",    ">",   "<>",   "/=",   ">=",       "<=",   ":=",       "==",  "and", "or",    "not",
      "div",  "mod", "true", "if",   "then",     "else", "for",      "in",  "..",  "|",     "'",
      "sqrt", "max", "abs",  "size", "integral", "pi",   "{",        "}",   "!",   "=>",    "::=",
      "^",    "#",   "@",    "-- c", "//",       "$FF",  "tostring", "u",   "Red"};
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
