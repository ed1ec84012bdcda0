/* A stand-in of the optimizer library for the loader and engine tests: it
 * exports the 22 names the loader looks up (all but VLTRgetqobj when built
 * with FAKE_VLTR_WITHOUT_GETQOBJ), records every call in fake_vltr_state
 * and answers with the results the test puts there. */
#include <stdio.h>
#include <string.h>

#include "fake_vltr.h"

/* Apart from VLTRgetqobj, the functions below share one path: they append an entry to the calls
   log in this state, then return 0 or the result field the test has set. Nothing is solved or
   stored between calls, so answers depend on these fields and not on what was loaded. The variable
   needs external linkage because the tests find it by name with dlsym and reset it through that
   pointer. */
FakeVltrState fake_vltr_state;

/* Only the address matters: it is the handle given out for each created problem, so two problems
   share one handle. */
static int problems;

/* The attribute lets the compiler check the arguments from the second on against the format. */
static void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void record(const char *format, ...) {
  /* Appending relies on calls being null-terminated; setting calls[0] to null restarts the log. */
  size_t used = strlen(fake_vltr_state.calls);
  va_list args;
  va_start(args, format);
  /* The size left includes the terminator, so a full log truncates instead of overflowing. After
     "createprob;" (11 characters) the next entry starts at offset 11 with 8181 bytes left. */
  vsnprintf(fake_vltr_state.calls + used, sizeof fake_vltr_state.calls - used, format, args);
  va_end(args);
}

int VLTRcreateprob(void **prob) {
  record("createprob;");
  /* On failure *prob is left unwritten. */
  if (fake_vltr_state.createResult != 0) return fake_vltr_state.createResult;
  *prob = &problems;
  return 0;
}
int VLTRdestroyprob(void *prob) {
  record("destroyprob;");
  return prob == &problems ? 0 : 1;
}
int VLTRinit(const char *path) {
  /* Passing NULL to %s is undefined, hence the substitute text. */
  record("init(%s);", path == NULL ? "null" : path);
  return fake_vltr_state.initResult;
}
int VLTRfree(void) {
  record("free;");
  return 0;
}
int VLTRloadlp(void *prob, const char *name, int numCols, int numRows, const char *rowType, const double *rhs,
               const double *range, const double *objective, const int *colStart, const int *colLength,
               const int *entryRow, const double *entryValue, const double *colLower, const double *colUpper) {
  (void)prob, (void)objective, (void)colStart, (void)colLength, (void)entryRow, (void)entryValue;
  (void)colLower, (void)colUpper;
  /* The precision numRows bounds the read of rowType, which needs no terminator; rhs[0] is read
     only when there is a row. */
  record("loadlp(%s,%d,%d,%.*s,%g,%s);", name, numCols, numRows, numRows, rowType, numRows > 0 ? rhs[0] : 0.0,
         range == NULL ? "norange" : "range");
  return fake_vltr_state.loadResult;
}
int VLTRloadqp(void *prob, const char *name, int numCols, int numRows, const char *rowType, const double *rhs,
               const double *range, const double *objective, const int *colStart, const int *colLength,
               const int *entryRow, const double *entryValue, const double *colLower, const double *colUpper,
               int numQEntries, const int *qCol1, const int *qCol2, const double *qValue) {
  (void)prob, (void)name, (void)numCols, (void)numRows, (void)rowType, (void)rhs, (void)range, (void)objective;
  (void)colStart, (void)colLength, (void)entryRow, (void)entryValue, (void)colLower, (void)colUpper;
  (void)numQEntries, (void)qCol1, (void)qCol2, (void)qValue;
  /* loadResult has no effect here; a QP load succeeds regardless. */
  record("loadqp;");
  return 0;
}
int VLTRlpoptimize(void *prob, const char *flags) {
  (void)prob;
  record("lpoptimize(%s);", flags);
  return fake_vltr_state.optimizeResult;
}
int VLTRgetintattrib(void *prob, int attribute, int *value) {
  (void)prob;
  /* Attribute 1010 yields lpStatus, and any other number yields iterations. */
  record("getintattrib(%d);", attribute);
  *value = attribute == 1010 ? fake_vltr_state.lpStatus : fake_vltr_state.iterations;
  return 0;
}
int VLTRgetdblattrib(void *prob, int attribute, double *value) {
  (void)prob;
  record("getdblattrib(%d);", attribute);
  *value = fake_vltr_state.objective;
  return 0;
}
/* Lengths come from numCols and numRows in the state, not from the loaded problem, so the caller's
   arrays must hold that many. Null arrays are skipped. */
int VLTRgetlpsol(void *prob, double *x, double *slack, double *duals, double *reducedCosts) {
  (void)prob;
  record("getlpsol;");
  for (int j = 0; j < fake_vltr_state.numCols; j++) {
    if (x != NULL) x[j] = fake_vltr_state.negateSolution ? -(j + 1) : j + 1;
    if (reducedCosts != NULL) reducedCosts[j] = -(j + 1);
  }
  for (int i = 0; i < fake_vltr_state.numRows; i++) {
    if (slack != NULL) slack[i] = 0;
    /* Distinct values expose index mix-ups: two rows give 10 and 20. */
    if (duals != NULL) duals[i] = 10 * (i + 1);
  }
  return 0;
}
int VLTRgetlicerrmsg(char *buffer, int bufferSize) {
  record("getlicerrmsg(%d);", bufferSize);
  /* Fills the whole buffer, without a terminating null. */
  memset(buffer, 'e', (size_t)bufferSize);
  return 0;
}
int VLTRsetintcontrol(void *prob, int control, int value) {
  (void)prob;
  record("int(%d=%d);", control, value);
  return 0;
}
int VLTRsetdblcontrol(void *prob, int control, double value) {
  (void)prob;
  record("dbl(%d=%g);", control, value);
  return 0;
}
int VLTRsetcheckedmode(int checked) {
  record("checked(%d);", checked);
  return 0;
}
int VLTRgetbasis(void *prob, int *rowStatus, int *colStatus) {
  (void)prob;
  record("getbasis;");
  /* Statuses cycle through 0-3 for rows and 0-4 for columns, so 2 rows give 0, 1 and 3 columns
     give 0, 1, 2. Neither array may be null when its count is positive. */
  for (int i = 0; i < fake_vltr_state.numRows; i++) rowStatus[i] = i % 4;
  for (int j = 0; j < fake_vltr_state.numCols; j++) colStatus[j] = j % 5;
  return 0;
}
int VLTRloadbasis(void *prob, const int *rowStatus, const int *colStatus) {
  (void)prob, (void)rowStatus, (void)colStatus;
  /* The statuses are dropped, so a later VLTRgetbasis still returns its fixed pattern. */
  record("loadbasis;");
  return 0;
}
int VLTRchgobj(void *prob, int count, const int *index, const double *objective) {
  (void)prob, (void)objective;
  /* Indices 0, 1, 2 log "chgobj(3,last 2);"; a count of 0 logs -1 without reading index. */
  record("chgobj(%d,last %d);", count, count > 0 ? index[count - 1] : -1);
  return 0;
}
int VLTRchgmqobj(void *prob, int count, const int *col1, const int *col2, const double *value) {
  (void)prob, (void)count, (void)col1, (void)col2, (void)value;
  record("chgmqobj;");
  return 0;
}
int VLTRchgbounds(void *prob, int count, const int *index, const char *boundType, const double *bound) {
  (void)prob, (void)index, (void)bound;
  /* boundType is read for count characters and needs no terminator. */
  record("chgbounds(%d,%.*s);", count, count, boundType);
  return 0;
}
int VLTRchgrhs(void *prob, int count, const int *index, const double *rhs) {
  (void)prob, (void)index, (void)rhs;
  record("chgrhs(%d);", count);
  return 0;
}
int VLTRchgmcoef(void *prob, int count, const int *row, const int *col, const double *value) {
  (void)prob, (void)row, (void)col, (void)value;
  record("chgmcoef(%d);", count);
  return 0;
}
#ifndef FAKE_VLTR_WITHOUT_GETQOBJ
int VLTRgetqobj(void *prob, int col1, int col2, double *value) {
  (void)prob, (void)col1, (void)col2;
  *value = 0;
  return 0;
}
#endif
