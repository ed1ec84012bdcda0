// Names of rows and columns as files of the library write them.
#pragma once

#include <string>

#include "records/problem_record.h"

namespace vltr {

// The index's name, or kind followed by the index for an unnamed one.
inline std::string fileName(const NameList &list, int index, char kind) {
  const bool named = index < static_cast<int>(list.names.size()) && !list.names[index].empty();
  return named ? list.names[index].str() : kind + std::to_string(index);
}

}  // namespace vltr
