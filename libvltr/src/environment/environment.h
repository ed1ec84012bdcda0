// Process-wide state of the library: the nested environment starts and the
// checked mode.
#pragma once

namespace vltr {

bool environmentStarted();
// 1 when column bounds are checked for crossing.
bool checkedMode();
// Whether messages may be shown at all (VLTRenablemessages).
bool messagesEnabled();
// The value of the start-refusing test hook VLTR_REFUSE_START is word.
bool startRefused(const char *word);

}  // namespace vltr
