// Problem files that a careless or hostile caller hands to the readers and
// writers: long names, paths that are not regular files, files that are
// empty, binary or cut short.
#include <math.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "../watchdog.h"
#include "slp_test_support.h"

namespace {

// Gives the tests files with chosen contents and a small named problem to overwrite. It builds on
// SlpTest because some cases also go through the nonlinear reader and its slp handle.
class HostileFilesTest : public SlpTest {
 protected:
  std::string path(const std::string &leaf) { return files.path(leaf); }
  std::string fileWith(const std::string &leaf, const std::string &text) {
    const std::string p = path(leaf);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before its path is returned. Binary mode keeps the bytes as given.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::vector<std::string> names(int type, int count) { return namesOf(prob, type, count); }
  // Two columns (the second integer), a range row and a 'L' row; the first
  // row and the first column carry names of the given length.
  void loadNamed(const std::string &row, const std::string &col) {
    const char types[] = {'R', 'L'};
    const double rhs[] = {10, 5}, range[] = {4, 0}, obj[] = {1, 2};
    // Column 0 holds 1 in row 0 and 2 in row 1; column 1 holds 3 in row 0. Row 0 is the range 10 -
    // 4 = 6 to 10.
    const int start[] = {0, 2, 3};
    const int rows[] = {0, 1, 0};
    const double values[] = {1, 2, 3}, lower[] = {0, 0}, upper[] = {4, 3};
    ASSERT_EQ(0, VLTRloadlp(prob, "named", 2, 2, types, rhs, range, obj, start, nullptr, rows, values, lower, upper));
    const int intCol = 1;
    ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &intCol, "I"));
    // The zero byte is added as a char so that it becomes part of the string; data() then hands
    // over both names in the packed form that VLTRaddnames reads.
    const std::string rowNames = row + '\0' + "cap" + '\0', colNames = col + '\0' + "y" + '\0';
    ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_ROWS, rowNames.data(), 0, 1)) << lastError(prob);
    ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_COLUMNS, colNames.data(), 0, 1)) << lastError(prob);
  }
  // A refused read fails with a file error naming the caller's path and the
  // reason, and leaves the problem as it was.
  void expectRefused(const std::string &file, const char *flags, const std::string &reason) {
    // A known problem of 2 columns and 2 rows has to be in place first, or the counts below would
    // say nothing about what the refused read left.
    loadNamed("r", "c");
    EXPECT_EQ(VLTR_ERR_FILE, VLTRreadprob(prob, file.c_str(), flags));
    // Copied before the attribute calls below, because a successful call on the problem may clear
    // the text.
    const std::string text = lastError(prob);
    EXPECT_NE(std::string::npos, text.find("\"" + file + "\"")) << text;
    EXPECT_NE(std::string::npos, text.find(reason)) << text;
    // An opening bracket followed by a minus sign would be a negative count shown to the user.
    EXPECT_EQ(std::string::npos, text.find("(-")) << text;
    EXPECT_EQ(2, intAttrib(VLTR_ORIGINALCOLS));
    EXPECT_EQ(2, intAttrib(VLTR_ORIGINALROWS));
  }

  // The process id in the prefix keeps test processes that run at the same time, and child
  // processes, from sharing files.
  TempFiles files{"vltr_hostile_" + std::to_string(getpid()) + "_"};
};

// A name of length n: the kind letter, then letters and digits.
std::string nameOf(char kind, size_t n) {
  // The filler character is chosen by the current length and repeats every 20, so a shortened or
  // shifted name differs from the full one. For example, 'r' and 4 give "rbcd".
  std::string name(1, kind);
  while (name.size() < n) name += "abcdefghij0123456789"[name.size() % 20];
  return name;
}

// One name length with the write and read flags: "" for MPS, "l" for LP.
struct LongNameCase {
  size_t length;
  const char *flags;
};

class LongNamesTest : public HostileFilesTest, public ::testing::WithParamInterface<LongNameCase> {};

// Writes a problem whose first row and first column have names of the given length, empties the
// handle and reads the file back. The values are checked as well as the names, because a name cut
// at the wrong place could shift the fields that follow it.
TEST_P(LongNamesTest, RowAndColumnNamesUpToTheLimitAreWrittenAndReadBack) {
  const LongNameCase c = GetParam();
  const std::string row = nameOf('r', c.length), col = nameOf('c', c.length);
  const std::string file = path(std::string("long") + (c.flags[0] ? ".lp" : ".mps"));
  loadNamed(row, col);
  ASSERT_EQ(0, VLTRwriteprob(prob, file.c_str(), c.flags)) << lastError(prob);
  loadEmpty();
  ASSERT_EQ(0, VLTRreadprob(prob, file.c_str(), c.flags)) << lastError(prob);
  ASSERT_EQ(2, intAttrib(VLTR_ORIGINALCOLS));
  ASSERT_EQ(2, intAttrib(VLTR_ORIGINALROWS));
  EXPECT_EQ((std::vector<std::string>{row, "cap"}), names(VLTR_NAMES_ROWS, 2));
  EXPECT_EQ((std::vector<std::string>{col, "y"}), names(VLTR_NAMES_COLUMNS, 2));
  const RowBounds rows = rowBoundsOf(prob, 2);
  EXPECT_EQ('R', rows.type[0]);
  EXPECT_EQ('L', rows.type[1]);
  EXPECT_EQ(10, rows.rhs[0]);
  EXPECT_EQ(4, rows.range[0]);
  EXPECT_EQ(5, rows.rhs[1]);
  char colTypes[2];
  ASSERT_EQ(0, VLTRgetcoltype(prob, colTypes, 0, 1));
  EXPECT_EQ('I', colTypes[1]);
  double a = 0;
  // Row 1, column 0 is the entry that ties the long column name to the short row name "cap".
  ASSERT_EQ(0, VLTRgetcoef(prob, 1, 0, &a));
  EXPECT_EQ(2, a);
}

// The lengths run up to 1023, the limit quoted in the refusal texts;
// FilesTheEngineCannotTakeAreRefusedCleanly starts at 1024. Seven lengths in two formats give 14
// cases.
std::vector<LongNameCase> longNameCases() {
  std::vector<LongNameCase> out;
  for (size_t n : {1, 100, 101, 150, 180, 455, 1023})
    for (const char *flags : {"", "l"}) out.push_back({n, flags});
  return out;
}

// GoogleTest needs unique test names made of letters, digits and underscores, so length and format
// form the name, as in 455_lp.
INSTANTIATE_TEST_SUITE_P(Lengths, LongNamesTest, ::testing::ValuesIn(longNameCases()),
                         [](const ::testing::TestParamInfo<LongNameCase> &info) {
                           return std::to_string(info.param.length) + (info.param.flags[0] ? "_lp" : "_mps");
                         });

// A small MPS file with one 'L' row and one column. The row name appears in three sections, so a
// long name is met in ROWS, COLUMNS and RHS.
std::string mpsWithRow(const std::string &row, const std::string &col) {
  return "NAME x\nROWS\n N obj\n L " + row + "\nCOLUMNS\n    " + col + " obj 1 " + row + " 1\nRHS\n    RHS " + row +
         " 4\nENDATA\n";
}

// The col text is pasted as it stands in front of "+ y", twice, so it can be more than a name:
// "777 x" becomes a coefficient and a column.
std::string lpWith(const std::string &row, const std::string &col) {
  return "Minimize\nobj: " + col + " + y\nSubject To\n" + row + ": " + col + " + y >= 2\nEnd\n";
}

// One file that must be refused. The ending of leaf picks the reader, and reason is a part of the
// expected text. The reason is a bare pointer, so a string built at run time has to outlive the
// table.
struct RefusedCase {
  const char *what;
  const char *leaf;
  std::string text;
  const char *reason;
};

TEST_F(HostileFilesTest, FilesTheEngineCannotTakeAreRefusedCleanly) {
  std::string binary;
  // Because 37 is odd, k * 37 modulo 256 passes through all 256 byte values, zero included, before
  // it repeats; 4096 bytes hold 16 such rounds.
  for (int k = 0; k < 4096; ++k) binary += static_cast<char>((k * 37) % 256);
  // The line is long through blanks alone, so the limit of 512 counts characters and not fields.
  const std::string longLine = "NAME x\nROWS\n N obj\nCOLUMNS\n    x obj 1" + std::string(600, ' ') + "\nENDATA\n";
  // The cuts are placed by count. The MPS text reaches 48 characters after its COLUMNS section, so
  // 50 ends inside the word RHS. The LP text is exactly 45 characters long before its End line, so
  // that cut leaves whole lines and just End is missing.
  const std::vector<RefusedCase> cases = {
      {"MPS row name of 1024", "row1024.mps", mpsWithRow(nameOf('r', 1024), "x"), "is not a readable MPS file: a name is longer than 1023 characters"},
      {"MPS column name of 5000", "col5000.mps", mpsWithRow("r", nameOf('c', 5000)), "is not a readable MPS file: a name is longer than 1023 characters"},
      {"MPS line of 600", "line.mps", longLine, "is not a readable MPS file: a line is longer than 512 characters"},
      {"LP column name of 1024", "col1024.lp", lpWith("c1", nameOf('c', 1024)), "is not a readable LP file: a name is longer than 1023 characters"},
      {"LP row name of 5000", "row5000.lp", lpWith(nameOf('r', 5000), "x"), "is not a readable LP file: a name is longer than 1023 characters"},
      {"LP name of 100000", "col100000.lp", lpWith("c1", nameOf('c', 100000)), "is not a readable LP file: a name is longer than 1023 characters"},
      {"LP number of 80 digits", "number.lp", lpWith("c1", std::string(80, '7') + " x"), "is not a readable LP file: a number is longer than 64 characters"},
      {"LP word of 6000", "word.lp", lpWith("c1", "x" + std::string(3000, '+') + "y"), "is not a readable LP file: a word is longer than 256 characters"},
      {"empty MPS", "empty.mps", "", "is not a readable MPS file"},
      {"empty LP", "empty.lp", "", "is not a readable LP file"},
      {"binary MPS", "binary.mps", binary, "is not a readable MPS file"},
      {"binary LP", "binary.lp", "Minimize\n" + binary, "is not a readable LP file"},
      {"truncated MPS", "cut.mps", mpsWithRow("r", "x").substr(0, 50), "is not a readable MPS file"},
      {"truncated LP", "cut.lp", lpWith("r", "x").substr(0, 45), "is not a readable LP file: it has no End line"},
  };
  for (const RefusedCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The flags are empty, so a name ending in .lp goes to the LP reader and one ending in .mps to
    // the MPS reader.
    expectRefused(fileWith(c.leaf, c.text), "", c.reason);
  }
}

// The reader's own error count is given only when the engine counted errors.
TEST_F(HostileFilesTest, AnMpsFileWithoutSectionsGivesNoNegativeCount) {
  const std::string file = fileWith("nosections.mps", "just some words\n");
  expectRefused(file, "", "is not a readable MPS file");
  EXPECT_EQ(std::string::npos, lastError(prob).find("errors)")) << lastError(prob);
}

// Each reader refuses a path that is not a regular file from a look at the
// path, before it opens it: a FIFO with no writer would block the open, and
// /dev/zero would never end.
TEST_F(HostileFilesTest, ReadersRefusePathsThatAreNotRegularFiles) {
  // A FIFO with no process writing to it: opening it for reading would wait for a writer that does
  // not come.
  const std::string fifo = path("fifo.mps");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  struct PathCase {
    const char *what;
    std::string path;
    const char *reason;
  };
  const std::vector<PathCase> paths = {
      {"/dev/zero", "/dev/zero", "not a regular file: a device"},
      {"directory", ::testing::TempDir(), "not a regular file: a directory"},
      {"FIFO", fifo, "not a regular file: a FIFO"},
  };
  // One reading function behind a common signature. slpText tells where its error text is found:
  // on the slp handle when true, on prob otherwise.
  struct Reader {
    const char *name;
    std::function<int(const char *)> read;
    bool slpText;
  };
  const std::vector<Reader> readers = {
      {"VLTRreadprob", [this](const char *p) { return VLTRreadprob(prob, p, ""); }, false},
      {"VLTRreadprob LP", [this](const char *p) { return VLTRreadprob(prob, p, "l"); }, false},
      {"VSLPreadprob", [this](const char *p) { return VSLPreadprob(slp, p, ""); }, true},
      {"VLTRreadbasis", [this](const char *p) { return VLTRreadbasis(prob, p, ""); }, false},
      {"VLTRreaddirs", [this](const char *p) { return VLTRreaddirs(prob, p); }, false},
      {"VLTRreadslxsol", [this](const char *p) { return VLTRreadslxsol(prob, p, ""); }, false},
      {"VLTRreadbinsol", [this](const char *p) { return VLTRreadbinsol(prob, p, ""); }, false},
      {"VLTRtunerreadmethod", [this](const char *p) { return VLTRtunerreadmethod(prob, p); }, false},
  };
  loadNamed("r", "c");
  for (const PathCase &c : paths)
    for (const Reader &r : readers) {
      SCOPED_TRACE(std::string(c.what) + " " + r.name);
      // Starts at 0, the success code, so a reader that was not run cannot pass as refused.
      int rc = 0;
      // Run under the watchdog, since a reader that opened one of these paths might not return.
      runWithWatchdog(r.name, [&] { rc = r.read(c.path.c_str()); });
      EXPECT_EQ(VLTR_ERR_FILE, rc);
      const std::string text = r.slpText ? slpError() : lastError(prob);
      EXPECT_NE(std::string::npos, text.find(c.reason)) << text;
    }
}

// The nonlinear reader reads the linear part from a scratch copy; its
// failure still names the caller's file.
TEST_F(HostileFilesTest, NonlinearReaderNamesTheCallersFile) {
  // The linear part alone is at fault, with a row name one character over the limit. The SLPDATA
  // section after it makes the file one for the nonlinear reader.
  const std::string file = fileWith("slp.mps", mpsWithRow(nameOf('r', 1024), "x") + "SLPDATA\nENDSLPDATA\n");
  EXPECT_NE(0, VSLPreadprob(slp, file.c_str(), ""));
  const std::string text = slpError();
  EXPECT_NE(std::string::npos, text.find("\"" + file + "\" is not a readable MPS file: a name is longer")) << text;
  // The name of the scratch copy must not show in the text, as the caller has never seen that
  // file.
  EXPECT_EQ(std::string::npos, text.find("vslp")) << text;
}

}  // namespace

namespace {

// Files whose sections or values the engine's readers once took wrongly:
// they crashed, spun for ever, read a section as another, dropped every
// name, or let through a bound the loaders refuse.
TEST_F(HostileFilesTest, MalformedSectionsAndValuesAreRefusedNamingTheLine) {
  const std::string lpModel = "Minimize\nobj: x + y\nSubject To\nc: x + y >= 1\n";
  const std::string mpsHead = "NAME m\nROWS\n N obj\n L c\nCOLUMNS\n x obj -1 c 1\nRHS\n RHS c 4\n";
  // A column that comes again after thousands of others.
  std::string manyColumns = "NAME m\nROWS\n N obj\n L c\nCOLUMNS\n";
  for (int k = 0; k < 3000; ++k) manyColumns += " c" + std::to_string(k) + " obj 1 c 1\n";
  manyColumns += " c17 c 2\nENDATA\n";
  const std::string digits400 = std::string(400, '9');
  // The text quotes just the first 64 of the 400 digits. This string has to live as long as the
  // table below, which keeps a pointer into it.
  const std::string digitsReason = "line 6: the number \"" + digits400.substr(0, 64) + "\" is beyond the largest number";
  const std::vector<RefusedCase> cases = {
      {"MPS column again after 3000 others", "manycols.mps", manyColumns,
       "line 3006: column \"c17\" comes again after other columns"},
      {"MPS number of 400 digits", "digits.mps", "NAME m\nROWS\n N obj\n L c\nCOLUMNS\n x obj " + digits400 + " c 1\nENDATA\n",
       digitsReason.c_str()},
      {"MPS hexadecimal number beyond the largest", "hex.mps", "NAME m\nROWS\n N obj\n L c\nCOLUMNS\n x obj 0x1p2000 c 1\nENDATA\n",
       "line 6: the number \"0x1p2000\" is beyond the largest number"},
      {"LP section after End", "afterend.lp", "Minimize\nEnd\nSubject To\n", "line 3: \"Subject\" comes after the End line"},
      {"LP Integers after End", "spin.lp", "Minimize\nEnd\nSubject To\nIntegers\n", "line 3: \"Subject\" comes after the End line"},
      {"LP row in the Semi-continuous section", "semirow.lp", lpModel + "Semi-continuous\nlow: x + y >= 2\nEnd\n",
       "line 6: \"low:\" in the Semi-continuous section is not a column name"},
      {"LP number in the Integers section", "intnum.lp", lpModel + "Integers\nx 3\nEnd\n",
       "line 6: \"3\" in the Integers section is not a column name"},
      {"LP Bounds after Integers", "swapped.lp", lpModel + "Integers\nx\nBounds\nx <= 3\nEnd\n",
       "line 7: the Bounds section comes after the Integers section"},
      {"LP second Subject To", "twice.lp", lpModel + "Subject To\nd: x <= 3\nEnd\n",
       "line 5: a second Subject To section comes after the Subject To section"},
      {"LP second objective", "twoobj.lp", lpModel + "Maximize\nEnd\n", "line 5: a second objective section"},
      {"LP invalid name", "badname.lp", "Minimize\nobj: x + y|z\nSubject To\nc: x >= 1\nEnd\n",
       "line 2: \"y|z\" is not a valid LP-format name"},
      {"LP invalid row name", "badrow.lp", "Minimize\nobj: x\nSubject To\nd: x <= 4\n1c: x >= 1\nEnd\n",
       "line 5: the row name \"1c\" is not a valid LP-format name"},
      {"LP number beyond the largest", "huge.lp", "Minimize\nobj: x + 1e400 y\nSubject To\nc: x >= 1\nEnd\n",
       "line 2: the number \"1e400\" is beyond the largest number"},
      {"LP semi-continuous column found nowhere", "semialone.lp", lpModel + "Semi-continuous\nz\nEnd\n",
       "the semi-continuous column \"z\" is in no objective, row or bound"},
      {"LP set repeating a column", "lpsetrepeat.lp", lpModel + "SOS\ns1: S1:: x:1 x:2\nEnd\n",
       "set 0 holds column \"x\" twice"},
      {"LP semi-continuous column without an upper bound", "semifree.lp", lpModel + "Semi-continuous\nx\nEnd\n",
       "the semi-continuous column \"x\" has no finite upper bound"},
      {"LP semi-continuous column with a negative limit", "seminegative.lp",
       lpModel + "Bounds\n-3 <= x <= 5\nSemi-continuous\nx\nEnd\n",
       "the semi-continuous column \"x\" has the negative lower bound -3"},
      {"MPS semi-continuous column with a negative limit", "seminegative.mps",
       "NAME m FREE\n" + mpsHead.substr(7) + "BOUNDS\n LO BND x -3\n SC BND x 5\nENDATA\n",
       "the semi-continuous column \"x\" has the negative lower bound -3"},
      {"LP upper bound -1e30", "upneg.lp", lpModel + "Bounds\nx <= -1e30\nEnd\n",
       "column 0 has upper bound -1e+20, at or below minus the infinity"},
      {"LP lower bound 1e30", "loinf.lp", lpModel + "Bounds\nx >= 1e30\nEnd\n",
       "column 0 has lower bound 1e+20, at or above the infinity"},
      {"LP equality at infinity", "eqinf.lp", "Minimize\nobj: x\nSubject To\nc: x = 1e30\nEnd\n",
       "equality row 0 has the infinite right-hand side"},
      {"MPS upper bound -1e30", "upneg.mps", mpsHead + "BOUNDS\n UP BND x -1e30\nENDATA\n",
       "column 0 has upper bound -1e+20, at or below minus the infinity"},
      {"MPS number beyond the largest", "huge.mps", "NAME m\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1e400 c 1\nENDATA\n",
       "line 6: the number \"1e400\" is beyond the largest number"},
      {"MPS bound beyond the largest", "hugebound.mps", mpsHead + "BOUNDS\n UP BND x -1e999\nENDATA\n",
       "line 10: the number \"-1e999\" is beyond the largest number"},
      {"MPS set repeating a column", "setrepeat.mps", mpsHead + "SOS\n S1\n x 1\n x 2\nENDATA\n",
       "line 12: column \"x\" is in its set twice"},
      {"MPS set member before its set", "setmember.mps", mpsHead + "SOS\n x 1\n S1\nENDATA\n",
       "line 10: a set member before the S1 or S2 line of its set"},
      {"MPS set member that is no column", "setcolumn.mps", mpsHead + "SOS\n S2\n z 1\nENDATA\n",
       "line 11: the set member \"z\" is no column"},
      {"MPS unknown section at the file's line", "badline.mps", "* comment\nNAME m\nOBJSENSE\n    MAX\nROWS\n N obj\nNOT A SECTION\nENDATA\n",
       "line 7: the line \"NOT A SECTION\" starts no section of an MPS file"},
      {"MPS NAME after ROWS", "latename.mps", "ROWS\n N obj\nNAME m\n L c\nCOLUMNS\n    x obj 1 c 1\nENDATA\n",
       "line 3: a NAME line after the ROWS section"},
      {"MPS row named twice", "tworows.mps", "NAME m\nROWS\n N obj\n L c\n L c\nCOLUMNS\n x obj -1 c 1\nENDATA\n",
       "line 5: the row name \"c\" is given twice"},
      {"MPS column in two runs", "twocols.mps",
       "NAME m\nROWS\n N obj\n L c\nCOLUMNS\n x obj -1 c 1\n y obj -1 c 1\n x c 1\nENDATA\n",
       "line 8: column \"x\" comes again after other columns"},
      {"MPS unknown objective sense", "sense.mps", "NAME m\nOBJSENSE\n    SIDEWAYS\n" + mpsHead.substr(7) + "ENDATA\n",
       "line 3: the objective sense \"SIDEWAYS\" is neither MIN nor MAX"},
      {"MPS unknown objective sense on its line", "senseline.mps", "NAME m\nOBJSENSE UP\n" + mpsHead.substr(7) + "ENDATA\n",
       "line 2: the objective sense \"UP\" is neither MIN nor MAX"},
      {"MPS quadratic entry of no column", "quadcol.mps", mpsHead + "QUADOBJ\n x z 2\nENDATA\n",
       "its quadratic section is not readable"},
      {"MPS infinite quadratic entry", "quadinf.mps", mpsHead + "QUADOBJ\n x x 1e400\nENDATA\n",
       "line 10: the number \"1e400\" is beyond the largest number"},
      {"MPS second NAME", "twonames.mps", "NAME a\nNAME b\nROWS\n N obj\nENDATA\n", "line 2: a NAME line after the NAME section"},
  };
  for (const RefusedCase &c : cases)
    runWithWatchdog(c.what, [&] {
      // GoogleTest keeps traces per thread, so a trace set inside the closure covers the checks
      // made there whichever thread runs it.
      SCOPED_TRACE(c.what);
      expectRefused(fileWith(c.leaf, c.text), "", c.reason);
    });
}

// Files on which the engine's LP reader crashed or spun for ever: each is
// read in a child process with an alarm, which must end the read with a
// file error.
TEST_F(HostileFilesTest, LpFilesThatCrashedOrSpunAreRefusedInAChildProcess) {
  // In this style the child starts the test program again and runs this test from its beginning,
  // so it writes its own file, under its own process id, before it reaches the read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<std::string> texts = {
      "Minimize\nEnd\nSubject To\n",
      "Minimize\nEnd\nSubject To\nIntegers\n",
      "Minimize\nEnd\nSubject To\nIntegers\nx\nEnd\n",
      "Minimize\nobj: x\nSubject To\nc: x >= 1\nSemi-continuous\nlow: x + y >= 2\nEnd\n",
  };
  for (size_t k = 0; k < texts.size(); ++k) {
    SCOPED_TRACE(texts[k]);
    const std::string file = fileWith("child" + std::to_string(k) + ".lp", texts[k]);
    // The child leaves with 0 just for VLTR_ERR_FILE. Another return code gives 1, and a crash or
    // the alarm after 30 seconds ends it by a signal, so both fail the check. _exit leaves without
    // running destructors or exit handlers.
    EXPECT_EXIT(
        {
          alarm(30);
          _exit(VLTRreadprob(prob, file.c_str(), "") == VLTR_ERR_FILE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// An LP Semi-continuous section makes its columns semi-continuous, their
// lower bound the limit: y is 0 or in [1, 10], and y <= 2.5 bounds -y.
TEST_F(HostileFilesTest, LpSemiContinuousSectionLoadsSemiContinuousColumns) {
  // z is listed under both Generals and Semi-continuous, which together give type 'R', while y is
  // semi-continuous alone and gets 'S'.
  const std::string file = fileWith("semi.lp",
                                    "Minimize\nobj: - y + z\nSubject To\nc: y + z <= 2.5\nBounds\n1 <= y <= 10\n"
                                    "2 <= z <= 4\nGenerals\nz\nSemi-continuous\ny\nz\nEnd\n");
  ASSERT_EQ(0, VLTRreadprob(prob, file.c_str(), "")) << lastError(prob);
  ASSERT_EQ(2, intAttrib(VLTR_ORIGINALCOLS));
  char types[2];
  ASSERT_EQ(0, VLTRgetcoltype(prob, types, 0, 1));
  EXPECT_EQ('S', types[0]);
  EXPECT_EQ('R', types[1]);  // semi-continuous and integer
  double lower[2], upper[2];
  ASSERT_EQ(0, VLTRgetlb(prob, lower, 0, 1));
  ASSERT_EQ(0, VLTRgetub(prob, upper, 0, 1));
  // The 1 given under Bounds became the limit of y, so the lower bound itself is 0.
  EXPECT_EQ(0, lower[0]);
  EXPECT_EQ(10, upper[0]);
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  ASSERT_EQ(VLTR_MIP_OPTIMAL, intAttrib(VLTR_MIPSTATUS));
  double value = 0;
  ASSERT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPOBJVAL, &value));
  // With z = 0 the row lets y grow to 2.5, inside [1, 10], and the objective -y + z is -2.5.
  EXPECT_NEAR(-2.5, value, 1e-7);
  // The LP writer writes the section back (y alone: z is semi-integer).
  const int z = 1;
  ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &z, "C"));
  const std::string again = path("semi_again.lp");
  ASSERT_EQ(0, VLTRwriteprob(prob, again.c_str(), "l")) << lastError(prob);
  loadEmpty();
  ASSERT_EQ(0, VLTRreadprob(prob, again.c_str(), "l")) << lastError(prob);
  ASSERT_EQ(0, VLTRgetcoltype(prob, types, 0, 1));
  EXPECT_EQ('S', types[0]);
  EXPECT_EQ('C', types[1]);
  ASSERT_EQ(0, VLTRgetlb(prob, lower, 0, 1));
  ASSERT_EQ(0, VLTRgetub(prob, upper, 0, 1));
  // The limit 1 of y is written as its bound and turned back into a limit by the section, so its
  // lower bound reads 0 again.
  EXPECT_EQ((std::vector<double>{0, 0}), std::vector<double>(lower, lower + 2));  // z kept the lower bound 0 of its semi-integer past
  EXPECT_EQ((std::vector<double>{10, 4}), std::vector<double>(upper, upper + 2));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  ASSERT_EQ(VLTR_MIP_OPTIMAL, intAttrib(VLTR_MIPSTATUS));
  ASSERT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPOBJVAL, &value));
  EXPECT_NEAR(-2.5, value, 1e-7);  // y = 2.5, z = 0
}

// NAME is optional in free MPS: a file without it is read, with an empty name.
TEST_F(HostileFilesTest, MpsFileWithoutNameIsRead) {
  const std::string file =
      fileWith("noname.mps", "* no NAME line\nROWS\n N obj\n L c\nCOLUMNS\n x obj -1 c 1\nRHS\n RHS c 4\nENDATA\n");
  // The handle first holds a problem called "named", so the empty name checked below must have
  // replaced an older one.
  loadNamed("r", "c");
  ASSERT_EQ(0, VLTRreadprob(prob, file.c_str(), "")) << lastError(prob);
  EXPECT_EQ(1, intAttrib(VLTR_ORIGINALCOLS));
  EXPECT_EQ(1, intAttrib(VLTR_ORIGINALROWS));
  char name[VLTR_MAXPROBNAMELENGTH + 1];
  ASSERT_EQ(0, VLTRgetprobname(prob, name));
  EXPECT_STREQ("", name);
  // The file asks for the least -x with x <= 4, so x = 4 and the objective is -4.
  expectOptimum({4}, -4);
}

// Both writers keep the whole problem name and both readers give it back.
TEST_F(HostileFilesTest, ProblemNamesAreKeptWhole) {
  const std::string name = "a_problem_name_of_forty_characters_long_";
  for (const char *leaf : {"name.mps", "name.lp"}) {
    SCOPED_TRACE(leaf);
    // The load gives the name "named", which VLTRsetprobname then replaces by the 40 characters to
    // be kept.
    loadNamed("r", "c");
    ASSERT_EQ(0, VLTRsetprobname(prob, name.c_str()));
    const std::string file = path(leaf);
    ASSERT_EQ(0, VLTRwriteprob(prob, file.c_str(), "")) << lastError(prob);
    // Puts another problem in the handle, so the name compared below must come from the file.
    loadEmpty();
    ASSERT_EQ(0, VLTRreadprob(prob, file.c_str(), "")) << lastError(prob);
    char got[VLTR_MAXPROBNAMELENGTH + 1];
    ASSERT_EQ(0, VLTRgetprobname(prob, got));
    EXPECT_EQ(name, got);
  }
}

// A name the LP format cannot hold makes the LP writer fail naming it (the
// file is not written); MPS holds it, and reads it back.
TEST_F(HostileFilesTest, NamesInvalidInLpAreRefusedByItsWriterNotDropped) {
  // In LP text these would be taken apart or rejected: "1c" begins like a number, "-c" like a
  // sign, and "c:d" holds the colon that ends a row name.
  for (const std::string &bad : {std::string("1c"), std::string("y|z"), std::string("-c"), std::string("c:d")}) {
    SCOPED_TRACE(bad);
    loadNamed(bad, "c");
    const std::string lp = path("badname_w.lp");
    // A file left by the previous name would make the access check below fail.
    std::remove(lp.c_str());
    EXPECT_EQ(VLTR_ERR_UNSUPPORTED, VLTRwriteprob(prob, lp.c_str(), "l"));
    EXPECT_NE(std::string::npos, lastError(prob).find("the name \"" + bad + "\" of row 0 is not a valid LP-format name"))
        << lastError(prob);
    EXPECT_NE(0, access(lp.c_str(), F_OK));
    const std::string mps = path("badname_w.mps");
    ASSERT_EQ(0, VLTRwriteprob(prob, mps.c_str(), "")) << lastError(prob);
    loadEmpty();
    ASSERT_EQ(0, VLTRreadprob(prob, mps.c_str(), "")) << lastError(prob);
    // The same name that LP refuses must come back from MPS unchanged, beside the untouched "cap".
    EXPECT_EQ((std::vector<std::string>{bad, "cap"}), names(VLTR_NAMES_ROWS, 2));
  }
}

}  // namespace

namespace {

// What a problem holds, for comparing two reads.
struct Snapshot {
  // With both counts known, the position of a number in values fixes its meaning, so two snapshots
  // can be compared entry by entry.
  int ncols = 0, nrows = 0;
  std::vector<double> values;  // bounds, objective, rhs, ranges, dense matrix
  std::string types;           // column and row types
};

// Gathers the numbers in a fixed order: lower bounds, upper bounds, objective, right-hand sides,
// ranges, then the matrix row by row with its zeros. Names, sets, semi-continuous limits and
// quadratic parts are not included, so a test that cares for them has to check them itself.
Snapshot snapshotOf(VLTRprob p) {
  Snapshot s;
  EXPECT_EQ(0, VLTRgetintattrib(p, VLTR_ORIGINALCOLS, &s.ncols));
  EXPECT_EQ(0, VLTRgetintattrib(p, VLTR_ORIGINALROWS, &s.nrows));
  // The getters take a first and last index, both included. Without columns the last would be -1,
  // so the calls are skipped; rows are guarded in the same way.
  if (s.ncols > 0) {
    std::vector<double> lb(s.ncols), ub(s.ncols), obj(s.ncols);
    std::string types(static_cast<size_t>(s.ncols), ' ');
    EXPECT_EQ(0, VLTRgetlb(p, lb.data(), 0, s.ncols - 1));
    EXPECT_EQ(0, VLTRgetub(p, ub.data(), 0, s.ncols - 1));
    EXPECT_EQ(0, VLTRgetobj(p, obj.data(), 0, s.ncols - 1));
    EXPECT_EQ(0, VLTRgetcoltype(p, &types[0], 0, s.ncols - 1));
    for (auto *v : {&lb, &ub, &obj}) s.values.insert(s.values.end(), v->begin(), v->end());
    s.types += types;
  }
  if (s.nrows > 0) {
    const RowBounds rows = rowBoundsOf(p, s.nrows);
    s.values.insert(s.values.end(), rows.rhs.begin(), rows.rhs.end());
    s.values.insert(s.values.end(), rows.range.begin(), rows.range.end());
    s.types += std::string(rows.type.begin(), rows.type.end());
  }
  for (int i = 0; i < s.nrows; ++i)
    for (int j = 0; j < s.ncols; ++j) {
      double a = 0;
      EXPECT_EQ(0, VLTRgetcoef(p, i, j, &a));
      s.values.push_back(a);
    }
  return s;
}

bool sameSnapshot(const Snapshot &a, const Snapshot &b) {
  // The shapes are compared first, because the loop below uses one index for both lists.
  if (a.ncols != b.ncols || a.nrows != b.nrows || a.types != b.types || a.values.size() != b.values.size())
    return false;
  // The tolerance is 1e-9 for values up to 1 in size and grows with larger ones: 1e-6 at 1000. The
  // test is written as a negated <=, so a NaN on either side counts as a difference.
  for (size_t k = 0; k < a.values.size(); ++k)
    if (!(fabs(a.values[k] - b.values[k]) <= 1e-9 * std::max(1.0, fabs(a.values[k])))) return false;
  return true;
}

// Mutations of a file's text: cut short, lines swapped and doubled,
// sections swapped and doubled, and each number replaced by extreme ones.
std::vector<std::string> mutationsOf(const std::string &text) {
  std::vector<std::string> out;
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> l;
    std::string line;
    // A line is stored when its line break is met, so text after the last break is not among the
    // lines.
    for (char c : text) {
      if (c == '\n') {
        l.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return l;
  }();
  auto join = [](const std::vector<std::string> &l) {
    std::string s;
    for (const std::string &line : l) s += line + "\n";
    return s;
  };
  // Cuts at 0, 7, 14 and so on; the first mutation is an empty file. Steps of 7 fall at varying
  // places within the lines.
  for (size_t at = 0; at < text.size(); at += 7) out.push_back(text.substr(0, at));
  // Line i changes places with the next one, or is written twice in a row. The bound i + 1 keeps
  // the swap inside the list and also holds for an empty list.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::vector<std::string> swapped = lines, doubled = lines;
    std::swap(swapped[i], swapped[i + 1]);
    doubled.insert(doubled.begin() + static_cast<long>(i), lines[i]);
    out.push_back(join(swapped));
    out.push_back(join(doubled));
  }
  // Sections start at lines whose first character is not a blank.
  std::vector<size_t> starts;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty() && !isspace(static_cast<unsigned char>(lines[i][0]))) starts.push_back(i);
  // An end mark, so that the last section has an end like the others: section s covers the lines
  // from starts[s] to before starts[s + 1].
  starts.push_back(lines.size());
  for (size_t s = 0; s + 1 < starts.size(); ++s) {
    const std::vector<std::string> section(lines.begin() + static_cast<long>(starts[s]),
                                           lines.begin() + static_cast<long>(starts[s + 1]));
    std::vector<std::string> doubled = lines;
    // The copy goes right behind the section itself, so the reader meets the same heading twice.
    doubled.insert(doubled.begin() + static_cast<long>(starts[s + 1]), section.begin(), section.end());
    out.push_back(join(doubled));
    // A swap needs a following section, which the last one does not have.
    if (s + 2 < starts.size()) {
      // Built from four pieces: what comes before, the following section, this section, and the
      // rest. With sections A B C D and s = 1, the result is A C B D.
      std::vector<std::string> swapped(lines.begin(), lines.begin() + static_cast<long>(starts[s]));
      swapped.insert(swapped.end(), lines.begin() + static_cast<long>(starts[s + 1]),
                     lines.begin() + static_cast<long>(starts[s + 2]));
      swapped.insert(swapped.end(), section.begin(), section.end());
      swapped.insert(swapped.end(), lines.begin() + static_cast<long>(starts[s + 2]), lines.end());
      out.push_back(join(swapped));
    }
  }
  static const char *const extremes[] = {"1e400", "-1e400", "1e30", "-1e30", "1e20", "-1e20", "nan",
                                         "inf",   "-inf",   "0",    "1e-400", "123456789012345678901234567890"};
  for (size_t at = 0; at < text.size(); ++at) {
    // A number is taken to start at a digit that opens a word. The 3 in "x3" is left alone, and so
    // is the one in "-3", because the character before it is not a blank.
    const bool startsNumber = isdigit(static_cast<unsigned char>(text[at])) && (at == 0 || isspace(static_cast<unsigned char>(text[at - 1])));
    if (!startsNumber) continue;
    size_t end = at;
    while (end < text.size() && !isspace(static_cast<unsigned char>(text[end]))) ++end;
    // The whole word is replaced, not just its digits: "x 10 y" becomes "x 1e400 y" for the first
    // extreme.
    for (const char *e : extremes) out.push_back(text.substr(0, at) + e + text.substr(end));
  }
  return out;
}

// Reads the bytes as they are, without changing line ends, so two files can be compared exactly. A
// file that cannot be opened gives an empty string.
std::string wholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each mutated file read into a problem that holds a model either loads
// what the file says (written again and read back, it gives the same
// problem) or fails with a file error naming it and leaves the model; the
// problem stays usable either way.
TEST_F(HostileFilesTest, MutatedFilesLoadWhatTheySayOrFailCleanly) {
  for (const char *leaf : {"base.mps", "base.lp"}) {
    SCOPED_TRACE(leaf);
    loadNamed("r", "c");
    // A set over both columns is added so that the base file also has a set section for the
    // mutations to cut, double and move.
    const int set[] = {0, 1};
    const int64_t setStart[] = {0};
    const double weights[] = {1, 2};
    ASSERT_EQ(0, VLTRaddsets64(prob, 1, 2, "1", setStart, set, weights))
        << lastError(prob);
    const std::string base = path(leaf);
    ASSERT_EQ(0, VLTRwriteprob(prob, base.c_str(), "")) << lastError(prob);
    const std::vector<std::string> mutations = mutationsOf(wholeFile(base));
    // Drops the four letters of "base" and keeps ".mps" or ".lp", so the files derived from it go
    // to the same reader and writer.
    const std::string suffix = std::string(leaf).substr(4);
    const std::string mutated = path("mutated" + suffix), again = path("again" + suffix);
    int loaded = 0, refused = 0;
    for (size_t m = 0; m < mutations.size(); ++m) {
      // The whole mutated text goes into the trace, so a failure can be repeated from the test
      // output alone.
      SCOPED_TRACE("mutation " + std::to_string(m) + ":\n" + mutations[m]);
      std::ofstream(mutated, std::ios::binary) << mutations[m];
      // Loaded for every mutation: the one before may have replaced the problem, and a refused
      // read is judged by the 2 columns and 2 rows still being there.
      loadNamed("r", "c");
      int rc = -1;
      runWithWatchdog("a mutated read", [&] { rc = VLTRreadprob(prob, mutated.c_str(), ""); });
      if (rc != 0) {
        ++refused;
        ASSERT_EQ(VLTR_ERR_FILE, rc) << lastError(prob);
        EXPECT_NE(std::string::npos, lastError(prob).find("\"" + mutated + "\"")) << lastError(prob);
        EXPECT_EQ(2, intAttrib(VLTR_ORIGINALCOLS));
        EXPECT_EQ(2, intAttrib(VLTR_ORIGINALROWS));
      } else {
        ++loaded;
        const Snapshot first = snapshotOf(prob);
        // A problem that was read may still be one the writer refuses; then there is nothing to
        // compare, and the test goes on to the optimize call.
        if (VLTRwriteprob(prob, again.c_str(), "") == 0) {
          // The copy is read into a second handle, so prob keeps the problem read from the mutated
          // file for the optimize call below.
          VLTRprob other = nullptr;
          ASSERT_EQ(0, VLTRcreateprob(&other));
          EXPECT_EQ(0, VLTRreadprob(other, again.c_str(), "")) << lastError(other);
          EXPECT_TRUE(sameSnapshot(first, snapshotOf(other))) << wholeFile(again);
          EXPECT_EQ(0, VLTRdestroyprob(other));
        }
      }
      // Usable: it optimizes or refuses with a text.
      if (VLTRmipoptimize(prob, "") != 0) EXPECT_FALSE(lastError(prob).empty());
    }
    // Both outcomes must occur more than ten times. Readers that refused everything, or took
    // everything, would otherwise leave one branch of the loop untested.
    EXPECT_GT(loaded, 10);
    EXPECT_GT(refused, 10);
  }
}

// A column with no matrix entry and no objective coefficient, of each type,
// with default and other bounds, first, in the middle and last, is written
// by both writers and read back with its bounds, type and name: the read
// problem is the one written, and written again gives the same file.
struct EmptyColumnCase {
  // The file name, whose ending picks the format.
  const char *leaf;
  char type;
  // A limit of 0 means that none is set.
  double lower, upper, limit;
  // The place of the empty column among the three: 0 first, 1 in the middle, 2 last.
  int position;
};

// Fifteen kinds, in two formats and at three positions, give 90 cases.
std::vector<EmptyColumnCase> emptyColumnCases() {
  struct Kind {
    char type;
    double lower, upper, limit;
  };
  // The last two continuous kinds test how numbers are printed: bounds of 1e-13 must not become 0,
  // and 1/3 and 1/3 + 1e-12 must stay apart, which needs more digits than a short output gives.
  const Kind kinds[] = {{'C', 0, VLTR_INFINITY, 0},  {'C', -2, 3, 0},    {'C', -VLTR_INFINITY, VLTR_INFINITY, 0},
                        {'C', 2, 2, 0},              {'C', -VLTR_INFINITY, -1, 0},
                        {'I', 0, VLTR_INFINITY, 0},  {'I', -3, 5, 0},    {'I', 4, 4, 0},
                        {'B', 0, 1, 0},              {'B', 1, 1, 0},     {'S', 0, 10, 0},
                        {'S', 0, 10, 2},             {'S', 0, 4, 4},     {'C', -1e-13, 1e-13, 0},
                        {'C', 1.0 / 3, 1.0 / 3 + 1e-12, 0}};
  std::vector<EmptyColumnCase> out;
  for (const char *leaf : {"empty.mps", "empty.lp"})
    for (const Kind &k : kinds)
      for (int position = 0; position < 3; ++position) out.push_back({leaf, k.type, k.lower, k.upper, k.limit, position});
  return out;
}

class EmptyColumnsTest : public HostileFilesTest, public ::testing::WithParamInterface<EmptyColumnCase> {};

// Builds the problem around the empty column, writes it, reads it back over another problem, and
// writes it a second time. The checks then compare problem, names, exact bounds, entry count and
// file text.
TEST_P(EmptyColumnsTest, AreWrittenAndReadBackInPlace) {
  const EmptyColumnCase &c = GetParam();
  // min u s.t. u + 2 w >= 1, w <= 0.25 (u = 0.5, w = 0.25), and the empty
  // column e at its position.
  const int e = c.position;
  std::vector<std::string> colNames{"u", "w"};
  colNames.insert(colNames.begin() + e, "e");
  // The other two columns move around e: for e = 0 they are u = 1 and w = 2, for e = 1 they are 0
  // and 2, and for e = 2 they are 0 and 1.
  const int u = e == 0 ? 1 : 0, w = e == 2 ? 1 : 2;
  std::vector<double> obj(3, 0), lower(3, 0), upper(3, VLTR_INFINITY);
  obj[u] = 1;
  upper[w] = 0.25;
  std::vector<int> start{0}, rows;
  std::vector<double> values;
  for (int j = 0; j < 3; ++j) {
    if (j == u || j == w) {
      rows.push_back(0);
      values.push_back(j == u ? 1 : 2);
    }
    // Pushed for the empty column too, which repeats the previous start and so gives it no
    // entries. For e = 1 the starts are 0, 1, 1, 2.
    start.push_back(static_cast<int>(rows.size()));
  }
  const char rowType[] = {'G'};
  const double rhs[] = {1};
  ASSERT_EQ(0, VLTRloadlp(prob, "empty_column", 3, 1, rowType, rhs, nullptr, obj.data(), start.data(), nullptr,
                          rows.data(), values.data(), lower.data(), upper.data()));
  const char type[] = {c.type};
  ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &e, type)) << lastError(prob);
  // The column is listed twice, once for its lower bound "L" and once for its upper bound "U", so
  // one call sets both.
  const int both[] = {e, e};
  const double bounds[] = {c.lower, c.upper};
  ASSERT_EQ(0, VLTRchgbounds(prob, 2, both, "LU", bounds)) << lastError(prob);
  if (c.limit != 0) ASSERT_EQ(0, VLTRchgglblimit(prob, 1, &e, &c.limit)) << lastError(prob);
  std::string packed;
  // Adds the zero byte as a char; it separates the names in the packed list.
  for (const std::string &n : colNames) packed += n + '\0';
  ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_COLUMNS, packed.data(), 0, 2)) << lastError(prob);
  // A single name needs no explicit zero byte, as the string literal ends in one.
  ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_ROWS, "r", 0, 0)) << lastError(prob);
  const Snapshot written = snapshotOf(prob);
  const std::string file = path(c.leaf), again = path(std::string("again_") + c.leaf);
  ASSERT_EQ(0, VLTRwriteprob(prob, file.c_str(), "")) << lastError(prob);
  // Another problem of two columns goes in first, so the comparison below cannot pass on data left
  // in the handle.
  loadNamed("r", "c");
  ASSERT_EQ(0, VLTRreadprob(prob, file.c_str(), "")) << lastError(prob);
  EXPECT_TRUE(sameSnapshot(written, snapshotOf(prob))) << wholeFile(file);
  EXPECT_EQ(colNames, names(VLTR_NAMES_COLUMNS, 3)) << wholeFile(file);
  double readLower = 0, readUpper = 0;
  ASSERT_EQ(0, VLTRgetlb(prob, &readLower, e, e));
  ASSERT_EQ(0, VLTRgetub(prob, &readUpper, e, e));
  // The snapshot allows differences up to 1e-9, so a bound of 1e-13 read back as 0 would pass
  // there. The exact comparison catches it.
  EXPECT_EQ(c.lower, readLower) << wholeFile(file);  // exactly
  EXPECT_EQ(c.upper, readUpper) << wholeFile(file);
  int64_t entries = -1;
  // With null arrays and room for 0 entries the call just reports how many there are in columns 0
  // to 2: one for u and one for w.
  ASSERT_EQ(0, VLTRgetcols64(prob, nullptr, nullptr, nullptr, 0, &entries, 0, 2)) << lastError(prob);
  EXPECT_EQ(2, entries) << "the zero that keeps the empty column is no matrix entry";
  ASSERT_EQ(0, VLTRwriteprob(prob, again.c_str(), "")) << lastError(prob);
  // Equal bytes also cover what a snapshot leaves out. A limit lost in reading, for example, would
  // make the second file differ from the first.
  EXPECT_EQ(wholeFile(file), wholeFile(again));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  double value = 0;
  ASSERT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPOBJVAL, &value));
  // The row needs u >= 1 - 2 * 0.25 = 0.5. The empty column has no objective coefficient, so none
  // of its bounds can change this value.
  EXPECT_NEAR(0.5, value, 1e-7);
}

// Many cases share a format, so the running index makes the names unique. The MPS cases come
// first, which gives Mps_0 to Mps_44 and Lp_45 to Lp_89.
INSTANTIATE_TEST_SUITE_P(Kinds, EmptyColumnsTest, ::testing::ValuesIn(emptyColumnCases()),
                         [](const ::testing::TestParamInfo<EmptyColumnCase> &info) {
                           return std::string(strstr(info.param.leaf, ".lp") ? "Lp" : "Mps") + "_" +
                                  std::to_string(info.index);
                         });

}  // namespace
