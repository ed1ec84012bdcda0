// Reading MPS files.  A file is read in one pass over its text: the names
// are looked up as views into the text, the numbers are read by strtod (the
// double nearest each number's digits), and the problem is assembled once
// at the end.
//
// Sections: NAME, OBJSENSE (MIN or MAX on its line or the next), ROWS,
// COLUMNS (with integer markers), RHS, RANGES, BOUNDS, SOS, QUADOBJ,
// QMATRIX or QSECTION, and ENDATA, which must close the file.  The first N
// row is the objective; further N rows are dropped with their entries.  A
// right-hand side of the objective row is its constant, with the sign of a
// row's right-hand side (the constant is minus it).  Columns between
// integer markers are integer, with the upper bound 1 unless a bound says
// otherwise; an UP bound below 0 on a column whose lower bound is 0 makes
// the lower bound minus infinity.  Values at or beyond 1e30 are infinite.
#include "mps_reader.h"

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "engine_names.h"
#include "records/matrix_assembly.h"
#include "records/name_list.h"
#include "records/quadratic_terms.h"

namespace vltr {

namespace {

constexpr double kFileInfinity = 1e30;
// The longest line the reader takes, not counting the characters of its
// long names beyond those of a short one.
constexpr size_t kLongestLine = 512;
// What a long name counts for in a line's length.
constexpr size_t kShortNameLength = 8;

using View = std::string_view;

// Words quoted in failure texts are cut to 64 characters, so a huge word cannot swell the message.
std::string text(View v) { return std::string(v.substr(0, 64)); }

// isspace's blanks of the C locale.
inline bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether v, in capitals, is word (given in capitals).
bool sameWord(View v, const char *word) {
  // The loop refuses v when word ends first, and the last test refuses it when v ends first, so a
  // mere prefix never matches.
  size_t k = 0;
  for (; k < v.size(); ++k)
    if (word[k] == '\0' || toupper(static_cast<unsigned char>(v[k])) != word[k]) return false;
  return word[k] == '\0';
}

// Names and what they stand for, in one open-addressed table: a lookup
// reads one slot and the name's text.
class NameTable {
 public:
  void reserve(size_t count) {
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    if (capacity > slots_.size()) grow(capacity);
  }
  // The value of name, or missing.
  int find(View name, int missing) const {
    // An empty table has no slot to probe, so the loop below may not be entered.
    if (slots_.empty()) return missing;
    const size_t hash = std::hash<View>()(name);
    // The probe ends because add keeps at least half of the slots free, so an empty one is always
    // reached. A fuller table would be slower, and a full one would loop for ever on an unknown
    // name.
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot &slot = slots_[at];
      if (!slot.data) return missing;
      // Comparing the stored hash and size first avoids touching the name's text for nearly all
      // mismatches.
      if (slot.hash == hash && slot.size == name.size() && memcmp(slot.data, name.data(), name.size()) == 0)
        return slot.value;
    }
  }
  // Adds name; false when it is there already.
  bool add(View name, int value) {
    // Growing before the probe keeps the table at most half full: 1024 slots take 512 names, and
    // the next one doubles them to 2048.
    if (2 * (count_ + 1) > slots_.size()) grow(slots_.empty() ? 1024 : 2 * slots_.size());
    const size_t hash = std::hash<View>()(name);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot &slot = slots_[at];
      if (!slot.data) {
        // The slot keeps a pointer to the name and not a copy, so the text the view leads into
        // must outlive the table.
        slot = Slot{hash, name.data(), name.size(), value};
        ++count_;
        return true;
      }
      if (slot.hash == hash && slot.size == name.size() && memcmp(slot.data, name.data(), name.size()) == 0)
        return false;
    }
  }

 private:
  struct Slot {
    size_t hash;
    const char *data;
    size_t size;
    int value;
  };
  void grow(size_t capacity) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(capacity, Slot{0, nullptr, 0, 0});
    // The mask replaces a modulo, which works because the capacity is a power of two.
    mask_ = capacity - 1;
    for (const Slot &slot : old)
      if (slot.data) {
        // Names in the table are already distinct, so moving them needs the stored hash and a free
        // slot but no comparison.
        size_t at = slot.hash & mask_;
        while (slots_[at].data) at = (at + 1) & mask_;
        slots_[at] = slot;
      }
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0, count_ = 0;
};

std::string upperOf(View v) {
  std::string s(v);
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// The words of a line; more than kMost are counted but not kept.
struct Words {
  // n may exceed this, so a caller must compare n with kMost before it indexes w by n. read does
  // so before it hands the words to the method of a section.
  static constexpr int kMost = 32;
  View w[kMost];
  int n = 0;
  size_t longest = 0;
  // Characters beyond those of a short name, over the long words.
  size_t excess = 0;
};

void split(View line, Words *words) {
  words->n = 0;
  words->longest = 0;
  words->excess = 0;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at == line.size()) break;
    size_t end = at;
    while (end < line.size() && !isBlank(line[end])) ++end;
    if (words->n < Words::kMost) words->w[words->n] = line.substr(at, end - at);
    ++words->n;
    const size_t length = end - at;
    if (length > words->longest) words->longest = length;
    // A word of 100 characters adds 92, so it weighs 8 in the line length check of read. Words of
    // up to 64 characters count in full.
    if (length > kEngineWordLength) words->excess += length - kShortNameLength;
    at = end;
  }
}

// Brings everything at or beyond the file's infinity to exactly that value, so later comparisons
// for equality and infinity work.
double clamped(double v) {
  if (v >= kFileInfinity) return kFileInfinity;
  if (v <= -kFileInfinity) return -kFileInfinity;
  return v;
}

// Does the same for the library's own infinity, as the last step before a value goes into the
// problem data.
double fromFile(double v) {
  if (v >= VLTR_INFINITY) return VLTR_INFINITY;
  if (v <= -VLTR_INFINITY) return -VLTR_INFINITY;
  return v;
}

// A set of an SOS section: its members by name, with the lines they are on.
struct FileSet {
  // The three vectors run in parallel, one element per member. Names are kept because an SOS
  // section may come before COLUMNS; assemble looks them up and uses the lines for its messages.
  char type;
  std::vector<std::string> cols;
  std::vector<double> weights;
  std::vector<size_t> lines;
};

enum class Section { kNone, kName, kSense, kRows, kColumns, kRhs, kRanges, kBounds, kSos, kQuadratic, kEnd };

// The row a name stands for: a row of the problem, the objective or a
// dropped N row.
constexpr int kObjectiveRow = -1;
// Special rows are negative and real ones count from 0. A name not found gives kDroppedRow - 1, so
// "row < kDroppedRow" means unknown.
constexpr int kDroppedRow = -2;

// Works as a state machine: read splits the text into lines, header changes section_, and the
// method of the section collects its values in the vectors below. Nothing goes into d_ before
// assemble, so a file refused earlier leaves the problem data untouched. The views kept here lead
// into text_, which must not change or go away while the reader lives.
class MpsReader {
 public:
  MpsReader(const std::string &text, ProblemData &d, std::string *name, std::string *why)
      : text_(text), d_(d), name_(name), why_(why) {}

  bool read();

 private:
  // Always returns false, so a caller can set the reason and leave in one statement.
  bool failAt(size_t li, const std::string &what) {
    *why_ = lineText(li, what);
    return false;
  }
  bool fail(const std::string &what) {
    *why_ = what;
    return false;
  }
  bool number(size_t li, View word, double *value);
  bool header(size_t li, View line, const Words &words);
  bool sense(size_t li, View value);
  bool rowLine(size_t li, const Words &words);
  bool columnLine(size_t li, const Words &words);
  bool rhsLine(size_t li, const Words &words, bool ranges);
  bool boundLine(size_t li, const Words &words);
  bool setLine(size_t li, View line);
  bool quadraticLine(size_t li, const Words &words);
  bool assemble();

  int rowOf(View name) const { return rows_.find(name, kDroppedRow - 1); }
  int columnOf(View name) const { return columns_.find(name, -1); }

  const std::string &text_;
  ProblemData &d_;
  std::string *name_;
  std::string *why_;

  Section section_ = Section::kNone;
  std::string sectionWord_;
  bool seen_[static_cast<int>(Section::kEnd) + 1] = {};
  bool named_ = false, senseNext_ = false, integers_ = false;
  int sense_ = 1;
  bool objectiveFound_ = false;

  NameTable rows_, columns_;
  // rowNames_ and rowKind_ are indexed by row and grow together, while rhs_, range_ and their
  // flags are brought to the same size after each ROWS line.
  std::vector<View> rowNames_, colNames_;
  std::vector<char> rowKind_;
  std::vector<double> rhs_, range_;
  std::vector<char> rhsSet_, rangeSet_;
  bool objRhsSet_ = false;
  double objRhs_ = 0;
  // The column that last put an entry into each row (-1 none).
  std::vector<int> lastColumnOfRow_;

  // These vectors and colNames_ have one element per column. columnLine appends to all of them
  // together, so a new per-column vector must be extended there as well.
  std::vector<double> obj_, lower_, upper_;
  std::vector<char> objSet_, integer_, semi_, upperSet_;
  std::vector<MatrixEntry> entries_;
  int current_ = -1;

  View rhsSetName_, rangeSetName_, boundSetName_;
  bool rhsSetPicked_ = false, rangeSetPicked_ = false;
  std::vector<FileSet> sets_;
  // Entries stay in file order with their repeats, since assemble asks for the last of equal ones
  // to win.
  std::vector<QuadMap::value_type> quadratic_;
};

bool MpsReader::number(size_t li, View word, double *value) {
  // from_chars gives what strtod gives, faster; strtod takes the rest (a
  // leading '+', hexadecimal, numbers out of range).
  const char *first = word.data(), *last = word.data() + word.size();
  double quick = 0;
  const std::from_chars_result got = std::from_chars(first, last, quick);
  // The whole word must be used up, so "1.5x" is not accepted here. It goes on to strtod, which
  // also stops at the x, and is refused. NaN takes the same way to the refusal.
  if (got.ec == std::errc() && got.ptr == last && !isnan(quick)) {
    *value = quick;
    return true;
  }
  // The word is followed by a blank or by the text's closing NUL, where
  // strtod stops.
  char *end = nullptr;
  // strtod sets errno on a range error but never clears it, so an old value would be mistaken for
  // a new error.
  errno = 0;
  const double v = strtod(word.data(), &end);
  if (end != word.data() + word.size() || isnan(v))
    return failAt(li, "\"" + text(word) + "\" is not a number");
  // ERANGE also reports numbers too small for a double, and those are accepted as the tiny value
  // or zero that strtod returns. "1e400" is refused, "1e-400" is not.
  if (errno == ERANGE && isinf(v)) return failAt(li, "the number \"" + text(word) + "\" is beyond the largest number");
  *value = v;
  return true;
}

bool MpsReader::sense(size_t li, View value) {
  // Three letters decide, in either case, so "max", "MAXIMIZE" and "Maximum" mean the same.
  const std::string head = upperOf(value).substr(0, 3);
  if (head != "MIN" && head != "MAX")
    return failAt(li, "the objective sense \"" + text(value) + "\" is neither MIN nor MAX");
  if (head == "MAX") sense_ = -1;
  return true;
}

bool MpsReader::header(size_t li, View line, const Words &words) {
  const std::string word = upperOf(words.w[0]);
  if (word == "NAME") {
    // NAME has to come before all other sections and may appear once. A file may also leave it
    // out.
    if (section_ != Section::kNone || named_)
      return failAt(li, "a NAME line after the " + (section_ == Section::kNone ? std::string("NAME") : sectionWord_) +
                            " section");
    named_ = true;
    section_ = Section::kName;
    sectionWord_ = "NAME";
    // The whole name, up to a closing FREE.
    std::string title = trimmed(std::string(line.substr(4)));
    // FREE has to be a word of its own: "DIET FREE" gives the name "DIET", while "CAREFREE" stays
    // whole.
    const bool free = title.size() >= 4 && upper(title.substr(title.size() - 4)) == "FREE" &&
                      (title.size() == 4 || blank(title[title.size() - 5]));
    if (free) title.resize(title.size() - 4);
    *name_ = trimmed(title);
    return true;
  }
  struct Known {
    const char *word;
    Section section;
  };
  static const Known known[] = {{"OBJSENSE", Section::kSense}, {"ROWS", Section::kRows},
                                {"COLUMNS", Section::kColumns}, {"RHS", Section::kRhs},
                                {"RANGES", Section::kRanges},  {"BOUNDS", Section::kBounds},
                                {"SOS", Section::kSos},        {"QUADOBJ", Section::kQuadratic},
                                {"QMATRIX", Section::kQuadratic}, {"QSECTION", Section::kQuadratic},
                                {"ENDATA", Section::kEnd}};
  Section next = Section::kNone;
  for (const Known &k : known)
    if (word == k.word) next = k.section;
  if (next == Section::kNone)
    return failAt(li, "the line \"" + text(View(trimmed(std::string(line.substr(0, 200))))) + "\" starts no section of an MPS file");
  const int at = static_cast<int>(next);
  // The three quadratic keywords share one section value, so a file may use one of them once.
  // OBJSENSE may be repeated, and ENDATA cannot be, since reading stops there.
  if (next != Section::kSense && next != Section::kEnd && seen_[at])
    return failAt(li, "a second " + word + " section");
  if (next == Section::kColumns && !seen_[static_cast<int>(Section::kRows)])
    return failAt(li, "the COLUMNS section comes before the ROWS section");
  if ((next == Section::kRows || next == Section::kColumns) &&
      (seen_[static_cast<int>(Section::kRhs)] || seen_[static_cast<int>(Section::kRanges)] ||
       seen_[static_cast<int>(Section::kBounds)] || seen_[static_cast<int>(Section::kQuadratic)]))
    return failAt(li, "the " + word + " section comes after the sections that name its " +
                          (next == Section::kRows ? "rows" : "columns"));
  // Lines of these sections look up their rows and columns at once, so COLUMNS has to be complete
  // before them.
  if ((next == Section::kRhs || next == Section::kRanges || next == Section::kBounds || next == Section::kQuadratic) &&
      !seen_[static_cast<int>(Section::kColumns)])
    return failAt(li, "the " + word + " section comes before the COLUMNS section");
  seen_[at] = true;
  section_ = next;
  sectionWord_ = word.substr(0, 16);
  senseNext_ = false;
  if (next == Section::kSense) {
    // With the sense on the header line, senseNext_ stays false and a data line after it is
    // refused. Otherwise the next line must give the sense.
    if (words.n >= 2) return sense(li, words.w[1]);
    senseNext_ = true;
  }
  // The number of rows is final here, because a second ROWS section is refused. The value -1
  // matches no column, so the first entry of each row passes.
  if (next == Section::kColumns) lastColumnOfRow_.assign(rowKind_.size(), -1);
  return true;
}

bool MpsReader::rowLine(size_t li, const Words &words) {
  if (words.n != 2) return failAt(li, "a ROWS line is \"type name\"");
  const std::string type = upperOf(words.w[0]);
  if (type != "N" && type != "E" && type != "L" && type != "G")
    return failAt(li, "the row type \"" + text(words.w[0]) + "\" is none of N, E, L and G");
  const View name = words.w[1];
  int index;
  if (type == "N") {
    // The rows "N cost", "L c1", "N alt" and "G c2" get -1, 0, -2 and 1, so dropped rows leave no
    // gap in the numbering.
    index = objectiveFound_ ? kDroppedRow : kObjectiveRow;
    objectiveFound_ = true;
  } else {
    index = static_cast<int>(rowKind_.size());
  }
  // Names of dropped N rows are added too. Their entries in later sections can then be told from
  // misspelled rows and skipped.
  if (!rows_.add(name, index)) return failAt(li, "the row name \"" + text(name) + "\" is given twice");
  if (index >= 0) {
    rowKind_.push_back(type[0]);
    rowNames_.push_back(name);
  }
  return true;
}

bool MpsReader::columnLine(size_t li, const Words &words) {
  // Markers are handled before the word count, because a marker line has three words like an
  // ordinary entry.
  if (words.n >= 2 && sameWord(words.w[1], "'MARKER'")) {
    if (words.n >= 3 && sameWord(words.w[2], "'INTORG'"))
      integers_ = true;
    else if (words.n >= 3 && sameWord(words.w[2], "'INTEND'"))
      integers_ = false;
    else
      return failAt(li, "a marker is 'INTORG' or 'INTEND'");
    return true;
  }
  if (words.n < 3 || words.n % 2 == 0) return failAt(li, "a COLUMNS line is \"column row value [row value ...]\"");
  const View name = words.w[0];
  // All lines of a column must follow one another. A name that differs from the current one starts
  // a new column, and add fails if that name was used before.
  if (current_ < 0 || name != colNames_[static_cast<size_t>(current_)]) {
    current_ = static_cast<int>(colNames_.size());
    if (!columns_.add(name, current_))
      return failAt(li, "column \"" + text(name) + "\" comes again after other columns");
    colNames_.push_back(name);
    obj_.push_back(0.0);
    lower_.push_back(0.0);
    upper_.push_back(kFileInfinity);
    objSet_.push_back(0);
    // The marker state at the column's first line decides; a bound of type UI, LI or BV can still
    // make the column integer later.
    integer_.push_back(integers_ ? 1 : 0);
    semi_.push_back(0);
    upperSet_.push_back(0);
  }
  for (int k = 1; k + 1 < words.n; k += 2) {
    const int row = rowOf(words.w[k]);
    if (row < kDroppedRow) return failAt(li, "\"" + text(words.w[k]) + "\" is no row of the ROWS section");
    double value = 0;
    // The number is read before a dropped row is skipped, so a malformed value is refused even
    // there.
    if (!number(li, words.w[k + 1], &value)) return false;
    if (row == kDroppedRow) continue;
    if (row == kObjectiveRow) {
      if (objSet_[static_cast<size_t>(current_)])
        return failAt(li, "column \"" + text(name) + "\" has a second objective coefficient");
      objSet_[static_cast<size_t>(current_)] = 1;
      obj_[static_cast<size_t>(current_)] = value;
      continue;
    }
    // One remembered column per row is enough to find repeats, since the entries of a column
    // arrive together. After column 4 has an entry in row 2, another from column 4 is refused,
    // while one from column 5 passes.
    if (lastColumnOfRow_[static_cast<size_t>(row)] == current_)
      return failAt(li, "column \"" + text(name) + "\" has a second entry in row \"" + text(words.w[k]) + "\"");
    lastColumnOfRow_[static_cast<size_t>(row)] = current_;
    entries_.push_back({current_, row, value});
  }
  return true;
}

bool MpsReader::rhsLine(size_t li, const Words &words, bool ranges) {
  const char *what = ranges ? "RANGES" : "RHS";
  if (words.n < 2) return failAt(li, std::string("a ") + what + " line is \"[vector] row value [row value ...]\"");
  // An odd count of words starts with the vector's name; only the first
  // vector is read (a file's first line without a name picks the vector
  // without one).
  const int first = words.n % 2;
  const View vector = first ? words.w[0] : View();
  View &chosen = ranges ? rangeSetName_ : rhsSetName_;
  bool &picked = ranges ? rangeSetPicked_ : rhsSetPicked_;
  // A separate flag is needed because an empty name is a valid choice: it stands for the vector
  // without a name.
  if (!picked) {
    chosen = vector;
    picked = true;
  }
  // Lines of other vectors are skipped without being checked. A line without a name is still read
  // when a named vector was chosen, but once the nameless vector is chosen, named lines are
  // skipped.
  if (vector != chosen && !(first == 0 && !chosen.empty())) return true;
  for (int k = first; k + 1 < words.n; k += 2) {
    const int row = rowOf(words.w[k]);
    if (row < kDroppedRow) return failAt(li, "\"" + text(words.w[k]) + "\" is no row of the ROWS section");
    double value = 0;
    if (!number(li, words.w[k + 1], &value)) return false;
    // A range on the objective has no meaning and is dropped, after its number has been checked.
    if (row == kDroppedRow || (ranges && row == kObjectiveRow)) continue;
    if (row == kObjectiveRow) {
      if (objRhsSet_) return failAt(li, "a second right-hand side of the objective row");
      objRhsSet_ = true;
      objRhs_ = value;
      continue;
    }
    std::vector<char> &set = ranges ? rangeSet_ : rhsSet_;
    // A flag is kept beside the value because 0 is a legal right-hand side and would not show that
    // one was given.
    if (set[static_cast<size_t>(row)])
      return failAt(li, std::string("a second ") + (ranges ? "range" : "right-hand side") + " of row \"" +
                            text(words.w[k]) + "\"");
    set[static_cast<size_t>(row)] = 1;
    (ranges ? range_ : rhs_)[static_cast<size_t>(row)] = value;
  }
  return true;
}

bool MpsReader::boundLine(size_t li, const Words &words) {
  if (words.n < 2 || words.n > 4) return failAt(li, "a BOUNDS line is \"type [set] column [value]\"");
  const std::string type = upperOf(words.w[0]);
  static const char *const withValue[] = {"UP", "LO", "FX", "LI", "UI", "SC"};
  static const char *const withoutValue[] = {"FR", "MI", "PL", "BV"};
  bool valued = false, known = false;
  for (const char *t : withValue)
    if (type == t) valued = known = true;
  for (const char *t : withoutValue)
    if (type == t) known = true;
  if (!known) return failAt(li, "the bound type \"" + text(words.w[0]) + "\" is none of UP, LO, FX, FR, MI, PL, BV, LI, UI and SC");
  // Where the set's name, the column and the value are.
  int setAt = -1, columnAt = -1, valueAt = -1;
  if (valued) {
    if (words.n == 2) return failAt(li, "the " + type + " bound has no value");
    // Column and value are the last two words here. "UP BND x 4" gives set 1, column 2 and value
    // 3, and "UP x 4" gives no set, column 1 and value 2.
    setAt = words.n == 4 ? 1 : -1;
    columnAt = words.n - 2;
    valueAt = words.n - 1;
  } else if (words.n == 4) {
    setAt = 1;
    columnAt = 2;
    // The fourth word of a BV line must be a number, but its value is not used; the bounds become
    // 0 and 1 in any case. For FR, MI and PL it is not even read.
    valueAt = type == "BV" ? 3 : -1;
  } else if (words.n == 3) {
    // "BV column value" or "type set column".
    const bool columnFirst = type == "BV" && columnOf(words.w[1]) >= 0 && columnOf(words.w[2]) < 0;
    // Three words are ambiguous for BV alone. "BV x 1" is read as column and value when x is a
    // column and "1" is not; otherwise the second word is the set's name.
    setAt = columnFirst ? -1 : 1;
    columnAt = columnFirst ? 1 : 2;
    valueAt = columnFirst ? 2 : -1;
  } else {
    columnAt = 1;
  }
  if (setAt >= 0) {
    // The first name met picks the set, and lines of other sets are skipped. Lines without a set
    // name apply whichever set was picked.
    if (boundSetName_.empty()) boundSetName_ = words.w[setAt];
    if (words.w[setAt] != boundSetName_) return true;
  }
  const int j = columnOf(words.w[columnAt]);
  if (j < 0) return failAt(li, "\"" + text(words.w[columnAt]) + "\" is no column of the COLUMNS section");
  double value = 0;
  if (valueAt >= 0 && !number(li, words.w[valueAt], &value)) return false;
  value = clamped(value);
  const size_t c = static_cast<size_t>(j);
  if (type == "UP" || type == "UI") {
    // The order of lines matters. "UP x -5" on a fresh column gives minus infinity to -5, but
    // after "LO x -10" the lower bound stays -10. A LO line that follows replaces the minus
    // infinity again.
    if (value < 0 && lower_[c] == 0) lower_[c] = -kFileInfinity;
    upper_[c] = value;
    // The flag records that the file gave an upper bound, which stops assemble from putting the
    // default of 1 on an integer column.
    upperSet_[c] = 1;
    if (type == "UI") integer_[c] = 1;
  } else if (type == "LO" || type == "LI") {
    lower_[c] = value;
    if (type == "LI") integer_[c] = 1;
  } else if (type == "FX") {
    lower_[c] = upper_[c] = value;
    upperSet_[c] = 1;
  } else if (type == "FR") {
    lower_[c] = -kFileInfinity;
    upper_[c] = kFileInfinity;
    upperSet_[c] = 1;
  } else if (type == "MI") {
    lower_[c] = -kFileInfinity;
  } else if (type == "PL") {
    upper_[c] = kFileInfinity;
    // The bound is infinite already by default, but the flag makes a difference for integer
    // columns between markers, which would otherwise end at 1.
    upperSet_[c] = 1;
  } else if (type == "BV") {
    lower_[c] = 0;
    upper_[c] = 1;
    upperSet_[c] = 1;
    integer_[c] = 1;
  } else {  // SC
    // The value is the upper bound of the column when it is not zero. An infinite one passes here
    // and is refused by semiContinuousFault in assemble.
    if (!(value > 0)) return failAt(li, "the SC bound of column \"" + text(words.w[columnAt]) + "\" is not positive");
    upper_[c] = value;
    upperSet_[c] = 1;
    semi_[c] = 1;
  }
  return true;
}

// One line of an SOS section: " S1 ..." or " S2 ..." starts a set, and
// "[set] column weight" adds a member to the last one.
bool MpsReader::setLine(size_t li, View line) {
  const std::vector<std::string> words = wordsOf(std::string(line));
  if (words.empty() || words[0][0] == '*') return true;
  const std::string head = upper(words[0]);
  if (head == "S1" || head == "S2") {
    // The second character, '1' or '2', becomes the type of the set.
    sets_.push_back(FileSet{head[1], {}, {}, {}});
    return true;
  }
  if (sets_.empty()) return failAt(li, "a set member before the S1 or S2 line of its set");
  if (words.size() != 2 && words.size() != 3) return failAt(li, "a set member is \"[set] column weight\"");
  FileSet &set = sets_.back();
  // Counting from the end lets the optional set name in front be ignored.
  const std::string &column = words[words.size() - 2], &weight = words.back();
  char *end = nullptr;
  const double w = strtod(weight.c_str(), &end);
  // The weight must be used up to its last character and be finite, so "3a", "inf" and "nan" are
  // all refused.
  if (*end != '\0' || !isfinite(w)) return failAt(li, "the weight \"" + weight.substr(0, 64) + "\" is not a finite number");
  for (const std::string &member : set.cols)
    if (member == column) return failAt(li, "column \"" + column.substr(0, 64) + "\" is in its set twice");
  set.cols.push_back(column);
  set.weights.push_back(w);
  set.lines.push_back(li);
  return true;
}

bool MpsReader::quadraticLine(size_t li, const Words &words) {
  const std::string unreadable = "its quadratic section is not readable: ";
  if (words.n != 3) return fail(unreadable + lineText(li, "a quadratic line is \"column column value\""));
  const int i = columnOf(words.w[0]), j = columnOf(words.w[1]);
  // The loop names the first of the two words that is no column.
  for (int k = 0; k < 2; ++k)
    if ((k == 0 ? i : j) < 0)
      return fail(unreadable + lineText(li, "\"" + text(words.w[k]) + "\" is no column of the COLUMNS section"));
  double value = 0;
  if (!number(li, words.w[2], &value)) return false;
  quadratic_.push_back({quadKey(i, j), value});
  return true;
}

bool MpsReader::read() {
  Words words;
  size_t li = 0;
  // li moves on for comments and empty lines too, so messages give the line number of the file.
  for (size_t at = 0; at < text_.size(); ++li) {
    size_t end = text_.find('\n', at);
    if (end == std::string::npos) end = text_.size();
    const View line(text_.data() + at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '*') continue;
    split(line, &words);
    if (words.n == 0) continue;
    // A header starts in the first column and data lines start with a blank, so " RHS" is data and
    // "RHS" opens the section.
    const bool isHeader = !isBlank(line[0]);
    if (section_ == Section::kName && !isHeader) return failAt(li, "a line in the NAME section");
    // Set lines are taken before the length checks below and are split again by setLine, which
    // keeps its words as strings.
    if (section_ == Section::kSos && !isHeader) {
      if (!setLine(li, line)) return false;
      continue;
    }
    // The NAME line takes a problem name of any length.
    const bool nameLine = isHeader && upperOf(words.w[0]) == "NAME";
    if (!nameLine && words.longest > VLTR_MAXNAMELENGTH - 1)
      return fail("a name is longer than " + std::to_string(VLTR_MAXNAMELENGTH - 1) + " characters");
    // A line of 560 characters with two names of 100 has an excess of 184, counts as 376 and
    // passes.
    if (!nameLine && line.size() - words.excess > kLongestLine)
      return fail("a line is longer than " + std::to_string(kLongestLine) + " characters");
    if (isHeader) {
      if (!header(li, line, words)) return false;
      // Text after ENDATA is never looked at.
      if (section_ == Section::kEnd) break;
      continue;
    }
    // This must come before the switch, because the section methods index the words up to n. The
    // 32 kept words are enough for a column with 15 row and value pairs.
    if (words.n > Words::kMost) return failAt(li, "a line of more words than its section takes");
    bool ok = true;
    switch (section_) {
      case Section::kSense:
        if (!senseNext_) return failAt(li, "a second objective sense");
        senseNext_ = false;
        ok = sense(li, words.w[0]);
        break;
      case Section::kRows: ok = rowLine(li, words); break;
      case Section::kColumns: ok = columnLine(li, words); break;
      case Section::kRhs: ok = rhsLine(li, words, false); break;
      case Section::kRanges: ok = rhsLine(li, words, true); break;
      case Section::kBounds: ok = boundLine(li, words); break;
      case Section::kQuadratic: ok = quadraticLine(li, words); break;
      default: return failAt(li, "a line before the first section");
    }
    if (!ok) return false;
    // Growing the vectors with the rows gives each new row the right-hand side 0 and no range,
    // which is what it keeps if the file gives none.
    if (section_ == Section::kRows) {
      rhs_.resize(rowKind_.size());
      range_.resize(rowKind_.size());
      rhsSet_.resize(rowKind_.size());
      rangeSet_.resize(rowKind_.size());
    }
  }
  if (section_ != Section::kEnd) return fail("it has no ENDATA line (is it cut short?)");
  if (senseNext_) return fail("the OBJSENSE section gives no sense");
  return assemble();
}

bool MpsReader::assemble() {
  ProblemData &d = d_;
  d.ncols = static_cast<int>(colNames_.size());
  d.nrows = static_cast<int>(rowKind_.size());
  assembleColumns(d, entries_, Repeats::kSum);
  // Swapping with an empty vector gives the memory back, where clear would keep it until the
  // reader is destroyed.
  std::vector<MatrixEntry>().swap(entries_);
  d.obj = std::move(obj_);
  d.obj.shrink_to_fit();  // grown line by line: up to twice its size
  d.colLower.resize(lower_.size());
  d.colUpper.resize(upper_.size());
  // An integer column without an upper bound from the file ends at 1. Semi-continuous columns are
  // left out, as their upper bound came from the SC line.
  for (size_t j = 0; j < lower_.size(); ++j) {
    // Integer columns of the markers have the upper bound 1 unless bounded.
    const double up = integer_[j] && !upperSet_[j] && !semi_[j] ? 1.0 : upper_[j];
    d.colLower[j] = fromFile(lower_[j]);
    d.colUpper[j] = fromFile(up);
  }
  d.rowType.resize(rowKind_.size());
  d.rhs.resize(rowKind_.size());
  d.range.resize(rowKind_.size());
  for (size_t i = 0; i < rowKind_.size(); ++i) {
    // The sign of a range is dropped from width, because it matters for E rows alone, which look
    // at range_ again below.
    const double r = clamped(rhs_[i]), width = fabs(clamped(range_[i]));
    const bool ranged = rangeSet_[i] != 0;
    double lo = -kFileInfinity, up = kFileInfinity;
    // With right-hand side 10 and range 4, an L row runs from 6 to 10 and a G row from 10 to 14.
    // An E row runs from 10 to 14, or from 6 to 10 if the range is -4; a range of 0 leaves it an
    // equality.
    switch (rowKind_[i]) {
      case 'L':
        up = r;
        if (ranged) lo = r - width;
        break;
      case 'G':
        lo = r;
        if (ranged) up = r + width;
        break;
      default:  // 'E'
        lo = up = r;
        if (ranged && range_[i] > 0) up = r + width;
        if (ranged && range_[i] < 0) lo = r - width;
        break;
    }
    // Adding the width can pass the file's infinity, as -1e30 - 1e30 does, so both sides are
    // clamped again before they are compared.
    lo = clamped(lo);
    up = clamped(up);
    char type = 'N';
    double rhs = 0, range = 0;
    // A lower side at plus infinity is stored as no lower side, and an upper side at minus
    // infinity as no upper side. The type below is then chosen by which sides are finite, and a
    // row with none stays 'N'.
    const double flo = fromFile(lo) >= VLTR_INFINITY ? -VLTR_INFINITY : fromFile(lo);
    const double fup = fromFile(up) <= -VLTR_INFINITY ? VLTR_INFINITY : fromFile(up);
    if (lo == up) {
      // An equality stays one at any right-hand side (an infinite one is refused).
      type = 'E';
      rhs = fromFile(lo);
    } else if (flo > -VLTR_INFINITY && fup < VLTR_INFINITY) {
      type = flo == fup ? 'E' : 'R';
      // A ranged row is stored by its upper end and its width, so a G row with 10 and range 4 gets
      // the right-hand side 14 and range 4. Taking the width from the file avoids the rounding of
      // fup - flo.
      rhs = fup;
      // The range as the file gives it, when it gave one.
      range = type == 'R' ? (ranged && width < kFileInfinity ? width : fup - flo) : 0.0;
    } else if (fup < VLTR_INFINITY) {
      type = 'L';
      rhs = fup;
    } else if (flo > -VLTR_INFINITY) {
      type = 'G';
      rhs = flo;
    }
    d.rowType[i] = type;
    d.rhs[i] = rhs;
    d.range[i] = range;
  }
  extendDefaults(d);
  for (int j = 0; j < d.ncols; ++j) setName(d.colNames, j, std::string(colNames_[static_cast<size_t>(j)]));
  for (int i = 0; i < d.nrows; ++i) setName(d.rowNames, i, std::string(rowNames_[static_cast<size_t>(i)]));
  for (int j = 0; j < d.ncols; ++j) {
    const size_t c = static_cast<size_t>(j);
    // The fault must be looked for before markInteger, which sets the lower bound of a
    // semi-continuous column to 0 and would hide a negative one.
    if (semi_[c]) {
      const std::string fault = semiContinuousFault(d, j, std::string(colNames_[c]));
      if (!fault.empty()) return fail(fault);
    }
    // A column marked both semi-continuous and integer is passed as semi-continuous and gets the
    // type 'S'.
    if (semi_[c] || integer_[c]) markInteger(d, j, semi_[c] != 0);
  }
  for (const FileSet &file : sets_) {
    SetRecord set;
    set.type = file.type;
    for (size_t k = 0; k < file.cols.size(); ++k) {
      // Set members are looked up here, when all columns are known wherever the SOS section stood.
      const int j = columnOf(file.cols[k]);
      if (j < 0) return fail(lineText(file.lines[k], "the set member \"" + file.cols[k].substr(0, 64) + "\" is no column"));
      set.cols.push_back(j);
      set.weights.push_back(file.weights[k]);
    }
    d.sets.push_back(std::move(set));
  }
  extendDefaults(d);
  d.objRhs = objRhs_;
  d.objSense = sense_;
  putQuadEntries(d.quad, std::move(quadratic_), Repeats::kLastWins);
  return true;
}

}  // namespace

bool readMpsText(const std::string &text, ProblemData &d, std::string *name, std::string *why) {
  // The reader lives for this call alone, and assemble copies the names it needs, so text may be
  // released afterwards. name and why must not be null.
  MpsReader reader(text, d, name, why);
  return reader.read();
}

std::string semiContinuousFault(const ProblemData &d, int j, const std::string &name) {
  char number[64];
  // An empty result means that the column can be used. This must see the bounds as the file gave
  // them, before markInteger has changed them.
  if (d.colLower[j] < 0) {
    snprintf(number, sizeof number, "%g", d.colLower[j]);
    return "the semi-continuous column \"" + name.substr(0, 64) + "\" has the negative lower bound " + number;
  }
  if (d.colUpper[j] >= VLTR_INFINITY)
    return "the semi-continuous column \"" + name.substr(0, 64) + "\" has no finite upper bound";
  return "";
}

void markInteger(ProblemData &d, int j, bool semi) {
  if (semi) {
    d.colType[j] = 'S';
    holdColumnLimits(d);
    // The lower bound moves to colLimit and the column itself starts at 0, so that 0 is allowed as
    // well. Bounds of 2 and 10 become limit 2 with bounds 0 and 10.
    d.colLimit[j] = d.colLower[j] > 0 ? d.colLower[j] : 0.0;
    d.colLower[j] = 0.0;
  } else {
    // Integer bounds within 0 and 1 make a binary, including a column fixed at 0 or 1. Bounds of 0
    // and 5 give 'I', so the bounds must be final before this call.
    d.colType[j] = d.colLower[j] >= 0.0 && d.colUpper[j] <= 1.0 ? 'B' : 'I';
  }
}

}  // namespace vltr
