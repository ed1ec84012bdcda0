#include "lp_sections.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include <coin/CoinLpIO.hpp>

#include "engine_names.h"

namespace vltr {

namespace {

// The engine's own reading of keywords and names, so that the sections
// found here are the ones its reader finds.
class LpWords : public CoinLpIO {
 public:
  LpWords() { messageHandler()->setLogLevel(-1); }
  using CoinLpIO::is_keyword;
  using CoinLpIO::is_subject_to;
};

const LpWords &lpWords() {
  static const LpWords words;
  return words;
}

// The sections in the order a file may hold them; the three kinds of
// integer section share a place, in any order among themselves.
enum class Section { kNone, kObjective, kConstraints, kBounds, kIntegers, kBinaries, kSemiContinuous, kSos, kEnd };

int placeOf(Section s) {
  switch (s) {
    case Section::kNone: return -1;
    case Section::kObjective: return 0;
    case Section::kConstraints: return 1;
    case Section::kBounds: return 2;
    case Section::kIntegers:
    case Section::kBinaries:
    case Section::kSemiContinuous: return 3;
    case Section::kSos: return 4;
    case Section::kEnd: return 5;
  }
  return -1;
}

const char *nameOf(Section s) {
  switch (s) {
    case Section::kObjective: return "objective";
    case Section::kConstraints: return "Subject To";
    case Section::kBounds: return "Bounds";
    case Section::kIntegers: return "Integers";
    case Section::kBinaries: return "Binaries";
    case Section::kSemiContinuous: return "Semi-continuous";
    case Section::kSos: return "SOS";
    case Section::kEnd: return "End";
    default: return "";
  }
}

bool isSense(const std::string &token) {
  static const char *const senses[] = {"MIN", "MINIMIZE", "MINIMISE", "MINIMUM", "MAX", "MAXIMIZE", "MAXIMISE", "MAXIMUM"};
  const std::string word = upper(token);
  for (const char *sense : senses)
    if (word == sense) return true;
  return false;
}

// The section a word starts (kNone for any other word); *twoWords when the
// keyword takes the next word too ("Subject To", "such that").
Section sectionOf(const std::string &token, bool *twoWords) {
  *twoWords = false;
  if (isSense(token)) return Section::kObjective;
  const LpWords &words = lpWords();
  switch (words.is_subject_to(token.c_str())) {
    case 1: return Section::kConstraints;
    case 2: *twoWords = true; return Section::kConstraints;
    default: break;
  }
  switch (words.is_keyword(token.c_str())) {
    case 1: return Section::kBounds;
    case 2: return Section::kIntegers;
    case 3: return Section::kBinaries;
    case 4: return Section::kSemiContinuous;
    case 5: return Section::kSos;
    case 6: return Section::kEnd;
    default: return Section::kNone;
  }
}

// A comment runs from a backslash or slash at the start of a word to the
// end of its line.
std::string withoutComment(const std::string &line) {
  for (size_t k = 0; k < line.size(); ++k)
    if ((line[k] == '\\' || line[k] == '/') && (k == 0 || blank(line[k - 1]))) return line.substr(0, k);
  return line;
}

bool startsNumber(const std::string &token) {
  size_t k = token[0] == '+' || token[0] == '-' ? 1 : 0;
  return k < token.size() && (isdigit(static_cast<unsigned char>(token[k])) || token[k] == '.');
}

// The words of an expression or bound: the pieces between blanks, signs,
// operators and the colon after a label.
std::vector<std::string> expressionWords(const std::string &token) {
  std::vector<std::string> out;
  std::string word;
  for (char c : token) {
    if (strchr("+-<>=:*/^[]", c)) {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

bool infinityOrFree(const std::string &word) {
  const std::string w = upper(word);
  return w == "INF" || w == "INFINITY" || w == "FREE";
}

// A word of the objective, the constraints or the bounds; in the first two
// a word may start with a row's "name:".
bool checkWords(const std::string &token, Section section, size_t line, LpSections *sections, std::string *why) {
  const size_t colon = token.find(':');
  if (section != Section::kBounds && colon != std::string::npos && colon > 0) {
    const std::string label = token.substr(0, colon);
    if (!engineTakesLpName(label)) {
      *why = lineText(line, "the row name \"" + label.substr(0, 64) + "\" is not a valid LP-format name");
      return false;
    }
    if (section == Section::kConstraints) sections->rowLabels.insert(label);
  }
  // The objective is one, without a comparison.
  if (section == Section::kObjective && token.find_first_of("<>=") != std::string::npos) {
    *why = lineText(line, "a comparison (\"" + token.substr(0, 64) + "\") in the objective");
    return false;
  }
  if (startsNumber(token)) {
    if (isinf(strtod(token.c_str(), nullptr))) {
      *why = lineText(line, "the number \"" + token.substr(0, 64) + "\" is beyond the largest number");
      return false;
    }
    return true;
  }
  for (const std::string &word : expressionWords(token)) {
    if (isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.' || infinityOrFree(word)) continue;
    if (!engineTakesLpName(word)) {
      *why = lineText(line, "\"" + word.substr(0, 64) + "\" is not a valid LP-format name");
      return false;
    }
    sections->names.insert(word);
  }
  return true;
}

}  // namespace

bool engineTakesLpName(const std::string &name) {
  // The engine refuses names over 100 characters, which reach it only as
  // stand-ins: their letters are checked piece by piece.
  constexpr size_t kPiece = 64;
  const LpWords &words = lpWords();
  if (words.is_invalid_name(name.substr(0, kPiece).c_str(), false)) return false;
  for (size_t at = kPiece; at < name.size(); at += kPiece)
    if (words.is_invalid_name(("x" + name.substr(at, kPiece)).c_str(), false)) return false;
  return true;
}

bool checkLpSections(std::string *text, LpSections *sections, std::string *why) {
  static const char kNameComment[] = "\\Problem name:";
  const std::vector<std::string> lines = splitLines(*text);
  std::string out;
  Section current = Section::kNone;
  bool seen[static_cast<int>(Section::kEnd) + 1] = {};
  bool takeNextWord = false;
  int objectiveLabels = 0;
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::string &line = lines[li];
    if (current == Section::kNone && line.compare(0, strlen(kNameComment), kNameComment) == 0) {
      sections->problemName = trimmed(line.substr(strlen(kNameComment)));
    }
    std::string kept;
    for (const std::string &token : wordsOf(withoutComment(line))) {
      if (takeNextWord) {
        takeNextWord = false;
        const std::string word = upper(token);
        if (word == "TO" || word == "THAT") {
          kept += " " + token;
          continue;
        }
      }
      bool twoWords = false;
      const Section next = sectionOf(token, &twoWords);
      if (current == Section::kEnd) {
        *why = lineText(li, "\"" + token.substr(0, 64) + "\" comes after the End line");
        return false;
      }
      if (next != Section::kNone) {
        const bool sharedPlace = placeOf(next) == 3 && placeOf(current) == 3;
        if (seen[static_cast<int>(next)] || placeOf(next) < placeOf(current) ||
            (placeOf(next) == placeOf(current) && !sharedPlace)) {
          *why = lineText(li, std::string(seen[static_cast<int>(next)] ? "a second " : "the ") + nameOf(next) +
                                  " section comes after the " + nameOf(current) + " section");
          return false;
        }
        seen[static_cast<int>(next)] = true;
        current = next;
        takeNextWord = twoWords;
        if (current != Section::kSemiContinuous) kept += " " + token;
        continue;
      }
      switch (current) {
        case Section::kNone: break;  // the caller has checked the sense comes first
        case Section::kObjective:
        case Section::kConstraints:
        case Section::kBounds:
          if (!checkWords(token, current, li, sections, why)) return false;
          if (current == Section::kObjective && token.find(':') != std::string::npos && ++objectiveLabels > 1) {
            *why = lineText(li, "a second objective (\"" + token.substr(0, 64) + "\")");
            return false;
          }
          break;
        case Section::kIntegers:
        case Section::kBinaries:
        case Section::kSemiContinuous:
          if (!engineTakesLpName(token)) {
            *why = lineText(li, "\"" + token.substr(0, 64) + "\" in the " + nameOf(current) +
                                    " section is not a column name");
            return false;
          }
          sections->names.insert(token);
          if (current == Section::kSemiContinuous) sections->semiContinuous.insert(token);
          break;
        case Section::kSos:
        case Section::kEnd: break;
      }
      if (current != Section::kSemiContinuous) kept += " " + token;
    }
    out += kept + "\n";
  }
  *text = std::move(out);
  return true;
}

}  // namespace vltr
