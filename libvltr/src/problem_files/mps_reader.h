// The library's own reader of MPS files (free format: fields are separated
// by blanks).  It reads the file's text in one pass, with every name as the
// file gives it and every number as strtod reads it.
#pragma once

#include <string>

#include "records/problem_record.h"

namespace vltr {

// Reads an MPS text into d (built aside) and its NAME into *name; false,
// with why set ("line n: ..." where a line is at fault), when the text is
// not a readable MPS file.
bool readMpsText(const std::string &text, ProblemData &d, std::string *name, std::string *why);

// Why column j (named name) of a file cannot be semi-continuous, or "": its
// lower bound becomes its limit, which may not be negative, and its upper
// bound must be finite (a semi-continuous column is 0 or in [limit, upper]).
std::string semiContinuousFault(const ProblemData &d, int j, const std::string &name);

// Makes column j of a file integer ('B' within [0, 1], else 'I') or, with
// semi, semi-continuous with its lower bound as its limit.
void markInteger(ProblemData &d, int j, bool semi);

}  // namespace vltr
