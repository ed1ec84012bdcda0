// The section of nonlinear coefficients that VSLPwriteprob appends to the
// linear part of a problem file.
#pragma once

namespace vltr {

// The line that opens the section.
constexpr const char *kSlpSectionLine = "SLPDATA";

// Whether the file holds the section (a line of its own).
bool holdsSlpSection(const char *path);

}  // namespace vltr
