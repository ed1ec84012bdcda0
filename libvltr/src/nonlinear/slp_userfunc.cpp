// User functions: the string table, their definitions, names, native
// addresses and stored objects, and the call of a native entry
//   double f(const double *values, void *context, double *deltas, double *results)
// whose context the entry questions through VSLPgetfuncobject and
// VSLPgetfuncinfo.
#include <math.h>
#include <string.h>

#include <limits>

#include "nonlinear_record/slp_record.h"
#include "records/api_guard.h"

using namespace vltr;

namespace {

// Written into every FuncContext that userCaller makes and compared by asContext, so that a
// pointer to something else is refused before its other fields are used.
constexpr unsigned kContextMark = 0x56534c50u;

// What a native user function is told about its call.
struct FuncContext {
  // Kept as the first member, since it is the one read before the pointer is known to be a
  // FuncContext.
  unsigned mark;
  vslp_problem_s *slp;
  int nresults;   // entries of results: the value and one partial per input
  int calltype;   // 1 a value (with partials when derivflag is set)
  int ninput;
  int valueflag;
  // 1 when the caller wants partials too, 0 when the value is enough; the entry can skip the
  // derivative work in that case.
  int derivflag;
  int row, col;   // the coefficient being evaluated (-1 outside a row)
  int funcnumber;
};

using NativeEntry = double (*)(const double *values, void *context, double *deltas, double *results);

// Turns the void pointer that a native entry passes back into a FuncContext, or null if it is null
// or lacks the mark. The mark is read through the pointer, so it must point to readable memory,
// and the context lives only as long as the call that received it.
FuncContext *asContext(void *context) {
  FuncContext *c = static_cast<FuncContext *>(context);
  return c && c->mark == kContextMark ? c : nullptr;
}

// User functions are numbered from 1, in the order VSLPadduserfuncs appended them, so callers
// subtract 1 to index userFuncs.
int requireUserIndex(vslp_problem_s *slp, const char *fn, int index) {
  const int n = static_cast<int>(slp->userFuncs.size());
  if (index < 1 || index > n) return slpFail(slp, kErrArgument, "%s: user function %d is not one of the %d defined", fn, index, n);
  return 0;
}

}  // namespace

namespace vltr {

// Makes the function an evaluator uses to call user functions for one coefficient. It holds slp by
// reference and failure as a pointer, so both must outlive it, while row and col are copied. The
// returned function gives false and fills *failure when a call cannot be made or yields no value;
// it takes index as already valid.
UserCaller userCaller(vslp_problem_s &slp, int row, int col, std::string *failure) {
  return [&slp, row, col, failure](int index, const double *args, int n, double *value, double *partials) {
    const UserFunction &u = slp.userFuncs[index - 1];
    const std::string label = u.name.empty() ? "user function " + std::to_string(index)
                                             : "user function " + std::to_string(index) + " (" + u.name + ")";
    if (!u.address) {
      *failure = label + " has no address";
      return false;
    }
    // Relaxed order is enough because this is only a tally: the increment must be atomic, but no
    // other data depends on it.
    slp.evals.userCalls.fetch_add(1, std::memory_order_relaxed);
    // The values follow the order of the struct's fields, so a new field must be added in both
    // places. For two inputs nresults is 3: the value and two partials.
    FuncContext context{kContextMark, &slp, n + 1, 1, n, 1, partials ? 1 : 0, row, col, index};
    // Prefilled with NaN so that an entry that never writes results[0] is recognised as failed,
    // just like one that writes NaN on purpose.
    std::vector<double> results(n + 1, std::numeric_limits<double>::quiet_NaN());
    // A delta of 1.0 for each input tells the entry that partials are wanted, 0.0 that they are
    // not, in line with derivflag.
    std::vector<double> deltas(n, partials ? 1.0 : 0.0);
    // The address must belong to a function with exactly the NativeEntry signature. Its return
    // value is not used; the value is read from results[0].
    reinterpret_cast<NativeEntry>(u.address)(args, &context, deltas.data(), results.data());
    if (std::isnan(results[0])) {
      char where[96];
      snprintf(where, sizeof where, " failed at row %d, column %d", row, col);
      *failure = label + where;
      return false;
    }
    *value = results[0];
    // results[0] is the value, so the partial for input i sits at 1 + i. Only the value is tested
    // for NaN, and a partial the entry left unwritten reaches the caller as NaN.
    if (partials)
      for (int i = 0; i < n; ++i) partials[i] = results[1 + i];
    return true;
  };
}

}  // namespace vltr

extern "C" {

// Returns the number of a text in the string table, adding it only if it is not there yet. Equal
// texts share one number, counted from 1, and user function definitions refer to strings by it.
int VSLPsetstring(VSLPprob slp, int *index, const char *text) {
  return slpCall(slp, "VSLPsetstring", [&] {
    if (!index || !text) return slpFail(slp, kErrArgument, "VSLPsetstring: null argument");
    for (size_t k = 0; k < slp->strings.size(); ++k)
      if (slp->strings[k] == text) {
        *index = static_cast<int>(k + 1);
        return 0;
      }
    slp->strings.push_back(text);
    *index = static_cast<int>(slp->strings.size());
    return 0;
  });
}

int VSLPgetstring(VSLPprob slp, int index, char *buffer, int size) {
  return slpCall(slp, "VSLPgetstring", [&] {
    const int n = static_cast<int>(slp->strings.size());
    if (index < 1 || index > n) return slpFail(slp, kErrArgument, "VSLPgetstring: string %d is not one of the %d", index, n);
    // The size must exceed the length to leave room for the closing zero byte: a text of 5
    // characters needs a buffer of 6.
    if (!buffer || size <= static_cast<int>(slp->strings[index - 1].size()))
      return slpFail(slp, kErrArgument, "VSLPgetstring: no buffer or one of %d bytes, too small", size);
    copyText(slp->strings[index - 1], buffer, size);
    return 0;
  });
}

// Reads nfuncs definitions laid end to end in the parallel arrays type and value, each closed by a
// kTokEnd token. Every definition must have its end token, since that is what marks where the next
// one starts.
int VSLPadduserfuncs(VSLPprob slp, int nfuncs, const int type[], const double value[]) {
  const char *fn = "VSLPadduserfuncs";
  return slpCall(slp, fn, [&] {
    if (nfuncs < 0) return slpFail(slp, kErrArgument, "%s: negative number of functions %d", fn, nfuncs);
    if (nfuncs > 0 && (!type || !value)) return slpFail(slp, kErrArgument, "%s: null array", fn);
    // The definitions are collected here first, so an error in a later one adds none of them.
    std::vector<UserFunction> made(nfuncs);
    size_t at = 0;
    const int nstrings = static_cast<int>(slp->strings.size());
    for (int f = 0; f < nfuncs; ++f) {
      // at is not reset between functions. The break on the end token skips the loop's own ++at,
      // which is why it is advanced once more after the loop.
      for (;; ++at) {
        const int t = type[at];
        const double v = value[at];
        // A string token carries its number as a double, so it must be whole and between 1 and the
        // table's size; 2.5 is refused. Strings therefore have to be entered with VSLPsetstring
        // before the definition that uses them.
        if (t == kTokString && (v != static_cast<int>(v) || v < 1 || v > nstrings))
          return slpFail(slp, kErrArgument, "%s: function %d: string %g is not in the string table", fn, f, v);
        if (t != kTokString && t != kTokFuncArgCount && t != kTokFuncCallType && t != kTokConstant && t != kTokEnd)
          return slpFail(slp, kErrArgument, "%s: function %d: unknown definition token type %d", fn, f, t);
        made[f].definition.push_back({t, v});
        if (t == kTokEnd) break;
        // Bounds the reading when the end token is missing. Up to 64 tokens may come before the
        // end token; a 65th that is not the end stops the call.
        if (made[f].definition.size() > 64) return slpFail(slp, kErrArgument, "%s: function %d: no end token", fn, f);
      }
      ++at;
    }
    // Appending keeps the numbers of existing functions valid. The new ones cannot be called until
    // VSLPchguserfuncaddress has given them an address.
    for (UserFunction &u : made) slp->userFuncs.push_back(std::move(u));
    slpChanged(*slp);
    return 0;
  });
}

// Names for rows, columns and sets are passed on to the problem itself; only user function names
// are handled here. names holds zero-terminated texts back to back, one for each number from first
// to last.
int VSLPaddnames(VSLPprob slp, int type, const char names[], int first, int last) {
  const char *fn = "VSLPaddnames";
  return slpCall(slp, fn, [&] {
    if (type == VLTR_NAMES_ROWS || type == VLTR_NAMES_COLUMNS || type == VLTR_NAMES_SETS) {
      // The error is recorded on the underlying problem, so its text is copied over to let the
      // caller find it on the SLP handle.
      if (int rc = VLTRaddnames(slp->prob, type, names, first, last)) {
        char text[VLTR_MAXMESSAGELENGTH];
        VLTRgetlasterror(slp->prob, text);
        return slpFail(slp, rc, "%s", text);
      }
      return 0;
    }
    if (type != VSLP_NAMES_USERFUNCS) return slpFail(slp, kErrArgument, "%s: unknown name type %d", fn, type);
    if (!names) return slpFail(slp, kErrArgument, "%s: null names", fn);
    if (int rc = requireUserIndex(slp, fn, first)) return rc;
    if (int rc = requireUserIndex(slp, fn, last)) return rc;
    if (last < first) return slpFail(slp, kErrArgument, "%s: last %d before first %d", fn, last, first);
    const char *p = names;
    // Measures every name before any is assigned, so a name that is too long leaves all the old
    // ones in place.
    for (int k = first; k <= last; ++k) {
      // Looking one character past the limit is enough to tell a name of the greatest length from
      // a longer one, without scanning further.
      const size_t n = strnlen(p, VLTR_MAXNAMELENGTH + 1);
      if (n > VLTR_MAXNAMELENGTH) return slpFail(slp, kErrArgument, "%s: name %d is too long", fn, k);
      p += n + 1;
    }
    p = names;
    for (int k = first; k <= last; ++k) {
      slp->userFuncs[k - 1].name = p;
      // Steps over the text and its zero byte: with f and gh packed together, the second name
      // starts 2 bytes after the first.
      p += strlen(p) + 1;
    }
    return 0;
  });
}

int VSLPchguserfuncaddress(VSLPprob slp, int index, void *address) {
  return slpCall(slp, "VSLPchguserfuncaddress", [&] {
    if (int rc = requireUserIndex(slp, "VSLPchguserfuncaddress", index)) return rc;
    if (!address) return slpFail(slp, kErrArgument, "VSLPchguserfuncaddress: user function %d: null address", index);
    slp->userFuncs[index - 1].address = address;
    slpChanged(*slp);  // another function: the model is another one
    return 0;
  });
}

// Unlike an address, a null object is accepted and clears the stored one. Only the pointer is
// kept, so the object stays in the caller's hands.
int VSLPsetuserfuncobject(VSLPprob slp, int index, void *object) {
  return slpCall(slp, "VSLPsetuserfuncobject", [&] {
    if (int rc = requireUserIndex(slp, "VSLPsetuserfuncobject", index)) return rc;
    slp->userFuncs[index - 1].object = object;
    slpChanged(*slp);
    return 0;
  });
}

int VSLPgetuserfuncobject(VSLPprob slp, int index, void **object) {
  return slpCall(slp, "VSLPgetuserfuncobject", [&] {
    if (int rc = requireUserIndex(slp, "VSLPgetuserfuncobject", index)) return rc;
    if (!object) return slpFail(slp, kErrArgument, "VSLPgetuserfuncobject: null result pointer");
    *object = slp->userFuncs[index - 1].object;
    return 0;
  });
}

// Lets a native entry get from its context to the problem that called it. It runs under globalCall
// and reports errors without a problem, as the handle is the very thing being asked for.
int VSLPgetfuncobject(void *context, int id, void **object) {
  return globalCall("VSLPgetfuncobject", [&] {
    FuncContext *c = asContext(context);
    if (!c || !object) return fail(nullptr, kErrArgument, "VSLPgetfuncobject: not a user-function call's context, or null result");
    if (id != kSlpPtrFuncSlp) return fail(nullptr, kErrArgument, "VSLPgetfuncobject: %d is no object of a call", id);
    *object = c->slp;
    return 0;
  });
}

// Copies out what userCaller put into the context; null pointers are skipped, so an entry asks
// only for what it needs.
int VSLPgetfuncinfo(void *context, int *nresults, int *calltype, int *ninput, int *valueflag, int *derivflag, int *row,
                    int *col, int *funcnumber) {
  return globalCall("VSLPgetfuncinfo", [&] {
    FuncContext *c = asContext(context);
    if (!c) return fail(nullptr, kErrArgument, "VSLPgetfuncinfo: not a user-function call's context");
    if (nresults) *nresults = c->nresults;
    if (calltype) *calltype = c->calltype;
    if (ninput) *ninput = c->ninput;
    if (valueflag) *valueflag = c->valueflag;
    if (derivflag) *derivflag = c->derivflag;
    if (row) *row = c->row;
    if (col) *col = c->col;
    if (funcnumber) *funcnumber = c->funcnumber;
    return 0;
  });
}

}  // extern "C"
