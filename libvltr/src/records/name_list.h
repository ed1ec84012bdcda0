// Names of rows, columns or sets and the lookup of the lowest index of a name.
#pragma once

#include <string>
#include <vector>

#include "problem_record.h"

namespace vltr {

// Gives index its name (the list already holds index).
void setName(NameList &list, int index, const std::string &name);
// Lowest index of name, or -1.
int findName(NameList &list, const std::string &name);
// Grows or shrinks the list to count entries; new ones are unnamed.
void resizeNames(NameList &list, int count);
// Keeps the names whose keep flag is set, in order.
void keepNames(NameList &list, const std::vector<char> &keep);

}  // namespace vltr
