/*
 * Turns nonlinear formulas between text, infix tokens and parsed (postfix) tokens, and evaluates
 * them with first and second derivatives. Text goes through lexFormula to infix tokens,
 * infixToParsed puts these in parsed order, and compileFormula checks the result and builds the
 * Formula that evaluateFormula runs; formulaToText goes back from parsed tokens to text. In parsed
 * order a bracket token stands before a function's arguments and the function after them, which is
 * how its argument count is found. The checking is done in compileFormula, and the evaluator
 * relies on it. The text and compile steps return an empty string on success and a message
 * otherwise.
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
// Serves both directions of lookup. functionName gives an empty string for a code not listed here
// and functionCode gives 0 for an unknown name; compileFormula and lexFormula take those results
// as "no such function", so an entry must have neither an empty name nor the code 0.
constexpr FunctionEntry kFunctions[] = {
    {kFnLog10, "log10"}, {kFnLog, "log"},   {kFnExp, "exp"},   {kFnAbs, "abs"},   {kFnSqrt, "sqrt"},
    {kFnSin, "sin"},     {kFnCos, "cos"},   {kFnTan, "tan"},   {kFnAsin, "asin"}, {kFnAcos, "acos"},
    {kFnAtan, "atan"},   {kFnMin, "min"},   {kFnMax, "max"},   {kFnSign, "sign"}, {kFnErf, "erf"},
    {kFnErfc, "erfc"},
};

bool isNary(int code) { return code == kFnMin || code == kFnMax; }

// Relies on the binary operator codes being consecutive from kOpPower to kOpMinus.
bool isBinaryOperator(int code) { return code >= kOpPower && code <= kOpMinus; }

}  // namespace

std::string format(const char *fmt, ...) {
  // A longer message is cut to 399 characters and its terminator.
  char text[400];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

const char *functionName(int code) {
  for (const FunctionEntry &e : kFunctions)
    if (e.code == code) return e.name;
  return "";
}

int functionCode(const std::string &name) {
  for (const FunctionEntry &e : kFunctions)
    if (name == e.name) return e.code;
  return 0;
}

// Checks parsed tokens by running them on a stack of kinds instead of numbers, then collects the
// columns they read. *out is assigned after the last check, so a failure leaves it as it was.
std::string compileFormula(const SlpToken *tokens, int count, int ncols, int nuserfuncs, int coefCol, Formula *out) {
  Formula f;
  // One end token at the end is optional and is not stored in the Formula.
  if (count > 0 && tokens[count - 1].type == kTokEnd) --count;
  if (count <= 0) return "the formula is empty";
  // Stack depth check: markers (brackets) and values.
  std::vector<char> stack;  // 1 value, 0 bracket
  stack.reserve(static_cast<size_t>(count));
  int depth = 0, columnTokens = 0;
  for (int k = 0; k < count; ++k) {
    const SlpToken &t = tokens[k];
    const double v = t.value;
    switch (t.type) {
      case kTokConstant:
        if (!std::isfinite(v)) return format("token %d: constant %g is not finite", k, v);
        stack.push_back(1);
        break;
      case kTokColumn:
        if (v != std::floor(v) || v < 0 || v >= ncols)
          return format("token %d: column %g is not one of the %d columns", k, v, ncols);
        ++columnTokens;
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
        // The size test has to come first, since back() on an empty stack is undefined. A bracket
        // on top is refused as well: an operator may not reach across the start of an argument
        // list.
        if (stack.size() < need || stack.back() != 1 || (need == 2 && stack[stack.size() - 2] != 1))
          return format("token %d: the operator lacks an operand (unbalanced formula)", k);
        // A binary operator replaces two values by one, so one mark goes and the other stands for
        // the result; a unary minus leaves the stack as it is.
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
        // The arguments are the values above the nearest bracket. The bracket is popped after them
        // and one value pushed for the result, so bracket, 3, 5, max leaves a single entry.
        while (!stack.empty() && stack.back() == 1) {
          stack.pop_back();
          ++args;
        }
        if (stack.empty()) return format("token %d: the function has no opening bracket (unbalanced formula)", k);
        stack.pop_back();
        if (args == 0) return format("token %d: the function has no argument", k);
        if (t.type == kTokFunction && !isNary(code) && args != 1)
          return format("token %d: %s takes one argument, not %d", k, functionName(code), args);
        if (t.type == kTokUserFunction) f.hasUserFunction = true;
        stack.push_back(1);
        break;
      }
      case kTokEnd:
        return format("token %d: end token before the last token", k);
      default:
        return format("token %d: unknown token type %d", k, t.type);
    }
    depth = std::max(depth, static_cast<int>(stack.size()));
  }
  // A complete formula ends as exactly one value; two operands without an operator, or a bracket
  // that no function closed, fail here.
  if (stack.size() != 1 || stack[0] != 1)
    return format("the formula leaves %d entries instead of one value (unbalanced formula)", static_cast<int>(stack.size()));
  if (coefCol < -1 || coefCol >= ncols) return format("column %d is not one of the %d columns (or -1)", coefCol, ncols);
  f.tokens.assign(tokens, tokens + count);
  f.cols.reserve(static_cast<size_t>(columnTokens) + 1);
  for (const SlpToken &t : f.tokens)
    if (t.type == kTokColumn) f.cols.push_back(static_cast<int>(t.value));
  // The column that the coefficient multiplies gets a place among the derivatives even if the
  // formula does not read it.
  if (coefCol >= 0) f.cols.push_back(coefCol);
  std::sort(f.cols.begin(), f.cols.end());
  f.cols.erase(std::unique(f.cols.begin(), f.cols.end()), f.cols.end());
  // Gives a column's position in the sorted list without repeats. Tokens reading columns 7, 2 and
  // 7 with coefCol 5 give cols 2, 5, 7 and colSlot 1.
  auto local = [&](int col) { return static_cast<int>(std::lower_bound(f.cols.begin(), f.cols.end(), col) - f.cols.begin()); };
  f.colSlot = coefCol >= 0 ? local(coefCol) : -1;
  // Leaves room above the deepest point of the formula; evaluateFormula puts the multiplied column
  // in entry 1, which a formula of a single token would not reach.
  f.maxDepth = depth + 2;
  *out = std::move(f);
  return "";
}

// ---------------------------------------------------------------------------
// Unparsed order to parsed order (shunting yard).

namespace {

// A higher number binds tighter. infixToParsed and formulaToText share these levels, and so text
// written by one reads back with the same grouping in the other.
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

// Reorders infix tokens with a stack of waiting operators: 2 + 3 * 4 becomes 2 3 4 * +.
// expectOperand says whether an operand must come next, which also tells a sign from a
// subtraction. On failure *out holds the part converted so far.
std::string infixToParsed(const std::vector<SlpToken> &in, std::vector<SlpToken> *out) {
  out->clear();
  std::vector<SlpToken> ops;  // operators, parentheses and pending functions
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
        // The opening parenthesis is checked here because the step below consumes it together with
        // the function name.
        if (k + 1 >= n || (in[k + 1].type != kTokLeftParen && in[k + 1].type != kTokBracket))
          return format("token %d: a function without its opening parenthesis", static_cast<int>(k));
        // The function waits under its own bracket until the closing parenthesis. The bracket also
        // goes to the output at once, ahead of the arguments: max(a, b) becomes bracket, a, b,
        // max.
        ops.push_back(t);
        ops.push_back({kTokBracket, 0.0});
        out->push_back({kTokBracket, 0.0});
        ++k;
        expectOperand = true;
        break;
      case kTokLeftParen:
        if (!expectOperand) return format("token %d: a parenthesis follows an operand", static_cast<int>(k));
        ops.push_back(t);
        break;
      case kTokComma:
      case kTokRightParen: {
        if (expectOperand) return format("token %d: an operand is missing", static_cast<int>(k));
        // A comma or closing parenthesis ends an expression, so the operators waiting since the
        // last opening are due now.
        while (!ops.empty() && ops.back().type == kTokOperator) {
          out->push_back(ops.back());
          ops.pop_back();
        }
        if (ops.empty()) return format("token %d: unbalanced parentheses", static_cast<int>(k));
        if (t.type == kTokComma) {
          // With a plain parenthesis on top the comma is inside a grouping such as (a, b), which
          // is no argument list.
          if (ops.back().type != kTokBracket) return format("token %d: a comma outside a function's arguments", static_cast<int>(k));
          expectOperand = true;
          break;
        }
        const SlpToken open = ops.back();
        ops.pop_back();
        if (open.type == kTokBracket) {
          // The function lies directly below its bracket, as the two were pushed together, so ops
          // cannot be empty here.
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
          if (code == kOpPlus) break;  // unary plus
          if (code != kOpMinus && code != kOpUnaryMinus) return format("token %d: an operand is missing", static_cast<int>(k));
          // Pushed without popping anything, because its operand is still to come: 2 ^ -3 gives 2,
          // 3, unary minus, power.
          ops.push_back({kTokOperator, static_cast<double>(kOpUnaryMinus)});
          break;
        }
        if (code == kOpUnaryMinus) return format("token %d: unary minus after an operand", static_cast<int>(k));
        const int p = precedence(code);
        while (!ops.empty() && ops.back().type == kTokOperator) {
          const int q = precedence(static_cast<int>(ops.back().value));
          // Equal precedence pops for the left associative operators, so a - b - c gives a b - c
          // -. Power stays on the stack, so a ^ b ^ c gives a b c ^ ^. In -a ^ 2 the minus (3)
          // waits below power (4) and is applied to the square.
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
  if (expectOperand) return "the formula ends without an operand";
  while (!ops.empty()) {
    // An opening parenthesis or bracket still waiting here was never closed.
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
    // A number starts with a digit or with a point before a digit; a sign in front becomes an
    // operator token, and infixToParsed decides whether it is unary. A lone point falls through to
    // the error below.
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
      // The upper limit keeps the index within an int. Whether the column or user function exists
      // is left to compileFormula, which knows the counts.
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
      // Blanks may stand between a name and its parenthesis. p itself stays behind the name, so
      // the parenthesis becomes a token of its own on a later turn.
      const bool isCall = *q == '(';
      SlpToken t{kTokEnd, 0.0};
      // Built-in functions win over the resolver, but only in a call: sin without a parenthesis is
      // looked up like another name.
      const int code = isCall ? functionCode(name) : 0;
      if (code) {
        out->push_back({kTokFunction, static_cast<double>(code)});
      } else if (resolve && resolve(name, isCall, &t)) {
        out->push_back(t);
      } else if (unresolved) {
        // The token's value is the offset of the name in the buffer, where names end with a zero
        // byte. With an empty buffer, foo followed by ab gives offsets 0 and 4.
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

// Rebuilds infix text on a stack of text pieces, each with the precedence of its outermost
// operator so that parentheses are added only where needed. The tokens must be well formed, since
// the stack is not checked before it is read.
std::string formulaToText(const std::vector<SlpToken> &tokens, const std::function<std::string(int)> &columnName,
                          const std::function<std::string(int)> &userName) {
  struct Item {
    std::string text;
    int prec;  // 9 atom
    bool bracket;
  };
  std::vector<Item> stack;
  auto wrap = [](const Item &i, int prec) { return i.prec < prec ? "(" + i.text + ")" : i.text; };
  for (const SlpToken &t : tokens) {
    switch (t.type) {
      case kTokConstant: {
        char buffer[40];
        snprintf(buffer, sizeof buffer, "%.17g", t.value);
        // A negative constant gets precedence 0, so as an operand it is put in parentheses: -3
        // squared is written (-3) ^ 2, as -3 ^ 2 would read back as the negative of 9.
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
          // The minus binds looser than power and tighter than the others: its operand a * b
          // becomes -(a * b), while a ^ 2 needs no parentheses.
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
        // The arguments were popped last first, so they are joined from the back; index 0 is the
        // final argument and gets no comma.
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

// One stack entry of the evaluation: value, gradient and packed upper
// Hessian over the formula's s columns, in a flat buffer.
struct JetOps {
  // For s = 2 and order 2 an entry is value, g0, g1, h00, h01, h11: hoff 3, hsize 3 and width 6.
  int s;
  int order;
  int width;  // doubles per entry
  int hoff;   // offset of the Hessian
  int hsize;

  // Replaces a by f(a), where f0, f1 and f2 are f and its first two derivatives at the old value.
  // The Hessian has to be updated first because it needs the old gradient, which the next loop
  // overwrites.
  void unary(double *a, double f0, double f1, double f2) const {
    if (order >= 2) {
      double *h = a + hoff;
      const double *g = a + 1;
      int k = 0;
      for (int i = 0; i < s; ++i)
        for (int j = i; j < s; ++j, ++k) h[k] = f1 * h[k] + f2 * g[i] * g[j];
    }
    if (order >= 1)
      for (int i = 0; i < s; ++i) a[1 + i] *= f1;
    a[0] = f0;
  }
  // a := a + sign * b
  void add(double *a, const double *b, double sign) const {
    for (int i = 0; i < width; ++i) a[i] += sign * b[i];
  }
  // a := a * b
  void times(double *a, const double *b) const {
    // Both values are saved and the Hessian goes first, since each step reads what a later one
    // overwrites. For x * y at (3, 5) this gives value 15, gradient (5, 3) and a mixed second
    // derivative of 1.
    const double av = a[0], bv = b[0];
    if (order >= 2) {
      double *h = a + hoff;
      const double *hb = b + hoff;
      const double *ga = a + 1, *gb = b + 1;
      int k = 0;
      for (int i = 0; i < s; ++i)
        for (int j = i; j < s; ++j, ++k) h[k] = bv * h[k] + av * hb[k] + ga[i] * gb[j] + gb[i] * ga[j];
    }
    if (order >= 1)
      for (int i = 0; i < s; ++i) a[1 + i] = bv * a[1 + i] + av * b[1 + i];
    a[0] = av * bv;
  }
};

double signOf(double u) { return u > 0 ? 1.0 : u < 0 ? -1.0 : 0.0; }

constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kInvLn10 = 0.4342944819032518;
// Relative step of the central differences of user functions without partials.
constexpr double kUserStep = 6e-6;

// Derivative factors are formed only where the order asks for them: the
// value passes outnumber the others and trigonometric calls dominate them.
void applyFunction(const JetOps &ops, double *a, int code) {
  // Works in place on one entry: computes f and its derivatives at the entry's value and lets
  // unary apply the chain rule.
  const double u = a[0];
  const bool slopes = ops.order >= 1;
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
      ops.unary(a, r, 0.5 / r, -0.25 / (u * r));
      break;
    }
    case kFnSin: {
      const double sv = std::sin(u), cv = slopes ? std::cos(u) : 0.0;
      ops.unary(a, sv, cv, -sv);
      break;
    }
    case kFnCos: {
      const double cv = std::cos(u), sv = slopes ? std::sin(u) : 0.0;
      ops.unary(a, cv, -sv, -cv);
      break;
    }
    case kFnTan: {
      const double t = std::tan(u);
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
      // At the kink u = 0 the slope is taken as 0, which is what signOf gives there.
      ops.unary(a, std::fabs(u), signOf(u), 0.0);
      break;
    case kFnSign:
      ops.unary(a, signOf(u), 0.0, 0.0);
      break;
    case kFnErf: {
      const double d = slopes ? kTwoOverSqrtPi * std::exp(-u * u) : 0.0;
      ops.unary(a, std::erf(u), d, -2 * u * d);
      break;
    }
    case kFnErfc: {
      const double d = slopes ? kTwoOverSqrtPi * std::exp(-u * u) : 0.0;
      ops.unary(a, std::erfc(u), -d, 2 * u * d);
      break;
    }
  }
}

void power(const JetOps &ops, double *a, const double *b, bool aConst, bool bConst, double *tmp) {
  const double av = a[0], bv = b[0];
  if (bConst) {
    // The exponents 0 and 1 are kept from the general formula, which at a base of 0 would multiply
    // 0 by an infinite power and put NaN in the derivatives.
    if (bv == 0.0) {
      ops.unary(a, 1.0, 0.0, 0.0);
    } else if (bv == 1.0) {
      // unchanged
    } else if (bv == 2.0) {
      ops.unary(a, av * av, 2 * av, 2.0);
    } else if (ops.order == 0) {
      a[0] = std::pow(av, bv);
    } else {
      // For an exponent of 3 at base 2 the three factors are 8, 3 * 4 = 12 and 6 * 2 = 12.
      ops.unary(a, std::pow(av, bv), bv * std::pow(av, bv - 1), bv * (bv - 1) * std::pow(av, bv - 2));
    }
    return;
  }
  if (aConst) {
    // For c ^ b the variable part is the exponent, so b's entry is copied over the base before the
    // chain rule is applied; la and p must be taken before that.
    const double la = std::log(av), p = std::pow(av, bv);
    memcpy(a, b, sizeof(double) * ops.width);
    ops.unary(a, p, la * p, la * la * p);
    return;
  }
  // a^b = exp(b log a)
  applyFunction(ops, a, kFnLog);
  // At this point a holds log a with its derivatives; the product and the exponential then carry
  // them on to a ^ b.
  ops.times(a, b);
  applyFunction(ops, a, kFnExp);
  (void)tmp;
}

}  // namespace

bool evaluateFormula(const Formula &f, double factor, const double *x, int order, const UserCaller &user,
                     double *value, double *grad, double *hess, std::vector<double> &scratch) {
  JetOps ops;
  ops.s = static_cast<int>(f.cols.size());
  ops.order = order;
  ops.hoff = 1 + ops.s;
  ops.hsize = order >= 2 ? ops.s * (ops.s + 1) / 2 : 0;
  ops.width = order == 0 ? 1 : order == 1 ? 1 + ops.s : 1 + ops.s + ops.hsize;
  const int w = ops.width;
  const size_t need = static_cast<size_t>(w) * (f.maxDepth + 2);
  // The buffer only grows, so a caller can pass the same vector again without a new allocation;
  // nothing is read from its earlier contents.
  if (scratch.size() < need) scratch.resize(need);
  double *base = scratch.data();
  // Per entry: 1 value, 0 bracket; constness for powers.
  struct Entry {
    char kind;
    char isConst;
  };
  // Up to 64 entries fit in the local array, and only deeper formulas allocate.
  Entry entryBuffer[64];
  std::vector<Entry> entryHeap;
  Entry *entries = entryBuffer;
  if (f.maxDepth + 2 > 64) {
    entryHeap.resize(f.maxDepth + 2);
    entries = entryHeap.data();
  }
  int top = 0;
  auto at = [&](int i) { return base + static_cast<size_t>(i) * w; };
  for (size_t k = 0; k < f.tokens.size(); ++k) {
    const SlpToken &t = f.tokens[k];
    switch (t.type) {
      case kTokConstant:
      case kTokColumn: {
        double *e = at(top);
        memset(e, 0, sizeof(double) * w);
        if (t.type == kTokConstant) {
          e[0] = t.value;
        } else {
          e[0] = x[static_cast<int>(t.value)];
          if (order >= 1) {
            // Formulas read few columns: a search beats a stored place per token.
            const int col = static_cast<int>(t.value);
            // The derivative of a column by itself is 1, at its place in cols. compileFormula
            // entered each column the tokens read, so the search finds it.
            e[1 + (std::lower_bound(f.cols.begin(), f.cols.end(), col) - f.cols.begin())] = 1.0;
          }
        }
        entries[top++] = {1, static_cast<char>(t.type == kTokConstant)};
        break;
      }
      case kTokBracket:
        // A bracket takes up a stack place whose numbers are left unset; the function that closes
        // it puts its result there.
        entries[top++] = {0, 1};
        break;
      case kTokOperator: {
        const int code = static_cast<int>(t.value);
        if (code == kOpUnaryMinus) {
          double *a = at(top - 1);
          // The constness mark is left alone, so x ^ -2 still counts as a power with a constant
          // exponent.
          for (int i = 0; i < w; ++i) a[i] = -a[i];
          break;
        }
        double *a = at(top - 2), *b = at(top - 1);
        const bool aConst = entries[top - 2].isConst, bConst = entries[top - 1].isConst;
        switch (code) {
          case kOpPlus: ops.add(a, b, 1.0); break;
          case kOpMinus: ops.add(a, b, -1.0); break;
          case kOpTimes: ops.times(a, b); break;
          case kOpDivide: {
            const double bv = b[0];
            // Division is multiplication by the reciprocal. b's entry can be overwritten because
            // it is popped right after; for a divisor of 2 the factors are 0.5, -0.25 and 0.25.
            ops.unary(b, 1.0 / bv, -1.0 / (bv * bv), 2.0 / (bv * bv * bv));
            ops.times(a, b);
            break;
          }
          case kOpPower: power(ops, a, b, aConst, bConst, at(top)); break;
        }
        entries[top - 2].isConst = aConst && bConst;
        --top;
        break;
      }
      case kTokFunction:
      case kTokUserFunction: {
        // Walks down from the top to the bracket, so first is the lowest argument and first - 1
        // the bracket's place, which receives the result.
        int first = top;
        while (entries[first - 1].kind == 1) --first;
        const int nargs = top - first;
        double *dest = at(first - 1);
        bool allConst = true;
        for (int i = first; i < top; ++i) allConst = allConst && entries[i].isConst;
        const int code = static_cast<int>(t.value);
        if (t.type == kTokFunction && isNary(code)) {
          // min and max take over the whole entry of the chosen argument, derivatives included; on
          // a tie the earlier argument stays.
          int best = first;
          for (int i = first + 1; i < top; ++i)
            if (code == kFnMax ? at(i)[0] > at(best)[0] : at(i)[0] < at(best)[0]) best = i;
          memmove(dest, at(best), sizeof(double) * w);
        } else if (t.type == kTokFunction) {
          memmove(dest, at(first), sizeof(double) * w);
          applyFunction(ops, dest, code);
        } else {
          std::vector<double> args, partials, shifted;
          args.resize(nargs);
          // NaN marks a partial that the user function did not supply; those still NaN after the
          // call are found by differences below.
          partials.assign(nargs, std::numeric_limits<double>::quiet_NaN());
          for (int i = 0; i < nargs; ++i) args[i] = at(first + i)[0];
          double v = 0.0;
          if (!user(code, args.data(), nargs, &v, order >= 1 ? partials.data() : nullptr)) return false;
          if (order >= 1) {
            for (int i = 0; i < nargs; ++i) {
              if (!std::isnan(partials[i])) continue;
              shifted = args;
              // The step scales with arguments above 1 in size: 6e-4 at 100, but 6e-6 at 0.5. Each
              // missing partial costs two more calls of the user function.
              const double h = kUserStep * std::max(1.0, std::fabs(args[i]));
              double up = 0.0, down = 0.0;
              shifted[i] = args[i] + h;
              if (!user(code, shifted.data(), nargs, &up, nullptr)) return false;
              shifted[i] = args[i] - h;
              if (!user(code, shifted.data(), nargs, &down, nullptr)) return false;
              partials[i] = (up - down) / (2 * h);
            }
          }
          // The chain rule to first order; second-order terms of user
          // functions are not formed (their problems use quasi-Newton).
          std::vector<double> acc(w, 0.0);
          acc[0] = v;
          // The inner loop covers the whole width, so at order 2 the arguments' own Hessians are
          // carried through too, scaled by the partials.
          for (int i = 0; order >= 1 && i < nargs; ++i) {
            const double *a = at(first + i);
            for (int j = 1; j < w; ++j) acc[j] += partials[i] * a[j];
          }
          memcpy(dest, acc.data(), sizeof(double) * w);
        }
        top = first;
        // A function of constants is itself constant, so x ^ sqrt(4) takes the constant exponent
        // path in power.
        entries[top - 1] = {1, static_cast<char>(allConst)};
        break;
      }
    }
  }
  double *r = at(0);
  // The formula is the coefficient of a column: the result is multiplied by that column's value,
  // with the product rule for the derivatives. Entry 1 is free, since the finished formula
  // occupies entry 0 alone.
  if (f.colSlot >= 0) {
    double *c = at(1);
    memset(c, 0, sizeof(double) * w);
    c[0] = x[f.cols[f.colSlot]];
    if (order >= 1) c[1 + f.colSlot] = 1.0;
    ops.times(r, c);
  }
  *value = factor * r[0];
  // The factor scales value and derivatives alike; grad and hess may be null when they are not
  // wanted.
  if (order >= 1 && grad)
    for (int i = 0; i < ops.s; ++i) grad[i] = factor * r[1 + i];
  if (order >= 2 && hess)
    for (int i = 0; i < ops.hsize; ++i) hess[i] = factor * r[ops.hoff + i];
  return true;
}

}  // namespace vltr
