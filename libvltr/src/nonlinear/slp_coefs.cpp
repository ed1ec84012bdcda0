// The formula store: coefficients factor * x[col] * formula(x) of rows, their
// tokens and texts, and formula evaluation outside a solve.
#include <algorithm>
#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>


#include "nonlinear_record/slp_record.h"
#include "records/api_guard.h"

using namespace vltr;

namespace vltr {

// Returns an empty string on success, else the reason. A col of -1 compiles the formula alone,
// without the factor x[col]; the evaluation calls below use that form.
std::string compileFor(const vslp_problem_s &slp, const SlpToken *tokens, int count, int col, Formula *out) {
  return compileFormula(tokens, count, slp.prob->data.ncols, static_cast<int>(slp.userFuncs.size()), col, out,
                        &slp.programs);
}

// Appends one coefficient to coefs and its tokens and columns to pool. The coefficient refers to
// the pool by offset and count, not by pointer, so the pool's arrays may be reallocated as they
// grow. Returns an empty string, or the reason for a refusal, in which case coefs has gained
// nothing.
std::string storeCoef(const vslp_problem_s &slp, std::vector<SlpCoef> &coefs, FormulaPool &pool, int row, int col,
                      double factor, const SlpToken *tokens, int count) {
  SlpCoef c{row, col, factor, PooledFormula()};
  PooledFormula &f = c.formula;
  // A formula's columns are at most its tokens and its own column.
  const size_t most = static_cast<size_t>(std::max(count, 0)) + 1;
  // Checked before the offsets are narrowed to 32 bits below, where a larger position would wrap
  // round and point at another formula. A formula of 5 tokens reserves 6 places in this test.
  if (pool.tokenCount() + most > kPoolOffsetLimit || pool.cols.size() + most > kPoolOffsetLimit)
    return format("the formula store holds its most tokens (%zu)", static_cast<size_t>(kPoolOffsetLimit));
  f.tokenAt = static_cast<uint32_t>(pool.tokenCount());
  f.colAt = static_cast<uint32_t>(pool.cols.size());
  std::shared_ptr<const FormulaProgram> program;
  std::string why = appendFormula(tokens, count, slp.prob->data.ncols, static_cast<int>(slp.userFuncs.size()), col,
                                  &pool.cols, &program, &f.ntokens, &slp.programs);
  if (!why.empty()) return why;
  f.program = slp.programs.hold(program);
  // The columns were appended by appendFormula, so the growth of the array is their number: with
  // colAt 10 and 13 columns now held, the formula has 3.
  f.ncols = static_cast<int>(pool.cols.size() - f.colAt);
  try {
    // The tokens kept are f.ntokens, which may be fewer than count because the end token is not
    // stored; readers of the pool add it again where they need it.
    for (int k = 0; k < f.ntokens; ++k) pool.push(tokens[k].type, tokens[k].value);
    coefs.push_back(std::move(c));
  } catch (...) {  // out of memory: the store stays as it was
    pool.resize(f.tokenAt, f.colAt);
    throw;
  }
  return "";
}

}  // namespace vltr

namespace {

// Whether a name can stand in a formula text and be read back as one word. "x[1].a" passes, while
// "2x" and "a b" do not. A name that functionCode knows is refused too, since it would be read as
// that function.
bool identifierLike(const std::string &s) {
  if (s.empty() || !(isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '[' || c == ']')) return false;
  return functionCode(s) == 0;
}

// Column and user-function texts of formula texts: a name where it finds its
// way back, else #j and @k.
std::string columnText(const vslp_problem_s &slp, int col, bool byIndex) {
  const NameList &names = slp.prob->data.colNames;
  if (!byIndex && col < static_cast<int>(names.names.size()) && identifierLike(names.names[col])) {
    int index = -1;
    // The name is used only if looking it up leads back to this same column. If columns 2 and 5
    // are both called "cost", the lookup can return only one of them, and the other is written by
    // its index.
    if (VLTRgetindex(slp.prob, VLTR_NAMES_COLUMNS, names.names[col].c_str(), &index) == 0 && index == col)
      return names.names[col];
  }
  return "#" + std::to_string(col);
}

// User functions are numbered from 1 in tokens but stored from 0, hence the k - 1. A number
// outside the list still gives a text.
std::string userText(const vslp_problem_s &slp, int k) {
  if (k >= 1 && k <= static_cast<int>(slp.userFuncs.size()) && identifierLike(slp.userFuncs[k - 1].name))
    return slp.userFuncs[k - 1].name;
  return "@" + std::to_string(k);
}

// The returned function keeps the pointer slp, so it must not outlive the problem. It returns
// false for a name it does not know, which leaves the complaint to the lexer.
NameResolver resolverFor(const vslp_problem_s *slp) {
  return [slp](const std::string &name, bool isCall, SlpToken *token) {
    if (!slp) {  // counting only: any name serves
      *token = {isCall ? kTokUserFunction : kTokColumn, isCall ? 1.0 : 0.0};
      return true;
    }
    if (isCall) {
      // The first function of that name wins. Its token value is its place plus one, so the third
      // function gives 3.
      for (size_t k = 0; k < slp->userFuncs.size(); ++k)
        if (slp->userFuncs[k].name == name) {
          *token = {kTokUserFunction, static_cast<double>(k + 1)};
          return true;
        }
      return false;
    }
    int index = -1;
    if (VLTRgetindex(slp->prob, VLTR_NAMES_COLUMNS, name.c_str(), &index) != 0 || index < 0) return false;
    *token = {kTokColumn, static_cast<double>(index)};
    return true;
  };
}

// Text to parsed tokens (with the end token).
std::string textToParsed(const vslp_problem_s *slp, const char *text, std::vector<SlpToken> *parsed) {
  // Text is read in two steps: the lexer gives tokens in the order written, and infixToParsed
  // reorders them into the parsed form that the store keeps.
  std::vector<SlpToken> infix;
  std::string why = lexFormula(text, resolverFor(slp), &infix, nullptr);
  if (!why.empty()) return why;
  return infixToParsed(infix, parsed);
}

// The caller's tokens of one formula as parsed tokens.
std::string readTokens(int parsed, const int type[], const double value[], int count, std::vector<SlpToken> *out) {
  if (parsed) {  // into out's own room: callers reuse it from formula to formula
    out->resize(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) (*out)[k] = {type[k], value[k]};
    return "";
  }
  // Tokens in written order need a separate copy, since the conversion reads one list while it
  // fills the other.
  std::vector<SlpToken> given(count);
  for (int k = 0; k < count; ++k) given[k] = {type[k], value[k]};
  return infixToParsed(given, out);
}

// The longest formula read up to its end token (the arrays carry no count).
constexpr int kMaxFormulaTokens = 1 << 24;

// Tokens up to and including the first end token (at most limit).
int tokensToEnd(const int type[], int limit) {
  // The count includes the end token: a column, an operator, a column and an end give 4. The
  // result is -1 if no end token comes within limit, and the caller's array must be readable up to
  // whichever comes first.
  for (int k = 0; k < limit; ++k)
    if (type[k] == kTokEnd) return k + 1;
  return -1;
}

// Parsed tokens of the sum of the coefficients at (row, col), and its factor:
// one coefficient gives its own; several give factor 1 and the sum of
// factor * formula.
bool combined(const vslp_problem_s &slp, int row, int col, double *factor, std::vector<SlpToken> *tokens) {
  // Cleared before the search, so tokens is empty when the function returns false for a place
  // without coefficients.
  tokens->clear();
  int found = 0;
  const SlpCoef *single = nullptr;
  for (const SlpCoef &c : slp.coefs)
    if (c.row == row && c.col == col) {
      ++found;
      single = &c;
    }
  if (found == 0) return false;
  if (found == 1) {
    *factor = single->factor;
    // The pool holds formulas without their end token, so it is put back here, as it is after the
    // sum below.
    slp.formulaPool.tokensOf(single->formula).appendTo(tokens);
    tokens->push_back({kTokEnd, 0.0});
    return true;
  }
  *factor = 1.0;
  int terms = 0;
  // In parsed form operators follow their operands, so each term is written as factor, formula,
  // times, and a plus joins it to the sum so far from the second term on. Factors 2 and 3 with
  // formulas F and G give: 2 F times 3 G times plus. A third term adds its own three parts and one
  // more plus.
  for (const SlpCoef &c : slp.coefs) {
    if (c.row != row || c.col != col) continue;
    tokens->push_back({kTokConstant, c.factor});
    slp.formulaPool.tokensOf(c.formula).appendTo(tokens);
    tokens->push_back({kTokOperator, static_cast<double>(kOpTimes)});
    if (++terms > 1) tokens->push_back({kTokOperator, static_cast<double>(kOpPlus)});
  }
  tokens->push_back({kTokEnd, 0.0});
  return true;
}

// Evaluates at the current point of the problem, with factor already multiplied in. On failure
// result is left untouched, and the message carries the text that the user function caller wrote
// into failure.
int evaluateAt(vslp_problem_s *slp, const char *fn, const Formula &f, double factor, int row, int col, double *result) {
  const std::vector<double> x = slpCurrentPoint(*slp);
  std::vector<double> scratch;
  std::string failure;
  double v = 0.0;
  if (!evaluateFormula(f, factor, x.data(), 0, userCaller(*slp, row, col, &failure), &v, nullptr, nullptr, scratch))
    return slpFail(slp, VLTR_ERR_INTERNAL, "%s: %s", fn, failure.c_str());
  // The formula callback may replace the value.
  const SlpCallback &cb = slp->callbacks[kSlpCbFormula];
  // The callback receives the address of v to change and the computed value as a separate
  // argument; its return value is ignored.
  if (cb.fn) reinterpret_cast<VSLPcb_formula *>(cb.fn)(slp, cb.data, &v, v);
  *result = v;
  return 0;
}

// Column -1 is allowed because a coefficient need not have a column that multiplies its formula.
// Returns 0, or the error already recorded on slp.
int requireRowCol(vslp_problem_s *slp, const char *fn, int row, int col) {
  const ProblemData &d = slp->prob->data;
  if (row < 0 || row >= d.nrows) return slpFail(slp, kErrArgument, "%s: row %d is not one of the %d rows", fn, row, d.nrows);
  if (col < -1 || col >= d.ncols)
    return slpFail(slp, kErrArgument, "%s: column %d is not one of the %d columns (or -1)", fn, col, d.ncols);
  return 0;
}

// Shared body of VSLPaddcoefs and VSLPloadcoefs. The tokens of coefficient k are those from
// fstart[k] up to but not including fstart[k + 1], so fstart needs ncoefs + 1 entries: with starts
// 0, 3 and 7, the second coefficient has 4 tokens, beginning at index 3.
int addOrLoad(VSLPprob slp, const char *fn, bool load, int ncoefs, const int rowindex[], const int colindex[],
              const double factor[], const int fstart[], int parsed, const int type[], const double value[]) {
  return slpCall(slp, fn, [&] {
    if (ncoefs < 0) return slpFail(slp, kErrArgument, "%s: negative number of coefficients %d", fn, ncoefs);
    if (parsed != 0 && parsed != 1) return slpFail(slp, kErrArgument, "%s: parsed flag %d is neither 0 nor 1", fn, parsed);
    if (ncoefs > 0 && (!rowindex || !colindex || !fstart || !type || !value))
      return slpFail(slp, kErrArgument, "%s: null array", fn);
    // The new coefficients are made in place behind the held ones (a load
    // takes the held ones out after all are made); a refusal takes them
    // back.  The store and its pool grow geometrically once per call: growth
    // inside the loop would copy what is held several times over.
    std::vector<SlpCoef> &coefs = slp->coefs;
    FormulaPool &pool = slp->formulaPool;
    // These three sizes mark the state to go back to, and held also tells a load how many old
    // coefficients stand in front of the new ones.
    const size_t held = coefs.size(), heldTokens = pool.tokenCount(), heldCols = pool.cols.size();
    // Capacity at least doubles whenever it has to grow, so that many small calls do not copy the
    // store each time. With 95 held in a capacity of 100, adding 10 reserves 200, while adding 500
    // reserves 595.
    auto grow = [](auto &v, size_t more) {
      const size_t need = v.size() + more;
      if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
    };
    grow(coefs, static_cast<size_t>(ncoefs));
    // The tokens given bound the tokens kept (parsing and the end tokens
    // only drop some); most formulas read one column.  Unsound starts are
    // refused below (the token arrays are read only as far as the
    // coefficients before a refusal reach).
    bool sound = ncoefs > 0;
    // The loop stops at the first bad pair, so fstart is not read beyond it, and the differences
    // taken below cannot be negative.
    for (int k = 0; sound && k < ncoefs; ++k) sound = fstart[k] >= 0 && fstart[k + 1] >= fstart[k];
    if (sound) {
      grow(pool.types, static_cast<size_t>(fstart[ncoefs] - fstart[0]));
      grow(pool.words, static_cast<size_t>(fstart[ncoefs] - fstart[0]));
      grow(pool.cols, static_cast<size_t>(ncoefs));
    }
    // Cuts the store back to its marks and passes the error code through, so that one bad
    // coefficient undoes the whole call. Refusals inside the loop have to leave through it, since
    // earlier rounds may already have stored coefficients.
    auto refuse = [&](int rc) {
      coefs.resize(held);
      pool.resize(heldTokens, heldCols);
      return rc;
    };
    std::vector<SlpToken> tokens;
    for (int k = 0; k < ncoefs; ++k) {
      if (int rc = requireRowCol(slp, fn, rowindex[k], colindex[k])) return refuse(rc);
      // A null factor array means factor 1 throughout. The test after it refuses NaN as well as
      // both infinities.
      const double f = factor ? factor[k] : 1.0;
      if (!std::isfinite(f)) return refuse(slpFail(slp, kErrArgument, "%s: coefficient %d has factor %g", fn, k, f));
      const int from = fstart[k], to = fstart[k + 1];
      if (from < 0 || to < from)
        return refuse(
            slpFail(slp, kErrArgument, "%s: coefficient %d has formula start %d and end %d", fn, k, from, to));
      std::string why = readTokens(parsed, type + from, value + from, to - from, &tokens);
      if (why.empty())
        why = storeCoef(*slp, coefs, pool, rowindex[k], colindex[k], f, tokens.data(), static_cast<int>(tokens.size()));
      if (!why.empty())
        return refuse(slpFail(slp, kErrArgument, "%s: coefficient %d (row %d, column %d): %s", fn, k, rowindex[k],
                              colindex[k], why.c_str()));
    }
    if (load) {
      // The old coefficients go only now that the last new one is accepted. Erasing them leaves
      // their tokens and columns in the pool, which is why the trim follows.
      coefs.erase(coefs.begin(), coefs.begin() + static_cast<std::ptrdiff_t>(held));
      trimFormulaPool(*slp);
    }
    slpChanged(*slp);
    return 0;
  });
}

// Replaces the coefficients at (row, col) by one with the formula given, or
// changes only their factor.
int changeCoef(vslp_problem_s *slp, const char *fn, int row, int col, const double *factor,
               const std::vector<SlpToken> *tokens) {
  if (int rc = requireRowCol(slp, fn, row, col)) return rc;
  if (factor && !std::isfinite(*factor)) return slpFail(slp, kErrArgument, "%s: factor %g", fn, *factor);
  // Without a formula the new factor goes to each coefficient at the place, not to their sum: two
  // coefficients with factors 2 and 3 given factor 5 both end up with 5.
  if (!tokens) {
    if (!factor) return slpFail(slp, kErrArgument, "%s: neither factor nor formula given", fn);
    bool any = false;
    for (SlpCoef &c : slp->coefs)
      if (c.row == row && c.col == col) {
        c.factor = *factor;
        any = true;
      }
    if (!any) return slpFail(slp, kErrArgument, "%s: no coefficient at row %d, column %d to change", fn, row, col);
    slpChanged(*slp);
    return 0;
  }
  // The new formula is stored at the back first, so a formula that is refused is found out before
  // any held coefficient is removed.
  std::string why = storeCoef(*slp, slp->coefs, slp->formulaPool, row, col, factor ? *factor : 1.0, tokens->data(),
                              static_cast<int>(tokens->size()));
  if (!why.empty()) return slpFail(slp, kErrArgument, "%s: row %d, column %d: %s", fn, row, col, why.c_str());
  // Taken off the list again, so that the search for the coefficients to replace does not meet the
  // new one.
  SlpCoef c = std::move(slp->coefs.back());
  slp->coefs.pop_back();
  size_t place = slp->coefs.size();
  // Going backwards keeps the indices still to be visited valid after an erase, and leaves place
  // at the first match. With matches at 5 and 2, both go and the new coefficient is inserted at 2.
  // If no factor was given, it takes that of the first match, as the last one visited. Without a
  // match it goes to the end.
  for (size_t k = slp->coefs.size(); k-- > 0;)
    if (slp->coefs[k].row == row && slp->coefs[k].col == col) {
      if (!factor) c.factor = slp->coefs[k].factor;
      slp->coefs.erase(slp->coefs.begin() + k);
      place = k;
    }
  slp->coefs.insert(slp->coefs.begin() + std::min(place, slp->coefs.size()), std::move(c));
  trimFormulaPool(*slp);
  slpChanged(*slp);
  return 0;
}

int writeTokens(vslp_problem_s *slp, const char *fn, const std::vector<SlpToken> &tokens, int capacity, int *ntoken,
                int type[], double value[]) {
  // Checked before anything is written, so a refusal leaves the caller's arrays and count as they
  // were.
  if (static_cast<int>(tokens.size()) > capacity)
    return slpFail(slp, kErrArgument, "%s: the formula has %d tokens, more than the %d given room", fn,
                   static_cast<int>(tokens.size()), capacity);
  for (size_t k = 0; k < tokens.size(); ++k) {
    type[k] = tokens[k].type;
    value[k] = tokens[k].value;
  }
  if (ntoken) *ntoken = static_cast<int>(tokens.size());
  return 0;
}

// Unparsed parsed tokens: the order a reader writes them in (the text's).
std::string parsedToUnparsed(const vslp_problem_s &slp, const std::vector<SlpToken> &parsed, std::vector<SlpToken> *out) {
  // Goes through text: the parsed tokens are written out as a formula and read again by the lexer,
  // which yields them in written order. Columns and functions are written as #j and @k, so that
  // the lexer needs no name resolver and odd or duplicate names do no harm.
  std::vector<SlpToken> body(parsed);
  if (!body.empty() && body.back().type == kTokEnd) body.pop_back();
  const std::string text = formulaToText(body, [&](int j) { return "#" + std::to_string(j); },
                                         [&](int k) { return "@" + std::to_string(k); });
  (void)slp;
  return lexFormula(text.c_str(), nullptr, out, nullptr);
}

}  // namespace

extern "C" {

int VSLPaddcoefs(VSLPprob slp, int ncoefs, const int rowindex[], const int colindex[], const double factor[],
                 const int fstart[], int parsed, const int type[], const double value[]) {
  return addOrLoad(slp, "VSLPaddcoefs", false, ncoefs, rowindex, colindex, factor, fstart, parsed, type, value);
}

// Takes the same arguments as VSLPaddcoefs but replaces what is held, so a call with ncoefs 0
// empties the store.
int VSLPloadcoefs(VSLPprob slp, int ncoefs, const int rowindex[], const int colindex[], const double factor[],
                  const int fstart[], int parsed, const int type[], const double value[]) {
  return addOrLoad(slp, "VSLPloadcoefs", true, ncoefs, rowindex, colindex, factor, fstart, parsed, type, value);
}

int VSLPchgcoef(VSLPprob slp, int rowindex, int colindex, const double *factor, int parsed, const int type[],
                const double value[]) {
  const char *fn = "VSLPchgcoef";
  return slpCall(slp, fn, [&] {
    if (parsed != 0 && parsed != 1) return slpFail(slp, kErrArgument, "%s: parsed flag %d is neither 0 nor 1", fn, parsed);
    // The two arrays come together or not at all; leaving both out asks for a change of the factor
    // alone.
    if ((type == nullptr) != (value == nullptr)) return slpFail(slp, kErrArgument, "%s: only one of type and value given", fn);
    if (!type) return changeCoef(slp, fn, rowindex, colindex, factor, nullptr);
    const int count = tokensToEnd(type, kMaxFormulaTokens);
    if (count < 0) return slpFail(slp, kErrArgument, "%s: the formula has no end token", fn);
    std::vector<SlpToken> tokens;
    std::string why = readTokens(parsed, type, value, count, &tokens);
    if (!why.empty()) return slpFail(slp, kErrArgument, "%s: %s", fn, why.c_str());
    return changeCoef(slp, fn, rowindex, colindex, factor, &tokens);
  });
}

int VSLPchgccoef(VSLPprob slp, int rowindex, int colindex, const double *factor, const char *formula) {
  const char *fn = "VSLPchgccoef";
  return slpCall(slp, fn, [&] {
    // A null formula likewise changes only the factor, which must then be given.
    if (!formula) return changeCoef(slp, fn, rowindex, colindex, factor, nullptr);
    std::vector<SlpToken> tokens;
    std::string why = textToParsed(slp, formula, &tokens);
    if (!why.empty()) return slpFail(slp, kErrArgument, "%s: formula \"%.200s\": %s", fn, formula, why.c_str());
    return changeCoef(slp, fn, rowindex, colindex, factor, &tokens);
  });
}

int VSLPdelcoefs(VSLPprob slp, int ncoefs, const int rowindex[], const int colindex[]) {
  const char *fn = "VSLPdelcoefs";
  return slpCall(slp, fn, [&] {
    if (ncoefs < 0) return slpFail(slp, kErrArgument, "%s: negative number of coefficients %d", fn, ncoefs);
    if (ncoefs > 0 && (!rowindex || !colindex)) return slpFail(slp, kErrArgument, "%s: null array", fn);
    // The coefficients are only marked at first, so an entry that finds nothing ends the call with
    // the store unchanged.
    std::vector<char> keep(slp->coefs.size(), 1);
    for (int k = 0; k < ncoefs; ++k) {
      bool found = false;
      // Each entry takes one coefficient, the last one at its place that is still unmarked.
      // Listing the same place twice therefore removes two of them, and a third listing fails if
      // there were only two.
      for (size_t i = slp->coefs.size(); i-- > 0;)
        if (keep[i] && slp->coefs[i].row == rowindex[k] && slp->coefs[i].col == colindex[k]) {
          keep[i] = 0;
          found = true;
          break;
        }
      if (!found)
        return slpFail(slp, kErrArgument, "%s: no coefficient left at row %d, column %d (entry %d)", fn, rowindex[k],
                       colindex[k], k);
    }
    std::vector<SlpCoef> kept;
    for (size_t i = 0; i < slp->coefs.size(); ++i)
      if (keep[i]) kept.push_back(std::move(slp->coefs[i]));
    slp->coefs.swap(kept);
    trimFormulaPool(*slp);
    slpChanged(*slp);
    return 0;
  });
}

int VSLPgetcoefs(VSLPprob slp, int *ncoefs, int rowindex[], int colindex[]) {
  return slpCall(slp, "VSLPgetcoefs", [&] {
    if (!ncoefs) return slpFail(slp, kErrArgument, "VSLPgetcoefs: null count pointer");
    *ncoefs = static_cast<int>(slp->coefs.size());
    // Either array may be null. A caller can ask for the count alone first, then pass arrays of
    // that size, as no room is checked here.
    for (size_t k = 0; k < slp->coefs.size(); ++k) {
      if (rowindex) rowindex[k] = slp->coefs[k].row;
      if (colindex) colindex[k] = slp->coefs[k].col;
    }
    return 0;
  });
}

int VSLPgetccoef(VSLPprob slp, int rowindex, int colindex, double *factor, char *formula, int flen) {
  const char *fn = "VSLPgetccoef";
  return slpCall(slp, fn, [&] {
    if (int rc = requireRowCol(slp, fn, rowindex, colindex)) return rc;
    if (!factor || !formula || flen <= 0) return slpFail(slp, kErrArgument, "%s: no factor pointer or formula buffer", fn);
    std::vector<SlpToken> tokens;
    double f = 0.0;
    if (!combined(*slp, rowindex, colindex, &f, &tokens))
      return slpFail(slp, kErrArgument, "%s: no coefficient at row %d, column %d", fn, rowindex, colindex);
    // The text form has no sign for the end token, so it is dropped before the conversion.
    tokens.pop_back();
    const std::string text = formulaToText(tokens, [&](int j) { return columnText(*slp, j, false); },
                                           [&](int k) { return userText(*slp, k); });
    // The terminating zero needs a byte too: a text of 12 characters takes a buffer of 13. The
    // caller's factor is set only after this test, so a refusal changes neither output.
    if (static_cast<int>(text.size()) >= flen)
      return slpFail(slp, kErrArgument, "%s: the formula text takes %d bytes, more than the %d given", fn,
                     static_cast<int>(text.size()) + 1, flen);
    copyText(text, formula, flen);
    *factor = f;
    return 0;
  });
}

int VSLPgetcoefformula(VSLPprob slp, int rowindex, int colindex, double *factor, int parsed, int bufsize, int *ntoken,
                       int type[], double value[]) {
  const char *fn = "VSLPgetcoefformula";
  return slpCall(slp, fn, [&] {
    if (int rc = requireRowCol(slp, fn, rowindex, colindex)) return rc;
    if (parsed != 0 && parsed != 1) return slpFail(slp, kErrArgument, "%s: parsed flag %d is neither 0 nor 1", fn, parsed);
    if (!factor || !ntoken || !type || !value) return slpFail(slp, kErrArgument, "%s: null result pointer", fn);
    std::vector<SlpToken> tokens;
    double f = 0.0;
    if (!combined(*slp, rowindex, colindex, &f, &tokens))
      return slpFail(slp, kErrArgument, "%s: no coefficient at row %d, column %d", fn, rowindex, colindex);
    // The tokens come out of the store in parsed form, so only a request for the written order
    // needs a conversion.
    if (!parsed) {
      std::vector<SlpToken> unparsed;
      std::string why = parsedToUnparsed(*slp, tokens, &unparsed);
      if (!why.empty()) return slpFail(slp, kErrInternal, "%s: %s", fn, why.c_str());
      tokens.swap(unparsed);
    }
    if (int rc = writeTokens(slp, fn, tokens, bufsize, ntoken, type, value)) return rc;
    *factor = f;
    return 0;
  });
}

// Gives the sum of factor times formula over the coefficients at the place, without x[col]. With
// factor 2, a formula value of 3 and x[col] equal to 5, the result is 6, not 30. The formula
// callback is called once for each coefficient, not for the sum.
int VSLPevaluatecoef(VSLPprob slp, int rowindex, int colindex, double *value) {
  const char *fn = "VSLPevaluatecoef";
  return slpCall(slp, fn, [&] {
    if (int rc = requireRowCol(slp, fn, rowindex, colindex)) return rc;
    if (!value) return slpFail(slp, kErrArgument, "%s: null result pointer", fn);
    double sum = 0.0;
    bool any = false;
    for (const SlpCoef &c : slp->coefs) {
      if (c.row != rowindex || c.col != colindex) continue;
      Formula own;  // the formula alone, without its column's factor x[col]
      std::vector<SlpToken> tokens;
      slp->formulaPool.tokensOf(c.formula).appendTo(&tokens);
      compileFor(*slp, tokens.data(), static_cast<int>(tokens.size()), -1, &own);
      double v = 0.0;
      if (int rc = evaluateAt(slp, fn, own, c.factor, rowindex, colindex, &v)) return rc;
      sum += v;
      any = true;
    }
    if (!any) return slpFail(slp, kErrArgument, "%s: no coefficient at row %d, column %d", fn, rowindex, colindex);
    *value = sum;
    return 0;
  });
}

int VSLPevaluateformula(VSLPprob slp, int parsed, const int type[], const double value[], double *result) {
  const char *fn = "VSLPevaluateformula";
  return slpCall(slp, fn, [&] {
    if (!type || !value || !result) return slpFail(slp, kErrArgument, "%s: null array or result pointer", fn);
    if (parsed != 0 && parsed != 1) return slpFail(slp, kErrArgument, "%s: parsed flag %d is neither 0 nor 1", fn, parsed);
    const int count = tokensToEnd(type, kMaxFormulaTokens);
    if (count < 0) return slpFail(slp, kErrArgument, "%s: the formula has no end token", fn);
    std::vector<SlpToken> tokens;
    std::string why = readTokens(parsed, type, value, count, &tokens);
    Formula f;
    if (why.empty()) why = compileFor(*slp, tokens.data(), static_cast<int>(tokens.size()), -1, &f);
    if (!why.empty()) return slpFail(slp, kErrArgument, "%s: %s", fn, why.c_str());
    // The formula belongs to no coefficient, so it has factor 1, and -1 stands for both row and
    // column.
    return evaluateAt(slp, fn, f, 1.0, -1, -1, result);
  });
}

// Counts the tokens of the parsed form, end token included, or returns -1. It takes no problem, so
// names are not looked up and an unknown name is no error here.
int VSLPtokencount(const char *record) {
  std::vector<SlpToken> parsed;
  std::string why;
  // This function does not run inside slpCall or globalCall, so it catches exceptions itself; none
  // may cross the C interface.
  try {
    why = record ? textToParsed(nullptr, record, &parsed) : "no formula text";
  } catch (...) {
    why = "out of memory";
  }
  if (!why.empty()) {
    fail(nullptr, kErrArgument, "VSLPtokencount: %s", why.c_str());
    return -1;
  }
  return static_cast<int>(parsed.size());
}

int VSLPpreparseformula(VSLPprob slp, const char *formula, int *ntoken, int type[], double value[], char *strtable,
                        int *sizetable) {
  const char *fn = "VSLPpreparseformula";
  return slpCall(slp, fn, [&] {
    if (!formula || !ntoken || !type || !value) return slpFail(slp, kErrArgument, "%s: null argument", fn);
    std::vector<SlpToken> tokens;
    std::string names;
    std::string why = lexFormula(formula, resolverFor(slp), &tokens, &names);
    if (!why.empty()) return slpFail(slp, kErrArgument, "%s: \"%.200s\": %s", fn, formula, why.c_str());
    // On entry ntoken holds the room in type and value, and on success the number written. The
    // tokens stay in the written order; VSLPparseformula turns them into the parsed form.
    if (int rc = writeTokens(slp, fn, tokens, *ntoken, ntoken, type, value)) return rc;
    // The table has room for as many bytes as the formula has characters.
    const size_t room = strlen(formula);
    // Names that do not fit in that room are cut off, and sizetable reports the bytes kept rather
    // than those needed.
    const size_t used = std::min(room, names.size());
    if (strtable && used > 0) memcpy(strtable, names.data(), used);
    if (sizetable) *sizetable = static_cast<int>(used);
    return 0;
  });
}

int VSLPparseformula(VSLPprob slp, const int intype[], const double invalue[], int *ntoken, int type[], double value[]) {
  const char *fn = "VSLPparseformula";
  return slpCall(slp, fn, [&] {
    if (!intype || !invalue || !ntoken || !type || !value) return slpFail(slp, kErrArgument, "%s: null argument", fn);
    const int count = tokensToEnd(intype, kMaxFormulaTokens);
    std::vector<SlpToken> tokens;
    // Without an end token there is no length to read, so an empty list is passed and whatever
    // readTokens says of it is replaced by the true reason on the next line.
    std::string why = readTokens(0, intype, invalue, count < 0 ? 0 : count, &tokens);
    if (count < 0) why = "no end token";
    if (!why.empty()) return slpFail(slp, kErrArgument, "%s: %s", fn, why.c_str());
    // The limit is one above the number of input tokens, and ntoken is output only, so the
    // caller's arrays must have room for that many.
    return writeTokens(slp, fn, tokens, count + 1, ntoken, type, value);
  });
}

int VSLPparsecformula(VSLPprob slp, const char *formula, int *ntoken, int type[], double value[]) {
  const char *fn = "VSLPparsecformula";
  return slpCall(slp, fn, [&] {
    if (!formula || !ntoken || !type || !value) return slpFail(slp, kErrArgument, "%s: null argument", fn);
    std::vector<SlpToken> tokens;
    std::string why = textToParsed(slp, formula, &tokens);
    if (!why.empty()) return slpFail(slp, kErrArgument, "%s: \"%.200s\": %s", fn, formula, why.c_str());
    // The limit is the result's own size and so never refuses. The caller must provide the room,
    // which VSLPtokencount gives for the same text.
    return writeTokens(slp, fn, tokens, static_cast<int>(tokens.size()), ntoken, type, value);
  });
}

int VSLPvalidformula(const int type[], const double value[], int *token, char *name, char *strtable) {
  // An invalid formula is not an error of the call: it returns 0 either way, and the verdict is in
  // token and name.
  return globalCall("VSLPvalidformula", [&] {
    if (!type || !value || !token) return fail(nullptr, kErrArgument, "VSLPvalidformula: null argument");
    const int count = tokensToEnd(type, kMaxFormulaTokens);
    if (strtable) strtable[0] = '\0';
    if (name) name[0] = '\0';
    std::vector<SlpToken> tokens(count < 0 ? 0 : count);
    for (int k = 0; k < count; ++k) tokens[k] = {type[k], value[k]};
    Formula f;
    // No problem is given here, so the very large limits stand in for its numbers of columns and
    // user functions.
    std::string why = count < 0 ? "no end token" : compileFormula(tokens.data(), count, 1 << 30, 1 << 30, -1, &f);
    *token = -1;
    if (why.empty()) return 0;
    // The position is read from the reason's own text: one that begins "token 7" sets token to 7.
    // Other reasons leave it at -1, the same as for a valid formula, and then only a text in name
    // tells the two apart. The wording of those reasons must therefore keep this beginning.
    if (strncmp(why.c_str(), "token ", 6) == 0) *token = atoi(why.c_str() + 6);
    if (name) copyText(why, name, VSLP_VALIDFORMULA_BUFFER);
    return 0;
  });
}

}  // extern "C"
