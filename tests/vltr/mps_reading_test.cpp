// Reading MPS and LP files: numbers exactly as their text, the conventions
// of the MPS sections, files refused at the line at fault, gzip'd files,
// and messages that quote the file's own names.
#include <math.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <functional>

#include "vltr_test_support.h"

namespace {

// Every test here takes the same path: build a text, write it below the fixture's temporary
// prefix, read it into prob with VLTRreadprob, then look at the result through the library's
// getters or its last error. The helpers report failures with EXPECT rather than ASSERT because
// they return values, so a failing getter is recorded and the test goes on with 0.
class MpsReadingTest : public VltrTest {
protected:
  std::string fileWith(const std::string &leaf, const std::string &text) {
    // The unnamed stream is destroyed at the end of its statement, so the text is flushed and
    // closed before the path goes to a reader. An existing file is truncated, which lets loops
    // reuse one leaf. Binary mode keeps the bytes as given.
    const std::string p = files.path(leaf);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // The text gzip'd into leaf, in members of at most `member` bytes each.
  std::string gzipWith(const std::string &leaf, const std::string &text, size_t member = std::string::npos) {
    const std::string p = files.path(leaf);
    // Members are appended below, so a file left from an earlier call with the same leaf would
    // otherwise stay in front of the new data.
    std::remove(p.c_str());
    // With 250 bytes and member 100 the parts start at 0, 100 and 200 and hold 100, 100 and 50
    // bytes. The test for 0 makes the body run once for an empty text too.
    for (size_t at = 0; at < text.size() || at == 0; at += member) {
      gzFile out = gzopen(p.c_str(), "ab");
      EXPECT_NE(nullptr, out);
      const std::string part = text.substr(at, member);
      // gzwrite returns the count of uncompressed bytes taken, hence the comparison with the part
      // and not with the file's size.
      EXPECT_EQ(static_cast<int>(part.size()), gzwrite(out, part.data(), static_cast<unsigned>(part.size())));
      // Closing flushes what is still buffered and writes the member's trailer, so an error may
      // show only here.
      EXPECT_EQ(Z_OK, gzclose(out));
      if (member == std::string::npos) break;
    }
    return p;
  }
  static std::string wholeFile(const std::string &path) {
    // Binary, as this reads gzip data as well as text. A file that can't be opened gives an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  double lb(int j) {
    // The getters take a first and a last index; j for both asks for a single value, so one double
    // is room enough.
    double v = 0;
    EXPECT_EQ(0, VLTRgetlb(prob, &v, j, j));
    return v;
  }
  double ub(int j) {
    double v = 0;
    EXPECT_EQ(0, VLTRgetub(prob, &v, j, j));
    return v;
  }
  double obj(int j) {
    double v = 0;
    EXPECT_EQ(0, VLTRgetobj(prob, &v, j, j));
    return v;
  }
  double coef(int i, int j) {
    double v = 0;
    EXPECT_EQ(0, VLTRgetcoef(prob, i, j, &v));
    return v;
  }
  char colType(int j) {
    char t = 0;
    EXPECT_EQ(0, VLTRgetcoltype(prob, &t, j, j));
    return t;
  }

  // The process id in the prefix keeps test processes running at the same time from overwriting
  // each other's files.
  TempFiles files{"vltr_mps_reading_" + std::to_string(getpid()) + "_"};
};

// Numbers whose nearest doubles a reader that sums digits misses.
const char *const kNumbers[] = {"0.7", "0.3", "0.1", "2.675", "-1.0000000000000002", "123456.789012345678",
                                "1e-7", "9007199254740993", "4.35", "0.30000000000000004", "+0.7", "6.02214076e19"};

// Comparisons are exact because an error in the last bit is what this looks for. Taking 0.7 as 7 *
// 0.1 gives 0.7000000000000001, and 9007199254740993 is 2^53 + 1, which no double holds, so it
// must become 9007199254740992.
TEST_F(MpsReadingTest, EveryNumberOfAnMpsFileIsTheDoubleNearestItsText) {
  for (const char *number : kNumbers) {
    SCOPED_TRACE(number);
    const double exact = strtod(number, nullptr);
    const std::string n = number;
    // One number is put into the objective, the matrix, a right-hand side, a range and both
    // bounds. The LO line writes its own minus, so a sign in the number is cut off first: "+0.7"
    // gives "-0.7", not "-+0.7". LO follows UP, so the lower bound is set explicitly even where
    // the upper one is negative.
    const std::string file = fileWith("numbers.mps", "NAME numbers\nROWS\n N obj\n L r1\n G r2\nCOLUMNS\n    x obj " + n +
                                                         " r1 " + n + "\n    x r2 1\nRHS\n    rhs r1 " + n +
                                                         " r2 -5\nRANGES\n    rng r2 " + n + "\nBOUNDS\n UP bnd x " + n +
                                                         "\n LO bnd x -" + (n[0] == '-' || n[0] == '+' ? n.substr(1) : n) +
                                                         "\nENDATA\n");
    ASSERT_EQ(0, VLTRreadprob(prob, file.c_str(), "")) << lastError(prob);
    EXPECT_EQ(exact, obj(0));
    EXPECT_EQ(exact, coef(0, 0));
    const RowBounds rows = rowBoundsOf(prob, 2);
    EXPECT_EQ('L', rows.type[0]);
    EXPECT_EQ(exact, rows.rhs[0]);
    // A range of r2 (a 'G' row at -5): [-5, -5 + |range|], the range as given.
    EXPECT_EQ('R', rows.type[1]);
    // An 'R' row reports its width as the range and its upper end as the right-hand side. For 0.7
    // that is width 0.7 and upper end -4.3.
    EXPECT_EQ(fabs(exact), rows.range[1]);
    EXPECT_EQ(-5 + fabs(exact), rows.rhs[1]);
    EXPECT_EQ(exact, ub(0));
    EXPECT_EQ(-fabs(exact), lb(0));
  }
}

TEST_F(MpsReadingTest, EveryNumberOfAnLpFileIsTheDoubleNearestItsText) {
  for (const char *number : kNumbers) {
    SCOPED_TRACE(number);
    const double exact = strtod(number, nullptr);
    // The leading plus is dropped here, so "+0.7" tests the same text as "0.7" in this format.
    const std::string n = number[0] == '+' ? number + 1 : number;
    // The lower bound -1000 stays below every number in the list, so the negative one doesn't
    // cross the bounds of x.
    const std::string file = fileWith("numbers.lp", "Minimize\nobj: " + n + " x + y\nSubject To\nr1: " + n +
                                                        " x + y <= " + n + "\nBounds\n-1000 <= x <= " + n + "\nEnd\n");
    ASSERT_EQ(0, VLTRreadprob(prob, file.c_str(), "")) << lastError(prob);
    EXPECT_EQ(exact, obj(0));
    EXPECT_EQ(exact, coef(0, 0));
    EXPECT_EQ(exact, rowBoundsOf(prob, 1).rhs[0]);
    EXPECT_EQ(exact, ub(0));
  }
}

// The MPS conventions the reader keeps, one file each.
struct ConventionCase {
  const char *what;
  std::string body;  // after "NAME c\nROWS\n N obj\n L r\n E e\n"
  // Runs after the file has been read without error; it captures the fixture and inspects prob.
  std::function<void()> check;
};

TEST_F(MpsReadingTest, MpsConventions) {
  // Each body continues the ROWS section of the common head, so it can declare further rows before
  // its COLUMNS line, as the last case does. Row 0 is r and row 1 is e; the objective has no row
  // index.
  const std::vector<ConventionCase> cases = {
      {"integer markers: upper bound 1 unless bounded", "COLUMNS\n    M1 'MARKER' 'INTORG'\n    x obj 1 r 1\n    y r 1\n"
                                                        "    M2 'MARKER' 'INTEND'\n    z r 1\nBOUNDS\n UP b y 7\nENDATA\n",
       [this] {
         // x gets no bound, so its upper bound becomes 1 and its type binary. The UP line gives y
         // 7 and leaves it a general integer; z stands after INTEND and is continuous without an
         // upper bound.
         EXPECT_EQ('B', colType(0));
         EXPECT_EQ(1.0, ub(0));
         EXPECT_EQ('I', colType(1));
         EXPECT_EQ(7.0, ub(1));
         EXPECT_EQ('C', colType(2));
         EXPECT_EQ(VLTR_INFINITY, ub(2));
       }},
      {"a negative UP bound on a lower bound 0", "COLUMNS\n    x obj 1 r 1\n    y r 1\nBOUNDS\n UP b x -2\n LO b y -5\n UP b y -1\nENDATA\n",
       [this] {
         // UP -2 meets the default lower bound 0 of x and would leave no value, so the lower bound
         // goes to minus infinity. For y the LO line comes first, and its -5 is kept when UP -1
         // follows.
         EXPECT_EQ(-VLTR_INFINITY, lb(0));
         EXPECT_EQ(-2.0, ub(0));
         EXPECT_EQ(-5.0, lb(1));
       }},
      {"ranges of an equality row by their sign", "COLUMNS\n    x obj 1 r 1 e 1\nRHS\n    rhs e 3\nRANGES\n    rng e -4\nENDATA\n",
       [this] {
         const RowBounds rows = rowBoundsOf(prob, 2);
         // A negative range extends an equality downwards: 3 with -4 becomes [-1, 3], reported as
         // upper end 3 and width 4.
         EXPECT_EQ('R', rows.type[1]);
         EXPECT_EQ(3.0, rows.rhs[1]);
         EXPECT_EQ(4.0, rows.range[1]);
       }},
      {"a positive range of an equality row", "COLUMNS\n    x obj 1 r 1 e 1\nRHS\n    rhs e 3\nRANGES\n    rng e 4\nENDATA\n",
       [this] {
         const RowBounds rows = rowBoundsOf(prob, 2);
         // A positive range extends it upwards: 3 with 4 becomes [3, 7], so the reported
         // right-hand side moves to 7.
         EXPECT_EQ('R', rows.type[1]);
         EXPECT_EQ(7.0, rows.rhs[1]);
         EXPECT_EQ(4.0, rows.range[1]);
       }},
      {"many pairs on a line, a vector without a name, a second vector ignored",
       "COLUMNS\n    x obj 2 r 1 e 3\nRHS\n    r 4 e 5\n    other r 9\nENDATA\n",
       [this] {
         EXPECT_EQ(2.0, obj(0));
         EXPECT_EQ(3.0, coef(1, 0));
         const RowBounds rows = rowBoundsOf(prob, 2);
         // The line "r 4 e 5" has no vector name, yet both pairs count. The 9 belongs to the
         // vector "other" and must not replace the 4.
         EXPECT_EQ(4.0, rows.rhs[0]);
         EXPECT_EQ(5.0, rows.rhs[1]);
       }},
      {"the objective's right-hand side is minus its constant", "COLUMNS\n    x obj 1 e 1\nRHS\n    rhs obj 2.5 e 1\nENDATA\n",
       [this] { expectOptimum({1}, 1 - 2.5); }},
      {"free rows after the objective are dropped with their entries",
       " N spare\nCOLUMNS\n    x obj 1 r 1 e 1\n    x spare 4\nRHS\n    rhs e 1 spare 3\nRANGES\n    rng spare 2\nENDATA\n",
       [this] {
         // Entries of spare occur in COLUMNS, RHS and RANGES. They have to be skipped without an
         // error and without shifting the indices of r and e.
         EXPECT_EQ(2, intAttrib(VLTR_ORIGINALROWS));
         EXPECT_EQ((std::vector<std::string>{"r", "e"}), namesOf(prob, VLTR_NAMES_ROWS, 2));
         EXPECT_EQ(1.0, obj(0));
       }},
  };
  for (const ConventionCase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = fileWith("conventions.mps", "NAME c\nROWS\n N obj\n L r\n E e\n" + c.body);
    ASSERT_EQ(0, VLTRreadprob(prob, file.c_str(), "")) << lastError(prob);
    c.check();
  }
}

TEST_F(MpsReadingTest, MalformedMpsFilesAreRefusedAtTheLineAtFault) {
  const std::string head = "NAME m\nROWS\n N obj\n L r\nCOLUMNS\n";
  const struct {
    const char *what;
    std::string text;
    const char *reason;
  } cases[] = {
      {"a second entry of a column in a row", head + "    x obj 1 r 1\n    x r 2\nENDATA\n",
       "line 7: column \"x\" has a second entry in row \"r\""},
      {"a second objective coefficient", head + "    x obj 1 r 1\n    x obj 2\nENDATA\n",
       "line 7: column \"x\" has a second objective coefficient"},
      {"a row that is not in ROWS", head + "    x obj 1 q 1\nENDATA\n", "line 6: \"q\" is no row of the ROWS section"},
      {"a number that is none", head + "    x obj 1 r 1.5.2\nENDATA\n", "line 6: \"1.5.2\" is not a number"},
      {"not a number", head + "    x obj nan r 1\nENDATA\n", "line 6: \"nan\" is not a number"},
      {"no ENDATA", head + "    x obj 1 r 1\n", "it has no ENDATA line (is it cut short?)"},
      {"COLUMNS before ROWS", "NAME m\nCOLUMNS\n    x obj 1\nENDATA\n", "line 2: the COLUMNS section comes before the ROWS section"},
      {"a second ROWS section", head + "    x obj 1 r 1\nROWS\n L s\nENDATA\n", "line 7: a second ROWS section"},
      {"an unknown bound type", head + "    x obj 1 r 1\nBOUNDS\n XX b x 1\nENDATA\n",
       "line 8: the bound type \"XX\" is none of"},
      {"a bound of no column", head + "    x obj 1 r 1\nBOUNDS\n UP b z 1\nENDATA\n",
       "line 8: \"z\" is no column of the COLUMNS section"},
      {"a second right-hand side", head + "    x obj 1 r 1\nRHS\n    rhs r 1\n    rhs r 2\nENDATA\n",
       "line 9: a second right-hand side of row \"r\""},
      {"an unknown row type", "NAME m\nROWS\n N obj\n Q r\nENDATA\n", "line 4: the row type \"Q\" is none of N, E, L and G"},
      {"a line before any section", "    x obj 1\nENDATA\n", "line 1: a line before the first section"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A problem with two columns is loaded before each read, so the column count at the end of the
    // loop shows whether a refused file left it in place.
    ASSERT_EQ(0, load(twoVariableLp()));
    const std::string file = fileWith("malformed.mps", c.text);
    EXPECT_EQ(VLTR_ERR_FILE, VLTRreadprob(prob, file.c_str(), ""));
    const std::string text = lastError(prob);
    EXPECT_NE(std::string::npos, text.find("\"" + file + "\" is not a readable MPS file: ")) << text;
    // A substring is enough: a reason may stop before the rest of the message, as the one for the
    // bound type does before the list of types.
    EXPECT_NE(std::string::npos, text.find(c.reason)) << text;
    EXPECT_EQ(2, intAttrib(VLTR_ORIGINALCOLS));
  }
}

// A model written in both formats, gzip'd (whole, and in several members
// as gzip's concatenation gives), reads as the plain file does.
TEST_F(MpsReadingTest, GzippedFilesReadAsThePlainOnes) {
  for (const char *leaf : {"model.mps", "model.lp"}) {
    SCOPED_TRACE(leaf);
    ASSERT_EQ(0, load(transportation(4)));
    // The sixteen names lie in one buffer, each ended by a NUL, for columns 0 to 15.
    ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_COLUMNS, "a\0b\0c\0d\0e\0f\0g\0h\0i\0j\0k\0l\0m\0n\0o\0p\0", 0, 15));
    const std::string plain = files.path(leaf);
    ASSERT_EQ(0, VLTRwriteprob(prob, plain.c_str(), "")) << lastError(prob);
    // The reference optimum comes from the problem in memory, before any file is read back, so an
    // error in reading can't alter both sides of the comparison.
    ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
    const double optimum = objective();
    const std::string text = wholeFile(plain);
    // npos packs the text as one member; 100 splits it, so the reader has to go on past the end of
    // a member.
    for (size_t member : {std::string::npos, static_cast<size_t>(100)}) {
      SCOPED_TRACE(member);
      const std::string packed = gzipWith(std::string(leaf) + ".gz", text, member);
      // Makes sure the file really holds packed bytes and that the read below is not one of plain
      // text.
      ASSERT_NE(text, wholeFile(packed));
      // Clears the problem, so that the columns, names and optimum checked below can come only
      // from the packed file.
      loadEmpty();
      ASSERT_EQ(0, VLTRreadprob(prob, packed.c_str(), "")) << lastError(prob);
      EXPECT_EQ(16, intAttrib(VLTR_ORIGINALCOLS));
      // The last name is right only if all the names before it kept their places.
      EXPECT_EQ(namesOf(prob, VLTR_NAMES_COLUMNS, 16)[15], "p");
      ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
      EXPECT_NEAR(optimum, objective(), 1e-9);
    }
  }
}

TEST_F(MpsReadingTest, DamagedGzipDataIsRefusedNamingTheFile) {
  const std::string text = "NAME m\nROWS\n N obj\n L r\nCOLUMNS\n    x obj 1 r 1\nRHS\n    rhs r 4\nENDATA\n";
  const std::string packed = wholeFile(gzipWith("whole.mps.gz", text));
  std::string flipped = packed;
  // An exclusive or with a value other than zero changes the byte for certain, whatever it was.
  // The middle of the file lies in the compressed data, away from the gzip header and trailer.
  flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x55);
  // A gzip trailer is 8 bytes long, so cutting 12 also takes the last 4 bytes of compressed data.
  // Two bytes are just the gzip signature: the file is still recognized as gzip'd and refused for
  // its length before its LP text matters.
  const struct {
    const char *leaf;
    std::string bytes;
    const char *reason;
  } cases[] = {
      {"cut.mps.gz", packed.substr(0, packed.size() - 12), "the gzip data is cut short"},
      {"flipped.mps.gz", flipped, "the gzip data is damaged"},
      {"header.lp.gz", packed.substr(0, 2), "the gzip data is cut short"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.leaf);
    ASSERT_EQ(0, load(twoVariableLp()));
    const std::string file = fileWith(c.leaf, c.bytes);
    EXPECT_EQ(VLTR_ERR_FILE, VLTRreadprob(prob, file.c_str(), ""));
    const std::string error = lastError(prob);
    EXPECT_NE(std::string::npos, error.find("\"" + file + "\"")) << error;
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    // As with malformed text, the problem loaded before the failed read is still there.
    EXPECT_EQ(2, intAttrib(VLTR_ORIGINALCOLS));
  }
}

// The LP reader is handed short stand-ins for long names; its complaints
// quote the file's names, never a stand-in.
TEST_F(MpsReadingTest, LpComplaintsQuoteTheFilesNames) {
  const std::string longName = "c" + std::string(90, 'q');
  // The bounds line is the fault: a number is followed by a name with no relation between them.
  const std::string file = fileWith("complaint.lp", "Minimize\nobj: " + longName + " + y\nSubject To\nc1: " + longName +
                                                        " + y >= 2\nBounds\n 3 " + longName + " <= 4\nEnd\n");
  EXPECT_EQ(VLTR_ERR_FILE, VLTRreadprob(prob, file.c_str(), ""));
  const std::string error = lastError(prob);
  // Only the first 64 characters are looked for, so the message may shorten the name.
  EXPECT_NE(std::string::npos, error.find(longName.substr(0, 64))) << error;
  EXPECT_EQ(std::string::npos, error.find("vltrN")) << error;
}

}  // namespace
