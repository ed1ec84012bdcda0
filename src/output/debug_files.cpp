#include "output/debug_files.h"

#include <initializer_list>

#include "core/memory.h"

void releaseIPDebugFiles(IPDebugFiles **files) {
  if (files == nullptr || *files == nullptr) return;
  IPDebugFiles &f = **files;
  for (FILE **stream : {&f.summary, &f.step, &f.barrier, &f.normal, &f.tangential, &f.direct, &f.profile}) {
    if (*stream == nullptr) continue;
    fclose(*stream);
    *stream = nullptr;
  }
  freeBlock(reinterpret_cast<void **>(files));
}
