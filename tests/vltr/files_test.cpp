// Writing problems as MPS and LP files and reading them back.
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "vltr_test_support.h"

namespace {

// Adds file helpers and a small mixed integer model to the shared fixture. The round trip tests
// write the problem in prob to a temporary file, read it back into the same handle and compare.
class FilesTest : public VltrTest {
 protected:
  std::string path(const std::string &leaf) { return files.path(leaf); }
  // Returns the whole file as one string. A file that cannot be opened gives an empty string, so a
  // search for a section in it fails.
  static std::string fileText(const std::string &file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // max 3x + 2y + 4z + w with 6 <= x + y + z + w <= 10 (a range row),
  // x + 2z <= 5, an SOS1 {y, z}, x and w integer on [0, 3].
  void loadModel() {
    const char types[] = {'R', 'L'};
    // For an 'R' row the right-hand side is the upper end and the range is the width below it: 10
    // - 4 = 6 gives the lower end.
    const double rhs[] = {10, 5}, range[] = {4, 0}, obj[] = {3, 2, 4, 1};
    // Column j owns the entries from start[j] up to start[j + 1], so there is one start more than
    // columns. Column x owns entries 0 and 1, with coefficient 1 in both rows.
    const int start[] = {0, 2, 3, 5, 6};
    const int rows[] = {0, 1, 0, 0, 1, 0};
    const double values[] = {1, 1, 1, 1, 2, 1};
    const double lower[] = {0, 0, 0, 0}, upper[] = {3, 8, 8, 3};
    // A failed ASSERT returns from this helper, not from the test that called it; the test goes on
    // with whatever is loaded.
    ASSERT_EQ(0, VLTRloadlp(prob, "model", 4, 2, types, rhs, range, obj, start, nullptr, rows, values, lower, upper));
    ASSERT_EQ(0, VLTRchgobjsense(prob, -1));
    const int cols[] = {0, 3};
    ASSERT_EQ(0, VLTRchgcoltype(prob, 2, cols, "II"));
    const int64_t setStart = 0;
    const int members[] = {1, 2};
    const double weights[] = {1, 2};
    ASSERT_EQ(0, VLTRaddsets64(prob, 1, 2, "1", &setStart, members, weights));
    // Names are packed one after another, each closed by a zero byte, and the last two arguments
    // are the first and last index, both included.
    ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_COLUMNS, "x\0y\0z\0w\0", 0, 3));
    ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_ROWS, "total\0cap\0", 0, 1));
  }
  // Uses EXPECT because an ASSERT needs a function that returns void.
  double solveMip() {
    EXPECT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
    EXPECT_EQ(VLTR_MIP_OPTIMAL, intAttrib(VLTR_MIPSTATUS));
    double f = 0;
    EXPECT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPOBJVAL, &f));
    return f;
  }
  std::vector<std::string> names(int type, int count) { return namesOf(prob, type, count); }

  TempFiles files{"vltr_files_"};
};

TEST_F(FilesTest, MaximizedMipWithRangeRowSetAndNamesSurvivesBothFormats) {
  loadModel();
  const double optimum = solveMip();
  // x = 3, y = 7 (the range caps the sum at 10), z = w = 0: 23; without the
  // set z = 1, y = 6 would give 25.
  EXPECT_NEAR(23, optimum, 1e-6);
  for (const char *flags : {"", "l"}) {
    SCOPED_TRACE(flags);
    const std::string file = path(std::string("model") + (flags[0] ? ".lp" : ".mps"));
    // Loaded again on each turn, because the turn before left the problem it read from a file in
    // the handle.
    loadModel();
    ASSERT_EQ(0, VLTRwriteprob(prob, file.c_str(), flags)) << lastError(prob);
    // Empties the handle, so what is checked below must come from the file and not from the model
    // that was written.
    loadEmpty();
    ASSERT_EQ(0, VLTRreadprob(prob, file.c_str(), flags)) << lastError(prob);
    ASSERT_EQ(4, intAttrib(VLTR_ORIGINALCOLS));
    ASSERT_EQ(2, intAttrib(VLTR_ORIGINALROWS));
    EXPECT_EQ(1, intAttrib(VLTR_SETS));
    EXPECT_EQ((std::vector<std::string>{"x", "y", "z", "w"}), names(VLTR_NAMES_COLUMNS, 4));
    EXPECT_EQ((std::vector<std::string>{"total", "cap"}), names(VLTR_NAMES_ROWS, 2));
    const RowBounds rows = rowBoundsOf(prob, 2);
    EXPECT_EQ('R', rows.type[0]);
    EXPECT_EQ(10.0, rows.rhs[0]);
    EXPECT_EQ(4.0, rows.range[0]);
    EXPECT_EQ('L', rows.type[1]);
    char coltypes[4];
    ASSERT_EQ(0, VLTRgetcoltype(prob, coltypes, 0, 3));
    EXPECT_EQ('I', coltypes[0]);
    EXPECT_EQ('C', coltypes[1]);
    EXPECT_EQ('I', coltypes[3]);
    // Solving again covers what is not compared one by one above, such as the matrix, the bounds
    // and the objective sense.
    EXPECT_NEAR(optimum, solveMip(), 1e-6);
  }
}

TEST_F(FilesTest, QuadraticObjectiveSemiContinuousColumnAndRhsNameInMps) {
  // min (x-1)^2 + (y-2)^2 + 5 over x + y <= 2: 0.5 at (0.5, 1.5).
  ASSERT_EQ(0, load(projectionQp()));
  // Column -1 stands for the objective constant, kept with its sign reversed, so -5 adds 5. The
  // optimum 0.5 expected after the read includes it.
  const int constant[] = {-1};
  const double minusFive[] = {-5};
  ASSERT_EQ(0, VLTRchgobj(prob, 1, constant, minusFive));
  ASSERT_EQ(0, VLTRsetstrcontrol(prob, VLTR_MPSRHSNAME, "B"));
  const std::string file = path("qp.mps");
  ASSERT_EQ(0, VLTRwriteprob(prob, file.c_str(), "")) << lastError(prob);
  EXPECT_NE(std::string::npos, fileText(file).find("QUADOBJ"));
  EXPECT_NE(std::string::npos, fileText(file).find("OBJSENSE\n    MIN"));
  ASSERT_EQ(0, VLTRreadprob(prob, file.c_str(), "")) << lastError(prob);
  EXPECT_EQ(2, intAttrib(VLTR_QELEMS));
  expectOptimum({0.5, 1.5}, 0.5);

  // min x, x >= 1, x semi-continuous with limit 2 on [0, 10]: 2.
  const char type = 'G';
  const double rhs = 1, obj = 1, lower = 0, upper = 10, one = 1;
  const int start[] = {0, 1}, row = 0;
  ASSERT_EQ(0, VLTRloadlp(prob, "sc", 1, 1, &type, &rhs, nullptr, &obj, start, nullptr, &row, &one, &lower, &upper));
  const int col = 0;
  const double limit = 2;
  ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &col, "S"));
  // Now x is 0 or in [2, 10]. The row x >= 1 rules out 0, so the smallest value left is 2.
  ASSERT_EQ(0, VLTRchgglblimit(prob, 1, &col, &limit));
  const std::string scFile = path("sc.mps");
  ASSERT_EQ(0, VLTRwriteprob(prob, scFile.c_str(), "")) << lastError(prob);
  ASSERT_EQ(0, VLTRreadprob(prob, scFile.c_str(), "")) << lastError(prob);
  char got = 0;
  double lb = -1, ub = -1;
  ASSERT_EQ(0, VLTRgetcoltype(prob, &got, 0, 0));
  ASSERT_EQ(0, VLTRgetlb(prob, &lb, 0, 0));
  ASSERT_EQ(0, VLTRgetub(prob, &ub, 0, 0));
  EXPECT_EQ('S', got);
  // The lower bound stays 0 although the limit is 2: the two are separate values, and the file has
  // to keep them apart.
  EXPECT_EQ(0.0, lb);
  EXPECT_EQ(10.0, ub);
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  double x = 0;
  ASSERT_EQ(0, VLTRgetmipsol(prob, &x, nullptr));
  EXPECT_NEAR(2, x, 1e-6);
}

TEST_F(FilesTest, WhatAFormatCannotHoldFailsTheWrite) {
  // One thing a file cannot hold: change puts it into a freshly loaded model, and text is the
  // whole error that the write must give.
  struct Case {
    const char *what;
    const char *flags;
    std::function<void()> change;
    const char *text;
  };
  const Case cases[] = {
      {"indicator", "",
       [&] {
         const int rowIndex = 1, col = 0, comp = 1;
         ASSERT_EQ(0, VLTRsetindicators(prob, 1, &rowIndex, &col, &comp));
       },
       "VLTRwriteprob: row 1 is an indicator row, which the file formats cannot hold"},
      {"semi-integer", "",
       [&] {
         const int col = 1;
         ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &col, "R"));
       },
       "VLTRwriteprob: column 1 of type 'R' cannot be written in MPS format"},
      {"quadratic row", "l",
       [&] {
         const int col = 0;
         const double q = 1;
         ASSERT_EQ(0, VLTRaddqmatrix64(prob, 0, 1, &col, &col, &q));
       },
       "VLTRwriteprob: row 0 has a quadratic part, which the file formats cannot hold"},
      {"blank in a name", "",
       [&] { ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_COLUMNS, "a b\0", 2, 2)); },
       "VLTRwriteprob: the name \"a b\" of column 2 holds a blank, which files cannot hold"},
      {"unknown flag", "x", [] {}, "VLTRwriteprob: unknown flag 'x' (only 'l', LP format, is known)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh model undoes the change made by the case before, which would otherwise be reported
    // in place of this one.
    loadModel();
    c.change();
    const std::string file = path("refused.mps");
    // All cases share one path, so an older file has to go before its absence can prove anything.
    std::remove(file.c_str());
    EXPECT_NE(0, VLTRwriteprob(prob, file.c_str(), c.flags));
    EXPECT_EQ(c.text, lastError(prob));
    // The refusal must come before the file is created, so that no partial file is left.
    EXPECT_EQ(nullptr, std::fopen(file.c_str(), "r"));
  }
}

TEST_F(FilesTest, FailedReadChangesNothing) {
  loadModel();
  const std::string garbage = path("garbage.mps");
  {
    std::ofstream out(garbage);
    // Column x names the rows r9 and r8, which the ROWS section does not declare, and the last
    // line starts no known section.
    out << "NAME bad\nROWS\n N obj\n L r1\nCOLUMNS\n x r9 1 r8\nNOT A SECTION\n";
  }
  const std::string garbageLp = path("garbage.lp");
  {
    std::ofstream out(garbageLp);
    out << "this is not ) an LP file at all\n";
  }
  const std::string missing = path("missing.mps");
  for (const std::string &file : {missing, garbage, garbageLp}) {
    SCOPED_TRACE(file);
    EXPECT_NE(0, VLTRreadprob(prob, file.c_str(), ""));
    // The text is read before the counts below, as a call that succeeds may clear it.
    EXPECT_NE(std::string::npos, lastError(prob).find(file)) << lastError(prob);
    // The counts of the model from loadModel: 4 columns, 2 rows and one set.
    EXPECT_EQ(4, intAttrib(VLTR_ORIGINALCOLS));
    EXPECT_EQ(2, intAttrib(VLTR_ORIGINALROWS));
    EXPECT_EQ(1, intAttrib(VLTR_SETS));
  }
}

}  // namespace
