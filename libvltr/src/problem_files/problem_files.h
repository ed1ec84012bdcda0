// Reading a problem from the text of an MPS or LP file, for VLTRreadprob and
// for VSLPreadprob, which hands over the linear part of its file.
#pragma once

#include <string>

#include "records/problem_record.h"

namespace vltr {

// Fails unless filename is given and flags holds only 'l'.
int checkFileArgs(vltr_problem_s *prob, const char *fn, const char *filename, const char *flags);

// Replaces the problem with the one text holds, in LP format when flags
// holds 'l' or filename ends in ".lp", else MPS; messages name filename.  A
// text that cannot be read leaves the problem as it was.
int readProblemText(vltr_problem_s *prob, const char *fn, const char *filename, std::string text, const char *flags);

}  // namespace vltr
