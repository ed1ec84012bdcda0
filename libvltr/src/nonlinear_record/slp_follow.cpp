// Keeping the nonlinear part in step with deletions of rows and columns of
// the VLTR problem under it.  A coefficient goes with its row, with its
// column, and with any column its formula reads (the term can no longer be
// evaluated, as a matrix entry goes with its column); the survivors, and
// every other setting indexed by rows or columns, are renumbered.
#include "slp_follow.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "slp_record.h"

namespace vltr {

namespace {

// The new index of old (which may be -1 for "none"), -1 when deleted.
int moved(const std::vector<int> &index, int old) {
  return old >= 0 && old < static_cast<int>(index.size()) ? index[old] : -1;
}

template <typename Value>
std::map<int, Value> renumberKeys(const std::map<int, Value> &in, const std::vector<int> &index) {
  std::map<int, Value> out;
  for (const auto &entry : in)
    if (moved(index, entry.first) >= 0) out.emplace(moved(index, entry.first), entry.second);
  return out;
}

// Renumbers the columns a formula reads; false when one of them was deleted.
bool renumberFormulaColumns(FormulaPool &pool, const PooledFormula &f, const std::vector<int> &index) {
  for (int col : pool.colsOf(f))
    if (moved(index, col) < 0) return false;
  for (int &col : pool.colsOf(f)) col = index[col];  // monotone: the order stays sorted
  for (size_t k = f.tokenAt; k < f.tokenAt + static_cast<size_t>(f.ntokens); ++k)
    if (const SlpToken t = pool.token(k); t.type == kTokColumn) pool.setValue(k, index[static_cast<int>(t.value)]);
  return true;
}

// Keeps the entries of values whose index survives (values of another
// length are dropped).
void keepIndexed(std::vector<double> &values, const std::vector<int> &index) {
  if (values.size() != index.size()) {
    values.clear();
    return;
  }
  size_t next = 0;
  for (size_t k = 0; k < values.size(); ++k)
    if (index[k] >= 0) values[next++] = values[k];
  values.resize(next);
}

void followRows(vslp_problem_s &slp, const std::vector<int> &index) {
  size_t next = 0;
  for (size_t k = 0; k < slp.coefs.size(); ++k) {
    SlpCoef &c = slp.coefs[k];
    if (moved(index, c.row) < 0) continue;
    c.row = index[c.row];
    if (next != k) slp.coefs[next] = std::move(c);
    ++next;
  }
  slp.coefs.resize(next);
  trimFormulaPool(slp);
  for (auto &entry : slp.vars)
    if (entry.second.detrow >= 0) entry.second.detrow = moved(index, entry.second.detrow);
  std::map<std::pair<int, int>, double> dfs;
  for (const auto &entry : slp.dfs)
    if (moved(index, entry.first.second) >= 0)
      dfs.emplace(std::make_pair(entry.first.first, index[entry.first.second]), entry.second);
  slp.dfs.swap(dfs);
  slp.rowWeights = renumberKeys(slp.rowWeights, index);
  slp.rowStatus = renumberKeys(slp.rowStatus, index);
}

void followColumns(vslp_problem_s &slp, const std::vector<int> &index) {
  size_t next = 0;
  for (size_t k = 0; k < slp.coefs.size(); ++k) {
    SlpCoef &c = slp.coefs[k];
    if (c.col >= 0 && moved(index, c.col) < 0) continue;
    if (!renumberFormulaColumns(slp.formulaPool, c.formula, index)) continue;
    if (c.col >= 0) c.col = index[c.col];
    if (next != k) slp.coefs[next] = std::move(c);
    ++next;
  }
  slp.coefs.resize(next);
  trimFormulaPool(slp);
  slp.vars = renumberKeys(slp.vars, index);
  std::map<std::pair<int, int>, double> dfs;
  for (const auto &entry : slp.dfs)
    if (moved(index, entry.first.first) >= 0)
      dfs.emplace(std::make_pair(index[entry.first.first], entry.first.second), entry.second);
  slp.dfs.swap(dfs);
  for (SlpJob &job : slp.jobs) {
    size_t kept = 0;
    for (size_t k = 0; k < job.ivcols.size(); ++k) {
      if (moved(index, job.ivcols[k]) < 0) continue;
      job.ivcols[kept] = index[job.ivcols[k]];
      job.ivvalues[kept] = job.ivvalues[k];
      ++kept;
    }
    job.ivcols.resize(kept);
    job.ivvalues.resize(kept);
  }
}

}  // namespace

void attachSlp(vltr_problem_s &prob, vslp_problem_s *slp) { prob.slpViews.push_back(slp); }

void detachSlp(vltr_problem_s &prob, vslp_problem_s *slp) {
  prob.slpViews.erase(std::remove(prob.slpViews.begin(), prob.slpViews.end(), slp), prob.slpViews.end());
}

void orphanSlps(vltr_problem_s &prob) {
  for (vslp_problem_s *slp : prob.slpViews) slp->prob = nullptr;
  prob.slpViews.clear();
}

void slpsFollowDeletion(vltr_problem_s &prob, bool rows, const std::vector<int> &index) {
  for (vslp_problem_s *slp : prob.slpViews) {
    if (rows)
      followRows(*slp, index);
    else
      followColumns(*slp, index);
    // The last solution no longer holds; its values stay, renumbered, as
    // the current point.
    slp->hasSolution = false;
    if (rows) {
      keepIndexed(slp->slack, index);
      keepIndexed(slp->dual, index);
    } else {
      keepIndexed(slp->x, index);
      keepIndexed(slp->dj, index);
    }
    slpChanged(*slp);
  }
}

void trimFormulaPool(vslp_problem_s &slp) {
  FormulaPool &pool = slp.formulaPool;
  size_t tokens = 0, cols = 0;
  for (const SlpCoef &c : slp.coefs) {
    tokens += static_cast<size_t>(c.formula.ntokens);
    cols += static_cast<size_t>(c.formula.ncols);
  }
  if (pool.tokenCount() <= 2 * tokens && pool.cols.size() <= 2 * cols) return;
  // The programs of the coefficients taken out go too.
  std::unordered_set<const FormulaProgram *> used;
  for (const SlpCoef &c : slp.coefs) used.insert(c.formula.program);
  slp.programs.keepOnly([&](const FormulaProgram *p) { return used.count(p) != 0; });
  FormulaPool kept;
  kept.types.reserve(tokens);
  kept.words.reserve(tokens);
  kept.cols.reserve(cols);
  for (SlpCoef &c : slp.coefs) {
    PooledFormula &f = c.formula;
    const Span<const int> j = pool.colsOf(f);
    const PooledTokens t = pool.tokensOf(f);
    for (size_t k = 0; k < t.size(); ++k) kept.push(t.type(k), t.value(k));
    f.tokenAt = static_cast<uint32_t>(kept.tokenCount() - static_cast<size_t>(f.ntokens));
    f.colAt = static_cast<uint32_t>(kept.cols.size());
    kept.cols.insert(kept.cols.end(), j.begin(), j.end());
  }
  std::swap(pool, kept);
}

}  // namespace vltr
