// The cut pool and the cuts of the node a node function works on.
#include <math.h>

#include <algorithm>

#include "node_state.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"

using namespace vltr;

namespace vltr {

// Compares addresses and never looks inside cut, so a handle whose cut has already been deleted
// can be tested too. The calls that take handles from the caller rely on this test before they
// read through one. The search is linear in the size of the pool.
bool CutPool::holds(const vltr_cut_s *cut) const {
  return std::any_of(cuts.begin(), cuts.end(), [&](const std::unique_ptr<vltr_cut_s> &c) { return c.get() == cut; });
}

// x is indexed by the problem's own column numbers, which readCuts has checked against ncols. A
// cut without entries has activity 0.
double cutActivity(const vltr_cut_s &cut, const double *x) {
  double activity = 0.0;
  for (size_t k = 0; k < cut.cols.size(); ++k) activity += cut.values[k] * x[cut.cols[k]];
  return activity;
}

// The result is never negative and is 0 where the cut holds. With rhs 4 and activity 5 the slack
// is -1: an 'L' cut is violated by 1, a 'G' cut by 0 and an 'E' cut by 1. No tolerance is applied
// here; VLTRgetcpcutlist compares the result with the caller's delta.
double cutViolation(const vltr_cut_s &cut, const double *x) {
  const double slack = cut.rhs - cutActivity(cut, x);
  switch (cut.rowType) {
    case 'L': return std::max(0.0, -slack);
    case 'G': return std::max(0.0, slack);
    default: return fabs(slack);
  }
}

}  // namespace vltr

namespace {

// Comes first in the node calls below, since what follows dereferences prob->node and
// prob->cutPool without another test.
int requireNode(vltr_problem_s *prob, const char *fn) {
  if (!prob->node || !prob->cutPool)
    return fail(prob, kErrState,
                "%s: cuts are available only inside the optnode, prenode and cutlog functions of a MIP optimization",
                fn);
  return 0;
}

// Checks cuts in the sparse row form and gives them as pool records.
int readCuts(vltr_problem_s *prob, const char *fn, int ncuts, const int *mtype, const char *qrtype, const double *drhs,
             const int64_t *mstart, const int *mcols, const double *dmatval, std::vector<vltr_cut_s> *out) {
  if (int rc = requireCount(prob, fn, "ncuts", ncuts)) return rc;
  // With no cuts the arrays are not looked at, so they may be null.
  if (ncuts == 0) return 0;
  if (int rc = requireArray(prob, fn, "qrtype", qrtype, ncuts)) return rc;
  if (int rc = requireArray(prob, fn, "drhs", drhs, ncuts)) return rc;
  if (int rc = requireArray(prob, fn, "mstart", mstart, ncuts)) return rc;
  if (mstart[0] < 0) return fail(prob, kErrArgument, "%s: mstart[0] is %lld (expected at least 0)", fn, (long long)mstart[0]);
  // Reads ncuts + 1 starts. Once they are known not to decrease from a start of at least 0,
  // mstart[ncuts] bounds every entry index used below. Starts 0, 2, 2, 5 are accepted and give the
  // second cut no entries.
  for (int k = 0; k < ncuts; ++k)
    if (mstart[k + 1] < mstart[k])
      return fail(prob, kErrArgument, "%s: mstart[%d] is below mstart[%d]", fn, k + 1, k);
  const int64_t total = mstart[ncuts];
  if (total > 0) {
    if (int rc = requireArray(prob, fn, "mcols", mcols, 1)) return rc;
    if (int rc = requireArray(prob, fn, "dmatval", dmatval, 1)) return rc;
  }
  const int ncols = prob->data.ncols;
  // A refusal at cut k leaves the cuts before it in *out. The callers touch the node or the pool
  // only after a return of 0, so a call with one bad cut adds none of them.
  for (int k = 0; k < ncuts; ++k) {
    vltr_cut_s cut;
    // mtype may be null; the cuts then have type 0.
    cut.type = mtype ? mtype[k] : 0;
    cut.rowType = qrtype[k];
    if (cut.rowType != 'L' && cut.rowType != 'G' && cut.rowType != 'E')
      return fail(prob, kErrArgument, "%s: cut %d has row type '%c' (expected 'L', 'G' or 'E')", fn, k, qrtype[k]);
    // The range is passed as 0 because a cut is never a ranged row: the check above admits only
    // 'L', 'G' and 'E'.
    if (int rc = requireRowBounds(prob, fn, k, cut.rowType, drhs[k], 0.0)) return rc;
    cut.rhs = drhs[k];
    for (int64_t e = mstart[k]; e < mstart[k + 1]; ++e) {
      if (int rc = requireIndex(prob, fn, "columns", mcols[e], ncols, static_cast<int>(e))) return rc;
      if (int rc = requireCoefficient(prob, fn, "dmatval", dmatval[e], static_cast<int>(e))) return rc;
      cut.cols.push_back(mcols[e]);
      cut.values.push_back(dmatval[e]);
    }
    out->push_back(std::move(cut));
  }
  return 0;
}

// from is the pool cut a row was loaded from, or null for a row given directly. VLTRdelcuts and
// VLTRdelcpcuts find a pending row by it.
NodeCut nodeCutOf(const vltr_cut_s &cut, const vltr_cut_s *from) {
  return NodeCut{cut.rowType, cut.rhs, cut.cols, cut.values, from};
}

// An exact comparison: the same entries in another order, or a right-hand side off by rounding,
// make a different row. The type is not compared.
bool sameRow(const vltr_cut_s &a, const vltr_cut_s &b) {
  return a.rowType == b.rowType && a.rhs == b.rhs && a.cols == b.cols && a.values == b.values;
}

// The pool cuts chosen by itype and interp (interp -1: all), or the ncuts listed.
int selectCuts(vltr_problem_s *prob, const char *fn, int itype, int interp, int ncuts, const VLTRcut *cutind,
               std::vector<vltr_cut_s *> *out) {
  CutPool &pool = *prob->cutPool;
  // -1 has to be taken before the count check, as it stands for a choice by type and not for a
  // number of cuts. cutind is not read in this case, and itype is ignored when interp is -1.
  if (ncuts == -1) {
    for (auto &c : pool.cuts)
      if (interp == -1 || c->type == itype) out->push_back(c.get());
    return 0;
  }
  if (int rc = requireCount(prob, fn, "ncuts", ncuts)) return rc;
  if (ncuts > 0)
    if (int rc = requireArray(prob, fn, "cutind", cutind, ncuts)) return rc;
  for (int k = 0; k < ncuts; ++k) {
    // Tested before the pointer is kept, so that act gets only cuts the pool owns. One unknown
    // handle refuses the whole call before act has run on any cut.
    if (!pool.holds(cutind[k])) return fail(prob, kErrArgument, "%s: cut %d is not a cut of the pool", fn, k);
    out->push_back(cutind[k]);
  }
  return 0;
}

// A node call over the pool cuts selectCuts chooses, each given to act.
template <typename Act>
int onSelection(vltr_problem_s *prob, const char *fn, int itype, int interp, int ncuts, const VLTRcut *cutind,
                Act &&act) {
  return problemCall(prob, fn, [&] {
    if (int rc = requireNode(prob, fn)) return rc;
    // The choice is complete before the first act: VLTRdelcpcuts erases from the pool's vector,
    // which must not happen while selectCuts walks it.
    std::vector<vltr_cut_s *> chosen;
    if (int rc = selectCuts(prob, fn, itype, interp, ncuts, cutind, &chosen)) return rc;
    for (vltr_cut_s *c : chosen) act(c);
    return 0;
  });
}

}  // namespace

extern "C" {

int VLTRaddcuts64(VLTRprob prob, int ncuts, const int mtype[], const char qrtype[], const double drhs[],
                  const int64_t mstart[], const int mcols[], const double dmatval[]) {
  const char *fn = "VLTRaddcuts64";
  return problemCall(prob, fn, [&] {
    if (int rc = requireNode(prob, fn)) return rc;
    std::vector<vltr_cut_s> cuts;
    if (int rc = readCuts(prob, fn, ncuts, mtype, qrtype, drhs, mstart, mcols, dmatval, &cuts)) return rc;
    // These rows go to the node alone. They have no pool cut behind them, so no handle reaches
    // them and VLTRdelcuts does not match them.
    for (const vltr_cut_s &c : cuts) prob->node->pending.push_back(nodeCutOf(c, nullptr));
    return 0;
  });
}

int VLTRstorecuts64(VLTRprob prob, int ncuts, int nodupl, const int mtype[], const char qrtype[], const double drhs[],
                    const int64_t mstart[], VLTRcut mindex[], const int mcols[], const double dmatval[]) {
  const char *fn = "VLTRstorecuts64";
  return problemCall(prob, fn, [&] {
    if (int rc = requireNode(prob, fn)) return rc;
    std::vector<vltr_cut_s> cuts;
    if (int rc = readCuts(prob, fn, ncuts, mtype, qrtype, drhs, mstart, mcols, dmatval, &cuts)) return rc;
    if (ncuts > 0)
      if (int rc = requireArray(prob, fn, "mindex", mindex, ncuts)) return rc;
    CutPool &pool = *prob->cutPool;
    for (size_t k = 0; k < cuts.size(); ++k) {
      vltr_cut_s *same = nullptr;
      // The pool grows inside the outer loop, so with nodupl set a repeat within the same call is
      // found too: two equal new cuts are stored once and both entries of mindex get the same
      // handle. A cut found this way keeps the type it was first stored with.
      if (nodupl != 0)
        for (auto &c : pool.cuts)
          if (sameRow(*c, cuts[k])) same = c.get();
      if (!same) {
        // The handle is the address of the heap record, not of the vector's element, so it stays
        // good when the vector grows or other cuts are erased. The pool owns the record. cuts[k]
        // is moved from here and must not be read afterwards.
        pool.cuts.push_back(std::unique_ptr<vltr_cut_s>(new vltr_cut_s(std::move(cuts[k]))));
        same = pool.cuts.back().get();
      }
      mindex[k] = same;
    }
    return 0;
  });
}

int VLTRloadcuts(VLTRprob prob, int itype, int interp, int ncuts, const VLTRcut cutind[]) {
  return onSelection(prob, "VLTRloadcuts", itype, interp, ncuts, cutind, [&](vltr_cut_s *c) {
    NodeState &node = *prob->node;
    // Loading a cut again at the node does nothing; otherwise its row would be pending twice.
    if (std::find(node.loaded.begin(), node.loaded.end(), c) != node.loaded.end()) return;
    node.loaded.push_back(c);
    // The pending row is linked to c, so that VLTRdelcuts can withdraw it.
    node.pending.push_back(nodeCutOf(*c, c));
  });
}

int VLTRdelcpcuts(VLTRprob prob, int itype, int interp, int ncuts, const VLTRcut cutind[]) {
  return onSelection(prob, "VLTRdelcpcuts", itype, interp, ncuts, cutind, [&](vltr_cut_s *c) {
    NodeState &node = *prob->node;
    // Rows loaded from it stay in the node as copies.
    for (NodeCut &p : node.pending)
      if (p.from == c) p.from = nullptr;
    // Both this list and the links above must let go of c before the pool erases it, as the erase
    // destroys the record they point to.
    node.loaded.erase(std::remove(node.loaded.begin(), node.loaded.end(), c), node.loaded.end());
    auto &cuts = prob->cutPool->cuts;
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](const std::unique_ptr<vltr_cut_s> &p) { return p.get() == c; }),
               cuts.end());
  });
}

// Withdraws the chosen cuts from the node's pending rows and leaves them in the pool. As they also
// leave the loaded list, VLTRloadcuts can load them again. The unnamed arguments are ignored.
int VLTRdelcuts(VLTRprob prob, int, int itype, int interp, double, int ncuts, const VLTRcut cutind[]) {
  return onSelection(prob, "VLTRdelcuts", itype, interp, ncuts, cutind, [&](vltr_cut_s *c) {
    NodeState &node = *prob->node;
    node.pending.erase(
        std::remove_if(node.pending.begin(), node.pending.end(), [&](const NodeCut &p) { return p.from == c; }),
        node.pending.end());
    node.loaded.erase(std::remove(node.loaded.begin(), node.loaded.end(), c), node.loaded.end());
  });
}

int VLTRsetbranchcuts(VLTRprob prob, int, const VLTRcut[]) {
  const char *fn = "VLTRsetbranchcuts";
  return problemCall(prob, fn, [&] {
    // Outside a node function the call fails with the state error, inside one as unsupported.
    if (int rc = requireNode(prob, fn)) return rc;
    return fail(prob, VLTR_ERR_UNSUPPORTED,
                "%s: this build's branch-and-bound code does not attach cuts to branches (use a branching object)", fn);
  });
}

int VLTRstorebounds(VLTRprob prob, int nbnds, const int mcols[], const char qbtype[], const double dbds[],
                    void **mindex) {
  const char *fn = "VLTRstorebounds";
  return problemCall(prob, fn, [&] {
    if (int rc = requireNode(prob, fn)) return rc;
    if (int rc = requireArray(prob, fn, "mindex", mindex, 1)) return rc;
    if (int rc = requireEntries(prob, fn, nbnds, {{"mcols", mcols, "columns", prob->data.ncols, false}}, "dbds", dbds,
                                "bound"))
      return rc;
    if (nbnds > 0)
      if (int rc = requireArray(prob, fn, "qbtype", qbtype, nbnds)) return rc;
    // The set is filled before it joins the pool: a bad type on a later bound frees it and leaves
    // both the pool and *mindex as they were.
    std::unique_ptr<StoredBounds> set(new StoredBounds);
    for (int k = 0; k < nbnds; ++k) {
      if (qbtype[k] != 'L' && qbtype[k] != 'U' && qbtype[k] != 'B')
        return fail(prob, kErrArgument, "%s: bound %d has type '%c' (expected 'L', 'U' or 'B')", fn, k, qbtype[k]);
      set->cols.push_back(mcols[k]);
      set->types.push_back(qbtype[k]);
      set->values.push_back(dbds[k]);
    }
    *mindex = set.get();
    // The pool takes ownership. The move does not change the record's address, so the handle just
    // given to the caller stays valid.
    prob->cutPool->bounds.push_back(std::move(set));
    return 0;
  });
}

int VLTRsetbranchbounds(VLTRprob prob, void *) {
  const char *fn = "VLTRsetbranchbounds";
  return problemCall(prob, fn, [&] {
    if (int rc = requireNode(prob, fn)) return rc;
    return fail(prob, VLTR_ERR_UNSUPPORTED,
                "%s: this build's branch-and-bound code does not attach bound sets to branches (use a branching "
                "object)",
                fn);
  });
}

// The slack is signed, unlike the result of cutViolation: an 'L' cut is violated where it is
// negative, a 'G' cut where it is positive.
int VLTRgetcutslack(VLTRprob prob, VLTRcut cut, double *slack) {
  const char *fn = "VLTRgetcutslack";
  return problemCall(prob, fn, [&] {
    if (int rc = requireNode(prob, fn)) return rc;
    if (int rc = requireArray(prob, fn, "slack", slack, 1)) return rc;
    if (!prob->cutPool->holds(cut)) return fail(prob, kErrArgument, "%s: the cut is not a cut of the pool", fn);
    *slack = cut->rhs - cutActivity(*cut, prob->node->x);
    return 0;
  });
}

// Each handle must be a cut of the pool, or the call fails before cutmap is written.
int VLTRgetcutmap(VLTRprob prob, int ncuts, const VLTRcut cuts[], int cutmap[]) {
  const char *fn = "VLTRgetcutmap";
  return problemCall(prob, fn, [&] {
    if (int rc = requireNode(prob, fn)) return rc;
    if (int rc = requireCount(prob, fn, "ncuts", ncuts)) return rc;
    std::vector<vltr_cut_s *> chosen;
    if (int rc = selectCuts(prob, fn, 0, 0, ncuts, cuts, &chosen)) return rc;
    if (ncuts > 0)
      if (int rc = requireArray(prob, fn, "cutmap", cutmap, ncuts)) return rc;
    for (int k = 0; k < ncuts; ++k) cutmap[k] = -1;
    return 0;
  });
}

int VLTRgetcutlist(VLTRprob prob, int itype, int interp, int *ncuts, int size, VLTRcut cutind[]) {
  const char *fn = "VLTRgetcutlist";
  return problemCall(prob, fn, [&] {
    if (int rc = requireNode(prob, fn)) return rc;
    if (int rc = requireArray(prob, fn, "ncuts", ncuts, 1)) return rc;
    int count = 0;
    for (const vltr_cut_s *c : prob->node->loaded) {
      if (interp != -1 && c->type != itype) continue;
      // count goes on past size, so *ncuts is the number of matching cuts and not the number
      // written. A call with a null cutind asks for the number alone.
      if (cutind && count < size) cutind[count] = const_cast<vltr_cut_s *>(c);
      ++count;
    }
    *ncuts = count;
    return 0;
  });
}

int VLTRgetcpcutlist(VLTRprob prob, int itype, int interp, double delta, int *ncuts, int size, VLTRcut cutind[],
                     double viol[]) {
  const char *fn = "VLTRgetcpcutlist";
  return problemCall(prob, fn, [&] {
    if (int rc = requireNode(prob, fn)) return rc;
    if (int rc = requireArray(prob, fn, "ncuts", ncuts, 1)) return rc;
    int count = 0;
    for (auto &c : prob->cutPool->cuts) {
      if (interp != -1 && c->type != itype) continue;
      const double v = cutViolation(*c, prob->node->x);
      // The comparison is strict. With delta 0 only violated cuts are listed; with a negative
      // delta every cut of the chosen type is, since a violation is at least 0.
      if (v <= delta) continue;
      if (count < size) {
        if (cutind) cutind[count] = c.get();
        if (viol) viol[count] = v;
      }
      ++count;
    }
    *ncuts = count;
    return 0;
  });
}

int VLTRgetcpcuts64(VLTRprob prob, const VLTRcut mindex[], int ncuts, int64_t size, int mtype[], char qrtype[],
                    int64_t mstart[], int mcols[], double dmatval[], double drhs[]) {
  const char *fn = "VLTRgetcpcuts64";
  return problemCall(prob, fn, [&] {
    if (int rc = requireNode(prob, fn)) return rc;
    // The count is checked here because selectCuts would take -1 as the whole pool, while the loop
    // and mstart[ncuts] below need the real number. The itype and interp passed as 0 play no part
    // for a list of handles.
    if (int rc = requireCount(prob, fn, "ncuts", ncuts)) return rc;
    std::vector<vltr_cut_s *> chosen;
    if (int rc = selectCuts(prob, fn, 0, 0, ncuts, mindex, &chosen)) return rc;
    if (int rc = requireArray(prob, fn, "mstart", mstart, 1)) return rc;
    int64_t at = 0;
    for (int k = 0; k < ncuts; ++k) {
      const vltr_cut_s &c = *chosen[k];
      mstart[k] = at;
      if (mtype) mtype[k] = c.type;
      if (qrtype) qrtype[k] = c.rowType;
      if (drhs) drhs[k] = c.rhs;
      for (size_t e = 0; e < c.cols.size(); ++e, ++at) {
        // at moves on even when nothing more fits, so mstart describes the full rows and
        // mstart[ncuts] is the size needed. For cuts of 3 and 2 entries and size 4, mstart gets 0,
        // 3, 5 and only the first four entries are written.
        if (at >= size) continue;
        if (mcols) mcols[at] = c.cols[e];
        if (dmatval) dmatval[at] = c.values[e];
      }
    }
    // Written for ncuts 0 as well, as mstart[0] = 0, which is why mstart is required whatever the
    // count.
    mstart[ncuts] = at;
    return 0;
  });
}

}  // extern "C"
