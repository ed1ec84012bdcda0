// The MPS and LP parsers and writers of the engine (CoinMpsIO, CoinLpIO)
// keep names and input lines in fixed buffers: a name of a hundred-odd
// characters overruns them, and a long enough word trips an assertion.
// The library therefore hands them short stand-in names and texts whose
// words and lines fit, and puts the real names back afterwards.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace vltr {

enum class FileFormat { kMps, kLp };

// Words up to this length reach the engine as they are.
constexpr size_t kEngineWordLength = 64;
// No word the engine is given is longer (stand-ins are far shorter).
constexpr size_t kEngineTokenLength = 256;
// No line the engine is given is longer (its MPS card holds 880 bytes).
constexpr size_t kEngineLineLength = 512;

// Whether c is white space (ASCII).
bool blank(char c);
// The lines of a text, without their line ends.
std::vector<std::string> splitLines(const std::string &text);
// The blank-separated words of a line.
std::vector<std::string> wordsOf(const std::string &line);
// s in capitals (ASCII).
std::string upper(std::string s);
// "line n: what", n counted from 1 for the 0-based line.
std::string lineText(size_t line, const std::string &what);
// s without the white space at either end.
std::string trimmed(const std::string &s);

// Stand-in names and the names they stand for.
struct NameSwap {
  std::unordered_map<std::string, std::string> real;
  // The name an engine name stands for (itself when it stands for none).
  std::string realOf(const std::string &engineName) const;
};

// Stand-ins for every row and column name of a problem to be written.
std::vector<std::string> standInNames(const std::vector<std::string> &names, char kind, NameSwap *swap);

// The engine's text with the stand-ins replaced by their names; the NAME
// line of MPS and the comment lines of LP are left as they are.
std::string putBackNames(const std::string &text, const NameSwap &swap, FileFormat format);

// Prepares a file's text for the engine's parser: comments go, every word
// longer than kEngineWordLength becomes a stand-in, LP lines are wrapped.
// False, with why set, when the text holds a name longer than
// VLTR_MAXNAMELENGTH - 1 (longestName), a number or word that no stand-in
// can take, or an MPS line that stays too long.
bool prepareForEngine(std::string *text, FileFormat format, size_t longestName, NameSwap *swap, std::string *why);

}  // namespace vltr
