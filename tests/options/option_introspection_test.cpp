/*
 * Checks the option table itself and then the calls that describe an option by its id: name,
 * documentation, type, number of values and the text for each value. The table tests walk all
 * NUM_OPTIONS rows and hold them to the rules that lookup and documentation rely on. The
 * introspection tests preset their output with a marker, so they can tell a refused call that
 * wrote nothing from one that wrote too early. Ids without a descriptor row are refused by these
 * calls just like ids that do not exist.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "options/option_table.h"
#include "test_support.h"

namespace {
constexpr int RC_PARAM = ODX_RC_BAD_PARAMINPUT;

// The name is compared only when rc is 0; refused ids carry an empty text that is not used.
struct NameCase {
  int id;
  int rc;
  const char *name;
};

struct ValueDocCase {
  int id;
  int index;
  int rc;
  const char *text;
};
}  // namespace

TEST(OptionTable, HasOneDescriptorRowPerDescribedId) {
  int descriptorRows = 0;
  std::set<int> ids;
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    // insert reports false in second when the id is already in the set, so ids must be unique over
    // all rows, including those without a descriptor.
    EXPECT_TRUE(ids.insert(row.id).second) << "id twice: " << row.id;
    if (!row.hasDescriptor()) continue;
    descriptorRows++;
    EXPECT_GE(row.id, 1000) << row.name;
    EXPECT_LE(row.id, 3005) << row.name;
    // Compares addresses, so the lookup must return this very row of the table and not a copy or
    // another row with the same id.
    EXPECT_EQ(findDescriptorRow(row.id), &row);
  }
  // A fixed count: adding or removing an option with a descriptor means changing this number too.
  EXPECT_EQ(descriptorRows, 125);
  // Covers ids outside the range 1000 to 3005 as well as ids within it, such as 1018 and 1053,
  // that have no descriptor.
  for (int hidden : {0, 999, 1053, 1083, 1084, 4002, 1018, 999999, -1})
    EXPECT_EQ(findDescriptorRow(hidden), nullptr) << hidden;
}

TEST(OptionTable, DocumentationTextsAreCommentLinesThatFitTheWriterBuffer) {
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    if (!row.hasDescriptor()) continue;
    std::string doc = row.doc;
    EXPECT_LT(doc.size(), 560u) << row.descriptorName;
    // Must stop the test here, because calling back() on an empty string is undefined.
    ASSERT_FALSE(doc.empty()) << row.descriptorName;
    EXPECT_EQ(doc.back(), '\n') << row.descriptorName;
    // Steps from line start to line start and relies on the final newline to end: for "#a\n#b\n"
    // it visits 0 and 3, then reaches 6, the size.
    for (size_t start = 0; start < doc.size(); start = doc.find('\n', start) + 1)
      EXPECT_EQ(doc[start], '#') << row.descriptorName << " at " << start;
    // Every legal named value of an enumerated option is documented
    // (precond's text is a bare "#" line).
    if (row.numValues > 0 && row.id != ODX_PARAM_PRECOND) {
      // Bounded by the legal maximum as well as by the list, since a list may hold names beyond
      // the values a user can set.
      for (int v = 0; v < row.valueDocs.count && v <= row.maxValue; v++) {
        std::string name = row.valueDocs.names[v];
        // An entry with a blank is a sentence, such as "valid option values are 1-2, option 0 is
        // invalid.", not a name that the documentation would list.
        if (name.empty() || name.find(' ') != std::string::npos) continue;
        // The blank after the name keeps a name from matching as the mere beginning of a longer
        // one; the blanks around the number below do the same for digits.
        EXPECT_NE(doc.find("#   " + name + " "), std::string::npos) << row.descriptorName << " " << name;
        EXPECT_NE(doc.find("= " + std::to_string(v) + " ="), std::string::npos) << row.descriptorName << " " << v;
      }
    }
  }
  EXPECT_STREQ(findOptionById(1041)->doc, "# \n");  // precond
}

TEST(Introspection, ParamNameByDescriptor) {
  CapturedContext c;
  // 999 and 3006 sit just outside the range of described ids, while 1018, 1053 and 1083 are
  // refused inside it.
  const NameCase cases[] = {
      {1023, 0, "feastolabs"},     {1028, 0, "opttolabs"},       {1024, 0, "maxtimecpu"},
      {2006, 0, "mip_maxtimecpu"}, {2007, 0, "mip_maxtimereal"}, {1003, 0, "algorithm"},
      {1031, 0, "debug"},          {2024, 0, "mip_heuristic_maxtimecpu"},
      {1053, RC_PARAM, ""},        {4002, RC_PARAM, ""},         {999, RC_PARAM, ""},
      {1018, RC_PARAM, ""},        {1083, RC_PARAM, ""},         {0, RC_PARAM, ""},
      {3006, RC_PARAM, ""},
  };
  for (const NameCase &tc : cases) {
    char buffer[64] = "untouched";
    EXPECT_EQ(ODX_get_param_name(c.ctx, tc.id, buffer, sizeof buffer), tc.rc) << tc.id;
    EXPECT_STREQ(buffer, tc.rc == 0 ? tc.name : "untouched") << tc.id;
  }
  EXPECT_EQ(c.log.all(), "");
}

TEST(Introspection, TextIsCopiedOnlyWithRoomForTheTerminator) {
  CapturedContext c;
  const std::string doc = findOptionById(1003)->doc;
  // One byte longer than the text, and filled with 'z' so that even a partial copy by the refused
  // call would show.
  std::string buffer(doc.size() + 1, 'z');
  EXPECT_EQ(ODX_get_param_doc(c.ctx, 1003, &buffer[0], doc.size()), RC_PARAM);
  EXPECT_EQ(buffer, std::string(doc.size() + 1, 'z'));
  EXPECT_EQ(ODX_get_param_doc(c.ctx, 1003, &buffer[0], doc.size() + 1), 0);
  // Going through c_str() stops at the copied terminator; buffer itself counts that byte in its
  // length and would not equal doc.
  EXPECT_EQ(std::string(buffer.c_str()), doc);

  char name[11];
  EXPECT_EQ(ODX_get_param_name(c.ctx, 1023, name, 10), RC_PARAM);  // "feastolabs" is 10 long
  EXPECT_EQ(ODX_get_param_name(c.ctx, 1023, name, 11), 0);
  EXPECT_EQ(ODX_get_param_name(c.ctx, 1023, nullptr, 11), ODX_RC_NULL_POINTER);
}

TEST(Introspection, TypesAndValueCounts) {
  CapturedContext c;
  struct Case {
    int id;
    int type;
    int numValues;
  };
  // Type 0 belongs to int options such as algorithm (1003), and 2 to the string outdir (1047).
  // Only type 0 rows have a value count above 0, and even there 1014 has none.
  const Case cases[] = {
      {1035, 1, 0}, {1014, 0, 0}, {1057, 0, 8}, {1081, 0, 2}, {1088, 0, 2}, {2033, 0, 2}, {1050, 0, 3},
      {1007, 0, 6}, {1008, 0, 7}, {1012, 0, 4}, {1092, 0, 6}, {2019, 0, 6}, {1067, 0, 2}, {1074, 0, 3},
      {1047, 2, 0}, {2024, 1, 0}, {2025, 1, 0}, {1003, 0, 6},
  };
  for (const Case &tc : cases) {
    int type = -7, count = -7;
    EXPECT_EQ(ODX_get_param_type(c.ctx, tc.id, &type), 0) << tc.id;
    EXPECT_EQ(type, tc.type) << tc.id;
    EXPECT_EQ(ODX_get_num_param_values(c.ctx, tc.id, &count), 0) << tc.id;
    EXPECT_EQ(count, tc.numValues) << tc.id;
  }
  int out = -7;
  EXPECT_EQ(ODX_get_param_type(c.ctx, 1084, &out), RC_PARAM);
  EXPECT_EQ(ODX_get_num_param_values(c.ctx, 4002, &out), RC_PARAM);
  // Checked after both refused calls, so neither may have written to out.
  EXPECT_EQ(out, -7);
}

TEST(Introspection, ValueNamesByIndex) {
  CapturedContext c;
  // The index is the option's value, not a position among the legal ones, so index 0 of 1081 gives
  // a sentence saying that 0 is invalid. The count from ODX_get_num_param_values is no bound for
  // it: 1057 counts 8 values, yet index 7 is refused. An option without named values accepts index
  // 0 alone and gives an empty text.
  const ValueDocCase cases[] = {
      {1081, 1, 0, "forward"},
      {1081, 0, 0, "valid option values are 1-2, option 0 is invalid."},
      {1081, 3, RC_PARAM, ""},
      {1007, 0, 0, "valid option values are 1-5, option 0 is invalid."},
      {1008, 0, 0, "valid option values are 1-6, option 0 is invalid."},
      {1012, 0, 0, "valid option values are 1-3, option 0 is invalid."},
      {1008, 7, RC_PARAM, ""},  // gauss_newton is known to the interpreter only
      {1057, 6, 0, "mklpardiso"},
      {1057, 7, RC_PARAM, ""},
      {1050, 3, 0, "equalities"},
      {1092, 4, 0, ""},
      {1092, 5, 0, "multi"},
      {1067, 1, 0, "1"},
      {1014, 0, 0, ""},
      {1014, 1, RC_PARAM, ""},
      {1047, 0, 0, ""},
      {1003, -1, RC_PARAM, ""},
      {1003, 125, RC_PARAM, ""},
      {2010, 3, 0, "root"},
      {1059, 2, RC_PARAM, ""},  // presolve's expanded is the interpreter's only
  };
  for (const ValueDocCase &tc : cases) {
    char buffer[80] = "untouched";
    EXPECT_EQ(ODX_get_param_value_doc(c.ctx, tc.id, tc.index, buffer, sizeof buffer), tc.rc)
        << tc.id << "/" << tc.index;
    EXPECT_STREQ(buffer, tc.rc == 0 ? tc.text : "untouched") << tc.id << "/" << tc.index;
  }
}

TEST(Introspection, BadContextGives516BeforeTheIdIsLookedAt) {
  char buffer[16];
  int out;
  // Without a context there is no log callback to use, so the message goes to stderr and has to be
  // captured there.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ODX_get_param_name(nullptr, 1003, buffer, sizeof buffer), ODX_RC_BAD_CONTEXT);
  // Id 1 is unknown too, so this result shows which of the two errors wins.
  EXPECT_EQ(ODX_get_param_type(nullptr, 1, &out), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Fatal: ODX_get_param_name() passed NULL for ondrix context pointer.\n"
            "Fatal: ODX_get_param_type() passed NULL for ondrix context pointer.\n");
}
