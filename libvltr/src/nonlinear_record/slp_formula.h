// Formulas of the nonlinear part: tokens in reverse Polish order, checked
// once when stored, evaluated with forward-mode first and second derivatives
// over the formula's own columns.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vltr {

struct SlpToken {
  int type;
  double value;
};

// Token types.
constexpr int kTokEnd = 0;
constexpr int kTokConstant = 1;
constexpr int kTokString = 5;  // an entry of the string table (user-function definitions, unresolved names)
constexpr int kTokColumn = 10;
constexpr int kTokUserFunction = 11;
constexpr int kTokFunction = 12;
constexpr int kTokLeftParen = 21;  // unparsed order only
constexpr int kTokBracket = 22;    // opens the argument list of a function
constexpr int kTokRightParen = 23; // unparsed order only
constexpr int kTokComma = 24;      // unparsed order only: separates arguments
constexpr int kTokOperator = 31;
// Tokens of user-function definitions, kept but never evaluated.
constexpr int kTokFuncArgCount = 86;
constexpr int kTokFuncCallType = 87;

// Operator codes (values of kTokOperator tokens).
constexpr int kOpUnaryMinus = 1;
constexpr int kOpPower = 2;
constexpr int kOpTimes = 3;
constexpr int kOpDivide = 4;
constexpr int kOpPlus = 5;
constexpr int kOpMinus = 6;

// Function codes (values of kTokFunction tokens).
constexpr int kFnLog10 = 14;
constexpr int kFnLog = 15;
constexpr int kFnExp = 16;
constexpr int kFnAbs = 17;
constexpr int kFnSqrt = 18;
constexpr int kFnSin = 27;
constexpr int kFnCos = 28;
constexpr int kFnTan = 29;
constexpr int kFnAsin = 30;
constexpr int kFnAcos = 31;
constexpr int kFnAtan = 32;
constexpr int kFnMin = 33;
constexpr int kFnMax = 34;
constexpr int kFnSign = 46;
constexpr int kFnErf = 49;
constexpr int kFnErfc = 50;

// A printf-formatted text (at most 399 bytes) for the reasons of refusals.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Name of a function code ("" for none) and the code of a name (0 for none).
const char *functionName(int code);
int functionCode(const std::string &name);

// One step of a formula's evaluation program: operands live in numbered
// places (the positions of the reverse Polish stack), constants are folded
// into the steps that use them, brackets are gone, and columns are read by
// their local index, so that formulas of one shape (rows written from one
// template) share one program.
struct FormulaStep {
  unsigned char op;
  int dst;   // place of the result
  int a;     // place of the (first) operand; the local column of a column step
  int b;     // place of the second operand; the argument count of max, min and user functions
  int code;  // function code, user-function index, or power flags
  double c;  // the folded constant
};

struct FormulaProgram {
  std::vector<FormulaStep> steps;
  int places = 0;  // places the program uses, one for the coefficient's column included
};

// Programs shared between the formulas of one problem.
class ProgramPool {
 public:
  std::shared_ptr<const FormulaProgram> share(const FormulaProgram &program);
  // The store's coefficients keep plain pointers (8 bytes less each): the
  // pool holds their programs until keepOnly lets go of the unused ones.
  const FormulaProgram *hold(const std::shared_ptr<const FormulaProgram> &program);
  // The held program behind p (null if not held).
  std::shared_ptr<const FormulaProgram> held(const FormulaProgram *p) const;
  // Holds only the programs used says it uses.
  template <class Uses>
  void keepOnly(Uses &&used) {
    for (auto it = held_.begin(); it != held_.end();) it = used(it->first) ? std::next(it) : held_.erase(it);
    lastHeld_ = nullptr;
  }

 private:
  std::unordered_map<std::string, std::weak_ptr<const FormulaProgram>> programs_;
  std::unordered_map<const FormulaProgram *, std::shared_ptr<const FormulaProgram>> held_;
  const FormulaProgram *lastHeld_ = nullptr;  // most formulas of a call share one program
  size_t purgeAt_ = 1024;
};

// A view of consecutive entries (a formula's tokens or columns, wherever
// they are kept).
template <class T>
struct Span {
  T *first = nullptr;
  size_t count = 0;
  Span() = default;
  Span(T *at, size_t n) : first(at), count(n) {}
  template <class U>
  Span(const std::vector<U> &v) : first(v.data()), count(v.size()) {}
  template <class U>
  Span(const Span<U> &s) : first(s.data()), count(s.size()) {}
  T *begin() const { return first; }
  T *end() const { return first + count; }
  T *data() const { return first; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T &operator[](size_t k) const { return first[k]; }
};

// A checked formula on its own: parsed tokens without the end token, the
// distinct columns it reads (sorted; a coefficient's own column included)
// and the program that evaluates it.
struct Formula {
  std::vector<SlpToken> tokens;
  std::vector<int> cols;
  std::shared_ptr<const FormulaProgram> program;
  int colSlot = -1;  // local index of the coefficient's column, -1 at column -1
  bool hasUserFunction = false;
};

// Checks parsed tokens (count of them, an end token optional at the last
// place); coefCol is the coefficient's column (-1 none).  A sound formula's
// columns go at the end of *colStore (sorted, each once), its program to
// *program (from pool when one is given) and the number of its tokens
// without the end token to *kept; a refused one leaves them.  Returns "" or
// the reason of the refusal.
std::string appendFormula(const SlpToken *tokens, int count, int ncols, int nuserfuncs, int coefCol,
                          std::vector<int> *colStore, std::shared_ptr<const FormulaProgram> *program, int *kept,
                          ProgramPool *pool = nullptr);

// The same into a formula of its own.
std::string compileFormula(const SlpToken *tokens, int count, int ncols, int nuserfuncs, int coefCol, Formula *out,
                           ProgramPool *pool = nullptr);

// The local index of column col in a formula's sorted columns (-1 for col -1).
int columnSlot(Span<const int> cols, int col);

// Tokens in unparsed (infix) order to parsed order; out ends with the end
// token.  Returns "" or the reason.
std::string infixToParsed(const std::vector<SlpToken> &in, std::vector<SlpToken> *out);

// Resolves a name of a formula text: a column (type kTokColumn, value the
// index), a user function (kTokUserFunction), or false when unknown.
using NameResolver = std::function<bool(const std::string &name, bool isCall, SlpToken *token)>;

// A formula text (numbers, names, #j for column j, @k for user function k,
// + - * / ^ **, parentheses, functions by name with comma-separated
// arguments) to unparsed tokens; names that resolve to nothing become
// kTokString tokens when unresolved is given (value: the byte offset of the
// name in *unresolved, NUL-separated), else fail.  Returns "" or the reason.
std::string lexFormula(const char *text, const NameResolver &resolve, std::vector<SlpToken> *out,
                       std::string *unresolved);

// Parsed tokens as text; columnName gives the text of a column, userName of
// a user function.
std::string formulaToText(Span<const SlpToken> tokens, const std::function<std::string(int)> &columnName,
                          const std::function<std::string(int)> &userName);

// A call of user function `index` (1-based) with n arguments: writes value
// and, when partials is not null, the n partial derivatives (NaN where the
// function gave none: they are differenced by the caller of this hook).
// Returns false on failure.
using UserCaller = std::function<bool(int index, const double *args, int n, double *value, double *partials)>;

// Evaluates factor * x[col] * formula at x (order 0 value, 1 with the local
// gradient, 2 with the local Hessian's upper triangle packed row by row:
// (i, j), i <= j, at i*s - i*(i-1)/2 + (j - i)).  grad holds cols.size()
// entries, hess cols.size()*(cols.size()+1)/2.  scratch is reused between
// calls.  Returns false when a user function failed.
bool evaluateFormula(const Formula &f, double factor, const double *x, int order, const UserCaller &user,
                     double *value, double *grad, double *hess, std::vector<double> &scratch);

// The same over a program and its columns (cols[0..ncols), the
// coefficient's column at colSlot, -1 for none).
bool evaluateProgram(const FormulaProgram &p, const int *cols, int ncols, int colSlot, double factor, const double *x,
                     int order, const UserCaller &user, double *value, double *grad, double *hess,
                     std::vector<double> &scratch);

}  // namespace vltr
