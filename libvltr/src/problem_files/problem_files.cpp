// Reading and writing problems in MPS (CoinMpsIO) and LP format (CoinLpIO).
// The sense, which CoinMpsIO does not keep, goes into an OBJSENSE section
// that this file writes and reads itself; LP files keep it in their
// objective line.
#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <coin/CoinError.hpp>
#include <coin/CoinLpIO.hpp>
#include <coin/CoinMpsIO.hpp>
#include <coin/CoinPackedMatrix.hpp>

#include "engine_names.h"
#include "lp_sections.h"
#include "mps_reader.h"
#include "problem_files.h"
#include "environment/environment.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/file_reading.h"
#include "records/matrix_assembly.h"
#include "records/name_list.h"
#include "records/quadratic_terms.h"
#include "records/row_bounds.h"
#include "slp_file_section.h"

using namespace vltr;

namespace {

constexpr double kFileInfinity = 1e30;

// LP format by the flag or by the name's ending, ".lp" or ".lp.gz" (a
// gzip'd file is read as the file it holds).
bool lpFormat(const char *filename, const char *flags) {
  if (flags && strchr(flags, 'l')) return true;
  size_t n = strlen(filename);
  if (n >= 3 && strcasecmp(filename + n - 3, ".gz") == 0) n -= 3;
  return n >= 3 && strncasecmp(filename + n - 3, ".lp", 3) == 0;
}

bool writeWholeFile(const char *path, const std::string &text) {
  FILE *file = fopen(path, "wb");
  if (!file) return false;
  const bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
  return fclose(file) == 0 && ok;
}

// A scratch file that is removed with its holder.
struct ScratchFile {
  std::string path;
  explicit ScratchFile(const char *suffix) {
    const char *dir = getenv("TMPDIR");
    std::string pattern = std::string(dir && dir[0] ? dir : "/tmp") + "/vltrXXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), static_cast<int>(strlen(suffix)));
    if (fd >= 0) {
      close(fd);
      path = name.data();
    }
  }
  ~ScratchFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

std::string firstWord(const std::string &line) {
  size_t begin = 0;
  while (begin < line.size() && isspace(static_cast<unsigned char>(line[begin]))) ++begin;
  size_t end = begin;
  while (end < line.size() && !isspace(static_cast<unsigned char>(line[end]))) ++end;
  return line.substr(begin, end - begin);
}

double fromFile(double v) {
  if (v >= VLTR_INFINITY) return VLTR_INFINITY;
  if (v <= -VLTR_INFINITY) return -VLTR_INFINITY;
  return v;
}

double toFile(double v) {
  if (v >= VLTR_INFINITY) return kFileInfinity;
  if (v <= -VLTR_INFINITY) return -kFileInfinity;
  return v;
}

// --- Writing ---------------------------------------------------------------

// A number of a file, in the fewest digits that read back as it.
std::string fileNumber(double value) {
  char number[40];
  for (int digits = 15; digits <= 17; ++digits) {
    snprintf(number, sizeof number, "%.*g", digits, value);
    if (strtod(number, nullptr) == value) break;
  }
  return number;
}

std::string defaultName(char kind, int index) { return std::string(1, kind) + std::to_string(index + 1); }

std::vector<std::string> namesForFile(const NameList &list, int count, char kind) {
  std::vector<std::string> out(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    const NameText &name = list.names[static_cast<size_t>(k)];
    out[k] = name.empty() ? defaultName(kind, k) : name.str();
  }
  return out;
}

int refuseUnwritable(vltr_problem_s *prob, const char *fn, bool lp) {
  const ProblemData &d = prob->data;
  for (int i = 0; i < d.nrows; ++i)
    if (d.indicatorComp[i] != 0)
      return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: row %d is an indicator row, which the file formats cannot hold", fn, i);
  if (!d.rowQuad.empty())
    return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: row %d has a quadratic part, which the file formats cannot hold", fn,
                d.rowQuad.begin()->first);
  for (int j = 0; j < d.ncols; ++j) {
    const char t = d.colType[j];
    if (t == 'R' || t == 'P')
      return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: column %d of type '%c' cannot be written in %s format", fn, j, t,
                  lp ? "LP" : "MPS");
    if (t == 'S' && d.colUpper[j] >= VLTR_INFINITY)
      return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: semi-continuous column %d needs a finite upper bound in a file", fn, j);
  }
  if (lp && !d.quad.empty())
    return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: a quadratic objective cannot be written in LP format", fn);
  return 0;
}

int refuseBadNames(vltr_problem_s *prob, const char *fn, const std::vector<std::string> &names, const char *noun) {
  for (size_t k = 0; k < names.size(); ++k)
    for (char c : names[k])
      if (isspace(static_cast<unsigned char>(c)))
        return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: the name \"%.64s\" of %s %zu holds a blank, which files cannot hold",
                    fn, names[k].c_str(), noun, k);
  return 0;
}

// The arrays both writers take.
struct FileArrays {
  std::unique_ptr<CoinPackedMatrix> matrix;
  std::vector<double> colLower, colUpper, obj, rowLower, rowUpper, rhs, range;
  std::vector<char> sense, integrality;
  std::vector<CoinSet> sets;
};

FileArrays fileArrays(const ProblemData &d) {
  FileArrays a;
  std::vector<int> lengths(static_cast<size_t>(d.ncols));
  for (int j = 0; j < d.ncols; ++j) lengths[j] = d.colStart[j + 1] - d.colStart[j];
  std::vector<CoinBigIndex> starts(d.colStart.begin(), d.colStart.end());
  a.matrix.reset(new CoinPackedMatrix(true, d.nrows, d.ncols, static_cast<CoinBigIndex>(d.value.size()),
                                      d.value.data(), d.rowIndex.data(), starts.data(), lengths.data()));
  for (int j = 0; j < d.ncols; ++j) {
    // A semi-continuous column carries its limit as its lower bound.
    const bool semi = d.colType[j] == 'S';
    a.colLower.push_back(toFile(semi ? columnLimit(d, j) : d.colLower[j]));
    a.colUpper.push_back(toFile(d.colUpper[j]));
    a.obj.push_back(d.obj[j]);
    a.integrality.push_back(d.colType[j] == 'C' || semi ? 0 : 1);
  }
  for (int i = 0; i < d.nrows; ++i) {
    double lo = 0, up = 0;
    rowBounds(d.rowType[i], d.rhs[i], d.range[i], &lo, &up);
    a.rowLower.push_back(toFile(lo));
    a.rowUpper.push_back(toFile(up));
    a.sense.push_back(d.rowType[i]);
    a.rhs.push_back(d.rowType[i] == 'N' ? 0.0 : d.rhs[i]);
    a.range.push_back(d.rowType[i] == 'R' ? d.range[i] : 0.0);
  }
  for (const SetRecord &set : d.sets)
    a.sets.push_back(CoinSosSet(static_cast<int>(set.cols.size()), set.cols.data(), set.weights.data(),
                                set.type == '2' ? 2 : 1));
  return a;
}

// Whether column j has neither a matrix entry nor an objective coefficient:
// the engine's writers leave such a column out, its bounds and type with it.
bool emptyColumn(const ProblemData &d, int j) { return d.colStart[j] == d.colStart[j + 1] && d.obj[j] == 0.0; }

// Whether a BOUNDS line "kind bound column value" bounds a column of names.
bool boundsColumnOf(const std::set<std::string> &names, const std::string &line) {
  char kind[8], bound[256], column[VLTR_MAXNAMELENGTH + 1];
  if (sscanf(line.c_str(), " %7s %255s %1024s", kind, bound, column) != 3) return false;
  return names.count(column) != 0;
}

int writeMps(vltr_problem_s *prob, const char *fn, const char *filename) {
  const ProblemData &d = prob->data;
  const std::vector<std::string> colNames = namesForFile(d.colNames, d.ncols, 'C');
  const std::vector<std::string> rowNames = namesForFile(d.rowNames, d.nrows, 'R');
  if (int rc = refuseBadNames(prob, fn, colNames, "column")) return rc;
  if (int rc = refuseBadNames(prob, fn, rowNames, "row")) return rc;
  const std::string &rhsName = prob->controls.strs[kMpsRhsName];
  if (rhsName.empty() || rhsName.find_first_of(" \t\n") != std::string::npos)
    return fail(prob, kErrArgument, "%s: the right-hand side name \"%.64s\" (control mpsrhsname) is empty or holds a blank",
                fn, rhsName.c_str());
  NameSwap swap;
  const std::vector<std::string> colStandIns = standInNames(colNames, 'C', &swap);
  const std::vector<std::string> rowStandIns = standInNames(rowNames, 'R', &swap);
  std::set<std::string> semiNames;
  for (int j = 0; j < d.ncols; ++j)
    if (d.colType[j] == 'S') semiNames.insert(colNames[j]);
  FileArrays a = fileArrays(d);
  // An empty column reaches the engine with a stand-in objective entry, so
  // that it is written in its place with its bounds and integrality; the
  // entry is made an explicit zero below.
  std::set<std::string> emptyNames;
  for (int j = 0; j < d.ncols; ++j)
    if (emptyColumn(d, j)) {
      a.obj[j] = 1.0;
      emptyNames.insert(colStandIns[j]);
    }
  CoinMpsIO mps;
  mps.messageHandler()->setLogLevel(-1);
  mps.setInfinity(kFileInfinity);
  // The pointer form of the names: the vector form leaks inside CoinMpsIO.
  std::vector<const char *> colPointers, rowPointers;
  for (const std::string &n : colStandIns) colPointers.push_back(n.c_str());
  for (const std::string &n : rowStandIns) rowPointers.push_back(n.c_str());
  mps.setMpsData(*a.matrix, kFileInfinity, a.colLower.data(), a.colUpper.data(), a.obj.data(), a.integrality.data(),
                 a.sense.data(), a.rhs.data(), a.range.data(), colPointers.data(), rowPointers.data());
  mps.setProblemName(prob->name.empty() ? "noname" : prob->name.c_str());
  mps.setObjectiveOffset(d.objRhs);
  std::unique_ptr<CoinPackedMatrix> quadratic;
  if (!d.quad.empty()) {
    std::vector<int> qcols, qrows;
    std::vector<double> qvalues;
    for (const auto &entry : d.quad) {
      qcols.push_back(entry.first.first);
      qrows.push_back(entry.first.second);
      qvalues.push_back(entry.second);
    }
    quadratic.reset(new CoinPackedMatrix(true, qrows.data(), qcols.data(), qvalues.data(),
                                         static_cast<CoinBigIndex>(qvalues.size())));
    quadratic->setDimensions(d.ncols, d.ncols);
  }
  ScratchFile scratch(".mps");
  if (scratch.path.empty()) return fail(prob, VLTR_ERR_FILE, "%s: no scratch file: %s", fn, strerror(errno));
  if (mps.writeMps(scratch.path.c_str(), 0, 1, 2, quadratic.get(), static_cast<int>(a.sets.size()),
                   a.sets.empty() ? nullptr : a.sets.data()) != 0)
    return fail(prob, VLTR_ERR_FILE, "%s: the MPS writer failed", fn);
  std::string text;
  std::string why;
  if (!readRegularFile(scratch.path.c_str(), &text, &why)) return fail(prob, VLTR_ERR_FILE, "%s: the MPS writer wrote nothing", fn);
  if (!emptyNames.empty()) {
    std::string zeroed;
    std::string current;
    for (const std::string &line : splitLines(text)) {
      const bool header = !line.empty() && !isspace(static_cast<unsigned char>(line[0]));
      if (header) current = upper(firstWord(line));
      const std::vector<std::string> words = wordsOf(line);
      if (!header && current == "COLUMNS" && words.size() == 3 && emptyNames.count(words[0]))
        zeroed += "    " + words[0] + " " + words[1] + " 0\n";
      else
        zeroed += line + "\n";
    }
    text = zeroed;
  }
  text = putBackNames(text, swap, FileFormat::kMps);
  // The sense after the NAME line, the right-hand side vector renamed, and
  // the upper bound of a semi-continuous column as its SC bound.  The engine
  // writes the integrality as integer bounds, but as FX a column whose
  // bounds are equal or near each other, which reads back continuous and
  // fixed: such a line becomes the column's two bounds (LI and UI for an
  // integer column, LO and SC for a semi-continuous one), in full.  The MPS
  // reader drops every 'N' row but the first (the objective): a free row is
  // written as a 'L' row whose right-hand side is the file's infinity.
  // fixedInFileOnly gives the column of a FX line to rewrite, or -1.
  std::map<std::string, int> columnOf;
  for (int j = 0; j < d.ncols; ++j) columnOf[colNames[j]] = j;
  auto fixedInFileOnly = [&](const std::string &line) {
    const std::vector<std::string> words = wordsOf(line);
    const auto at = words.size() == 4 ? columnOf.find(words[2]) : columnOf.end();
    if (at == columnOf.end()) return -1;
    const int j = at->second;
    return d.colType[j] != 'C' || a.colLower[j] != a.colUpper[j] ? j : -1;
  };
  std::string out;
  std::string section;
  bool objectiveRow = false;
  std::string freeRhs;
  char infinity[32];
  snprintf(infinity, sizeof infinity, "%g", kFileInfinity);
  for (const std::string &line : splitLines(text)) {
    const std::string word = upper(firstWord(line));
    const bool header = !line.empty() && !isspace(static_cast<unsigned char>(line[0]));
    if (header && !freeRhs.empty() && (section == "RHS" || (section == "COLUMNS" && word != "RHS"))) {
      if (section == "COLUMNS") out += "RHS\n";
      out += freeRhs;
      freeRhs.clear();
    }
    if (header) section = word;
    if (section == "ROWS" && !header && word == "N" && std::exchange(objectiveRow, true)) {
      const size_t at = line.find_first_of("Nn");
      std::string rest = line.substr(at + 1);
      out += line.substr(0, at) + "L" + rest + "\n";
      freeRhs += "    " + rhsName + " " + firstWord(rest) + " " + infinity + "\n";
      continue;
    }
    if (header && word == "NAME") {
      out += "NAME          " + (prob->name.empty() ? std::string("noname") : prob->name) + "  FREE\n";
    } else if (section == "RHS" && !header && word == "RHS") {
      const size_t at = line.find("RHS");
      out += line.substr(0, at) + rhsName + line.substr(at + 3) + "\n";
    } else if (section == "BOUNDS" && word == "UP" && boundsColumnOf(semiNames, line)) {
      out += " SC" + line.substr(line.find("UP") + 2) + "\n";
    } else if (const int j = section == "BOUNDS" && word == "FX" ? fixedInFileOnly(line) : -1; j >= 0) {
      const std::vector<std::string> words = wordsOf(line);
      const bool semi = d.colType[j] == 'S', integer = d.colType[j] == 'I' || d.colType[j] == 'B';
      const std::string head = " " + std::string(semi || !integer ? "LO" : "LI") + " " + words[1] + " " + words[2] + " ";
      const std::string tail = " " + std::string(semi ? "SC" : integer ? "UI" : "UP") + " " + words[1] + " " + words[2] + " ";
      out += head + fileNumber(a.colLower[j]) + "\n" + tail + fileNumber(a.colUpper[j]) + "\n";
    } else {
      out += line + "\n";
    }
    if (header && word == "NAME") out += std::string("OBJSENSE\n    ") + (d.objSense < 0 ? "MAX" : "MIN") + "\n";
  }
  if (!writeWholeFile(filename, out))
    return fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%s\": %s", fn, filename, strerror(errno));
  return 0;
}

// The engine's LP writer knows no semi-continuous columns (they reach it as
// continuous ones with their limit as lower bound): their section goes in
// before the SOS section or the End line.  The text's names are all
// stand-ins yet, so no name can pass for a section's.
std::string withSemiContinuousSection(const std::string &text, const std::string &section) {
  std::string out;
  bool placed = false;
  for (const std::string &line : splitLines(text)) {
    const std::string word = upper(firstWord(line));
    if (!placed && (word == "SOS" || word == "END") && wordsOf(line).size() == 1) {
      out += section;
      placed = true;
    }
    out += line + "\n";
  }
  return out;
}

// A signed term " + 2.5 x" of an LP expression.
std::string lpTerm(double value, const std::string &name) {
  return std::string(value < 0 ? " - " : " + ") + fileNumber(fabs(value)) + (name.empty() ? "" : " " + name);
}

// Whether an LP line's first word (in capitals) starts a section.
bool lpSectionWord(const std::string &word) {
  static const char *const words[] = {"MINIMIZE", "MAXIMIZE", "SUBJECT", "SUCH", "ST", "S.T.", "BOUNDS", "BOUND",
                                      "INTEGERS", "GENERALS", "GENERAL", "BINARIES", "BINARY", "SEMI-CONTINUOUS",
                                      "SOS", "END"};
  for (const char *w : words)
    if (word == w) return true;
  return false;
}

// The lines of the first section of text headed by one of heads (first
// words in capitals) replaced by body; *found tells whether text has one.
std::string withSectionBody(const std::string &text, std::initializer_list<const char *> heads, const std::string &body,
                            bool *found) {
  std::string out;
  bool inSection = false, done = false;
  for (const std::string &line : splitLines(text)) {
    const std::string word = upper(firstWord(line));
    if (inSection && !lpSectionWord(word)) continue;
    inSection = false;
    out += line + "\n";
    for (const char *head : heads)
      if (!done && word == head) {
        out += body;
        inSection = done = true;
      }
  }
  *found = *found && done;
  return out;
}

// An LP expression of (column, coefficient) terms, eight to a line.
std::string lpExpression(const std::vector<std::pair<int, double>> &terms, const std::vector<std::string> &cols) {
  std::string out;
  for (size_t k = 0; k < terms.size(); ++k) {
    out += lpTerm(terms[k].second, cols[static_cast<size_t>(terms[k].first)]);
    if (k % 8 == 7 && k + 1 < terms.size()) out += "\n";
  }
  return out;
}

// The engine's writer keeps 9 decimals or drops small numbers, and leaves
// out a column in no row and not in the objective: the objective, the rows
// and the bounds are written here, every number in full.  The objective
// names every column, in order (zeros included): the reader numbers the
// columns as they first appear.  A range row is the row and its twin
// "<name>_low" for the lower side, a free row a '>=' row at minus the
// file's infinity, as the engine writes them.
// *found tells whether text had the three sections.
std::string withWholeModel(const std::string &text, const ProblemData &d, const FileArrays &a,
                           const std::vector<std::string> &cols, const std::vector<std::string> &rows, bool *found) {
  std::vector<std::pair<int, double>> objective;
  for (int j = 0; j < d.ncols; ++j) objective.push_back({j, d.obj[j]});
  // The constant term (the objective row's right-hand side negated).
  std::string body = "obj:" + lpExpression(objective, cols) + (d.objRhs != 0.0 ? lpTerm(-d.objRhs, "") : "") + "\n";
  std::string out = withSectionBody(text, {"MINIMIZE", "MAXIMIZE"}, body, found);
  std::vector<std::vector<std::pair<int, double>>> byRow(static_cast<size_t>(d.nrows));
  for (int j = 0; j < d.ncols; ++j)
    for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) byRow[d.rowIndex[k]].push_back({j, d.value[k]});
  body.clear();
  for (int i = 0; i < d.nrows; ++i) {
    const std::string terms = lpExpression(byRow[static_cast<size_t>(i)], cols);
    const std::string &name = rows[static_cast<size_t>(i)];
    const double lo = a.rowLower[i], up = a.rowUpper[i];
    switch (d.rowType[i]) {
      case 'L': body += name + ":" + terms + " <= " + fileNumber(up) + "\n"; break;
      case 'G': body += name + ":" + terms + " >= " + fileNumber(lo) + "\n"; break;
      case 'E': body += name + ":" + terms + " = " + fileNumber(lo) + "\n"; break;
      case 'R':
        body += name + ":" + terms + " <= " + fileNumber(up) + "\n";
        body += name + "_low:" + terms + " >= " + fileNumber(lo) + "\n";
        break;
      default: body += name + ":" + terms + " >= " + fileNumber(-kFileInfinity) + "\n"; break;
    }
  }
  out = withSectionBody(out, {"SUBJECT"}, body, found);
  body.clear();
  for (int j = 0; j < d.ncols; ++j) {
    const std::string &name = cols[static_cast<size_t>(j)];
    const double lo = a.colLower[j], up = a.colUpper[j];
    if (lo == 0 && up >= kFileInfinity) continue;
    if (lo <= -kFileInfinity && up >= kFileInfinity)
      body += " " + name + " Free\n";
    else
      body += " " + fileNumber(lo) + " <= " + name + " <= " + fileNumber(up) + "\n";
  }
  return withSectionBody(out, {"BOUNDS"}, body, found);
}

int writeLp(vltr_problem_s *prob, const char *fn, const char *filename) {
  const ProblemData &d = prob->data;
  FileArrays a = fileArrays(d);
  CoinLpIO lp;
  lp.messageHandler()->setLogLevel(-1);
  lp.setInfinity(kFileInfinity);
  lp.setLpDataWithoutRowAndColNames(*a.matrix, a.colLower.data(), a.colUpper.data(), a.obj.data(),
                                    a.integrality.data(), a.rowLower.data(), a.rowUpper.data());
  const std::vector<std::string> colNames = namesForFile(d.colNames, d.ncols, 'C');
  const std::vector<std::string> rowNames = namesForFile(d.rowNames, d.nrows, 'R');
  for (int j = 0; j < d.ncols; ++j)
    if (!engineTakesLpName(colNames[j]))
      return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: the name \"%.64s\" of column %d is not a valid LP-format name", fn,
                  colNames[j].c_str(), j);
  for (int i = 0; i < d.nrows; ++i)
    if (!engineTakesLpName(rowNames[i]))
      return fail(prob, VLTR_ERR_UNSUPPORTED, "%s: the name \"%.64s\" of row %d is not a valid LP-format name", fn,
                  rowNames[i].c_str(), i);
  NameSwap swap;
  const std::vector<std::string> colStandIns = standInNames(colNames, 'C', &swap);
  std::vector<std::string> rowStandIns = standInNames(rowNames, 'R', &swap);
  rowStandIns.push_back("obj");
  std::vector<const char *> colPointers, rowPointers;
  for (const std::string &n : colStandIns) colPointers.push_back(n.c_str());
  for (const std::string &n : rowStandIns) rowPointers.push_back(n.c_str());
  lp.setLpDataRowAndColNames(rowPointers.data(), colPointers.data());
  lp.setProblemName(prob->name.empty() ? "noname" : prob->name.c_str());
  if (!a.sets.empty()) lp.loadSOS(static_cast<int>(a.sets.size()), a.sets.data());
  ScratchFile scratch(".lp");
  if (scratch.path.empty()) return fail(prob, VLTR_ERR_FILE, "%s: no scratch file: %s", fn, strerror(errno));
  if (lp.writeLp(scratch.path.c_str(), true) != 0) return fail(prob, VLTR_ERR_FILE, "%s: the LP writer failed", fn);
  std::string text;
  std::string why;
  if (!readRegularFile(scratch.path.c_str(), &text, &why)) return fail(prob, VLTR_ERR_FILE, "%s: the LP writer wrote nothing", fn);
  bool sections = true;
  text = withWholeModel(text, d, a, colStandIns, rowStandIns, &sections);
  if (!sections) return fail(prob, VLTR_ERR_FILE, "%s: the LP writer left out a section", fn);
  std::string semiSection;
  for (int j = 0; j < d.ncols; ++j)
    if (d.colType[j] == 'S') semiSection += " " + colStandIns[j] + "\n";
  if (!semiSection.empty()) text = withSemiContinuousSection(text, "Semi-continuous\n" + semiSection);
  text = putBackNames(text, swap, FileFormat::kLp);
  std::string out;
  bool senseDone = false;
  for (const std::string &line : splitLines(text)) {
    if (!senseDone && upper(firstWord(line)) == "MINIMIZE") {
      out += d.objSense < 0 ? "Maximize\n" : "Minimize\n";
      senseDone = true;
    } else {
      out += line + "\n";
    }
  }
  if (!writeWholeFile(filename, out))
    return fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%s\": %s", fn, filename, strerror(errno));
  return 0;
}

// --- Reading ---------------------------------------------------------------

// The parts of a reader both formats give, into data (built aside).
template <typename Reader>
void takeCommon(const Reader &reader, ProblemData &d) {
  d.ncols = reader.getNumCols();
  d.nrows = reader.getNumRows();
  const CoinPackedMatrix *byCol = reader.getMatrixByCol();
  std::vector<MatrixEntry> entries;
  entries.reserve(static_cast<size_t>(byCol->getNumElements()));
  for (int j = 0; j < d.ncols; ++j) {
    const CoinBigIndex start = byCol->getVectorStarts()[j];
    for (int k = 0; k < byCol->getVectorLengths()[j]; ++k)
      entries.push_back({j, byCol->getIndices()[start + k], byCol->getElements()[start + k]});
  }
  assembleColumns(d, entries, Repeats::kSum);
  for (int j = 0; j < d.ncols; ++j) {
    d.obj.push_back(reader.getObjCoefficients()[j]);
    d.colLower.push_back(fromFile(reader.getColLower()[j]));
    d.colUpper.push_back(fromFile(reader.getColUpper()[j]));
  }
  for (int i = 0; i < d.nrows; ++i) {
    // Limits as the library takes them (rowBounds): ">= +infinity" and
    // "<= -infinity" bound nothing.
    double lo = fromFile(reader.getRowLower()[i]), up = fromFile(reader.getRowUpper()[i]);
    if (lo >= VLTR_INFINITY) lo = -VLTR_INFINITY;
    if (up <= -VLTR_INFINITY) up = VLTR_INFINITY;
    char type = 'N';
    double rhs = 0, range = 0;
    if (reader.getRowLower()[i] == reader.getRowUpper()[i]) {
      // An equality stays one at any right-hand side (an infinite one is refused).
      type = 'E';
      rhs = fromFile(reader.getRowLower()[i]);
    } else if (lo > -VLTR_INFINITY && up < VLTR_INFINITY) {
      type = lo == up ? 'E' : 'R';
      rhs = up;
      range = type == 'R' ? up - lo : 0.0;
    } else if (up < VLTR_INFINITY) {
      type = 'L';
      rhs = up;
    } else if (lo > -VLTR_INFINITY) {
      type = 'G';
      rhs = lo;
    }
    d.rowType.push_back(type);
    d.rhs.push_back(rhs);
    d.range.push_back(range);
  }
  extendDefaults(d);
}

void takeSets(int count, CoinSet **sets, ProblemData &d) {
  for (int s = 0; s < count; ++s) {
    SetRecord set;
    set.type = sets[s]->setType() == 2 ? '2' : '1';
    for (int k = 0; k < sets[s]->numberEntries(); ++k) {
      set.cols.push_back(sets[s]->which()[k]);
      set.weights.push_back(sets[s]->weights() ? sets[s]->weights()[k] : k + 1.0);
    }
    d.sets.push_back(std::move(set));
  }
  extendDefaults(d);
}

int readMps(vltr_problem_s *prob, const char *fn, const char *filename, const std::string &text, ProblemData &d,
            std::string *name) {
  std::string why;
  if (!readMpsText(text, d, name, &why))
    return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is not a readable MPS file: %s", fn, filename, why.c_str());
  return 0;
}

// CoinLpIO writes a range row as the row and a twin "<name>_low" for its
// lower side; the two become one range row again.
void mergeRangeTwins(ProblemData &d) {
  std::vector<char> keep(static_cast<size_t>(d.nrows), 1);
  std::vector<std::vector<std::pair<int, double>>> rows(static_cast<size_t>(d.nrows));
  for (int j = 0; j < d.ncols; ++j)
    for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) rows[d.rowIndex[k]].push_back({j, d.value[k]});
  for (int i = 0; i < d.nrows; ++i) {
    const std::string &name = d.rowNames.names[static_cast<size_t>(i)];
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, "_low") != 0 || d.rowType[i] != 'G') continue;
    const int twin = findName(d.rowNames, name.substr(0, name.size() - 4));
    if (twin < 0 || d.rowType[twin] != 'L' || rows[twin] != rows[i] || d.rhs[i] > d.rhs[twin]) continue;
    d.rowType[twin] = 'R';
    d.range[twin] = d.rhs[twin] - d.rhs[i];
    keep[i] = 0;
  }
  removeRows(d, keep);
}

// The LP reader misreads (past its buffers) a file that does not start with
// the objective's sense, so such a file is refused before it gets there.
bool startsWithSense(const std::string &text) {
  for (const std::string &line : splitLines(text)) {
    const std::string word = upper(firstWord(line));
    if (word.empty() || word[0] == '\\') continue;
    static const char *const senses[] = {"MIN", "MINIMIZE", "MINIMISE", "MINIMUM", "MAX", "MAXIMIZE", "MAXIMISE", "MAXIMUM"};
    for (const char *sense : senses)
      if (word == sense) return true;
    return false;
  }
  return false;
}

// The LP reader runs past the end of a file that stops before its End line
// (a truncated file, say).
bool holdsEndLine(const std::string &text) {
  for (const std::string &line : splitLines(text))
    if (upper(firstWord(line)) == "END") return true;
  return false;
}

// The engine's message without the line ends it carries, and with the
// file's own names for the stand-ins it was given.
std::string engineMessage(const CoinError &e, const NameSwap *swap = nullptr) {
  std::string text = e.message();
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (!swap || swap->real.empty()) return text;
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const bool word = isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_';
    size_t end = at + 1;
    while (word && end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    std::string piece = text.substr(at, end - at);
    if (word) {
      // The twin of a range row, "<stand-in>_low", too.
      const bool twin = piece.size() > 4 && piece.compare(piece.size() - 4, 4, "_low") == 0 &&
                        swap->real.count(piece.substr(0, piece.size() - 4));
      piece = twin ? swap->realOf(piece.substr(0, piece.size() - 4)).substr(0, 64) + "_low"
                   : swap->realOf(piece).substr(0, 64);
    }
    out += piece;
    at = end;
  }
  return out;
}

int readLp(vltr_problem_s *prob, const char *fn, const char *filename, std::string text, ProblemData &d,
           std::string *name) {
  if (!startsWithSense(text))
    return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is not a readable LP file: it does not start with the objective's sense",
                fn, filename);
  NameSwap swap;
  std::string why;
  LpSections sections;
  if (!checkLpSections(&text, &sections, &why) ||
      !prepareForEngine(&text, FileFormat::kLp, VLTR_MAXNAMELENGTH - 1, &swap, &why))
    return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is not a readable LP file: %s", fn, filename, why.c_str());
  if (!holdsEndLine(text))
    return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is not a readable LP file: it has no End line (is it cut short?)", fn,
                filename);
  ScratchFile scratch(".lp");
  if (scratch.path.empty() || !writeWholeFile(scratch.path.c_str(), text))
    return fail(prob, VLTR_ERR_FILE, "%s: no scratch file: %s", fn, strerror(errno));
  CoinLpIO lp;
  lp.messageHandler()->setLogLevel(-1);
  lp.setInfinity(kFileInfinity);
  try {
    lp.readLp(scratch.path.c_str());
  } catch (const CoinError &e) {
    return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is not a readable LP file: %s", fn, filename, engineMessage(e, &swap).c_str());
  }
  takeCommon(lp, d);
  takeSets(lp.numberSets(), lp.setInformation(), d);
  for (int j = 0; j < d.ncols; ++j)
    if (lp.isInteger(j)) markInteger(d, j, false);
  for (int j = 0; j < d.ncols; ++j) setName(d.colNames, j, swap.realOf(lp.columnName(j)));
  for (int i = 0; i < d.nrows; ++i) setName(d.rowNames, i, swap.realOf(lp.rowName(i)));
  for (int j = 0; j < d.ncols; ++j)
    if (!sections.names.count(d.colNames.names[static_cast<size_t>(j)]))
      return fail(prob, VLTR_ERR_FILE,
                  "%s: \"%s\" is not a readable LP file: its reader dropped the file's names (column \"%.64s\" is none of them)",
                  fn, filename, d.colNames.names[static_cast<size_t>(j)].c_str());
  for (size_t k = 0; k < d.sets.size(); ++k) {
    std::set<int> members;
    for (int j : d.sets[k].cols)
      if (!members.insert(j).second)
        return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is not a readable LP file: set %zu holds column \"%.64s\" twice", fn,
                    filename, k, d.colNames.names[static_cast<size_t>(j)].c_str());
  }
  for (const std::string &label : sections.rowLabels)
    if (findName(d.rowNames, label) < 0)
      return fail(prob, VLTR_ERR_FILE,
                  "%s: \"%s\" is not a readable LP file: its reader could not keep the row name \"%.64s\"", fn,
                  filename, label.c_str());
  for (const std::string &column : sections.semiContinuous) {
    const int j = findName(d.colNames, column);
    if (j < 0)
      return fail(prob, VLTR_ERR_FILE,
                  "%s: \"%s\" is not a readable LP file: the semi-continuous column \"%.64s\" is in no objective, row or bound",
                  fn, filename, column.c_str());
    why = semiContinuousFault(d, j, column);
    if (!why.empty()) return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is not a readable LP file: %s", fn, filename, why.c_str());
    const bool integer = d.colType[j] != 'C';
    markInteger(d, j, true);
    if (integer) d.colType[j] = 'R';
  }
  // The reader gives the objective's constant term, as the file has it, as
  // its offset, and a maximization as the minimization of the negated
  // coefficients (the offset not negated).
  d.objRhs = -lp.objectiveOffset();
  if (lp.wasMaximization()) {
    d.objSense = -1;
    for (double &c : d.obj) c = -c;
  }
  mergeRangeTwins(d);
  // A "<name>_low" row without its twin keeps its longer name.
  for (const NameText &row : d.rowNames.names)
    if (row.size() >= VLTR_MAXNAMELENGTH)
      return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is not a readable LP file: a name is longer than %d characters", fn,
                  filename, VLTR_MAXNAMELENGTH - 1);
  *name = !sections.problemName.empty() ? sections.problemName
                                        : swap.realOf(lp.getProblemName() ? lp.getProblemName() : "");
  return 0;
}

}  // namespace

namespace vltr {

int checkFileArgs(vltr_problem_s *prob, const char *fn, const char *filename, const char *flags) {
  if (!filename || !filename[0]) return fail(prob, kErrArgument, "%s: no file name", fn);
  for (const char *f = flags ? flags : ""; *f; ++f)
    if (*f != 'l') return fail(prob, kErrArgument, "%s: unknown flag '%c' (only 'l', LP format, is known)", fn, *f);
  return 0;
}

int readProblemText(vltr_problem_s *prob, const char *fn, const char *filename, std::string text, const char *flags) {
  ProblemData data;
  std::string name;
  try {
    const int rc = lpFormat(filename, flags) ? readLp(prob, fn, filename, std::move(text), data, &name)
                                             : readMps(prob, fn, filename, text, data, &name);
    if (rc) return rc;
  } catch (const CoinError &e) {
    return fail(prob, VLTR_ERR_FILE, "%s: cannot read \"%s\": %s", fn, filename, engineMessage(e).c_str());
  }
  // The file's values pass the loaders' checks.
  const std::string what = std::string(fn) + ": \"" + filename + "\" is not a readable problem file";
  if (requireSoundData(prob, what.c_str(), data, checkedMode())) return VLTR_ERR_FILE;
  if (name.size() > VLTR_MAXPROBNAMELENGTH) name.resize(VLTR_MAXPROBNAMELENGTH);
  prob->data = std::move(data);
  prob->name = name;
  prob->basis = BasisRecord();
  markChanged(*prob);
  return 0;
}

}  // namespace vltr

extern "C" {

int VLTRwriteprob(VLTRprob prob, const char *filename, const char *flags) {
  const char *fn = "VLTRwriteprob";
  return problemCall(prob, fn, [&] {
    if (int rc = checkFileArgs(prob, fn, filename, flags)) return rc;
    const bool lp = lpFormat(filename, flags);
    if (int rc = refuseUnwritable(prob, fn, lp)) return rc;
    settleMatrix(prob->data);
    try {
      return lp ? writeLp(prob, fn, filename) : writeMps(prob, fn, filename);
    } catch (const CoinError &e) {
      return fail(prob, VLTR_ERR_FILE, "%s: the %s writer failed in %s: %s", fn, lp ? "LP" : "MPS",
                  e.methodName().c_str(), e.message().c_str());
    }
  });
}

int VLTRreadprob(VLTRprob prob, const char *filename, const char *flags) {
  const char *fn = "VLTRreadprob";
  return problemCall(prob, fn, [&] {
    if (int rc = checkFileArgs(prob, fn, filename, flags)) return rc;
    std::string text, why;
    if (!readRegularFile(filename, &text, &why))
      return fail(prob, VLTR_ERR_FILE, "%s: cannot read \"%s\": %s", fn, filename, why.c_str());
    if (holdsSlpSection(text))
      return fail(prob, VLTR_ERR_UNSUPPORTED,
                  "%s: \"%.200s\" holds nonlinear coefficients (section SLPDATA); read it with VSLPreadprob", fn, filename);
    return readProblemText(prob, fn, filename, std::move(text), flags);
  });
}

}  // extern "C"
