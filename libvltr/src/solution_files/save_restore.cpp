// Saving a problem whole (data, names, controls, basis, solutions, marks)
// to "<problem name>.svf" and restoring it from such a file.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "records/api_guard.h"
#include "records/file_reading.h"
#include "records/name_list.h"
#include "records/quadratic_terms.h"

using namespace vltr;

namespace {

// Writes a problem record to a binary file and rebuilds one from it. VLTRsave drives a Writer and
// VLTRrestore a Reader, and both go through problemParts, so the bulk of the record has a single
// field order; text controls, row quadratics, sets and names follow in an order the two functions
// must keep alike. Values are stored as raw memory bytes with no field tags, so any change of
// order, type or struct layout changes the format that these eight leading bytes identify.
// Restoring fills a separate record, and the caller's problem takes it over only after reading and
// checking have succeeded.
constexpr char kSaveMagic[8] = {'V', 'L', 'T', 'R', 'S', 'A', 'V', '1'};

// Binary writing and reading of the record's parts, each value as its
// bytes, each vector and text with its length first.
struct Writer {
  // Write results are not looked at one by one: the stream's error flag stays set after a failure,
  // and VLTRsave tests it once at the end.
  FILE *file;
  template <typename T> void value(const T &v) { fwrite(&v, sizeof v, 1, file); }
  template <typename T> void vec(const std::vector<T> &v) {
    value(static_cast<uint64_t>(v.size()));
    if (!v.empty()) fwrite(v.data(), sizeof(T), v.size(), file);
  }
  void text(const char *s, size_t size) {
    value(static_cast<uint64_t>(size));
    fwrite(s, 1, size, file);
  }
  void text(const std::string &s) { text(s.data(), s.size()); }
  // Column limits as one per column, zeros while no column has one.
  void limits(const ProblemData &d) {
    if (!d.colLimit.empty()) return vec(d.colLimit);
    // Must produce the same bytes as vec would for a full vector, because the reader uses vec
    // here: with 3 columns and no limits, a count of 3 and then three zeros.
    value(static_cast<uint64_t>(d.ncols));
    const double zero = 0.0;
    for (int j = 0; j < d.ncols; ++j) value(zero);
  }
  void quad(const QuadMap &q) {
    value(static_cast<uint64_t>(q.size()));
    for (const auto &e : q) {
      // The key's two indices and the coefficient go out separately, matching the int, int, double
      // that Reader::quad takes back.
      value(e.first.first);
      value(e.first.second);
      value(e.second);
    }
  }
  void names(const NameList &list) {
    value(static_cast<uint64_t>(list.names.size()));
    for (const NameText &n : list.names) text(n.data(), n.size());
  }
};

struct Reader {
  FILE *file;
  // Once false it stays false: later value calls read nothing and count returns 0, so loops and
  // vectors stop growing and callers need to test it only at the end.
  bool ok = true;
  // No count read from a file may promise more than the file can hold.
  static constexpr uint64_t kLimit = uint64_t{1} << 31;
  template <typename T> void value(T &v) { ok = ok && fread(&v, sizeof v, 1, file) == 1; }
  uint64_t count() {
    uint64_t n = 0;
    value(n);
    // A count of exactly 2^31 still passes. A refused one is returned as 0, so callers can size
    // their containers by the result without testing ok first.
    if (n > kLimit) ok = false;
    return ok ? n : 0;
  }
  template <typename T> void vec(std::vector<T> &v) {
    const uint64_t n = count();
    v.resize(n);
    if (n > 0) ok = ok && fread(v.data(), sizeof(T), n, file) == n;
  }
  // Limits that are all 0 are held as none.
  void limits(ProblemData &d) {
    vec(d.colLimit);
    bool any = false;
    for (double limit : d.colLimit) any = any || limit != 0.0;
    // Swapping with an empty vector also releases the storage, which clear() would keep. It
    // restores the empty form that Writer::limits expands to zeros.
    if (!any) std::vector<double>().swap(d.colLimit);
  }
  void text(std::string &s) {
    const uint64_t n = count();
    s.resize(n);
    if (n > 0) ok = ok && fread(&s[0], 1, n, file) == n;
  }
  void quad(QuadMap &q) {
    const uint64_t n = count();
    std::vector<QuadMap::value_type> entries;
    // Entries are gathered one at a time instead of being sized from n, so a count larger than the
    // remaining data ends at the first failed read.
    for (uint64_t k = 0; ok && k < n; ++k) {
      int i = 0, j = 0;
      double v = 0;
      value(i);
      value(j);
      value(v);
      entries.push_back({{i, j}, v});
    }
    // One sort and merge, whatever order a damaged file holds them in.
    putQuadEntries(q, std::move(entries), Repeats::kLastWins);
  }
  void names(NameList &list, int expected) {
    const uint64_t n = count();
    // The stored count has to equal the number of rows, columns or sets already read, since names
    // are assigned by position.
    if (n != static_cast<uint64_t>(expected)) ok = false;
    if (!ok) return;
    resizeNames(list, expected);
    std::string name;
    for (int k = 0; ok && k < expected; ++k) {
      text(name);
      // An empty text stands for an unnamed entry, which keeps the state resizeNames gave it.
      if (!name.empty()) setName(list, k, name);
    }
  }
};

// An empty name maps to "problem.svf" in both directions, so an unnamed problem can be saved and
// then restored by passing null or "".
std::string saveFileName(const std::string &probname) {
  return (probname.empty() ? std::string("problem") : probname) + ".svf";
}

// The parts in one order for both directions.
template <typename IO> void problemParts(IO &io, vltr_problem_s &p, ProblemData &d) {
  io.value(d.ncols);
  io.value(d.nrows);
  io.vec(d.obj);
  io.vec(d.colLower);
  io.vec(d.colUpper);
  io.value(d.objRhs);
  io.vec(d.rowType);
  io.vec(d.rhs);
  io.vec(d.range);
  io.vec(d.colStart);
  io.vec(d.rowIndex);
  io.vec(d.value);
  io.quad(d.quad);
  io.value(d.objSense);
  io.vec(d.colType);
  io.limits(d);
  io.vec(d.indicatorCol);
  io.vec(d.indicatorComp);
  io.value(p.controls.ints);
  io.value(p.controls.dbls);
  io.vec(p.basis.col);
  io.vec(p.basis.row);
  io.vec(p.basis.x);
  io.value(p.result.status);
  io.value(p.result.objective);
  io.vec(p.result.x);
  io.vec(p.result.slack);
  io.vec(p.result.dual);
  io.vec(p.result.dj);
  io.value(p.mip.status);
  io.value(p.mip.hasSolution);
  io.value(p.mip.objective);
  io.vec(p.mip.x);
  io.vec(p.mip.slack);
  io.vec(p.marks.delayedRows);
  io.vec(p.marks.modelCuts);
}

// Whether the parts read make one consistent problem.
bool consistent(const vltr_problem_s &p) {
  const ProblemData &d = p.data;
  const size_t n = static_cast<size_t>(d.ncols), m = static_cast<size_t>(d.nrows);
  // Solution vectors must match the problem's size only when a solve has left a status; for an
  // unstarted one their lengths are not examined.
  if (p.result.status != VLTR_LP_UNSTARTED && (p.result.x.size() != n || p.result.dj.size() != n ||
                                               p.result.slack.size() != m || p.result.dual.size() != m))
    return false;
  if (p.mip.hasSolution && (p.mip.x.size() != n || p.mip.slack.size() != m)) return false;
  // An empty column part means that no basis is stored, which is accepted.
  if (!p.basis.col.empty() && (p.basis.col.size() != n || p.basis.row.size() != m)) return false;
  for (const SetRecord &s : d.sets) {
    if (s.cols.size() != s.weights.size()) return false;
    for (int c : s.cols)
      if (c < 0 || c >= d.ncols) return false;
  }
  for (const auto &r : d.rowQuad) {
    if (r.first < 0 || r.first >= d.nrows) return false;
    // Requiring first <= second lets two bound tests cover both indices of the pair.
    for (const auto &e : r.second)
      if (e.first.first < 0 || e.first.second >= d.ncols || e.first.first > e.first.second) return false;
  }
  for (int j = 0; j < d.ncols; ++j)
    if (d.colType[j] != 'C' && d.colType[j] != 'I' && d.colType[j] != 'B' && d.colType[j] != 'S' &&
        d.colType[j] != 'R' && d.colType[j] != 'P')
      return false;
  for (int i = 0; i < d.nrows; ++i)
    if (d.indicatorCol[i] < -1 || d.indicatorCol[i] >= d.ncols) return false;
  // Column j's entries are those from colStart[j] up to colStart[j + 1], hence n + 1 starts: for 2
  // columns, starts 0, 2, 3 need exactly 3 row indices and 3 values.
  if (d.ncols < 0 || d.nrows < 0 || d.obj.size() != n || d.colLower.size() != n || d.colUpper.size() != n ||
      d.colType.size() != n || (!d.colLimit.empty() && d.colLimit.size() != n) || d.rowType.size() != m ||
      d.rhs.size() != m || d.range.size() != m || d.indicatorCol.size() != m || d.indicatorComp.size() != m || d.colStart.size() != n + 1 ||
      d.rowIndex.size() != d.value.size() || d.colStart[0] != 0 ||
      static_cast<size_t>(d.colStart[n]) != d.rowIndex.size())
    return false;
  // Equal neighbours are allowed and mean an empty column. With the first start at 0 and the last
  // at the entry count, non-decreasing starts all lie within the arrays.
  for (size_t j = 0; j < n; ++j)
    if (d.colStart[j] > d.colStart[j + 1]) return false;
  for (int r : d.rowIndex)
    if (r < 0 || r >= d.nrows) return false;
  for (const auto &e : d.quad)
    if (e.first.first < 0 || e.first.second >= d.ncols || e.first.first > e.first.second) return false;
  return true;
}

}  // namespace

extern "C" {

int VLTRsave(VLTRprob prob) {
  const char *fn = "VLTRsave";
  return problemCall(prob, fn, [&] {
    const std::string name = saveFileName(prob->name);
    // Done before anything is written, so the file holds the matrix arrays as settleMatrix leaves
    // them.
    settleMatrix(prob->data);
    FILE *file = fopen(name.c_str(), "wb");
    if (!file) return fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%s\": %s", fn, name.c_str(), strerror(errno));
    Writer w{file};
    fwrite(kSaveMagic, 1, sizeof kSaveMagic, file);
    w.text(prob->name);
    problemParts(w, *prob, prob->data);
    ProblemData &d = prob->data;
    // From here on the order is repeated by hand in VLTRrestore, and both places have to change
    // together.
    for (int k = 0; k < kStrControlCount; ++k) w.text(prob->controls.strs[k]);
    w.value(static_cast<uint64_t>(d.rowQuad.size()));
    for (const auto &r : d.rowQuad) {
      w.value(r.first);
      w.quad(r.second);
    }
    w.value(static_cast<uint64_t>(d.sets.size()));
    for (const SetRecord &s : d.sets) {
      w.value(s.type);
      w.vec(s.cols);
      w.vec(s.weights);
    }
    w.names(d.rowNames);
    w.names(d.colNames);
    w.names(d.setNames);
    const bool ok = !ferror(file);
    // The error flag is read before fclose ends the stream's life, and fclose is tested too
    // because flushing the last buffered bytes can itself fail, for example on a full disk.
    if (fclose(file) != 0 || !ok) return fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%s\"", fn, name.c_str());
    return 0;
  });
}

// The file is chosen by probname alone, not by the name prob currently has; flags has no effect.
// On success prob also takes the name stored in the file.
int VLTRrestore(VLTRprob prob, const char *probname, const char *flags) {
  const char *fn = "VLTRrestore";
  (void)flags;
  return problemCall(prob, fn, [&] {
    const std::string name = saveFileName(probname ? probname : "");
    std::string why;
    FILE *file = openRegularFile(name.c_str(), &why);
    if (!file) return fail(prob, VLTR_ERR_FILE, "%s: cannot read \"%s\": %s", fn, name.c_str(), why.c_str());
    // Read aside, so that a bad file leaves the problem as it was.
    vltr_problem_s loaded;
    ProblemData &d = loaded.data;
    Reader r{file};
    char magic[sizeof kSaveMagic];
    // A short file or a different signature clears ok at the start, which turns the reads below
    // into no-ops that lead to the common failure exit.
    r.ok = fread(magic, 1, sizeof magic, file) == sizeof magic && memcmp(magic, kSaveMagic, sizeof magic) == 0;
    r.text(loaded.name);
    problemParts(r, loaded, d);
    for (int k = 0; k < kStrControlCount; ++k) r.text(loaded.controls.strs[k]);
    const uint64_t nq = r.count();
    for (uint64_t k = 0; r.ok && k < nq; ++k) {
      int row = 0;
      r.value(row);
      // The row index is used as a key before its range is known; consistent checks it afterwards,
      // while the record is still separate.
      r.quad(d.rowQuad[row]);
    }
    const uint64_t nsets = r.count();
    for (uint64_t k = 0; r.ok && k < nsets; ++k) {
      SetRecord s;
      r.value(s.type);
      r.vec(s.cols);
      r.vec(s.weights);
      d.sets.push_back(std::move(s));
    }
    // Names come last because their expected counts are the row, column and set numbers, which are
    // relied on only once consistent has accepted them.
    if (r.ok && consistent(loaded)) {
      r.names(d.rowNames, d.nrows);
      r.names(d.colNames, d.ncols);
      r.names(d.setNames, static_cast<int>(d.sets.size()));
    } else {
      r.ok = false;
    }
    // Closed ahead of the test so that success and failure both release the file.
    fclose(file);
    if (!r.ok) return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is no saved problem of this library", fn, name.c_str());
    // Only the members listed here are replaced; everything else in prob stays as it was.
    prob->name = std::move(loaded.name);
    prob->data = std::move(loaded.data);
    prob->controls = loaded.controls;
    prob->basis = std::move(loaded.basis);
    prob->result = std::move(loaded.result);
    prob->mip = std::move(loaded.mip);
    prob->marks = std::move(loaded.marks);
    return 0;
  });
}

}  // extern "C"
