// The section of nonlinear coefficients that VSLPwriteprob appends to the
// linear part of a problem file.
#pragma once

#include <string>

namespace vltr {

// The line that opens the section.
constexpr const char *kSlpSectionLine = "SLPDATA";

// Whether a file's text holds the section (a line of its own).
bool holdsSlpSection(const std::string &text);

}  // namespace vltr
