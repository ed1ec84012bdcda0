/*
 * Rewrites MPS and LP text so that long words fit the engine's parsers, and puts real names back
 * into text the engine wrote. On the way in, prepareForEngine drops comments, notes the words in
 * use and swaps long words for unused short ones. On the way out, standInNames numbers the names
 * and putBackNames resolves them again. Both directions record their pairs in a NameSwap and cut
 * lines with mapWords, so the format passed must be that of the text. The remaining functions are
 * helpers for splitting, trimming and capitals.
 */
#include "engine_names.h"

#include <ctype.h>
#include <string.h>

#include <unordered_set>

namespace vltr {

// The cast matters: isspace is undefined for a negative char, which bytes above 127 are where char
// is signed.
bool blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

namespace {

// What ends a name: a blank, and in LP also the operators and the colon
// after a row name.
bool separator(char c, FileFormat format) {
  // strchr also finds the closing NUL of its string, so without the '\0' test a NUL byte in the
  // line would count as an operator.
  return blank(c) || (format == FileFormat::kLp && c != '\0' && strchr("+-<>=:*/^[]", c) != nullptr);
}

// Calls word(begin, end) for each word of line and gives back the line with
// each word replaced by what word returns.
template <typename Word>
std::string mapWords(const std::string &line, FileFormat format, Word &&word) {
  std::string out;
  size_t at = 0;
  while (at < line.size()) {
    if (separator(line[at], format)) {
      // Separators are copied one at a time, so spacing and operators survive. In LP format "x1
      // +2y" hands over the words "x1" and "2y" and keeps the blank and the plus.
      out += line[at++];
      continue;
    }
    size_t end = at;
    while (end < line.size() && !separator(line[end], format)) ++end;
    out += word(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// An LP comment runs from a word that starts with a backslash or a slash
// to the end of its line.
std::string withoutLpComment(const std::string &line) {
  for (size_t k = 0; k < line.size(); ++k)
    if ((line[k] == '\\' || line[k] == '/') && (k == 0 || blank(line[k - 1]))) return line.substr(0, k);
  return line;
}

// The word must have something before the suffix, so "_low" by itself is an ordinary name.
bool endsWithLow(const std::string &word) { return word.size() > 4 && word.compare(word.size() - 4, 4, "_low") == 0; }

// Breaks a line at blanks into lines of at most kEngineLineLength bytes
// (no word is longer than kEngineTokenLength).
std::string wrapped(const std::string &line) {
  if (line.size() <= kEngineLineLength) return line;
  std::string out, current;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = at;
    while (end < line.size() && blank(line[end])) ++end;
    while (end < line.size() && !blank(line[end])) ++end;
    // A piece is a word with the blanks in front of it, and a break falls between pieces. With 510
    // bytes collected, a piece of 5 bytes starts a new line and brings its blanks along.
    if (current.size() + (end - at) > kEngineLineLength) {
      out += current + "\n";
      current.clear();
    }
    current += line.substr(at, end - at);
    at = end;
  }
  return out + current;
}

std::string longestWordOf(const std::string &line) {
  std::string longest;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && blank(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && !blank(line[end])) ++end;
    // Words are cut at blanks alone here, unlike in mapWords, so the LP text "a+b+c" counts as one
    // word of five characters.
    if (end - at > longest.size()) longest = line.substr(at, end - at);
    at = end;
  }
  return longest;
}

}  // namespace

// The blank-separated words of a line.
std::vector<std::string> wordsOf(const std::string &line) {
  std::vector<std::string> words;
  for (size_t at = 0; at < line.size();) {
    while (at < line.size() && isspace(static_cast<unsigned char>(line[at]))) ++at;
    size_t end = at;
    while (end < line.size() && !isspace(static_cast<unsigned char>(line[end]))) ++end;
    // Blanks at the end of a line leave an empty last piece, which is not a word.
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lineText(size_t line, const std::string &what) { return "line " + std::to_string(line + 1) + ": " + what; }

std::string trimmed(const std::string &s) {
  size_t begin = 0, end = s.size();
  while (begin < end && blank(s[begin])) ++begin;
  while (end > begin && blank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    // A final newline adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three. A
    // carriage return stays at the end of its line, where the word splitters treat it as a blank.
    at = end + 1;
  }
  return out;
}

std::string NameSwap::realOf(const std::string &engineName) const {
  const auto found = real.find(engineName);
  return found == real.end() ? engineName : found->second;
}

std::vector<std::string> standInNames(const std::vector<std::string> &names, char kind, NameSwap *swap) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    // Kind 'r' gives "vltrr1", "vltrr2" and so on. Two calls that share one swap need different
    // kinds, or the second overwrites the pairs of the first.
    out.push_back(std::string("vltr") + kind + std::to_string(k + 1));
    swap->real[out.back()] = names[k];
  }
  return out;
}

std::string putBackNames(const std::string &text, const NameSwap &swap, FileFormat format) {
  std::string out;
  for (const std::string &line : splitLines(text)) {
    const bool keep = format == FileFormat::kMps ? line.compare(0, 4, "NAME") == 0 : line.compare(0, 1, "\\") == 0;
    if (keep) {
      out += line + "\n";
      continue;
    }
    out += mapWords(line, format, [&](const std::string &word) {
             const auto found = swap.real.find(word);
             if (found != swap.real.end()) return found->second;
             // The writer's twin of a range row, "<name>_low".
             if (format == FileFormat::kLp && endsWithLow(word)) {
               // The stem is tried after the whole word has failed. "vltrr3_low" is not in the
               // map, but "vltrr3" is, so the result is its real name followed by "_low".
               const auto stem = swap.real.find(word.substr(0, word.size() - 4));
               if (stem != swap.real.end()) return stem->second + "_low";
             }
             return word;
           }) +
           "\n";
  }
  return out;
}

bool prepareForEngine(std::string *text, FileFormat format, size_t longestName, NameSwap *swap, std::string *why) {
  std::vector<std::string> lines;
  for (std::string &line : splitLines(*text)) {
    // A star opens an MPS comment in the first column alone; elsewhere it may belong to a name.
    if (format == FileFormat::kMps && line.compare(0, 1, "*") == 0) continue;
    lines.push_back(format == FileFormat::kLp ? withoutLpComment(line) : line);
  }
  // Stand-ins must differ from every word the file holds.
  std::unordered_set<std::string> taken;
  for (const std::string &line : lines)
    mapWords(line, format, [&](const std::string &word) {
      if (word.size() <= kEngineWordLength) taken.insert(word);
      return std::string();
    });
  std::unordered_map<std::string, std::string> standIn;
  int next = 0;
  std::string out;
  for (const std::string &line : lines) {
    bool ok = true;
    const std::string swapped = mapWords(line, format, [&](const std::string &word) {
      // mapWords cannot be stopped midway, so after a failure the remaining words pass through
      // unchanged and the first reason stays in why.
      if (!ok || word.size() <= kEngineWordLength) return word;
      // A word that starts with a digit or a point is a number in LP format, and swapping it for a
      // name would change the model.
      if (format == FileFormat::kLp && (isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.')) {
        *why = "a number is longer than " + std::to_string(kEngineWordLength) + " characters";
        ok = false;
        return word;
      }
      // An LP reader makes a range row of "<name>" and "<name>_low".
      const size_t most = format == FileFormat::kLp && endsWithLow(word) ? longestName + 4 : longestName;
      if (word.size() > most) {
        *why = "a name is longer than " + std::to_string(longestName) + " characters";
        ok = false;
        return word;
      }
      std::string &name = standIn[word];
      if (name.empty()) {
        do name = "vltrN" + std::to_string(++next);
        while (taken.count(name));
        swap->real[name] = word;
      }
      return name;
    });
    if (!ok) return false;
    // This is measured after the swaps, when long names have become short. It still catches LP
    // expressions written without blanks, where many short words form one long token.
    if (longestWordOf(swapped).size() > kEngineTokenLength) {
      *why = "a word is longer than " + std::to_string(kEngineTokenLength) + " characters";
      return false;
    }
    // An MPS record must stay on its line, so a long one is refused, while LP lines can be broken
    // at blanks below.
    if (format == FileFormat::kMps && swapped.size() > kEngineLineLength) {
      *why = "a line is longer than " + std::to_string(kEngineLineLength) + " characters";
      return false;
    }
    out += (format == FileFormat::kLp ? wrapped(swapped) : swapped) + "\n";
  }
  *text = std::move(out);
  return true;
}

}  // namespace vltr
