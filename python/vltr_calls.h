// The optimizer library's functions the module calls.  Those the library
// does not provide yet are declared weak here, so that the module links and
// reports a clear error until they arrive.
#ifndef VELTRA_VLTR_CALLS_H
#define VELTRA_VLTR_CALLS_H

#include "vltr.h"

extern "C" {
typedef struct vslp_problem_s *VSLPprob;

int VLTRenablemessages(int enable) __attribute__((weak));
int VLTRgetversion(char *version) __attribute__((weak));
int VLTRgetbanner(char *banner) __attribute__((weak));
int VLTRgetcalist_c(VLTRprob prob, int **ids, char ***names, int **flags) __attribute__((weak));
int VLTRgetstringcontrol(VLTRprob prob, int id, char *buffer, int size, int *length) __attribute__((weak));
int VLTRsetstrcontrol(VLTRprob prob, int id, const char *value) __attribute__((weak));
int VLTRgetstringattrib(VLTRprob prob, int id, char *buffer, int size, int *length) __attribute__((weak));
int VLTRgetindex(VLTRprob prob, int type, const char *name, int *index) __attribute__((weak));

int VLTR_bo_getlasterror(void *bo, int *code, char *buffer, int maxbytes, int *length) __attribute__((weak));

int VSLPinit(void) __attribute__((weak));
int VSLPfree(void) __attribute__((weak));
int VSLPcreateprob(VSLPprob *slpprob, VLTRprob *prob) __attribute__((weak));
int VSLPdestroyprob(VSLPprob slpprob) __attribute__((weak));
int VSLPgetlasterror(VSLPprob slpprob, int *code, char *buffer) __attribute__((weak));
int VSLPgetcalist(VSLPprob slpprob, int **ids, char ***names, int **flags) __attribute__((weak));
int VSLPcontrolname(int id, char *name, int *flags) __attribute__((weak));
int VSLPgetintcontrol(VSLPprob slpprob, int id, int *value) __attribute__((weak));
int VSLPgetdblcontrol(VSLPprob slpprob, int id, double *value) __attribute__((weak));
int VSLPgetstrcontrol(VSLPprob slpprob, int id, char *buffer) __attribute__((weak));
int VSLPsetintcontrol(VSLPprob slpprob, int id, int value) __attribute__((weak));
int VSLPsetdblcontrol(VSLPprob slpprob, int id, double value) __attribute__((weak));
int VSLPsetstrcontrol(VSLPprob slpprob, int id, const char *value) __attribute__((weak));
int VSLPgetintattrib(VSLPprob slpprob, int id, int *value) __attribute__((weak));
int VSLPgetdblattrib(VSLPprob slpprob, int id, double *value) __attribute__((weak));
int VSLPgetstrattrib(VSLPprob slpprob, int id, char *buffer) __attribute__((weak));
}

// The library's answer of VSLPinit when its nonlinear part is absent (also
// what a library without VSLPinit means).
constexpr int VSLP_NOT_AVAILABLE = 32;

#endif
