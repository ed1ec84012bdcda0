// The optimizer library libvltr, loaded at run time: the call shapes of the
// functions looked up in it and the table that holds them.
//
// Every function returns 0 on success and a non-zero value on failure.
// Problem handles are opaque; the library creates and destroys them.
// Owning floor: lpengine.
#pragma once

typedef void *VltrProblem;

typedef int VltrCreateProbFn(VltrProblem *prob);
typedef int VltrDestroyProbFn(VltrProblem prob);
typedef int VltrInitFn(const char *path);
typedef int VltrFreeFn(void);
// rowType: 'E', 'G', 'L' (or 'R' with a range) per row; colStart and
// colLength give each column's entries in entryRow and entryValue.
typedef int VltrLoadLpFn(VltrProblem prob, const char *name, int numCols, int numRows, const char *rowType,
                         const double *rhs, const double *range, const double *objective, const int *colStart,
                         const int *colLength, const int *entryRow, const double *entryValue,
                         const double *colLower, const double *colUpper);
// As VltrLoadLpFn, plus the quadratic objective's upper triangle.
typedef int VltrLoadQpFn(VltrProblem prob, const char *name, int numCols, int numRows, const char *rowType,
                         const double *rhs, const double *range, const double *objective, const int *colStart,
                         const int *colLength, const int *entryRow, const double *entryValue,
                         const double *colLower, const double *colUpper, int numQEntries, const int *qCol1,
                         const int *qCol2, const double *qValue);
typedef int VltrLpOptimizeFn(VltrProblem prob, const char *flags);
typedef int VltrGetIntAttribFn(VltrProblem prob, int attribute, int *value);
typedef int VltrGetDblAttribFn(VltrProblem prob, int attribute, double *value);
// Any of the four arrays may be null.
typedef int VltrGetLpSolFn(VltrProblem prob, double *x, double *slack, double *duals, double *reducedCosts);
typedef int VltrGetLicErrMsgFn(char *buffer, int bufferSize);
typedef int VltrSetIntControlFn(VltrProblem prob, int control, int value);
typedef int VltrSetDblControlFn(VltrProblem prob, int control, double value);
typedef int VltrSetCheckedModeFn(int checked);
// Row statuses first, then column statuses; either may be null.
typedef int VltrGetBasisFn(VltrProblem prob, int *rowStatus, int *colStatus);
typedef int VltrLoadBasisFn(VltrProblem prob, const int *rowStatus, const int *colStatus);
typedef int VltrChgObjFn(VltrProblem prob, int count, const int *index, const double *objective);
typedef int VltrChgMqObjFn(VltrProblem prob, int count, const int *col1, const int *col2, const double *value);
// boundType per entry: 'L' lower, 'U' upper, 'B' both.
typedef int VltrChgBoundsFn(VltrProblem prob, int count, const int *index, const char *boundType,
                            const double *bound);
typedef int VltrChgRhsFn(VltrProblem prob, int count, const int *index, const double *rhs);
typedef int VltrChgMCoefFn(VltrProblem prob, int count, const int *row, const int *col, const double *value);
typedef int VltrGetQObjFn(VltrProblem prob, int col1, int col2, double *value);

// Filled by name in this order (vltr_loader.cpp).  The library handle is
// not kept: the library stays loaded for the life of the process.
struct VeltraLibrary {
  VltrCreateProbFn *VLTRcreateprob;
  VltrDestroyProbFn *VLTRdestroyprob;
  VltrInitFn *VLTRinit;  // null while the table is not filled
  VltrFreeFn *VLTRfree;
  VltrLoadLpFn *VLTRloadlp;
  VltrLoadQpFn *VLTRloadqp;
  VltrLpOptimizeFn *VLTRlpoptimize;
  VltrGetIntAttribFn *VLTRgetintattrib;
  VltrGetDblAttribFn *VLTRgetdblattrib;
  VltrGetLpSolFn *VLTRgetlpsol;
  VltrGetLicErrMsgFn *VLTRgetlicerrmsg;
  VltrSetIntControlFn *VLTRsetintcontrol;
  VltrSetDblControlFn *VLTRsetdblcontrol;
  VltrSetCheckedModeFn *VLTRsetcheckedmode;
  VltrGetBasisFn *VLTRgetbasis;
  VltrLoadBasisFn *VLTRloadbasis;
  VltrChgObjFn *VLTRchgobj;
  VltrChgMqObjFn *VLTRchgmqobj;
  VltrChgBoundsFn *VLTRchgbounds;
  VltrChgRhsFn *VLTRchgrhs;
  VltrChgMCoefFn *VLTRchgmcoef;
  VltrGetQObjFn *VLTRgetqobj;
};
