// Problem files that a careless or hostile caller hands to the readers and
// writers: long names, paths that are not regular files, files that are
// empty, binary or cut short.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "../watchdog.h"
#include "slp_test_support.h"

namespace {

class HostileFilesTest : public SlpTest {
 protected:
  std::string path(const std::string &leaf) { return files.path(leaf); }
  std::string fileWith(const std::string &leaf, const std::string &text) {
    const std::string p = path(leaf);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::vector<std::string> names(int type, int count) { return namesOf(prob, type, count); }
  // Two columns (the second integer), a range row and a 'L' row; the first
  // row and the first column carry names of the given length.
  void loadNamed(const std::string &row, const std::string &col) {
    const char types[] = {'R', 'L'};
    const double rhs[] = {10, 5}, range[] = {4, 0}, obj[] = {1, 2};
    const int start[] = {0, 2, 3};
    const int rows[] = {0, 1, 0};
    const double values[] = {1, 2, 3}, lower[] = {0, 0}, upper[] = {4, 3};
    ASSERT_EQ(0, VLTRloadlp(prob, "named", 2, 2, types, rhs, range, obj, start, nullptr, rows, values, lower, upper));
    const int intCol = 1;
    ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &intCol, "I"));
    const std::string rowNames = row + '\0' + "cap" + '\0', colNames = col + '\0' + "y" + '\0';
    ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_ROWS, rowNames.data(), 0, 1)) << lastError(prob);
    ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_COLUMNS, colNames.data(), 0, 1)) << lastError(prob);
  }
  // A refused read fails with a file error naming the caller's path and the
  // reason, and leaves the problem as it was.
  void expectRefused(const std::string &file, const char *flags, const std::string &reason) {
    loadNamed("r", "c");
    EXPECT_EQ(VLTR_ERR_FILE, VLTRreadprob(prob, file.c_str(), flags));
    const std::string text = lastError(prob);
    EXPECT_NE(std::string::npos, text.find("\"" + file + "\"")) << text;
    EXPECT_NE(std::string::npos, text.find(reason)) << text;
    EXPECT_EQ(std::string::npos, text.find("(-")) << text;
    EXPECT_EQ(2, intAttrib(VLTR_ORIGINALCOLS));
    EXPECT_EQ(2, intAttrib(VLTR_ORIGINALROWS));
  }

  TempFiles files{"vltr_hostile_" + std::to_string(getpid()) + "_"};
};

// A name of length n: the kind letter, then letters and digits.
std::string nameOf(char kind, size_t n) {
  std::string name(1, kind);
  while (name.size() < n) name += "abcdefghij0123456789"[name.size() % 20];
  return name;
}

struct LongNameCase {
  size_t length;
  const char *flags;
};

class LongNamesTest : public HostileFilesTest, public ::testing::WithParamInterface<LongNameCase> {};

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
  ASSERT_EQ(0, VLTRgetcoef(prob, 1, 0, &a));
  EXPECT_EQ(2, a);
}

std::vector<LongNameCase> longNameCases() {
  std::vector<LongNameCase> out;
  for (size_t n : {1, 100, 101, 150, 180, 455, 1023})
    for (const char *flags : {"", "l"}) out.push_back({n, flags});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongNamesTest, ::testing::ValuesIn(longNameCases()),
                         [](const ::testing::TestParamInfo<LongNameCase> &info) {
                           return std::to_string(info.param.length) + (info.param.flags[0] ? "_lp" : "_mps");
                         });

std::string mpsWithRow(const std::string &row, const std::string &col) {
  return "NAME x\nROWS\n N obj\n L " + row + "\nCOLUMNS\n    " + col + " obj 1 " + row + " 1\nRHS\n    RHS " + row +
         " 4\nENDATA\n";
}

std::string lpWith(const std::string &row, const std::string &col) {
  return "Minimize\nobj: " + col + " + y\nSubject To\n" + row + ": " + col + " + y >= 2\nEnd\n";
}

struct RefusedCase {
  const char *what;
  const char *leaf;
  std::string text;
  const char *reason;
};

TEST_F(HostileFilesTest, FilesTheEngineCannotTakeAreRefusedCleanly) {
  std::string binary;
  for (int k = 0; k < 4096; ++k) binary += static_cast<char>((k * 37) % 256);
  const std::string longLine = "NAME x\nROWS\n N obj\nCOLUMNS\n    x obj 1" + std::string(600, ' ') + "\nENDATA\n";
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
      int rc = 0;
      runWithWatchdog(r.name, [&] { rc = r.read(c.path.c_str()); });
      EXPECT_EQ(VLTR_ERR_FILE, rc);
      const std::string text = r.slpText ? slpError() : lastError(prob);
      EXPECT_NE(std::string::npos, text.find(c.reason)) << text;
    }
}

// The nonlinear reader reads the linear part from a scratch copy; its
// failure still names the caller's file.
TEST_F(HostileFilesTest, NonlinearReaderNamesTheCallersFile) {
  const std::string file = fileWith("slp.mps", mpsWithRow(nameOf('r', 1024), "x") + "SLPDATA\nENDSLPDATA\n");
  EXPECT_NE(0, VSLPreadprob(slp, file.c_str(), ""));
  const std::string text = slpError();
  EXPECT_NE(std::string::npos, text.find("\"" + file + "\" is not a readable MPS file: a name is longer")) << text;
  EXPECT_EQ(std::string::npos, text.find("vslp")) << text;
}

}  // namespace
