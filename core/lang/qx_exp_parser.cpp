// The expression parser: lexemes to postfix order by operator precedence, postfix order to a
// typed tree, and the constructs read by nested parsers (arguments, indexes, matrix and iterative
// literals, conditionals, qualified names). Core layer (unit qx_exp).
//
// Nested parsers report some failures with a general message: a matrix element as error 0, an
// index as error 12, a part of an iterative literal as error 23 and anything inside a conditional
// as error 22. Parsers nested deeper than kMaxParseNesting, and trees higher than
// kMaxExpressionHeight, say which limit the text passed.
#include <algorithm>
#include <exception>
#include <string>

#include "core/lang/qx_exp_impl.h"

namespace core {

// One element of the postfix sequence with the node it owns until a parent takes it.
struct TExpProcessor::TItem {
  explicit TItem(std::uint8_t kind) : elem(kind, nullptr, TExpType::nullET, nullptr) {}

  TExpElem elem;
  TQXBPtr<TExpression> node;  // the operand's node; elem.Expression refers to it
  std::int32_t height = 0;    // height of the operand's tree (see kMaxExpressionHeight)
  bool op = false;            // the operand's node is an operator node
  bool empty = false;         // the missing operand of a unary operator
  bool conditional = false;   // an operand that is a conditional expression
  bool iteration = false;     // an operand that is an iterative literal
};

namespace {

std::string NestingLimitMessage() {
  return "Expression nested too deeply: at most " + std::to_string(kMaxParseNesting) +
         " arguments, indexes, brackets of literals and conditionals inside one another";
}

std::string HeightLimitMessage() {
  return "Expression nested too deeply: at most " + std::to_string(kMaxNestedOperations) +
         " operations inside one another";
}

bool IsOperatorCode(std::uint8_t kind) {
  return (kind >= kOpMultiply && kind <= 18) || (kind >= kOpTranspose && kind <= kOpMod);
}

bool IsBinaryCode(std::uint8_t kind) {
  return (kind >= kOpMultiply && kind <= kOpOr) || kind == kOpDiv || kind == kOpMod;
}

// Height of an operator node over its operands' heights (see kMaxExpressionHeight): walks go
// along the chain of left operators without recursing, so an operator as left operand adds none.
std::int32_t OperatorHeight(bool leftOp, std::int32_t left, std::int32_t right) {
  return leftOp ? std::max(left, 1 + right) : 1 + std::max(left, right);
}

// The independent variables lent to the processor while a call's arguments are read; taken
// back (last first) into `owned` when the reading ends, also by an error.
class TLentIndependents {
 public:
  TLentIndependents(TVarProcessor* vp, TOwnedObjects& owned) : vp_(vp), owned_(owned) {}
  ~TLentIndependents() {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it) {
      if (TQXBPtr<TQXBObj> back = vp_->RemoveVariable(*it)) owned_.push_back(std::move(back));
    }
  }
  TLentIndependents(const TLentIndependents&) = delete;
  TLentIndependents& operator=(const TLentIndependents&) = delete;

  void Lend(TQXBPtr<TIndependentVar> var) {
    vars_.push_back(var.get());
    vp_->AddVariable(TQXBPtr<TQXBObj>(std::move(var)));
  }

 private:
  TVarProcessor* vp_;
  TOwnedObjects& owned_;
  std::vector<TQXBObj*> vars_;  // lent, in order
};

// The parameters of an iterative literal lent to the processor while its parts are read; those
// not taken back by Take are released at the end.
class TLentParams {
 public:
  explicit TLentParams(TVarProcessor* vp) : vp_(vp) {}
  ~TLentParams() {
    for (auto it = params_.rbegin(); it != params_.rend(); ++it) {
      if (*it != nullptr) vp_->RemoveVariable(*it);
    }
  }
  TLentParams(const TLentParams&) = delete;
  TLentParams& operator=(const TLentParams&) = delete;

  void Lend(TQXBPtr<TIterParam> p) {
    params_.push_back(p.get());
    vp_->AddVariable(TQXBPtr<TQXBObj>(std::move(p)));
  }
  // Parameter k (from 0) back from the processor; empty when there is none.
  TQXBPtr<TIterParam> Take(std::size_t k) {
    if (k >= params_.size() || params_[k] == nullptr) return {};
    TQXBPtr<TIterParam> p = QXBObjCast<TIterParam>(vp_->RemoveVariable(params_[k]));
    params_[k] = nullptr;
    return p;
  }

 private:
  TVarProcessor* vp_;
  std::vector<TIterParam*> params_;  // lent, in order; null once taken back
};

}  // namespace

// ---- Processor ----------------------------------------------------------------------------------

TExpProcessor::TExpProcessor(TQXBase* base) : TExpProcessor(base, 0) {}
TExpProcessor::TExpProcessor(TQXBase* base, std::int32_t level) : base_(base), level_(level) {}
TExpProcessor::~TExpProcessor() = default;

void TExpProcessor::LookUpKeywords() {
  kwAnd_ = TScaner::KeywordIndex("AND");
  kwOr_ = TScaner::KeywordIndex("OR");
  kwNot_ = TScaner::KeywordIndex("NOT");
  kwDiv_ = TScaner::KeywordIndex("DIV");
  kwMod_ = TScaner::KeywordIndex("MOD");
  kwTrue_ = TScaner::KeywordIndex("TRUE");
  kwFalse_ = TScaner::KeywordIndex("FALSE");
  kwIf_ = TScaner::KeywordIndex("IF");
  kwThen_ = TScaner::KeywordIndex("THEN");
  kwElse_ = TScaner::KeywordIndex("ELSE");
  kwFor_ = TScaner::KeywordIndex("FOR");
  kwIn_ = TScaner::KeywordIndex("IN");
}

void TExpProcessor::Error(int code) const {
  std::string msg(ExpMessages(code));
  if (!msg.empty() && msg.back() == '>' && scanner_ != nullptr) {
    const TLexem& lex = scanner_->Lexem();
    msg += " \"" + (lex.Kind == TLexemKind::lkComment ? std::string("--") : lex.Text) + "\"";
  }
  throw TExpError(msg);
}

bool TExpProcessor::IsKeyword(std::int32_t number) const {
  const TLexem& lex = scanner_->Lexem();
  return number >= 0 && lex.Kind == TLexemKind::lkKeyword && lex.Value == number;
}

TQXBPtr<TExpression> TExpProcessor::Parse(TScaner& scaner, std::int32_t flags) {
  // A nested processor has its parent's numbers: the table does not change during a parse.
  if (level_ == 0) LookUpKeywords();
  scanner_ = &scaner;
  flags_ = flags;
  errorText_.clear();
  depth_ = 0;
  count_ = 0;
  height_ = 0;
  output_.clear();
  operators_.clear();
  // The scanner and the elements are this parse's only; whatever happens they are let go.
  struct TParseEnd {
    TExpProcessor& p;
    ~TParseEnd() {
      p.scanner_ = nullptr;
      p.output_.clear();
      p.operators_.clear();
    }
  } end{*this};
  try {
    if (level_ > kMaxParseNesting) throw TExpError(NestingLimitMessage());
    scanner_->ReadLexem();
    ToPostfix();
    std::reverse(output_.begin(), output_.end());
    return BuildTree();
  } catch (const TExpError& e) {
    errorText_ = e.what();
    return {};
  }
}

TQXBPtr<TExpression> TExpProcessor::ParseNested(std::int32_t flags, std::int32_t& height,
                                                std::string* error) {
  TExpProcessor nested(base_, level_ + 1);
  nested.kwAnd_ = kwAnd_;
  nested.kwOr_ = kwOr_;
  nested.kwNot_ = kwNot_;
  nested.kwDiv_ = kwDiv_;
  nested.kwMod_ = kwMod_;
  nested.kwTrue_ = kwTrue_;
  nested.kwFalse_ = kwFalse_;
  nested.kwIf_ = kwIf_;
  nested.kwThen_ = kwThen_;
  nested.kwElse_ = kwElse_;
  nested.kwFor_ = kwFor_;
  nested.kwIn_ = kwIn_;
  TQXBPtr<TExpression> e = nested.Parse(*scanner_, flags);
  if (!e) {
    if (error != nullptr) *error = nested.ErrorText();
    return {};
  }
  height = nested.height_;
  return e;
}

// ---- Postfix order ------------------------------------------------------------------------------

void TExpProcessor::ToPostfix() {
  runCount_ = 0;
  expectOperand_ = true;
  built_.clear();
  builtValid_ = true;
  pendingOps_ = 0;
  std::uint8_t previous = 0;
  bool afterConditional = false;
  bool afterIteration = false;
  auto emptyItem = [] {
    auto item = std::make_unique<TItem>(kElemOperand);
    item->empty = true;
    return item;
  };
  auto moveTopToOutput = [this] {
    TItemPtr top = std::move(operators_.back());
    operators_.pop_back();
    if (top->elem.Kind != kElemLParen) --pendingOps_;
    Emit(std::move(top));
  };
  for (;;) {
    // Operands and the elements that start one are refused by ReadElem where an operator or the
    // end must follow.
    TItemPtr item = ReadElem();
    const std::uint8_t kind = item->elem.Kind;
    if (afterConditional && kind != kElemRParen && kind != kElemEnd) Error(25);
    if (afterIteration && kind != kElemEnd) Error(26);
    // A prefix operator (not, or a sign where an operand is expected) applies to what follows
    // it, so it completes no pending operator: not not b is not (not b).
    bool prefix = false;
    if (kind == kOpNot) {
      prefix = true;
    } else if (kind == kOpTranspose) {
      // Written after its operand.
      if (expectOperand_) Error(0);
    } else if (IsBinaryCode(kind) && expectOperand_) {
      // A sign may start the expression, follow "(" or follow a relation; no other operator may
      // stand where an operand is expected.
      if (kind != kOpAdd && kind != kOpSubtract) Error(0);
      if (runCount_ != 0 && !IsRelationOp(previous)) {
        throw TExpError(std::string(ExpMessages(0)) +
                        ": a sign may only start an expression or follow \"(\" or a comparison;"
                        " write it in parentheses, as in a*(-b)");
      }
      prefix = true;
    }
    ++runCount_;

    if (kind == kElemEnd) {
      if (depth_ != 0 && !(depth_ == -1 && (flags_ & kParseRParenEnds) != 0)) Error(2);
      if (expectOperand_) Error(0);
      while (!operators_.empty()) {
        if (operators_.back()->elem.Kind == kElemLParen) Error(2);
        moveTopToOutput();
      }
      return;
    }
    if (kind == kElemRParen && expectOperand_) Error(0);  // "()" or an operator before ")"
    const bool conditional = item->conditional;
    previous = kind;
    afterConditional = item->conditional;
    afterIteration = item->iteration;
    expectOperand_ = kind != kElemOperand && kind != kElemRParen && kind != kOpTranspose;

    if (kind == kElemOperand) {
      Emit(std::move(item));
    } else if (kind == kElemLParen) {
      operators_.push_back(std::move(item));
      runCount_ = 0;
    } else if (kind == kElemRParen) {
      while (!operators_.empty() && operators_.back()->elem.Kind != kElemLParen) {
        moveTopToOutput();
      }
      if (operators_.empty()) Error(0);
      operators_.pop_back();
    } else if (prefix) {
      // The empty element stands for the missing left operand.
      Emit(emptyItem());
      Pend(std::move(item));
    } else {
      const int p = TExpression::OpPriority(kind);
      while (!operators_.empty()) {
        const int top = TExpression::OpPriority(operators_.back()->elem.Kind);
        if (top < p) break;
        moveTopToOutput();
        // Equal priorities group from the left.
        if (top == p) break;
      }
      if (kind == kOpTranspose) {
        // Its operand is complete: the transpose applies at once, so M'' is (M')'.
        Emit(emptyItem());
        Emit(std::move(item));
      } else {
        Pend(std::move(item));
      }
    }
    // A conditional has read the lexeme after it already.
    if (!conditional) scanner_->ClearLexem();
  }
}

void TExpProcessor::Emit(TItemPtr item) {
  const std::uint8_t kind = item->elem.Kind;
  if (kind == kElemOperand) {
    built_.push_back({item->height, false});
    if (!item->empty) CheckHeight(item->height);
  } else if (builtValid_ && built_.size() >= 2) {
    // The operands as BuildTree pairs them: not and transpose have the empty element on the
    // other side and no left operand of their own.
    TBuilt right = built_.back();
    built_.pop_back();
    TBuilt left = built_.back();
    built_.pop_back();
    if (kind == kOpTranspose) {
      right = left;
      left = {0, false};
    } else if (kind == kOpNot) {
      left = {0, false};
    }
    const std::int32_t height = OperatorHeight(left.op, left.height, right.height);
    built_.push_back({height, true});
    CheckHeight(height);
  } else {
    builtValid_ = false;
  }
  output_.push_back(std::move(item));
}

void TExpProcessor::Pend(TItemPtr op) {
  // The operator's node will be at least as high as its left operand makes it.
  if (builtValid_ && !built_.empty()) {
    const TBuilt& left = built_.back();
    CheckHeight(left.op ? left.height : 1 + left.height);
  }
  ++pendingOps_;
  operators_.push_back(std::move(op));
}

// Every pending operator will hold the subtree in its right operand, one step deeper each.
void TExpProcessor::CheckHeight(std::int32_t height) const {
  if (pendingOps_ + height > kMaxExpressionHeight) throw TExpError(HeightLimitMessage());
}

TQXBPtr<TExpression> TExpProcessor::BuildTree() {
  auto pop = [this] {
    if (operators_.empty()) Error(0);
    TItemPtr item = std::move(operators_.back());
    operators_.pop_back();
    return item;
  };
  while (!output_.empty()) {
    TItemPtr item = std::move(output_.back());
    output_.pop_back();
    const std::uint8_t kind = item->elem.Kind;
    if (kind == kElemOperand) {
      operators_.push_back(std::move(item));
      continue;
    }
    if (!IsOperatorCode(kind)) Error(0);
    TItemPtr right = pop();
    TItemPtr left;
    if (kind == kOpNot) {
      if (!pop()->empty) Error(0);
      left = std::make_unique<TItem>(kElemOperand);
    } else if (kind == kOpTranspose) {
      if (!right->empty) Error(0);
      right = pop();
      left = std::make_unique<TItem>(kElemOperand);
    } else {
      left = pop();
    }
    TQXBPtr<TOpResult> node = MakeQXBObj<TOpResult>(base_);
    node->SetOperation(kind);
    TTypeDefPtr def = node->InferType(left->elem, right->elem);
    if (def->VT() == TExpType::nullET || def->VT() == TExpType::errorET) Error(3);
    const std::int32_t height = OperatorHeight(left->op, left->height, right->height);
    if (height > kMaxExpressionHeight) throw TExpError(HeightLimitMessage());
    node->SetLeft(std::move(left->node));
    node->SetRight(std::move(right->node));
    const TExpType type = def->VT();
    operators_.push_back(Operand(std::move(node), height, type, def.get()));
    operators_.back()->op = true;
  }
  if (operators_.size() != 1 || operators_.back()->empty || !operators_.back()->node) Error(0);
  height_ = operators_.back()->height;
  return std::move(operators_.back()->node);
}

namespace {

// The value of an index written as an integer literal, with or without a sign.
bool ConstantIndex(const TExpression* e, std::int64_t& value) {
  bool negative = false;
  if (const auto* op = dynamic_cast<const TOpResult*>(e);
      op != nullptr && op->Left() == nullptr &&
      (op->Operation() == kOpSubtract || op->Operation() == kOpAdd)) {
    negative = op->Operation() == kOpSubtract;
    e = op->Right();
  }
  const auto* lit = dynamic_cast<const TLiteral*>(e);
  std::int32_t v = 0;
  if (lit == nullptr || !IntegerTypes.Contains(lit->Kind()) || !TryStrToInt(lit->Text(), v)) {
    return false;
  }
  value = negative ? -static_cast<std::int64_t>(v) : v;
  return true;
}

// The rows and columns of a vector or matrix type as its declaration fixes them; 0 for a size
// that is computed.
void FixedSizes(const TTypeDefPtr& def, std::int32_t& rows, std::int32_t& cols) {
  rows = def && def->N > 0 && !def->RowsExpr ? def->N : 0;
  cols = def && def->M > 0 && !def->ColsExpr ? def->M : 0;
}

}  // namespace

// ---- Elements -----------------------------------------------------------------------------------

TExpProcessor::TItemPtr TExpProcessor::Operand(TQXBPtr<TExpression> node, std::int32_t height,
                                               TExpType type, const TTypeDef* typeDef) {
  const TTypeDef* def = TypedefTypes.Contains(type) ? typeDef : nullptr;
  auto item = std::make_unique<TItem>(kElemOperand);
  item->elem = TExpElem(kElemOperand, def, type, node.get());
  item->node = std::move(node);
  item->height = height;
  return item;
}

bool TExpProcessor::StartsOperand(const TLexem& lex) const {
  using L = TLexemKind;
  switch (lex.Kind) {
    case L::lkIdent:
    case L::lkIdentIndexed:
    case L::lkIdentQualified:
    case L::lkReal:
    case L::lkInteger:
    case L::lkString:
    case L::lkLParen:
    case L::lkLBracket:
      return true;
    case L::lkKeyword:
      return lex.Value >= 0 && (lex.Value == kwTrue_ || lex.Value == kwFalse_ ||
                                lex.Value == kwIf_ || lex.Value == kwNot_);
    default:
      return false;
  }
}

TExpProcessor::TItemPtr TExpProcessor::ReadElem() {
  using L = TLexemKind;
  scanner_->ReadLexem();
  const TLexem& lex = scanner_->Lexem();
  if (lex.Kind != L::lkLParen) ++count_;
  auto element = [](std::uint8_t kind) { return std::make_unique<TItem>(kind); };
  auto literal = [this](TExpType kind, const std::string& text) {
    TQXBPtr<TLiteral> lit = MakeQXBObj<TLiteral>(base_);
    lit->SetValue(kind, text);
    return Operand(std::move(lit), 1, kind, nullptr);
  };
  // A number whose text gives no value of its kind is refused at its position.
  auto number = [this, &literal](TExpType kind, const std::string& text) {
    TItemPtr item = literal(kind, text);
    bool valid = kind != TExpType::nullET;
    try {
      valid = valid && item->node->Evaluate() != nullptr;
    } catch (const std::exception&) {
      valid = false;
    }
    if (!valid) Error(17);
    return item;
  };
  if (!expectOperand_ && StartsOperand(lex)) {
    // A name or "[" right after a number is a unit written after a value, which the language
    // does not know.
    const bool afterNumber = !output_.empty() && output_.back()->node &&
                             dynamic_cast<TLiteral*>(output_.back()->node.get()) != nullptr &&
                             NumberTypes.Contains(output_.back()->node->ResultType());
    if (afterNumber && (lex.Kind == L::lkIdent || lex.Kind == L::lkLBracket)) {
      throw TExpError("Units are not allowed after a value: \"" + lex.Text +
                      "\" (an operator or the end of the expression is expected)");
    }
    Error(0);
  }

  switch (lex.Kind) {
    case L::lkKeyword: {
      const std::int32_t v = lex.Value;
      if (v == kwAnd_) return element(kOpAnd);
      if (v == kwOr_) return element(kOpOr);
      if (v == kwNot_) return element(kOpNot);
      if (v == kwDiv_) return element(kOpDiv);
      if (v == kwMod_) return element(kOpMod);
      if (v == kwTrue_ || v == kwFalse_) {
        return literal(TExpType::booleanET, scanner_->GetLexemText());
      }
      if (v == kwIf_) {
        std::int32_t height = 0;
        TQXBPtr<TExpression> node = ParseIf(height);
        if (!node) Error(22);
        const TExpType type = node->ResultType();
        TItemPtr item = Operand(std::move(node), height, type, nullptr);
        item->conditional = true;
        return item;
      }
      return element(kElemEnd);
    }
    case L::lkIdent:
      return ResolveName(lex.Text);
    case L::lkIdentIndexed:
      return ParseIndexedName();
    case L::lkIdentQualified: {
      TVarProcessor* vp = TExpression::VarProcessor();
      if (vp == nullptr) Error(4);
      std::int32_t pos = 0;
      const std::vector<std::string> names = ReadQualifiedNames(pos);
      // A name followed by ".." (a bound of an iterative literal) is a plain name.
      if (names.size() == 1) return ResolveName(names[0]);
      TQXBObj* obj = ResolveQualified(names, pos);
      if (obj == nullptr) throw TExpError(errorText_);
      TQXBPtr<TVarRef> ref = MakeQXBObj<TVarRef>(base_);
      ref->SetVariable(obj);
      const TExpType type = vp->VarType(obj);
      return Operand(std::move(ref), 1, type, nullptr);
    }
    case L::lkReal:
      return number(TExpType::realET, lex.Text);
    case L::lkInteger: {
      // Integers outside the integer types are reals (IntLiteralType). A hexadecimal one that
      // is a real, or longer than the 32-bit texts values are read from, is written as its
      // decimal digits: the text every dialect reads as that number.
      const TExpType kind = TLiteral::IntLiteralType(lex.Text);
      std::int32_t bits = 0;
      const bool hex = lex.Text.find('$') != std::string::npos;
      if (!hex || (kind != TExpType::realET && TryStrToInt(lex.Text, bits))) {
        return number(kind, lex.Text);
      }
      const std::string decimal = TLiteral::IntLiteralDecimal(lex.Text);
      if (decimal.size() > kMaxLexemText) Error(17);
      return number(kind, decimal);
    }
    case L::lkString:
      return literal(TExpType::stringET, lex.Text);
    case L::lkLParen:
      ++depth_;
      return element(kElemLParen);
    case L::lkRParen:
      --depth_;
      if (depth_ == -1) {
        if ((flags_ & kParseRParenEnds) == 0) Error(2);
        return element(kElemEnd);
      }
      return element(kElemRParen);
    case L::lkLBracket: {
      scanner_->NextLexem();
      std::int32_t height = 0;
      const bool iteration = IsKeyword(kwFor_);
      TQXBPtr<TExpression> node = iteration ? ParseIteration(height) : ParseMatrix(height);
      if (!node) Error(9);
      const TExpType type = node->ResultType();
      const TTypeDefPtr def = node->ResultTypeDef();
      TItemPtr item = Operand(std::move(node), height, type, def.get());
      item->iteration = iteration;
      return item;
    }
    case L::lkStar:
      return element(kOpMultiply);
    case L::lkPlus:
      return element(kOpAdd);
    case L::lkMinus:
      return element(kOpSubtract);
    case L::lkSlash:
      return element(kOpDivide);
    case L::lkPower:
      return element(kOpPower);
    case L::lkLess:
      return element(kOpLess);
    case L::lkGreater:
      return element(kOpGreater);
    case L::lkNotEqual:
      return element(kOpNotEqual);
    case L::lkGreaterEqual:
      return element(kOpGreaterEqual);
    case L::lkLessEqual:
      return element(kOpLessEqual);
    case L::lkEqual:
      return element((flags_ & kParseEqualEnds) != 0 ? kElemEnd : kOpEqual);
    case L::lkApostrophe:
      return element(kOpTranspose);
    case L::lkAssign:
      if ((flags_ & kParseAssignEnds) == 0) Error(1);
      return element(kElemEnd);
    case L::lkRBracket:
    case L::lkComma:
    case L::lkSemicolon:
    case L::lkExclam:
    case L::lkArrow:
    case L::lkRange:
    case L::lkEof:
    case L::lkBar:
      return element(kElemEnd);
    default:
      Error(1);
  }
}

// ---- Names --------------------------------------------------------------------------------------

TExpProcessor::TItemPtr TExpProcessor::ResolveName(const std::string& name) {
  // The name in the messages that end in "=>", also when the lexeme after it is current.
  auto fail = [&name](int code) {
    throw TExpError(std::string(ExpMessages(code)) + " \"" + name + "\"");
  };
  TVarProcessor* vp = TExpression::VarProcessor();
  if (vp == nullptr) fail(4);

  if (TQXBObj* obj = vp->FindVariable(name)) {
    // A named literal stands in the tree as a literal of its own; the processor keeps its object.
    if (const auto* lit = dynamic_cast<const TLiteral*>(obj)) {
      TQXBPtr<TLiteral> copy = MakeQXBObj<TLiteral>(base_);
      lit->CopyTo(*copy);
      const TExpType type = copy->Kind();
      return Operand(std::move(copy), 1, type, nullptr);
    }
    TQXBPtr<TVarRef> ref = MakeQXBObj<TVarRef>(base_);
    ref->SetVariable(obj);
    const TExpType type = vp->VarType(obj);
    const TTypeDefPtr def = TypedefTypes.Contains(type) ? vp->VarTypeDef(obj) : TTypeDefPtr();
    return Operand(std::move(ref), 1, type, def.get());
  }

  if (TQXBObj* fun = vp->FindFunction(name)) {
    std::int32_t height = 0;
    TOwnedObjects owned;
    std::vector<TQXBPtr<TExpression>> args = ParseArguments(vp->FunctionParams(fun), height, owned);
    TQXBPtr<TFunCall> call = MakeQXBObj<TFunCall>(base_);
    call->SetFunction(0, fun, std::move(args));
    for (auto& obj : owned) call->OwnedObjects().push_back(std::move(obj));
    const TExpType type = vp->FunctionType(fun);
    const TTypeDefPtr def = TypedefTypes.Contains(type) ? vp->FunctionTypeDef(fun) : TTypeDefPtr();
    return Operand(std::move(call), height + 1, type, def.get());
  }

  const std::int32_t number = vp->FindBuiltin(name);
  if (number < 0) fail(28);
  if (number > 0) {
    std::int32_t height = 0;
    TOwnedObjects owned;
    std::vector<TQXBPtr<TExpression>> args =
        ParseArguments(vp->BuiltinParams(number), height, owned);
    if (number == kBuiltinScalar && args.size() == 2) {
      // Two vectors or matrices whose sizes are fixed must have the same.
      std::int32_t n1 = 0, m1 = 0, n2 = 0, m2 = 0;
      FixedSizes(args[0]->ResultTypeDef(), n1, m1);
      FixedSizes(args[1]->ResultTypeDef(), n2, m2);
      if (n1 > 0 && n2 > 0 && m1 > 0 && m2 > 0 && (n1 != n2 || m1 != m2)) {
        throw TExpError(std::string(ExpMessages(15)) + ": " + std::to_string(n1) + "x" +
                        std::to_string(m1) + " and " + std::to_string(n2) + "x" +
                        std::to_string(m2));
      }
    }
    TQXBPtr<TFunCall> call = MakeQXBObj<TFunCall>(base_);
    call->SetFunction(number, nullptr, std::move(args));
    for (auto& obj : owned) call->OwnedObjects().push_back(std::move(obj));
    const TExpType type = call->ResultType();
    const TTypeDefPtr def =
        TypedefTypes.Contains(type) ? vp->BuiltinTypeDef(number, call->ArgNodes()) : TTypeDefPtr();
    return Operand(std::move(call), height + 1, type, def.get());
  }
  fail(4);
  return {};
}

std::vector<TQXBPtr<TExpression>> TExpProcessor::ParseArguments(const TFormalParamList& formals,
                                                                std::int32_t& height,
                                                                TOwnedObjects& owned) {
  using L = TLexemKind;
  std::vector<TQXBPtr<TExpression>> args;
  if (formals.empty()) return args;
  TVarProcessor* vp = TExpression::VarProcessor();
  TLentIndependents independents(vp, owned);
  auto current = [this] { return scanner_->Lexem().Kind; };

  scanner_->NextLexem();
  if (current() != L::lkLParen) Error(6);
  auto parseArgument = [&](const TFormalParam& formal) {
    std::string error;
    std::int32_t h = 0;
    TQXBPtr<TExpression> arg = ParseNested(kParseRParenEnds, h, &error);
    if (!arg) throw TExpError(error);
    if (!formal.Types().Contains(arg->ResultType())) Error(8);
    height = std::max(height, h);
    args.push_back(std::move(arg));
    if (current() != L::lkComma && current() != L::lkRParen) Error(5);
  };

  if (formals.size() == 1 && dynamic_cast<const TFormalParamSet*>(formals[0].get()) != nullptr) {
    for (;;) {
      scanner_->NextLexem();
      // Any number of arguments, but at least one: the call needs a value to give.
      if (args.empty() && current() == L::lkRParen) Error(6);
      parseArgument(*formals[0]);
      if (current() == L::lkRParen) break;
    }
  } else {
    for (const std::unique_ptr<TFormalParam>& formal : formals) {
      const bool optional = dynamic_cast<const TOptionalFormalParam*>(formal.get()) != nullptr;
      // The list closed before this parameter.
      if (current() == L::lkRParen) {
        if (optional) break;
        Error(6);
      }
      scanner_->NextLexem();
      if (current() == L::lkRParen) {
        if (optional && args.empty()) break;
        Error(6);
      }
      if (dynamic_cast<const TIndependentPar*>(formal.get()) != nullptr) {
        if (current() != L::lkIdent) Error(27);
        TQXBPtr<TIndependentVar> var = MakeQXBObj<TIndependentVar>(base_);
        var->Value = scanner_->Lexem().Text;
        independents.Lend(std::move(var));
      }
      parseArgument(*formal);
    }
  }
  if (current() == L::lkComma) Error(7);
  if (current() != L::lkRParen) Error(5);
  return args;
}

void TExpProcessor::CheckConstantIndex(const TExpression* index, std::int32_t size) const {
  std::int64_t k = 0;
  if (size <= 0 || !ConstantIndex(index, k) || (k >= 1 && k <= size)) return;
  throw TExpError(std::string(ExpMessages(14)) + ": " + std::to_string(k) + " is not in 1.." +
                  std::to_string(size));
}

TExpProcessor::TItemPtr TExpProcessor::ParseIndexedName() {
  using L = TLexemKind;
  TVarProcessor* vp = TExpression::VarProcessor();
  if (vp == nullptr) Error(4);
  TQXBObj* variable = vp->FindVariable(scanner_->Lexem().Text);
  if (variable == nullptr || dynamic_cast<const TLiteral*>(variable) != nullptr) Error(4);
  const TExpType type = vp->VarType(variable);
  scanner_->NextLexem();
  if (scanner_->Lexem().Kind != L::lkLBracket) Error(12);
  scanner_->NextLexem();
  if (!ArrayTypes.Contains(type) && type != TExpType::stringET) Error(12);
  auto index = [this](std::int32_t& h) {
    TQXBPtr<TExpression> e = ParseNested(kParseNested, h, nullptr);
    if (!e) Error(12);
    if (!IntegerTypes.Contains(e->ResultType())) Error(13);
    return e;
  };
  std::int32_t h1 = 0;
  std::int32_t h2 = 0;
  TQXBPtr<TExpression> index1 = index(h1);
  TQXBPtr<TExpression> index2;
  if (scanner_->Lexem().Kind == L::lkComma) {
    scanner_->NextLexem();
    index2 = index(h2);
  }
  // The closing bracket stays current: the postfix conversion consumes it.
  if (scanner_->Lexem().Kind != L::lkRBracket) Error(12);
  // A constant index outside a size the declaration fixes is refused here, not when it runs.
  if (ArrayTypes.Contains(type)) {
    if (const TTypeDefPtr def = vp->VarTypeDef(variable)) {
      CheckConstantIndex(index1.get(), def->N);
      if (index2) CheckConstantIndex(index2.get(), def->M);
    }
  }
  TQXBPtr<TVarIndexed> node = MakeQXBObj<TVarIndexed>(base_);
  node->SetIndexed(variable, std::move(index1), std::move(index2));
  const TExpType result = node->ResultType();
  return Operand(std::move(node), 1 + std::max(h1, h2), result, nullptr);
}

std::vector<std::string> TExpProcessor::ReadQualifiedNames(std::int32_t& pos) {
  using L = TLexemKind;
  std::vector<std::string> names{scanner_->Lexem().Text};
  pos = scanner_->Lexem().Pos;
  for (;;) {
    scanner_->NextLexem();
    if (scanner_->Lexem().Kind != L::lkDot) break;
    scanner_->NextLexem();
    const L kind = scanner_->Lexem().Kind;
    if (kind != L::lkIdent && kind != L::lkIdentQualified) Error(21);
    names.push_back(scanner_->Lexem().Text);
  }
  scanner_->PushBack();
  return names;
}

TQXBObj* TExpProcessor::ResolveQualified(const std::vector<std::string>& names, std::int32_t pos) {
  TVarProcessor* vp = TExpression::VarProcessor();
  TQXBObj* obj = vp != nullptr ? vp->FindQualified(names) : nullptr;
  if (obj == nullptr) {
    scanner_->Lexem().Pos = pos;
    errorText_ = std::string(ExpMessages(21)) + " => \"" + TVarProcessor::JoinNames(names) + "\"";
  }
  return obj;
}

TQXBObj* TExpProcessor::ParseQualified() {
  errorText_.clear();
  std::int32_t pos = 0;
  const std::vector<std::string> names = ReadQualifiedNames(pos);
  return ResolveQualified(names, pos);
}

// ---- Literals and conditionals ------------------------------------------------------------------

TQXBPtr<TExpression> TExpProcessor::ParseMatrix(std::int32_t& height) {
  using L = TLexemKind;
  std::vector<std::vector<TQXBPtr<TExpression>>> rows;
  std::vector<TQXBPtr<TExpression>> row;
  std::size_t cols = 0;
  if (scanner_->Lexem().Kind != L::lkRBracket) {
    for (;;) {
      // An element follows "[", "," and ";".
      if (scanner_->Lexem().Kind == L::lkRBracket) Error(9);
      std::int32_t h = 0;
      TQXBPtr<TExpression> e = ParseNested(kParseNested, h, nullptr);
      if (!e) Error(0);
      if (!NumberTypes.Contains(e->ResultType())) Error(10);
      height = std::max(height, h);
      row.push_back(std::move(e));
      const L kind = scanner_->Lexem().Kind;
      if (kind == L::lkRBracket || kind == L::lkSemicolon) {
        if (rows.empty()) {
          cols = row.size();
        } else if (row.size() != cols) {
          Error(11);
        }
        rows.push_back(std::move(row));
        row.clear();
      } else if (kind != L::lkComma) {
        Error(9);
      }
      if (kind == L::lkRBracket) break;
      scanner_->NextLexem();
    }
  }
  TQXBPtr<TMatrix> node = MakeQXBObj<TMatrix>(base_);
  const auto n = static_cast<std::int32_t>(rows.size());
  node->SetElements(n, n > 0 ? static_cast<std::int32_t>(cols) : 0, std::move(rows));
  height += 1;
  return node;
}

TQXBPtr<TExpression> TExpProcessor::ParseIf(std::int32_t& height) {
  if ((flags_ & kParseAllowIf) == 0 || count_ != 1) Error(25);
  try {
    std::string error;
    std::int32_t hc = 0;
    std::int32_t ht = 0;
    std::int32_t he = 0;
    scanner_->NextLexem();
    TQXBPtr<TExpression> condition = ParseNested(kParseNested, hc, &error);
    if (!condition) throw TExpError(error);
    if (condition->ResultType() != TExpType::booleanET || !IsKeyword(kwThen_)) Error(22);
    scanner_->NextLexem();
    const std::int32_t thenFlags =
        (flags_ & kParseNested) != 0 ? kParseNested : kParseNested | kParseAllowIteration;
    TQXBPtr<TExpression> thenPart = ParseNested(thenFlags, ht, &error);
    if (!thenPart) throw TExpError(error);
    if (!IsKeyword(kwElse_)) Error(22);
    scanner_->NextLexem();
    TQXBPtr<TExpression> elsePart = ParseNested(thenFlags | kParseRParenEnds, he, &error);
    if (!elsePart) throw TExpError(error);
    const TExpType t = thenPart->ResultType();
    const TExpType e = elsePart->ResultType();
    const bool agree = t == e || (NumberTypes.Contains(t) && NumberTypes.Contains(e)) ||
                       (TextTypes.Contains(t) && TextTypes.Contains(e)) ||
                       (MatrixTypes.Contains(t) && MatrixTypes.Contains(e));
    if (!agree) Error(3);
    TQXBPtr<TIfExpression> node = MakeQXBObj<TIfExpression>(base_);
    node->SetParts(std::move(condition), std::move(thenPart), std::move(elsePart));
    height = 1 + std::max({hc, ht, he});
    return node;
  } catch (const TExpError&) {
    return {};
  }
}

TQXBPtr<TExpression> TExpProcessor::ParseIteration(std::int32_t& height) {
  using L = TLexemKind;
  if ((flags_ & kParseAllowIteration) == 0 || (flags_ & kParseNested) != 0 || count_ != 1) {
    Error(26);
  }
  TVarProcessor* vp = TExpression::VarProcessor();
  if (vp == nullptr) Error(26);
  TLentParams params(vp);
  auto bound = [this, &height] {
    std::int32_t h = 0;
    TQXBPtr<TExpression> e = ParseNested(kParseNested, h, nullptr);
    if (!e) Error(23);
    if (!IntegerTypes.Contains(e->ResultType())) Error(24);
    height = std::max(height, h);
    return e;
  };
  struct TRange {
    TQXBPtr<TExpression> from;
    TQXBPtr<TExpression> to;
  };
  auto parameter = [&]() {
    scanner_->NextLexem();
    if (scanner_->Lexem().Kind != L::lkIdent) Error(4);
    TQXBPtr<TIterParam> p = MakeQXBObj<TIterParam>(base_);
    p->Value = scanner_->Lexem().Text;
    params.Lend(std::move(p));
    scanner_->NextLexem();
    if (!IsKeyword(kwIn_)) Error(23);
    scanner_->NextLexem();
    TRange range;
    range.from = bound();
    if (scanner_->Lexem().Kind != L::lkRange) Error(24);
    scanner_->NextLexem();
    range.to = bound();
    return range;
  };

  TRange first = parameter();
  TRange second;
  if (scanner_->Lexem().Kind == L::lkComma) second = parameter();
  if (scanner_->Lexem().Kind != L::lkBar) Error(23);
  scanner_->NextLexem();
  std::int32_t h = 0;
  TQXBPtr<TExpression> element = ParseNested(kParseNested | kParseAllowIf, h, nullptr);
  if (!element) Error(23);
  if (!NumberTypes.Contains(element->ResultType())) Error(10);
  if (scanner_->Lexem().Kind != L::lkRBracket) Error(23);
  height = 1 + std::max(height, h);

  TQXBPtr<TIteration> node = MakeQXBObj<TIteration>(base_);
  TQXBPtr<TIterParam> p1 = params.Take(0);
  TQXBPtr<TIterParam> p2 = params.Take(1);
  node->SetParts(std::move(p1), std::move(first.from), std::move(first.to), std::move(p2),
                 std::move(second.from), std::move(second.to), std::move(element));
  return node;
}

}  // namespace core
