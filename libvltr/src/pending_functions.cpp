// Functions of the header whose bodies are still being written: each fails
// with a text naming itself.
#include "api_guard.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

using namespace vltr;

extern "C" {

int VLTRreadprob(VLTRprob prob, const char *filename, const char *flags) { return fail(nullptr, kErrState, "VLTRreadprob: not available yet"); }
int VLTRwriteprob(VLTRprob prob, const char *filename, const char *flags) { return fail(nullptr, kErrState, "VLTRwriteprob: not available yet"); }

}  // extern "C"




