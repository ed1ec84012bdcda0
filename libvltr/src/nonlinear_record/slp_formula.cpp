/*
 * Takes SLP formulas from text to values and derivatives. Text is cut into tokens in written
 * order, turned by a shunting yard into parsed (postfix) order, checked, and compiled into a short
 * program of steps over numbered places; a formula already in parsed order can enter at the check.
 * Evaluation runs the steps on places that hold a value with, on request, gradient and packed
 * Hessian over the formula's own sorted columns. Programs name columns by their position in that
 * list, so formulas of the same shape can share one through the pool. The stages that parse and
 * compile return an empty string for success and a message otherwise.
 */
#include "slp_formula.h"

#include <ctype.h>
#include <stdarg.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vltr {

namespace {

struct FunctionEntry {
  int code;
  const char *name;
};
// Searched in both directions, by code and by name. A function added here also needs its case in
// functionValue and in applyFunction: without them the value passes give 0 and the derivative
// passes hand the argument through unchanged.
constexpr FunctionEntry kFunctions[] = {
    {kFnLog10, "log10"}, {kFnLog, "log"},   {kFnExp, "exp"},   {kFnAbs, "abs"},   {kFnSqrt, "sqrt"},
    {kFnSin, "sin"},     {kFnCos, "cos"},   {kFnTan, "tan"},   {kFnAsin, "asin"}, {kFnAcos, "acos"},
    {kFnAtan, "atan"},   {kFnMin, "min"},   {kFnMax, "max"},   {kFnSign, "sign"}, {kFnErf, "erf"},
    {kFnErfc, "erfc"},
};

bool isNary(int code) { return code == kFnMin || code == kFnMax; }

// Relies on the binary operator codes lying next to each other from kOpPower to kOpMinus. Unary
// minus is tested separately by the callers.
bool isBinaryOperator(int code) { return code >= kOpPower && code <= kOpMinus; }

// The evaluation program of a checked formula (its tokens and sorted
// columns) into *out (below, with the evaluation).
void buildProgram(Span<const SlpToken> tokens, Span<const int> cols, FormulaProgram *out);

// Working room of compileFormula, kept per thread: a store of many formulas
// then allocates only what the formulas keep.
struct CompileScratch {
  // One entry per value or open bracket during the check; cleared at the start of appendFormula,
  // so a check that ended early leaves nothing behind.
  std::vector<char> stack;
  // Rebuilt for each formula with its capacity kept. What a formula keeps is a copy, made by the
  // pool or by make_shared.
  FormulaProgram program;
};
thread_local CompileScratch compileScratch;

}  // namespace

// Text beyond 399 characters is cut off by vsnprintf, not overrun.
std::string format(const char *fmt, ...) {
  char text[400];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

// An unknown code gives an empty string rather than null; appendFormula tests the first character
// to refuse such a code.
const char *functionName(int code) {
  for (const FunctionEntry &e : kFunctions)
    if (e.code == code) return e.name;
  return "";
}

// 0 means "not a built-in function", which lexFormula relies on, so no function may have code 0.
// The match is case-sensitive.
int functionCode(const std::string &name) {
  for (const FunctionEntry &e : kFunctions)
    if (name == e.name) return e.code;
  return 0;
}

// The position of col in the sorted list: 5 in {2, 5, 9} gives 1. The column has to be in the
// list, since lower_bound would otherwise return the place where it would be inserted. A negative
// col gives -1, for "no column".
int columnSlot(Span<const int> cols, int col) {
  return col >= 0 ? static_cast<int>(std::lower_bound(cols.begin(), cols.end(), col) - cols.begin()) : -1;
}

// Checks a formula in parsed order by playing it on a stack, then appends its sorted distinct
// columns to *colStore and sets *program. For max(x, 2) the tokens are bracket, column, constant,
// function: the stack goes 0, then 0 1, then 0 1 1, and the function pops back through the bracket
// and leaves a single 1. On an error message the column store, *program and *kept are unchanged.
std::string appendFormula(const SlpToken *tokens, int count, int ncols, int nuserfuncs, int coefCol,
                          std::vector<int> *colStore, std::shared_ptr<const FormulaProgram> *program, int *kept,
                          ProgramPool *pool) {
  // The end token is optional and is not counted in *kept; a formula of nothing but an end token
  // is empty.
  if (count > 0 && tokens[count - 1].type == kTokEnd) --count;
  if (count <= 0) return "the formula is empty";
  // Stack depth check: markers (brackets) and values.
  std::vector<char> &stack = compileScratch.stack;  // 1 value, 0 bracket
  stack.clear();
  for (int k = 0; k < count; ++k) {
    const SlpToken &t = tokens[k];
    const double v = t.value;
    switch (t.type) {
      case kTokConstant:
        if (!std::isfinite(v)) return format("token %d: constant %g is not finite", k, v);
        stack.push_back(1);
        break;
      case kTokColumn:
        // A NaN is caught by the first test, as it compares unequal to its own floor, so the cast
        // to int further down sees only whole numbers in range.
        if (v != std::floor(v) || v < 0 || v >= ncols)
          return format("token %d: column %g is not one of the %d columns", k, v, ncols);
        stack.push_back(1);
        break;
      case kTokBracket:
        stack.push_back(0);
        break;
      case kTokOperator: {
        const int code = static_cast<int>(v);
        if (v != code || (code != kOpUnaryMinus && !isBinaryOperator(code)))
          return format("token %d: unknown operator %g", k, v);
        const size_t need = code == kOpUnaryMinus ? 1 : 2;
        // The size test has to come first, as the last test reads two entries down. A bracket in
        // an operand's position means that the operand is missing inside a function's argument
        // list.
        if (stack.size() < need || stack.back() != 1 || (need == 2 && stack[stack.size() - 2] != 1))
          return format("token %d: the operator lacks an operand (unbalanced formula)", k);
        // The result takes the place of the left operand, so a binary operator shortens the stack
        // by one and a unary minus leaves it as it is.
        if (need == 2) stack.pop_back();
        break;
      }
      case kTokFunction:
      case kTokUserFunction: {
        const int code = static_cast<int>(v);
        if (t.type == kTokFunction && (v != code || functionName(code)[0] == '\0'))
          return format("token %d: unknown function %g", k, v);
        if (t.type == kTokUserFunction && (v != code || code < 1 || code > nuserfuncs))
          return format("token %d: user function %g is not one of the %d defined", k, v, nuserfuncs);
        int args = 0;
        // The token does not carry its argument count; the arguments are the values above the
        // nearest bracket. buildProgram counts them the same way.
        while (!stack.empty() && stack.back() == 1) {
          stack.pop_back();
          ++args;
        }
        if (stack.empty()) return format("token %d: the function has no opening bracket (unbalanced formula)", k);
        stack.pop_back();
        if (args == 0) return format("token %d: the function has no argument", k);
        // min and max take one or more arguments. For a user function the count is not checked
        // here; it is passed to the caller's function at evaluation.
        if (t.type == kTokFunction && !isNary(code) && args != 1)
          return format("token %d: %s takes one argument, not %d", k, functionName(code), args);
        stack.push_back(1);
        break;
      }
      case kTokEnd:
        return format("token %d: end token before the last token", k);
      default:
        return format("token %d: unknown token type %d", k, t.type);
    }
  }
  // Two values without an operator leave a size of 2; a lone bracket has size 1 but entry 0, hence
  // the second test.
  if (stack.size() != 1 || stack[0] != 1)
    return format("the formula leaves %d entries instead of one value (unbalanced formula)", static_cast<int>(stack.size()));
  if (coefCol < -1 || coefCol >= ncols) return format("column %d is not one of the %d columns (or -1)", coefCol, ncols);
  // Both stores grow only once the formula is known to be sound.
  std::vector<int> &cols = *colStore;
  // An index and not an iterator, because push_back may move the store. Only the tail from here on
  // is sorted, so the column ranges of earlier formulas in a shared store keep their positions.
  const size_t colAt = cols.size();
  try {
    for (int k = 0; k < count; ++k)
      if (tokens[k].type == kTokColumn) cols.push_back(static_cast<int>(tokens[k].value));
    // The coefficient's own column belongs to the list even when the formula does not read it,
    // since the term is differentiated by it too. Formula columns 7, 2, 7 with coefCol 4 give the
    // tail 2, 4, 7.
    if (coefCol >= 0) cols.push_back(coefCol);
    std::sort(cols.begin() + colAt, cols.end());
    cols.erase(std::unique(cols.begin() + colAt, cols.end()), cols.end());
    FormulaProgram &built = compileScratch.program;
    buildProgram(Span<const SlpToken>(tokens, static_cast<size_t>(count)),
                 Span<const int>(cols.data() + colAt, cols.size() - colAt), &built);
    *program = pool ? pool->share(built) : std::make_shared<const FormulaProgram>(built);
  } catch (...) {  // out of memory: the store stays as it was
    // Shrinking a vector of ints does not allocate, so the undo cannot fail in its turn.
    cols.resize(colAt);
    throw;
  }
  *kept = count;
  return "";
}

// Builds in a local Formula and moves it out at the end, so *out is unchanged when a message is
// returned. The column store is the formula's own here, which makes its range start at 0.
std::string compileFormula(const SlpToken *tokens, int count, int ncols, int nuserfuncs, int coefCol, Formula *out,
                           ProgramPool *pool) {
  Formula f;
  int kept = 0;
  std::string why = appendFormula(tokens, count, ncols, nuserfuncs, coefCol, &f.cols, &f.program, &kept, pool);
  if (!why.empty()) return why;
  f.tokens.assign(tokens, tokens + kept);
  f.colSlot = columnSlot(f.cols, coefCol);
  for (const SlpToken &t : f.tokens) f.hasUserFunction = f.hasUserFunction || t.type == kTokUserFunction;
  *out = std::move(f);
  return "";
}

// ---------------------------------------------------------------------------
// Unparsed order to parsed order (shunting yard).

namespace {

// A higher number binds tighter. Unary minus sits between the products and power, so -x^2 is read
// as -(x^2) while -a*b is (-a)*b. infixToParsed and formulaToText both go by these numbers, which
// keeps written text and its reading in agreement.
int precedence(int code) {
  switch (code) {
    case kOpPlus:
    case kOpMinus:
      return 1;
    case kOpTimes:
    case kOpDivide:
      return 2;
    case kOpUnaryMinus:
      return 3;
    case kOpPower:
      return 4;
  }
  return 0;
}

}  // namespace

// Operands go straight to out; operators wait in ops until one that binds less tightly, a closing
// parenthesis, a comma or the end releases them. 2 + x * y becomes 2 x y * + and an end token. The
// result still has to pass appendFormula, which refuses string tokens, so those must be replaced
// before then.
std::string infixToParsed(const std::vector<SlpToken> &in, std::vector<SlpToken> *out) {
  out->clear();
  std::vector<SlpToken> ops;  // operators, parentheses and pending functions
  // True at the start and after an operator, comma or opening parenthesis. It tells a sign from a
  // subtraction and finds missing and doubled operands.
  bool expectOperand = true;
  const size_t n = !in.empty() && in.back().type == kTokEnd ? in.size() - 1 : in.size();
  for (size_t k = 0; k < n; ++k) {
    SlpToken t = in[k];
    switch (t.type) {
      case kTokConstant:
      case kTokColumn:
      case kTokString:
        if (!expectOperand) return format("token %d: an operand follows an operand", static_cast<int>(k));
        out->push_back(t);
        expectOperand = false;
        break;
      case kTokFunction:
      case kTokUserFunction:
        if (!expectOperand) return format("token %d: a function follows an operand", static_cast<int>(k));
        if (k + 1 >= n || (in[k + 1].type != kTokLeftParen && in[k + 1].type != kTokBracket))
          return format("token %d: a function without its opening parenthesis", static_cast<int>(k));
        ops.push_back(t);
        // A bracket in ops marks a function's parenthesis, as opposed to a plain one, and lies
        // directly above its function. The bracket written to out is the marker from which
        // appendFormula and buildProgram count the arguments.
        ops.push_back({kTokBracket, 0.0});
        out->push_back({kTokBracket, 0.0});
        // Steps over the opening parenthesis, which the two brackets now stand for.
        ++k;
        expectOperand = true;
        break;
      case kTokLeftParen:
        if (!expectOperand) return format("token %d: a parenthesis follows an operand", static_cast<int>(k));
        ops.push_back(t);
        break;
      case kTokComma:
      case kTokRightParen: {
        // Refuses empty parentheses, a call without arguments and a trailing comma. expectOperand
        // stays false after a closing parenthesis, so the group counts as an operand for what
        // follows.
        if (expectOperand) return format("token %d: an operand is missing", static_cast<int>(k));
        while (!ops.empty() && ops.back().type == kTokOperator) {
          out->push_back(ops.back());
          ops.pop_back();
        }
        if (ops.empty()) return format("token %d: unbalanced parentheses", static_cast<int>(k));
        if (t.type == kTokComma) {
          // The nearest opening decides, so max((a, b)) is refused although a function encloses
          // it.
          if (ops.back().type != kTokBracket) return format("token %d: a comma outside a function's arguments", static_cast<int>(k));
          expectOperand = true;
          break;
        }
        const SlpToken open = ops.back();
        ops.pop_back();
        if (open.type == kTokBracket) {
          // With its bracket popped, the function is on top of ops and follows its arguments into
          // out. A plain parenthesis leaves no trace in the output.
          out->push_back(ops.back());  // the function itself
          ops.pop_back();
        }
        break;
      }
      case kTokOperator: {
        int code = static_cast<int>(t.value);
        if (t.value != code || (code != kOpUnaryMinus && !isBinaryOperator(code)))
          return format("token %d: unknown operator %g", static_cast<int>(k), t.value);
        if (expectOperand) {
          // Dropped without touching expectOperand, so a further sign or the operand may follow.
          if (code == kOpPlus) break;  // unary plus
          if (code != kOpMinus && code != kOpUnaryMinus) return format("token %d: an operand is missing", static_cast<int>(k));
          // Pushed without releasing what waits in ops: as a prefix operator it has no operand
          // yet. In 2 ^ -x the waiting power must stay, giving 2 x, unary minus, power.
          ops.push_back({kTokOperator, static_cast<double>(kOpUnaryMinus)});
          break;
        }
        if (code == kOpUnaryMinus) return format("token %d: unary minus after an operand", static_cast<int>(k));
        const int p = precedence(code);
        while (!ops.empty() && ops.back().type == kTokOperator) {
          const int q = precedence(static_cast<int>(ops.back().value));
          // An equal precedence is released first, which makes a - b - c mean (a - b) - c. Power
          // waits instead and groups from the right: 2^3^2 becomes 2 3 2 ^ ^, which is 512 and not
          // 64.
          if (q > p || (q == p && code != kOpPower)) {
            out->push_back(ops.back());
            ops.pop_back();
          } else {
            break;
          }
        }
        ops.push_back(t);
        expectOperand = true;
        break;
      }
      default:
        return format("token %d: unknown token type %d", static_cast<int>(k), t.type);
    }
  }
  // Also the answer to an empty formula, as expectOperand starts out true.
  if (expectOperand) return "the formula ends without an operand";
  while (!ops.empty()) {
    if (ops.back().type != kTokOperator) return "unbalanced parentheses";
    out->push_back(ops.back());
    ops.pop_back();
  }
  out->push_back({kTokEnd, 0.0});
  return "";
}

// ---------------------------------------------------------------------------
// Formula text.

std::string lexFormula(const char *text, const NameResolver &resolve, std::vector<SlpToken> *out,
                       std::string *unresolved) {
  // Yields tokens in written order, as infixToParsed takes them. Whether a minus is a sign is left
  // to that step, so "-3" gives an operator and the constant 3.
  out->clear();
  if (!text) return "no formula text";
  const char *p = text;
  while (*p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (isspace(c)) {
      ++p;
      continue;
    }
    const int at = static_cast<int>(p - text);
    // A point starts a number only when a digit follows. strtod then decides how far the number
    // reaches, exponent included, as in 1.5e3.
    if (isdigit(c) || (c == '.' && isdigit(static_cast<unsigned char>(p[1])))) {
      char *end = nullptr;
      const double v = strtod(p, &end);
      out->push_back({kTokConstant, v});
      p = end;
      continue;
    }
    if (c == '#' || c == '@') {
      char *end = nullptr;
      const long v = strtol(p + 1, &end, 10);
      // The limit keeps the index within an int, and a number too large for strtol comes back as
      // the largest long and is refused as well. Whether the column or user function exists is
      // checked later, by appendFormula.
      if (end == p + 1 || v < 0 || v > 1000000000) return format("character %d: '%c' without an index", at, c);
      out->push_back({c == '#' ? kTokColumn : kTokUserFunction, static_cast<double>(v)});
      p = end;
      continue;
    }
    if (isalpha(c) || c == '_') {
      const char *start = p;
      while (isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '.' || *p == '[' || *p == ']') ++p;
      std::string name(start, p);
      const char *q = p;
      while (isspace(static_cast<unsigned char>(*q))) ++q;
      // Looks past white space for the parenthesis without moving p, so the parenthesis is still
      // read as a token of its own.
      const bool isCall = *q == '(';
      SlpToken t{kTokEnd, 0.0};
      // Built-in names count only when called, so a column may be named log and be read as "log +
      // 1". For a call the built-in function goes before the resolver.
      const int code = isCall ? functionCode(name) : 0;
      if (code) {
        out->push_back({kTokFunction, static_cast<double>(code)});
      } else if (resolve && resolve(name, isCall, &t)) {
        out->push_back(t);
      } else if (unresolved) {
        // The token's value is the offset of the name in *unresolved, where names lie one after
        // the other, each ended by a null character: "ab" at 0 puts the next name at 3.
        out->push_back({kTokString, static_cast<double>(unresolved->size())});
        unresolved->append(name);
        unresolved->push_back('\0');
      } else {
        return format("character %d: unknown name \"%.64s\"", at, name.c_str());
      }
      continue;
    }
    int type = kTokOperator, code = 0;
    switch (c) {
      case '+': code = kOpPlus; break;
      case '-': code = kOpMinus; break;
      case '/': code = kOpDivide; break;
      case '^': code = kOpPower; break;
      case '*':
        if (p[1] == '*') {
          code = kOpPower;
          ++p;
        } else {
          code = kOpTimes;
        }
        break;
      case '(': type = kTokLeftParen; break;
      case ')': type = kTokRightParen; break;
      case ',': type = kTokComma; break;
      default:
        return format("character %d: unexpected '%c'", at, c);
    }
    out->push_back({type, static_cast<double>(code)});
    ++p;
  }
  out->push_back({kTokEnd, 0.0});
  return "";
}

// Rebuilds written text from parsed order, with only the parentheses that precedence asks for: x y
// + 2 * becomes (x + y) * 2. It reads the stack without testing it, so the tokens must have passed
// the check of appendFormula. A trailing end token is ignored.
std::string formulaToText(Span<const SlpToken> tokens, const std::function<std::string(int)> &columnName,
                          const std::function<std::string(int)> &userName) {
  struct Item {
    std::string text;
    // Precedence of the outermost operator of text; wrap adds parentheses when this is below what
    // the surrounding operator needs.
    int prec;  // 9 atom
    bool bracket;
  };
  std::vector<Item> stack;
  auto wrap = [](const Item &i, int prec) { return i.prec < prec ? "(" + i.text + ")" : i.text; };
  for (const SlpToken &t : tokens) {
    switch (t.type) {
      case kTokConstant: {
        char buffer[40];
        // Seventeen significant digits are enough for a double to read back as the same value.
        snprintf(buffer, sizeof buffer, "%.17g", t.value);
        // A negative constant gets the lowest precedence and so parentheses beside an operator:
        // (-2) ^ x must not become -2 ^ x, which reads as -(2 ^ x).
        stack.push_back({buffer, t.value < 0 ? 0 : 9, false});
        break;
      }
      case kTokColumn:
        stack.push_back({columnName(static_cast<int>(t.value)), 9, false});
        break;
      case kTokBracket:
        stack.push_back({"", 9, true});
        break;
      case kTokOperator: {
        const int code = static_cast<int>(t.value);
        if (code == kOpUnaryMinus) {
          Item a = stack.back();
          // Anything below power is wrapped: -(a * b) and -(-x), but -x ^ 2 for the negated
          // square.
          stack.back() = {"-" + wrap(a, 4), 3, false};
          break;
        }
        Item b = stack.back();
        stack.pop_back();
        Item a = stack.back();
        const int p = precedence(code);
        const char *sym = code == kOpPlus ? " + " : code == kOpMinus ? " - " : code == kOpTimes ? " * " : code == kOpDivide ? " / " : " ^ ";
        // Left associative: the right operand of an equal precedence needs parentheses; power the reverse.
        const std::string left = code == kOpPower ? wrap(a, p + 1) : wrap(a, p);
        // a - (b - c) keeps its parentheses, as 1 is below the 2 asked of the right side, while (a
        // - b) - c loses them. For power it is (a ^ b) ^ c that keeps them.
        const std::string right = code == kOpPower ? wrap(b, p) : wrap(b, p + 1);
        stack.back() = {left + sym + right, p, false};
        break;
      }
      case kTokFunction:
      case kTokUserFunction: {
        std::vector<std::string> args;
        while (!stack.back().bracket) {
          args.push_back(stack.back().text);
          stack.pop_back();
        }
        std::string call = t.type == kTokFunction ? functionName(static_cast<int>(t.value)) : userName(static_cast<int>(t.value));
        call += "(";
        // The arguments came off the stack last one first, so counting down restores their order;
        // no separator follows index 0, the last one written.
        for (size_t i = args.size(); i-- > 0;) call += args[i] + (i ? ", " : "");
        call += ")";
        stack.back() = {call, 9, false};
        break;
      }
      default:
        break;
    }
  }
  return stack.empty() ? std::string() : stack.back().text;
}

// ---------------------------------------------------------------------------
// Evaluation.

namespace {

// Steps of the evaluation program.
enum StepOp : unsigned char {
  // A place is a block of doubles holding a value and its derivatives, and the numbering follows
  // the operand stack of ProgramBuilder. The arithmetic steps with two operands find the left one
  // already in dst.
  kStepConst,   // dst := c
  kStepColumn,  // dst := x[code], local column a
  kStepNeg,     // dst := -a
  kStepAddC,    // dst := a + c
  kStepMulC,    // dst := a * c
  kStepRecip,   // dst := 1 / a
  kStepAdd,     // dst := dst + b
  kStepSub,     // dst := dst - b
  kStepMul,     // dst := dst * b
  kStepDiv,     // dst := dst * (1 / b)
  kStepPowC,    // dst := a ^ c
  kStepCPow,    // dst := c ^ a
  kStepPow,     // dst := dst ^ b (code: bit 1 the base, bit 2 the exponent reads no column)
  kStepFunc,    // dst := function code (a)
  kStepMax,     // dst := the largest of the b places from dst on
  kStepMin,     // dst := the smallest
  kStepUser,    // dst := user function code of the b places from dst on
};

// Needed for operands that read no column and yet are not known when the program is built, such as
// a user function of constants. Ordinary constants have their own steps, kStepPowC and kStepCPow.
constexpr int kPowBaseFixed = 1, kPowExponentFixed = 2;

double signOf(double u) { return u > 0 ? 1.0 : u < 0 ? -1.0 : 0.0; }

constexpr double kTwoOverSqrtPi = 1.1283791670955126;
// log10 is formed as log times this factor in functionValue and applyFunction alike, so value
// passes and derivative passes give the same number.
constexpr double kInvLn10 = 0.4342944819032518;
// Relative step of the central differences of user functions without partials.
constexpr double kUserStep = 6e-6;

// The value of a built-in function of one argument.
double functionValue(int code, double u) {
  switch (code) {
    case kFnExp: return std::exp(u);
    case kFnLog: return std::log(u);
    case kFnLog10: return std::log(u) * kInvLn10;
    case kFnSqrt: return std::sqrt(u);
    case kFnSin: return std::sin(u);
    case kFnCos: return std::cos(u);
    case kFnTan: return std::tan(u);
    case kFnAsin: return std::asin(u);
    case kFnAcos: return std::acos(u);
    case kFnAtan: return std::atan(u);
    case kFnAbs: return std::fabs(u);
    case kFnSign: return signOf(u);
    case kFnErf: return std::erf(u);
    case kFnErfc: return std::erfc(u);
  }
  return 0.0;
}

// a ^ b for an exponent that reads no column (the derivatives follow the
// same cases).
double fixedPower(double a, double b) {
  if (b == 0.0) return 1.0;
  if (b == 1.0) return a;
  if (b == 2.0) return a * a;
  return std::pow(a, b);
}

// ---------------------------------------------------------------------------
// The program of a formula.

struct Operand {
  // Equals the operand's position in the stack, so a program's final result ends in place 0, where
  // run reads it.
  int place;
  bool folded;   // a constant not yet written to its place
  double value;  // of a folded constant
  // Wider than folded: a user function of constants is fixed, but has a value only at evaluation.
  bool fixed;    // reads no column
};

// Translates parsed tokens to steps while keeping a stack of what each place will hold. Constants
// stay folded as long as possible, so that they merge with each other or go into a step's c. The
// methods look at the top of the stack without testing it and need a formula that passed the
// check.
struct ProgramBuilder {
  FormulaProgram &f;
  std::vector<Operand> &stack;
  std::vector<size_t> &brackets;  // stack sizes at the open brackets

  void emit(unsigned char op, int dst, int a, int b, int code, double c) {
    f.steps.push_back({op, dst, a, b, code, c});
    // Counting the written places is enough, as a step reads only places that an earlier step has
    // written.
    f.places = std::max(f.places, dst + 1);
  }
  int nextPlace() const { return static_cast<int>(stack.size()); }
  void push(Operand o) { stack.push_back(o); }
  void pushFolded(double v) { push({nextPlace(), true, v, true}); }
  // Writes a folded constant to its place.
  void settle(Operand &o) {
    if (!o.folded) return;
    emit(kStepConst, o.place, o.place, 0, 0, o.value);
    o.folded = false;
  }

  void column(int local) {
    const int place = nextPlace();
    emit(kStepColumn, place, local, 0, 0, 0.0);
    push({place, false, 0.0, false});
  }

  void unaryMinus() {
    Operand &o = stack.back();
    if (o.folded) o.value = -o.value;
    else emit(kStepNeg, o.place, o.place, 0, 0, 0.0);
  }

  void binary(int code) {
    Operand b = stack.back();
    stack.pop_back();
    Operand &a = stack.back();
    // The left operand's place takes the result, which keeps place and stack position equal after
    // b is popped.
    const int dst = a.place;
    if (a.folded && b.folded) {
      const double x = a.value, y = b.value;
      switch (code) {
        case kOpPlus: a.value = x + y; break;
        case kOpMinus: a.value = x - y; break;
        case kOpTimes: a.value = x * y; break;
        // Multiplies by the reciprocal, as the division steps of run do, so that folding does not
        // change the rounding.
        case kOpDivide: a.value = x * (1.0 / y); break;
        case kOpPower: a.value = fixedPower(x, y); break;
      }
      return;
    }
    // A constant right operand goes into the step and its place is not written: x / 4 is one
    // multiplication by 0.25.
    if (b.folded) {
      const double y = b.value;
      switch (code) {
        case kOpPlus: emit(kStepAddC, dst, dst, 0, 0, y); break;
        case kOpMinus: emit(kStepAddC, dst, dst, 0, 0, -y); break;
        case kOpTimes: emit(kStepMulC, dst, dst, 0, 0, y); break;
        case kOpDivide: emit(kStepMulC, dst, dst, 0, 0, 1.0 / y); break;
        case kOpPower: emit(kStepPowC, dst, dst, 0, 0, y); break;
      }
      return;
    }
    if (a.folded) {
      const double x = a.value;
      switch (code) {
        case kOpPlus: emit(kStepAddC, dst, b.place, 0, 0, x); break;
        case kOpMinus:
          // c - x takes two steps: x is negated into dst, then c is added there. Division of a
          // constant by x likewise goes through the reciprocal.
          emit(kStepNeg, dst, b.place, 0, 0, 0.0);
          emit(kStepAddC, dst, dst, 0, 0, x);
          break;
        case kOpTimes: emit(kStepMulC, dst, b.place, 0, 0, x); break;
        case kOpDivide:
          emit(kStepRecip, dst, b.place, 0, 0, 0.0);
          emit(kStepMulC, dst, dst, 0, 0, x);
          break;
        case kOpPower: emit(kStepCPow, dst, b.place, 0, 0, x); break;
      }
      // The place now holds a computed value. Left marked as folded, it would be overwritten with
      // the old constant by settle or merged with the next one.
      a = {dst, false, 0.0, b.fixed};
      return;
    }
    switch (code) {
      case kOpPlus: emit(kStepAdd, dst, dst, b.place, 0, 0.0); break;
      case kOpMinus: emit(kStepSub, dst, dst, b.place, 0, 0.0); break;
      case kOpTimes: emit(kStepMul, dst, dst, b.place, 0, 0.0); break;
      case kOpDivide: emit(kStepDiv, dst, dst, b.place, 0, 0.0); break;
      case kOpPower:
        emit(kStepPow, dst, dst, b.place, (a.fixed ? kPowBaseFixed : 0) | (b.fixed ? kPowExponentFixed : 0), 0.0);
        break;
    }
    a.fixed = a.fixed && b.fixed;
  }

  void call(int type, int code) {
    // The stack size noted at the bracket is the index of the first argument; the arguments reach
    // from there to the top.
    const size_t first = brackets.back();
    brackets.pop_back();
    const int nargs = static_cast<int>(stack.size() - first);
    bool allFolded = true, allFixed = true;
    for (size_t k = first; k < stack.size(); ++k) {
      allFolded = allFolded && stack[k].folded;
      allFixed = allFixed && stack[k].fixed;
    }
    const int dst = stack[first].place;
    // A user function is not folded even when its arguments are constants, since its value comes
    // from the caller at evaluation.
    if (type == kTokFunction && allFolded) {
      double v = stack[first].value;
      if (isNary(code)) {
        for (size_t k = first + 1; k < stack.size(); ++k)
          if (code == kFnMax ? stack[k].value > v : stack[k].value < v) v = stack[k].value;
      } else {
        v = functionValue(code, v);
      }
      stack.resize(first);
      pushFolded(v);
      return;
    }
    if (type == kTokFunction && !isNary(code)) {
      // With a single argument that is not folded, the value already lies in dst and needs no
      // settling.
      emit(kStepFunc, dst, dst, 0, code, 0.0);
    } else {
      // These steps read their arguments from neighbouring places, so folded constants have to be
      // written now. For max(x, 3) the column goes to place 0, the 3 to place 1, and the step has
      // dst 0 and b 2.
      for (size_t k = first; k < stack.size(); ++k) settle(stack[k]);
      const unsigned char op = type == kTokUserFunction ? kStepUser : code == kFnMax ? kStepMax : kStepMin;
      emit(op, dst, dst, nargs, code, 0.0);
    }
    stack.resize(first);
    push({dst, false, 0.0, allFixed});
  }
};

// For 3 + x * 2 the 3 stays folded at place 0, x is loaded to place 1 and multiplied there by 2,
// and the last step adds 3 from place 1 into place 0: three steps, two places, and a third place
// reserved for the coefficient's column.
void buildProgram(Span<const SlpToken> tokens, Span<const int> cols, FormulaProgram *out) {
  FormulaProgram &program = *out;
  program.steps.clear();
  program.places = 0;
  std::vector<Operand> operands;
  std::vector<size_t> brackets;
  ProgramBuilder p{program, operands, brackets};
  for (const SlpToken &t : tokens) {
    switch (t.type) {
      case kTokConstant: p.pushFolded(t.value); break;
      case kTokColumn: {
        const int col = static_cast<int>(t.value);
        // Steps carry the position in cols instead of the column itself, which is what lets
        // formulas over different columns have equal programs.
        p.column(static_cast<int>(std::lower_bound(cols.begin(), cols.end(), col) - cols.begin()));
        break;
      }
      case kTokBracket: p.brackets.push_back(p.stack.size()); break;
      case kTokOperator: {
        const int code = static_cast<int>(t.value);
        if (code == kOpUnaryMinus) p.unaryMinus();
        else p.binary(code);
        break;
      }
      case kTokFunction:
      case kTokUserFunction: p.call(t.type, static_cast<int>(t.value)); break;
    }
  }
  // A formula that folded to one constant has no step yet, and place 0 would go unwritten; this
  // emits the one that fills it.
  p.settle(p.stack.back());
  // One more place for the coefficient's column.
  program.places = std::max(program.places, 1) + 1;
}

}  // namespace

// Returns the living program with the same steps, or keeps a copy of this one. The map has weak
// pointers, so an entry here does not keep a program alive by itself.
std::shared_ptr<const FormulaProgram> ProgramPool::share(const FormulaProgram &program) {
  // The key's room stays with the thread: most formulas find their program.
  thread_local std::string key;
  key.clear();
  auto put = [](const void *p, size_t n) { key.append(static_cast<const char *>(p), n); };
  // Field by field and not the struct as a whole: padding bytes between the fields may differ
  // between equal steps. Constants are compared by their bits, so 0 and -0 make two programs,
  // which costs only room.
  put(&program.places, sizeof program.places);
  for (const FormulaStep &st : program.steps) {
    put(&st.op, sizeof st.op);
    put(&st.dst, sizeof st.dst);
    put(&st.a, sizeof st.a);
    put(&st.b, sizeof st.b);
    put(&st.code, sizeof st.code);
    put(&st.c, sizeof st.c);
  }
  auto found = programs_.find(key);
  if (found != programs_.end())
    if (std::shared_ptr<const FormulaProgram> held = found->second.lock()) return held;
  // An entry whose program has died is filled again instead of added anew.
  std::weak_ptr<const FormulaProgram> &slot = found != programs_.end() ? found->second : programs_[key];
  auto made = std::make_shared<const FormulaProgram>(program);
  slot = made;
  // Programs of deleted formulas go now and then.
  if (programs_.size() >= purgeAt_) {
    // The new program survives this sweep because made still owns it.
    for (auto it = programs_.begin(); it != programs_.end();)
      it = it->second.expired() ? programs_.erase(it) : std::next(it);
    // Waiting until the map has doubled spreads the cost of a full sweep over many insertions.
    purgeAt_ = std::max<size_t>(1024, 2 * programs_.size());
  }
  return made;
}

// Makes the pool an owner, so that the plain pointer returned stays valid for as long as held_ has
// the entry. Remembering the last one saves the lookup when neighbouring coefficients share a
// program.
const FormulaProgram *ProgramPool::hold(const std::shared_ptr<const FormulaProgram> &program) {
  const FormulaProgram *p = program.get();
  if (p != lastHeld_) {
    held_.emplace(p, program);
    lastHeld_ = p;
  }
  return p;
}

// Finds only programs that went through hold; for others the result is null.
std::shared_ptr<const FormulaProgram> ProgramPool::held(const FormulaProgram *p) const {
  auto found = held_.find(p);
  return found == held_.end() ? nullptr : found->second;
}

namespace {

// A value with its gradient and packed upper Hessian over the formula's s
// columns, kOrder telling which parts are formed, in a flat buffer.
template <int kOrder>
struct Jets {
  int s;
  // The value comes first, then s gradient entries, then the upper triangle of the Hessian row by
  // row. With s = 2 and order 2 that is 6 doubles: value, g0, g1, h00, h01, h11.
  int width;  // doubles per place
  int hoff;   // offset of the Hessian
  int hsize;
  double *base;

  double *at(int place) const { return base + static_cast<size_t>(place) * width; }
  // Clears the derivatives only; the value at a[0] is the caller's to set.
  void zero(double *a) const {
    if (kOrder >= 1) memset(a + 1, 0, sizeof(double) * (width - 1));
  }
  void copy(double *dst, const double *src) const {
    if (dst != src) memcpy(dst, src, sizeof(double) * width);
  }
  // a := f(a) with f' = f1 and f'' = f2 at a's value.
  void unary(double *a, double f0, double f1, double f2) const {
    // The order matters: the Hessian needs the old gradient, f1 * h + f2 * g * g', so it is
    // updated before the gradient is scaled.
    if (kOrder >= 2) {
      double *h = a + hoff;
      const double *g = a + 1;
      int k = 0;
      for (int i = 0; i < s; ++i)
        for (int j = i; j < s; ++j, ++k) h[k] = f1 * h[k] + f2 * g[i] * g[j];
    }
    if (kOrder >= 1)
      for (int i = 0; i < s; ++i) a[1 + i] *= f1;
    a[0] = f0;
  }
  // a := 1 / a
  void reciprocal(double *a) const {
    const double v = a[0];
    unary(a, 1.0 / v, -1.0 / (v * v), 2.0 / (v * v * v));
  }
  void scale(double *a, double c) const {
    for (int i = 0; i < width; ++i) a[i] *= c;
  }
  // a := a + sign * b
  void add(double *a, const double *b, double sign) const {
    for (int i = 0; i < width; ++i) a[i] += sign * b[i];
  }
  // a := a * b
  void times(double *a, const double *b) const {
    // Both values are saved and the parts updated from the Hessian down to the value, because each
    // part of the product rule reads the old lower ones.
    const double av = a[0], bv = b[0];
    if (kOrder >= 2) {
      double *h = a + hoff;
      const double *hb = b + hoff;
      const double *ga = a + 1, *gb = b + 1;
      int k = 0;
      for (int i = 0; i < s; ++i)
        for (int j = i; j < s; ++j, ++k) h[k] = bv * h[k] + av * hb[k] + ga[i] * gb[j] + gb[i] * ga[j];
    }
    if (kOrder >= 1)
      for (int i = 0; i < s; ++i) a[1 + i] = bv * a[1 + i] + av * b[1 + i];
    a[0] = av * bv;
  }
};

// Derivative factors are formed only where the order asks for them: the
// value passes outnumber the others and trigonometric calls dominate them.
template <int kOrder>
void applyFunction(const Jets<kOrder> &ops, double *a, int code) {
  const double u = a[0];
  // At order 0 a place is one double wide, with no derivatives to update.
  if (kOrder == 0) {
    a[0] = functionValue(code, u);
    return;
  }
  switch (code) {
    case kFnExp: {
      const double e = std::exp(u);
      ops.unary(a, e, e, e);
      break;
    }
    case kFnLog:
      ops.unary(a, std::log(u), 1.0 / u, -1.0 / (u * u));
      break;
    case kFnLog10:
      ops.unary(a, std::log(u) * kInvLn10, kInvLn10 / u, -kInvLn10 / (u * u));
      break;
    case kFnSqrt: {
      const double r = std::sqrt(u);
      // u * r is u to the power 1.5. At u = 4 the three are 2, 0.25 and -0.03125.
      ops.unary(a, r, 0.5 / r, -0.25 / (u * r));
      break;
    }
    case kFnSin: {
      const double sv = std::sin(u), cv = std::cos(u);
      ops.unary(a, sv, cv, -sv);
      break;
    }
    case kFnCos: {
      const double cv = std::cos(u), sv = std::sin(u);
      ops.unary(a, cv, -sv, -cv);
      break;
    }
    case kFnTan: {
      const double t = std::tan(u);
      // Both derivatives come from the tangent itself, which saves a cosine.
      ops.unary(a, t, 1 + t * t, 2 * t * (1 + t * t));
      break;
    }
    case kFnAsin: {
      const double w = 1 - u * u;
      ops.unary(a, std::asin(u), 1 / std::sqrt(w), u / (w * std::sqrt(w)));
      break;
    }
    case kFnAcos: {
      const double w = 1 - u * u;
      ops.unary(a, std::acos(u), -1 / std::sqrt(w), -u / (w * std::sqrt(w)));
      break;
    }
    case kFnAtan: {
      const double w = 1 + u * u;
      ops.unary(a, std::atan(u), 1 / w, -2 * u / (w * w));
      break;
    }
    case kFnAbs:
      // At the kink u = 0 the slope is taken as 0, as signOf gives it.
      ops.unary(a, std::fabs(u), signOf(u), 0.0);
      break;
    case kFnSign:
      ops.unary(a, signOf(u), 0.0, 0.0);
      break;
    case kFnErf: {
      const double d = kTwoOverSqrtPi * std::exp(-u * u);
      ops.unary(a, std::erf(u), d, -2 * u * d);
      break;
    }
    case kFnErfc: {
      const double d = kTwoOverSqrtPi * std::exp(-u * u);
      ops.unary(a, std::erfc(u), -d, 2 * u * d);
      break;
    }
  }
}

// a := a ^ b with an exponent that reads no column.
template <int kOrder>
void powerFixedExponent(const Jets<kOrder> &ops, double *a, double b) {
  const double av = a[0];
  // The small whole exponents are kept from the general formula, which at a = 0 and b = 1 would
  // multiply 0 by an infinite power and give NaN for the second derivative. For b = 1 nothing has
  // to change.
  if (kOrder == 0 || b == 0.0 || b == 1.0 || b == 2.0) {
    if (b == 0.0) ops.unary(a, 1.0, 0.0, 0.0);
    else if (b == 2.0) ops.unary(a, av * av, 2 * av, 2.0);
    else if (b != 1.0) a[0] = std::pow(av, b);
    return;
  }
  // For a = 2 and b = 3 these are 8, 12 and 12.
  ops.unary(a, std::pow(av, b), b * std::pow(av, b - 1), b * (b - 1) * std::pow(av, b - 2));
}

// a := c ^ a with a base that reads no column.
template <int kOrder>
void powerFixedBase(const Jets<kOrder> &ops, double *a, double c) {
  const double p = std::pow(c, a[0]);
  if (kOrder == 0) {
    a[0] = p;
    return;
  }
  const double la = std::log(c);
  ops.unary(a, p, la * p, la * la * p);
}

// Replaces the arguments, which lie in neighbouring places from first on, by the function's value
// and derivatives. False from the caller's function ends the evaluation.
template <int kOrder>
bool callUser(const Jets<kOrder> &ops, int index, double *first, int nargs, const UserCaller &user) {
  const int w = ops.width;
  // NaN marks a partial that the caller's function did not fill in; those are formed by
  // differences below, at two more calls each.
  std::vector<double> args(nargs), partials(nargs, std::numeric_limits<double>::quiet_NaN()), shifted;
  for (int i = 0; i < nargs; ++i) args[i] = first[static_cast<size_t>(i) * w];
  double v = 0.0;
  if (!user(index, args.data(), nargs, &v, kOrder >= 1 ? partials.data() : nullptr)) return false;
  if (kOrder >= 1) {
    for (int i = 0; i < nargs; ++i) {
      if (!std::isnan(partials[i])) continue;
      shifted = args;
      // The step grows with the argument above 1 in size: 6e-6 at 0.1, 0.0012 at 200. This keeps
      // the shift from vanishing in the rounding of a large argument.
      const double h = kUserStep * std::max(1.0, std::fabs(args[i]));
      double up = 0.0, down = 0.0;
      shifted[i] = args[i] + h;
      if (!user(index, shifted.data(), nargs, &up, nullptr)) return false;
      shifted[i] = args[i] - h;
      if (!user(index, shifted.data(), nargs, &down, nullptr)) return false;
      partials[i] = (up - down) / (2 * h);
    }
  }
  // The chain rule to first order; second-order terms of user functions
  // are not formed (their problems use quasi-Newton).
  std::vector<double> acc(w, 0.0);
  // Gathered apart from the places because the first argument's place is also the result's, and
  // its derivatives are still being read.
  acc[0] = v;
  for (int i = 0; kOrder >= 1 && i < nargs; ++i) {
    const double *a = first + static_cast<size_t>(i) * w;
    // At order 2 this also carries the arguments' own Hessians, scaled by the partials; what is
    // left out are the terms with the function's second partials.
    for (int j = 1; j < w; ++j) acc[j] += partials[i] * a[j];
  }
  memcpy(first, acc.data(), sizeof(double) * w);
  return true;
}

// Runs the steps for one derivative order, multiplies by the coefficient's column if there is one,
// and applies factor at the end. The outputs are written only after all steps succeeded.
template <int kOrder>
bool run(const FormulaProgram &f, const int *cols, int ncols, int colSlot, double factor, const double *x,
         const UserCaller &user, double *value, double *grad, double *hess, std::vector<double> &scratch) {
  Jets<kOrder> ops;
  ops.s = ncols;
  ops.hoff = 1 + ops.s;
  ops.hsize = kOrder >= 2 ? ops.s * (ops.s + 1) / 2 : 0;
  // With three columns the widths for orders 0, 1 and 2 are 1, 4 and 10.
  ops.width = kOrder == 0 ? 1 : kOrder == 1 ? 1 + ops.s : 1 + ops.s + ops.hsize;
  const size_t need = static_cast<size_t>(ops.width) * f.places;
  // The buffer only grows here and keeps old contents, so steps must write a place in full before
  // it is read. The base is taken after the resize, which may move the data.
  if (scratch.size() < need) scratch.resize(need);
  ops.base = scratch.data();
  for (const FormulaStep &st : f.steps) {
    double *d = ops.at(st.dst);
    switch (st.op) {
      case kStepConst:
        d[0] = st.c;
        ops.zero(d);
        break;
      case kStepColumn:
        d[0] = x[cols[st.a]];
        if (kOrder >= 1) {
          ops.zero(d);
          // The derivative of a column by itself, at its position in cols.
          d[1 + st.a] = 1.0;
        }
        break;
      case kStepNeg: {
        const double *a = ops.at(st.a);
        for (int i = 0; i < ops.width; ++i) d[i] = -a[i];
        break;
      }
      case kStepAddC:
        ops.copy(d, ops.at(st.a));
        d[0] += st.c;
        break;
      case kStepMulC:
        ops.copy(d, ops.at(st.a));
        ops.scale(d, st.c);
        break;
      case kStepRecip:
        ops.copy(d, ops.at(st.a));
        ops.reciprocal(d);
        break;
      case kStepAdd: ops.add(d, ops.at(st.b), 1.0); break;
      case kStepSub: ops.add(d, ops.at(st.b), -1.0); break;
      case kStepMul: ops.times(d, ops.at(st.b)); break;
      case kStepDiv: {
        double *b = ops.at(st.b);
        // Overwrites b's place with its reciprocal. That is allowed because the builder has
        // already popped b, and no later step reads the place before writing it.
        ops.reciprocal(b);
        ops.times(d, b);
        break;
      }
      case kStepPowC:
        ops.copy(d, ops.at(st.a));
        powerFixedExponent(ops, d, st.c);
        break;
      case kStepCPow:
        ops.copy(d, ops.at(st.a));
        powerFixedBase(ops, d, st.c);
        break;
      case kStepPow: {
        double *b = ops.at(st.b);
        if (st.code & kPowExponentFixed) {
          // Tested first, so it also serves when both sides are fixed. The exponent's gradient is
          // zero then, and its value is all that is needed.
          powerFixedExponent(ops, d, b[0]);
        } else if (st.code & kPowBaseFixed) {
          // Saved before the exponent is copied over it, since the result belongs in the base's
          // place.
          const double c = d[0];
          ops.copy(d, b);
          powerFixedBase(ops, d, c);
        } else {
          // a^b = exp(b log a)
          applyFunction(ops, d, kFnLog);
          // The logarithm asks for a positive base on this path, where base and exponent both
          // depend on columns.
          ops.times(d, b);
          applyFunction(ops, d, kFnExp);
        }
        break;
      }
      case kStepFunc:
        ops.copy(d, ops.at(st.a));
        applyFunction(ops, d, st.code);
        break;
      case kStepMax:
      case kStepMin: {
        // Here b is the number of arguments. On a tie the first one stays, and the result takes
        // the derivatives of the argument chosen.
        int best = st.dst;
        for (int i = st.dst + 1; i < st.dst + st.b; ++i)
          if (st.op == kStepMax ? ops.at(i)[0] > ops.at(best)[0] : ops.at(i)[0] < ops.at(best)[0]) best = i;
        ops.copy(d, ops.at(best));
        break;
      }
      case kStepUser:
        if (!callUser(ops, st.code, d, st.b, user)) return false;
        break;
    }
  }
  double *r = ops.at(0);
  if (colSlot >= 0) {
    // The place that buildProgram reserved beyond those of the steps, so the result in place 0 is
    // not disturbed.
    double *c = ops.at(f.places - 1);
    c[0] = x[cols[colSlot]];
    if (kOrder >= 1) {
      ops.zero(c);
      c[1 + colSlot] = 1.0;
    }
    // The product rule covers a column that the formula reads as well: x^2 as the coefficient of x
    // at 3 gives 27, with derivative 6 * 3 + 9 = 27.
    ops.times(r, c);
  }
  *value = factor * r[0];
  // Follows the order of cols; the caller may pass null for parts it does not want. The Hessian is
  // packed by rows of the upper triangle.
  if (kOrder >= 1 && grad)
    for (int i = 0; i < ops.s; ++i) grad[i] = factor * r[1 + i];
  if (kOrder >= 2 && hess)
    for (int i = 0; i < ops.hsize; ++i) hess[i] = factor * r[ops.hoff + i];
  return true;
}

}  // namespace

// Turns the order into a template argument, so that value passes carry no derivative work; orders
// above 2 are treated as 2. False means that a user function failed, and value, grad and hess are
// then unchanged. The scratch buffer can be passed again for the next formula to save allocations.
bool evaluateProgram(const FormulaProgram &p, const int *cols, int ncols, int colSlot, double factor, const double *x,
                     int order, const UserCaller &user, double *value, double *grad, double *hess,
                     std::vector<double> &scratch) {
  if (order <= 0) return run<0>(p, cols, ncols, colSlot, factor, x, user, value, grad, hess, scratch);
  if (order == 1) return run<1>(p, cols, ncols, colSlot, factor, x, user, value, grad, hess, scratch);
  return run<2>(p, cols, ncols, colSlot, factor, x, user, value, grad, hess, scratch);
}

// For a Formula that owns its columns. It must have been compiled, as its program is used without
// a test.
bool evaluateFormula(const Formula &f, double factor, const double *x, int order, const UserCaller &user,
                     double *value, double *grad, double *hess, std::vector<double> &scratch) {
  return evaluateProgram(*f.program, f.cols.data(), static_cast<int>(f.cols.size()), f.colSlot, factor, x, order, user,
                         value, grad, hess, scratch);
}

}  // namespace vltr
