// The whole-problem loads with 64-bit starts: an LP with optional quadratic
// objective, quadratic rows, global entities and sets.  Each is the LP load
// followed by the building calls of its components; a failing component
// puts the problem back as it was, so that a load is all or nothing.
#include <limits.h>

#include "records/api_guard.h"
#include "records/argument_checks.h"

using namespace vltr;

namespace {

// Loads a whole problem given with 64-bit starts by narrowing it to the 32-bit QP load and then
// adding the optional parts. An exported call starts from kNone, lets the with... helpers fill in
// the groups of arrays it takes, and hands the result to load64. The LP has to be in place before
// components runs, because quadratic rows, entities and sets refer to its rows and columns. A
// Snapshot taken beforehand is what a failure at either stage is undone from.
struct Components {
  // 64 bits wide in the interface, but refused by load64 if it does not fit an int.
  int64_t nqtr;
  const int *mqcol1, *mqcol2;
  const double *dqe;
  int nqrows;
  const int *qcrows;
  // One count per quadratic row. The three arrays below hold the rows' entries one after another,
  // so their length is the sum of these counts.
  const int64_t *qcnquads;
  const int *qcmqcol1, *qcmqcol2;
  const double *qcdqval;
  int ngents, nsets;
  const char *qgtype;
  const int *mgcols;
  // Parallel to qgtype and mgcols, with one limit per entity, though components reads it just for
  // types 'S', 'R' and 'P'. Null means that no limits are set.
  const double *dlim;
  const char *qstype;
  // Needs nsets + 1 elements, as the last one gives the total number of members.
  const int64_t *msstart;
  const int *mscols;
  const double *dref;
};

// What a failed load restores.
struct Snapshot {
  std::string name;
  ProblemData data;
  SolveResult result;
  MipResult mip;
  BasisRecord basis;
  // Copies the whole problem data, so a load briefly holds the old problem twice, even when it
  // succeeds.
  explicit Snapshot(const vltr_problem_s &p) : name(p.name), data(p.data), result(p.result), mip(p.mip), basis(p.basis) {}
  // Moves the saved parts back and so can be used once; the snapshot is spent afterwards.
  void restore(vltr_problem_s &p) {
    p.name = std::move(name);
    p.data = std::move(data);
    p.result = std::move(result);
    p.mip = std::move(mip);
    p.basis = std::move(basis);
  }
};

// Adds the parts in a fixed order and stops at the first failure, leaving earlier parts in the
// problem; undoing them is the caller's job.
int components(vltr_problem_s *prob, const char *fn, int ncols, const Components &c) {
  if (c.nqrows < 0 || c.ngents < 0 || c.nsets < 0)
    return fail(prob, kErrArgument, "%s: negative count of quadratic rows, entities or sets", fn);
  // Offset of the current row's entries: with counts 2,3 the first row reads elements 0..1 and the
  // second 2..4. It is 64-bit because the sum over the rows can exceed an int.
  int64_t next = 0;
  for (int r = 0; r < c.nqrows; ++r) {
    if (!c.qcrows || !c.qcnquads)
      return fail(prob, kErrArgument, "%s: quadratic rows without qcrows or qcnquads", fn);
    // A negative count would move the offset backwards, so it is refused before the count is used.
    if (c.qcnquads[r] < 0) return fail(prob, kErrArgument, "%s: qcnquads[%d] is negative", fn, r);
    // Null arrays are passed on as null and not as null plus an offset, which would look like a
    // real pointer to the called function.
    if (int rc = VLTRaddqmatrix64(prob, c.qcrows[r], c.qcnquads[r], c.qcmqcol1 ? c.qcmqcol1 + next : nullptr,
                                  c.qcmqcol2 ? c.qcmqcol2 + next : nullptr, c.qcdqval ? c.qcdqval + next : nullptr))
      return rc;
    next += c.qcnquads[r];
  }
  // Types are changed before limits are set, as the limits belong to columns that already have the
  // matching type.
  if (c.ngents > 0) {
    if (int rc = VLTRchgcoltype(prob, c.ngents, c.mgcols, c.qgtype)) return rc;
    // Limits belong to the semi-continuous and partially integer columns.
    std::vector<int> cols;
    std::vector<double> limits;
    // A null dlim ends the loop at once. Types I,S,P on columns 4,1,7 with limits 0,5,3 give the
    // columns 1,7 and the limits 5,3.
    for (int k = 0; c.dlim && k < c.ngents; ++k)
      if (c.qgtype[k] == 'S' || c.qgtype[k] == 'R' || c.qgtype[k] == 'P') {
        cols.push_back(c.mgcols[k]);
        limits.push_back(c.dlim[k]);
      }
    // Skipped when no listed entity takes a limit, as with a purely integer list.
    if (!cols.empty())
      if (int rc = VLTRchgglblimit(prob, static_cast<int>(cols.size()), cols.data(), limits.data())) return rc;
  }
  if (c.nsets > 0) {
    // Tested here because msstart[nsets] is read in the next call's argument list, before that
    // function can check the pointer.
    if (!c.msstart) return fail(prob, kErrArgument, "%s: sets without msstart", fn);
    if (int rc = VLTRaddsets64(prob, c.nsets, c.msstart[c.nsets], c.qstype, c.msstart, c.mscols, c.dref)) return rc;
  }
  (void)ncols;
  return 0;
}

int load64(VLTRprob prob, const char *fn, const char *probname, int ncols, int nrows, const char qrtype[],
           const double rhs[], const double range[], const double obj[], const int64_t mstart[], const int mnel[],
           const int mrwind[], const double dmatval[], const double dlb[], const double dub[], const Components &c) {
  return problemCall(prob, fn, [&] {
    // Checked ahead of the other sizes because ncols determines how many starts are read below;
    // nrows is left to the load itself.
    if (int rc = requireCount(prob, fn, "number of columns", ncols)) return rc;
    if (c.nqtr < 0 || c.nqtr > INT_MAX) return requireCount64(prob, fn, "number of quadratic entries", c.nqtr);
    // The 32-bit load takes int starts: the entries must fit.
    std::vector<int> start;
    // Null starts stay null: start remains empty and is passed on as a null pointer, so the 32-bit
    // load sees the same missing array.
    if (mstart && ncols > 0) {
      // Without counts the end of the last column is needed too: three columns have four starts.
      const int count = mnel ? ncols : ncols + 1;
      start.resize(static_cast<size_t>(count));
      for (int j = 0; j < count; ++j) {
        // The narrowing cast below would change a larger value silently, so the start is refused
        // with its position and value.
        if (mstart[j] < 0 || mstart[j] > INT_MAX)
          return fail(prob, kErrArgument, "%s: mstart[%d] = %lld is outside 0..%d", fn, j,
                      static_cast<long long>(mstart[j]), INT_MAX);
        start[j] = static_cast<int>(mstart[j]);
      }
    }
    // Taken after the argument checks, which change nothing, so a call refused there does not pay
    // for the copy.
    Snapshot before(*prob);
    // Failures inside this call are reported under the name VLTRloadqp, while the checks made here
    // use fn.
    int rc = VLTRloadqp(prob, probname, ncols, nrows, qrtype, rhs, range, obj, start.empty() ? nullptr : start.data(),
                        mnel, mrwind, dmatval, dlb, dub, static_cast<int>(c.nqtr), c.mqcol1, c.mqcol2, c.dqe);
    if (rc == 0) rc = components(prob, fn, ncols, c);
    // One place undoes both stages: a failed QP load and a failed component.
    if (rc != 0) {
      // The caller should learn why the load failed, so the message of the failing step is carried
      // across the restore.
      std::string text = prob->lastError;
      before.restore(*prob);
      prob->lastError = text;
    }
    return rc;
  });
}

// Filled by position in the order of the struct's fields, so a field inserted there needs its
// value here. With its counts at zero, components adds nothing and the load is a plain LP.
const Components kNone = {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                          0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Takes and returns the struct by value, so kNone stays as it is and the helpers can be nested.
// The helpers set separate groups of fields, which makes their order irrelevant.
Components withQuadObjective(Components c, int64_t nqtr, const int *mqcol1, const int *mqcol2, const double *dqe) {
  c.nqtr = nqtr;
  c.mqcol1 = mqcol1;
  c.mqcol2 = mqcol2;
  c.dqe = dqe;
  return c;
}

// qcrows names the rows that get quadratic terms, and qcnquads says how many entries belong to
// each of them.
Components withQuadRows(Components c, int nqrows, const int *qcrows, const int64_t *qcnquads, const int *qcmqcol1,
                        const int *qcmqcol2, const double *qcdqval) {
  c.nqrows = nqrows;
  c.qcrows = qcrows;
  c.qcnquads = qcnquads;
  c.qcmqcol1 = qcmqcol1;
  c.qcmqcol2 = qcmqcol2;
  c.qcdqval = qcdqval;
  return c;
}

// Entities and sets go together because the exported calls that take one take the other; a caller
// with just one kind passes 0 for the other count.
Components withGlobals(Components c, int ngents, int nsets, const char *qgtype, const int *mgcols, const double *dlim,
                       const char *qstype, const int64_t *msstart, const int *mscols, const double *dref) {
  c.ngents = ngents;
  c.nsets = nsets;
  c.qgtype = qgtype;
  c.mgcols = mgcols;
  c.dlim = dlim;
  c.qstype = qstype;
  c.msstart = msstart;
  c.mscols = mscols;
  c.dref = dref;
  return c;
}

}  // namespace

extern "C" {

// kNone is passed directly, so after the QP load with zero quadratic entries no component step has
// work to do.
int VLTRloadlp64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[], const double rhs[],
                 const double range[], const double obj[], const int64_t mstart[], const int mnel[], const int mrwind[],
                 const double dmatval[], const double dlb[], const double dub[]) {
  return load64(prob, "VLTRloadlp64", probname, ncols, nrows, qrtype, rhs, range, obj, mstart, mnel, mrwind, dmatval,
                dlb, dub, kNone);
}

int VLTRloadqp64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[], const double rhs[],
                 const double range[], const double obj[], const int64_t mstart[], const int mnel[], const int mrwind[],
                 const double dmatval[], const double dlb[], const double dub[], int64_t nqtr, const int mqcol1[],
                 const int mqcol2[], const double dqe[]) {
  // The quadratic objective travels in the struct but goes in with the QP load itself, not through
  // components.
  const Components c = withQuadObjective(kNone, nqtr, mqcol1, mqcol2, dqe);
  return load64(prob, "VLTRloadqp64", probname, ncols, nrows, qrtype, rhs, range, obj, mstart, mnel, mrwind, dmatval,
                dlb, dub, c);
}

int VLTRloadqcqp64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[], const double rhs[],
                   const double range[], const double obj[], const int64_t mstart[], const int mnel[],
                   const int mrwind[], const double dmatval[], const double dlb[], const double dub[], int64_t nqtr,
                   const int mqcol1[], const int mqcol2[], const double dqe[], int nqrows, const int qcrows[],
                   const int64_t qcnquads[], const int qcmqcol1[], const int qcmqcol2[], const double qcdqval[]) {
  // Rows in qcrows must be among the nrows loaded by the same call, since their quadratic terms
  // are added to rows already there.
  const Components c = withQuadRows(withQuadObjective(kNone, nqtr, mqcol1, mqcol2, dqe), nqrows, qcrows, qcnquads,
                                    qcmqcol1, qcmqcol2, qcdqval);
  return load64(prob, "VLTRloadqcqp64", probname, ncols, nrows, qrtype, rhs, range, obj, mstart, mnel, mrwind, dmatval,
                dlb, dub, c);
}

int VLTRloadglobal64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[],
                     const double rhs[], const double range[], const double obj[], const int64_t mstart[],
                     const int mnel[], const int mrwind[], const double dmatval[], const double dlb[],
                     const double dub[], int ngents, int nsets, const char qgtype[], const int mgcols[],
                     const double dlim[], const char qstype[], const int64_t msstart[], const int mscols[],
                     const double dref[]) {
  // nqtr and nqrows keep their zeros from kNone, so this is a linear problem with entities and
  // sets.
  const Components c = withGlobals(kNone, ngents, nsets, qgtype, mgcols, dlim, qstype, msstart, mscols, dref);
  return load64(prob, "VLTRloadglobal64", probname, ncols, nrows, qrtype, rhs, range, obj, mstart, mnel, mrwind,
                dmatval, dlb, dub, c);
}

int VLTRloadqglobal64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[],
                      const double rhs[], const double range[], const double obj[], const int64_t mstart[],
                      const int mnel[], const int mrwind[], const double dmatval[], const double dlb[],
                      const double dub[], int64_t nqtr, const int mqcol1[], const int mqcol2[], const double dqe[],
                      int ngents, int nsets, const char qgtype[], const int mgcols[], const double dlim[],
                      const char qstype[], const int64_t msstart[], const int mscols[], const double dref[]) {
  // The quadratic rows keep their zero count, so components goes straight to the entities.
  const Components c = withGlobals(withQuadObjective(kNone, nqtr, mqcol1, mqcol2, dqe), ngents, nsets, qgtype, mgcols,
                                   dlim, qstype, msstart, mscols, dref);
  return load64(prob, "VLTRloadqglobal64", probname, ncols, nrows, qrtype, rhs, range, obj, mstart, mnel, mrwind,
                dmatval, dlb, dub, c);
}

int VLTRloadqcqpglobal64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[],
                         const double rhs[], const double range[], const double obj[], const int64_t mstart[],
                         const int mnel[], const int mrwind[], const double dmatval[], const double dlb[],
                         const double dub[], int64_t nqtr, const int mqcol1[], const int mqcol2[], const double dqe[],
                         int nqrows, const int qcrows[], const int64_t qcnquads[], const int qcmqcol1[],
                         const int qcmqcol2[], const double qcdqval[], int ngents, int nsets, const char qgtype[],
                         const int mgcols[], const double dlim[], const char qstype[], const int64_t msstart[],
                         const int mscols[], const double dref[]) {
  // Fills the three groups of optional arrays, leaving none of kNone's defaults; groups the caller
  // does not need are passed with a count of 0.
  const Components c =
      withGlobals(withQuadRows(withQuadObjective(kNone, nqtr, mqcol1, mqcol2, dqe), nqrows, qcrows, qcnquads, qcmqcol1,
                               qcmqcol2, qcdqval),
                  ngents, nsets, qgtype, mgcols, dlim, qstype, msstart, mscols, dref);
  return load64(prob, "VLTRloadqcqpglobal64", probname, ncols, nrows, qrtype, rhs, range, obj, mstart, mnel, mrwind,
                dmatval, dlb, dub, c);
}

}  // extern "C"
