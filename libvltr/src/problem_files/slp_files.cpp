// VSLPwriteprob and VSLPreadprob: the linear part as VLTRwriteprob writes
// it, then the section SLPDATA with one line per coefficient
//   COEF row column factor formula-text
// (columns by index, #j), preceded by lines COLUMN j name giving the name
// column j was written with, and ENDSLPDATA.
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "nonlinear_record/slp_record.h"
#include "problem_files.h"
#include "records/api_guard.h"
#include "records/file_reading.h"
#include "slp_file_section.h"

using namespace vltr;

namespace vltr {

namespace {

// Lengths are compared before the text, so a longer line that merely begins with SLPDATA does not
// match. One trailing '\r' is dropped first: "SLPDATA\r" has length 8, is compared as 7 characters
// and matches.
bool isSlpSectionLine(const char *line, size_t length) {
  if (length > 0 && line[length - 1] == '\r') --length;
  return length == strlen(kSlpSectionLine) && strncmp(line, kSlpSectionLine, length) == 0;
}

}  // namespace

// Has to split lines as VSLPreadprob does, or the two would disagree on whether a file holds the
// section. A last line without '\n' ends at the size of the text.
bool holdsSlpSection(const std::string &text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (isSlpSectionLine(text.data() + at, end - at)) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace vltr

namespace {

// The buffer starts as an empty string, so the result is defined even if VLTRgetlasterror writes
// nothing into it.
std::string lastLibraryError(VLTRprob prob) {
  char text[VLTR_MAXMESSAGELENGTH];
  text[0] = '\0';
  VLTRgetlasterror(prob, text);
  return text;
}

}  // namespace

extern "C" {

int VSLPwriteprob(VSLPprob slp, const char *filename, const char *flags) {
  const char *fn = "VSLPwriteprob";
  return slpCall(slp, fn, [&] {
    if (!filename || !filename[0]) return slpFail(slp, kErrArgument, "%s: no file name", fn);
    if (int rc = VLTRwriteprob(slp->prob, filename, flags))
      return slpFail(slp, rc, "%s: %s", fn, lastLibraryError(slp->prob).c_str());
    std::string section = std::string(kSlpSectionLine) + "\n";
    // The names the columns of the formulas were written with: an LP reader
    // may order the columns otherwise.
    std::vector<char> used(slp->prob->data.ncols, 0);
    for (const SlpCoef &c : slp->coefs)
      for (int col : slp->formulaPool.colsOf(c.formula)) used[col] = 1;
    const NameList &names = slp->prob->data.colNames;
    for (int j = 0; j < slp->prob->data.ncols; ++j)
      if (used[j]) {
        // The name list may be shorter than the column count or hold empty names. Such a column is
        // written under a name made from its index plus one, so column 0 becomes C1.
        const bool named = j < static_cast<int>(names.names.size()) && !names.names[j].empty();
        section += "COLUMN " + std::to_string(j) + " " + (named ? names.names[j].str() : "C" + std::to_string(j + 1)) + "\n";
      }
    std::vector<SlpToken> tokens;
    for (const SlpCoef &c : slp->coefs) {
      tokens.clear();
      slp->formulaPool.tokensOf(c.formula).appendTo(&tokens);
      const std::string text = formulaToText(tokens, [](int j) { return "#" + std::to_string(j); },
                                             [](int k) { return "@" + std::to_string(k); });
      char head[96];
      // With 17 significant digits a double reads back exactly. The head takes at most 54
      // characters, counting two integers of 11 and a factor of 24, so 96 is enough.
      snprintf(head, sizeof head, "COEF %d %d %.17g ", c.row, c.col, c.factor);
      section += head + text + "\n";
    }
    section += "ENDSLPDATA\n";
    FILE *file = fopen(filename, "ab");
    if (!file) return slpFail(slp, VLTR_ERR_FILE, "%s: cannot append to \"%.200s\"", fn, filename);
    const bool ok = fwrite(section.data(), 1, section.size(), file) == section.size();
    // fclose is tested first so that the file is closed even after a short write, and because
    // buffered bytes may fail to reach the file only then.
    if (fclose(file) != 0 || !ok) return slpFail(slp, VLTR_ERR_FILE, "%s: cannot write \"%.200s\"", fn, filename);
    return 0;
  });
}

// The text is split into the linear part and the section, the linear part replaces the problem's
// data, and the coefficients are built in locals that enter slp only once the whole section is
// accepted.
int VSLPreadprob(VSLPprob slp, const char *filename, const char *flags) {
  const char *fn = "VSLPreadprob";
  return slpCall(slp, fn, [&] {
    if (!filename || !filename[0]) return slpFail(slp, kErrArgument, "%s: no file name", fn);
    std::string whole, why;
    if (!readRegularFile(filename, &whole, &why))
      return slpFail(slp, VLTR_ERR_FILE, "%s: cannot open \"%.200s\": %s", fn, filename, why.c_str());
    std::string linear, section;
    bool inSection = false;
    size_t from = 0;
    while (from < whole.size()) {
      size_t end = whole.find('\n', from);
      end = end == std::string::npos ? whole.size() : end + 1;
      const size_t length = end - from - (whole[end - 1] == '\n' ? 1 : 0);
      // The opening line goes to neither part. Any later SLPDATA line is ordinary section text
      // and, before ENDSLPDATA, is refused as no coefficient.
      if (!inSection && isSlpSectionLine(whole.data() + from, length))
        inSection = true;
      else
        (inSection ? section : linear).append(whole, from, end - from);
      from = end;
    }
    // The linear part as VLTRreadprob reads it.
    ProblemData saved = slp->prob->data;
    const std::string savedName = slp->prob->name;
    const char *linearFn = "VLTRreadprob";
    slp->prob->lastError.clear();
    int rc = checkFileArgs(slp->prob, linearFn, filename, flags);
    if (!rc) rc = readProblemText(slp->prob, linearFn, filename, std::move(linear), flags);
    if (rc) return slpFail(slp, rc, "%s: %s", fn, lastLibraryError(slp->prob).c_str());
    // The coefficients; a bad line leaves the problem as it was.
    std::vector<SlpCoef> coefs;
    FormulaPool pool;
    std::map<int, int> remap;  // written column -> column read
    why.clear();
    size_t at = 0;
    int lineNo = 0;
    // A file without the section has nothing to end; it is accepted and leaves slp with no
    // coefficients.
    bool ended = section.empty();
    while (why.empty() && at < section.size()) {
      size_t end = section.find('\n', at);
      if (end == std::string::npos) end = section.size();
      std::string text = section.substr(at, end - at);
      at = end + 1;
      // Counted from the line after SLPDATA, so the numbers in the messages are relative to the
      // section, not to the file.
      ++lineNo;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (text == "ENDSLPDATA") {
        ended = true;
        break;
      }
      int row = 0, col = 0, used = 0;
      double factor = 0.0;
      char name[VLTR_MAXNAMELENGTH + 1];
      // The width 1024 must not exceed VLTR_MAXNAMELENGTH, since name has just one byte more, for
      // the terminator.
      if (sscanf(text.c_str(), "COLUMN %d %1024s", &col, name) == 2) {
        // The column of that name now: the same place when it holds the name.
        const NameList &names = slp->prob->data.colNames;
        int now = col;
        if (col < 0 || col >= static_cast<int>(names.names.size()) || names.names[col] != std::string(name))
          if (VLTRgetindex(slp->prob, VLTR_NAMES_COLUMNS, name, &now) != 0 || now < 0) {
            why = "line " + std::to_string(lineNo) + " of SLPDATA names column \"" + name + "\", which the file lacks";
            break;
          }
        // If the file says "COLUMN 3 x" and x is now column 5, remap[3] is 5 and #3 in a formula
        // becomes #5. A COLUMN line therefore has to precede the COEF lines that need it.
        if (col >= 0) remap[col] = now;
        continue;
      }
      // %n does not count in the result of sscanf; it stores in used the offset at which the
      // formula text begins.
      if (sscanf(text.c_str(), "COEF %d %d %lf %n", &row, &col, &factor, &used) != 3 || used == 0) {
        why = "line " + std::to_string(lineNo) + " of SLPDATA is no coefficient";
        break;
      }
      std::vector<SlpToken> infix, parsed;
      why = lexFormula(text.c_str() + used, nullptr, &infix, nullptr);
      if (why.empty()) why = infixToParsed(infix, &parsed);
      auto moved = [&](int j) {
        auto it = remap.find(j);
        return it == remap.end() ? j : it->second;
      };
      // Each token is mapped once, from its written number, so two columns that changed places (1
      // to 2 and 2 to 1) do not map back onto themselves.
      for (SlpToken &t : parsed)
        if (t.type == kTokColumn) t.value = moved(static_cast<int>(t.value));
      if (col >= 0) col = moved(col);
      if (why.empty() && (row < 0 || row >= slp->prob->data.nrows)) why = "row " + std::to_string(row) + " is not a row";
      if (why.empty())
        why = storeCoef(*slp, coefs, pool, row, col, factor, parsed.data(), static_cast<int>(parsed.size()));
      if (!why.empty()) why = "coefficient line " + std::to_string(lineNo) + ": " + why;
    }
    // Catches a file cut off between two lines, where each line that is left reads well but
    // coefficients may be lacking.
    if (why.empty() && !ended) why = "the section SLPDATA has no ENDSLPDATA";
    if (!why.empty()) {
      slp->prob->data = std::move(saved);
      slp->prob->name = savedName;
      return slpFail(slp, VLTR_ERR_FILE, "%s: \"%.200s\": %s", fn, filename, why.c_str());
    }
    // The coefficients refer to formulas by their place in the pool, so both have to be swapped
    // together. The old ones go away with the locals.
    slp->coefs.swap(coefs);
    std::swap(slp->formulaPool, pool);
    slp->hasSolution = false;
    slp->status = kSlpStatusUnstarted;
    slpChanged(*slp);
    return 0;
  });
}

}  // extern "C"
