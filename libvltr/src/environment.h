// Process-wide state of the library: the nested environment starts and the
// checked mode.
#pragma once

namespace vltr {

bool environmentStarted();
// 1 when column bounds are checked for crossing.
bool checkedMode();

}  // namespace vltr
