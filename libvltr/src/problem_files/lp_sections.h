// The sections of an LP file, checked before the engine's LP reader sees
// the text.  That reader loops for ever or reads past its buffers on
// sections out of order or after End, reads a Semi-continuous section as
// integers (it has no such columns), and drops every name when one is not
// valid, all without an error: the checks here refuse such files with the
// line at fault, and the Semi-continuous section is read here.
#pragma once

#include <set>
#include <string>

namespace vltr {

struct LpSections {
  // Columns of the Semi-continuous section.
  std::set<std::string> semiContinuous;
  // The problem name of the writer's "\Problem name:" comment.
  std::string problemName;
  // The names of the file (the words that are no numbers or keywords), and
  // the labels ("name:") of its constraints: the engine's reader, when it
  // takes a name for invalid, drops them all for names of its own.
  std::set<std::string> names, rowLabels;
};

// Checks text (an LP file starting with the objective's sense), takes the
// Semi-continuous section out of it (its lines left blank, so that line
// numbers stay) and fills sections.  False, with why set to a text naming
// the line, when the file's sections or the words of a section are not as
// the format has them.
bool checkLpSections(std::string *text, LpSections *sections, std::string *why);

// Whether the engine's LP reader takes name as a row or column name.
bool engineTakesLpName(const std::string &name);

}  // namespace vltr
