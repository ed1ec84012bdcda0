// Functions of the header whose bodies are still being written: each fails
// with a text naming itself.
#include "api_guard.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

using namespace vltr;

extern "C" {

int VLTRaddcols64(VLTRprob prob, int ncols, int64_t ncoefs, const double obj[], const int64_t mstart[], const int mrwind[], const double dmatval[], const double bdl[], const double bdu[]) { return fail(nullptr, kErrState, "VLTRaddcols64: not available yet"); }
int VLTRaddrows64(VLTRprob prob, int nrows, int64_t ncoefs, const char rowtype[], const double rhs[], const double range[], const int64_t mstart[], const int mclind[], const double dmatval[]) { return fail(nullptr, kErrState, "VLTRaddrows64: not available yet"); }
int VLTRaddnames(VLTRprob prob, int type, const char names[], int first, int last) { return fail(nullptr, kErrState, "VLTRaddnames: not available yet"); }
int VLTRgetnames(VLTRprob prob, int type, char names[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetnames: not available yet"); }
int VLTRgetindex(VLTRprob prob, int type, const char *name, int *index) { return fail(nullptr, kErrState, "VLTRgetindex: not available yet"); }
int VLTRchgcoltype(VLTRprob prob, int ncols, const int mindex[], const char coltype[]) { return fail(nullptr, kErrState, "VLTRchgcoltype: not available yet"); }
int VLTRchgglblimit(VLTRprob prob, int ncols, const int mindex[], const double limit[]) { return fail(nullptr, kErrState, "VLTRchgglblimit: not available yet"); }
int VLTRaddqmatrix64(VLTRprob prob, int irow, int64_t ncoefs, const int mqc1[], const int mqc2[], const double dqe[]) { return fail(nullptr, kErrState, "VLTRaddqmatrix64: not available yet"); }
int VLTRaddsets64(VLTRprob prob, int nsets, int64_t nelems, const char settype[], const int64_t msstart[], const int mscols[], const double dref[]) { return fail(nullptr, kErrState, "VLTRaddsets64: not available yet"); }
int VLTRsetindicators(VLTRprob prob, int nrows, const int mrows[], const int inds[], const int comps[]) { return fail(nullptr, kErrState, "VLTRsetindicators: not available yet"); }
int VLTRchgmqobj64(VLTRprob prob, int64_t ncoefs, const int mqcol1[], const int mqcol2[], const double dval[]) { return fail(nullptr, kErrState, "VLTRchgmqobj64: not available yet"); }
int VLTRgetmqobj(VLTRprob prob, int mstart[], int mclind[], double dobjval[], int size, int *nels, int first, int last) { return fail(nullptr, kErrState, "VLTRgetmqobj: not available yet"); }
int VLTRchgobjsense(VLTRprob prob, int sense) { return fail(nullptr, kErrState, "VLTRchgobjsense: not available yet"); }
int VLTRdelrows(VLTRprob prob, int nrows, const int mindex[]) { return fail(nullptr, kErrState, "VLTRdelrows: not available yet"); }
int VLTRdelcols(VLTRprob prob, int ncols, const int mindex[]) { return fail(nullptr, kErrState, "VLTRdelcols: not available yet"); }
int VLTRdelsets(VLTRprob prob, int nsets, const int mindex[]) { return fail(nullptr, kErrState, "VLTRdelsets: not available yet"); }
int VLTRmipoptimize(VLTRprob prob, const char *flags) { return fail(nullptr, kErrState, "VLTRmipoptimize: not available yet"); }
int VLTRgetmipsol(VLTRprob prob, double x[], double slack[]) { return fail(nullptr, kErrState, "VLTRgetmipsol: not available yet"); }
int VLTRreadprob(VLTRprob prob, const char *filename, const char *flags) { return fail(nullptr, kErrState, "VLTRreadprob: not available yet"); }
int VLTRwriteprob(VLTRprob prob, const char *filename, const char *flags) { return fail(nullptr, kErrState, "VLTRwriteprob: not available yet"); }
int VLTRgetlb(VLTRprob prob, double lb[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetlb: not available yet"); }
int VLTRgetub(VLTRprob prob, double ub[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetub: not available yet"); }
int VLTRgetcoltype(VLTRprob prob, char coltype[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetcoltype: not available yet"); }
int VLTRgetrhs(VLTRprob prob, double rhs[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetrhs: not available yet"); }
int VLTRgetrhsrange(VLTRprob prob, double range[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetrhsrange: not available yet"); }
int VLTRgetrowtype(VLTRprob prob, char rowtype[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetrowtype: not available yet"); }

}  // extern "C"


