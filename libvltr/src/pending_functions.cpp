// Functions of the header whose bodies are still being written: each fails
// with a text naming itself.
#include "api_guard.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

using namespace vltr;

extern "C" {

int VLTRenablemessages(int enable) { return fail(nullptr, kErrState, "VLTRenablemessages: not available yet"); }
int VLTRgetversion(char *version) { return fail(nullptr, kErrState, "VLTRgetversion: not available yet"); }
int VLTRgetbanner(char *banner) { return fail(nullptr, kErrState, "VLTRgetbanner: not available yet"); }
int VLTRcopyprob(VLTRprob dst, VLTRprob src, const char *name) { return fail(nullptr, kErrState, "VLTRcopyprob: not available yet"); }
int VLTRcopycontrols(VLTRprob dst, VLTRprob src) { return fail(nullptr, kErrState, "VLTRcopycontrols: not available yet"); }
int VLTRsetprobname(VLTRprob prob, const char *name) { return fail(nullptr, kErrState, "VLTRsetprobname: not available yet"); }
int VLTRgetprobname(VLTRprob prob, char *name) { return fail(nullptr, kErrState, "VLTRgetprobname: not available yet"); }
int VLTRgetcalist_c(VLTRprob prob, const int **ids, const char ***names, const int **flags) { return fail(nullptr, kErrState, "VLTRgetcalist_c: not available yet"); }
int VLTRgetintattrib64(VLTRprob prob, int id, int64_t *value) { return fail(nullptr, kErrState, "VLTRgetintattrib64: not available yet"); }
int VLTRgetstringcontrol(VLTRprob prob, int id, char *buffer, int size, int *len) { return fail(nullptr, kErrState, "VLTRgetstringcontrol: not available yet"); }
int VLTRsetstrcontrol(VLTRprob prob, int id, const char *value) { return fail(nullptr, kErrState, "VLTRsetstrcontrol: not available yet"); }
int VLTRgetstringattrib(VLTRprob prob, int id, char *buffer, int size, int *len) { return fail(nullptr, kErrState, "VLTRgetstringattrib: not available yet"); }
int VLTRgetcontrolinfo(VLTRprob prob, const char *name, int *id, int *type) { return fail(nullptr, kErrState, "VLTRgetcontrolinfo: not available yet"); }
int VLTRgetattribinfo(VLTRprob prob, const char *name, int *id, int *type) { return fail(nullptr, kErrState, "VLTRgetattribinfo: not available yet"); }
int VLTRdumpcontrols(VLTRprob prob) { return fail(nullptr, kErrState, "VLTRdumpcontrols: not available yet"); }
int VLTRsetdefaults(VLTRprob prob) { return fail(nullptr, kErrState, "VLTRsetdefaults: not available yet"); }
int VLTRsetdefaultcontrol(VLTRprob prob, int id) { return fail(nullptr, kErrState, "VLTRsetdefaultcontrol: not available yet"); }
int VLTRgetmessagestatus(VLTRprob prob, int msgcode, int *status) { return fail(nullptr, kErrState, "VLTRgetmessagestatus: not available yet"); }
int VLTRsetmessagestatus(VLTRprob prob, int msgcode, int status) { return fail(nullptr, kErrState, "VLTRsetmessagestatus: not available yet"); }
int VLTRsetlogfile(VLTRprob prob, const char *filename) { return fail(nullptr, kErrState, "VLTRsetlogfile: not available yet"); }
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
int VLTRinterrupt(VLTRprob prob, int reason) { return fail(nullptr, kErrState, "VLTRinterrupt: not available yet"); }
int VLTRreadprob(VLTRprob prob, const char *filename, const char *flags) { return fail(nullptr, kErrState, "VLTRreadprob: not available yet"); }
int VLTRwriteprob(VLTRprob prob, const char *filename, const char *flags) { return fail(nullptr, kErrState, "VLTRwriteprob: not available yet"); }
int VLTRgetlb(VLTRprob prob, double lb[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetlb: not available yet"); }
int VLTRgetub(VLTRprob prob, double ub[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetub: not available yet"); }
int VLTRgetcoltype(VLTRprob prob, char coltype[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetcoltype: not available yet"); }
int VLTRgetrhs(VLTRprob prob, double rhs[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetrhs: not available yet"); }
int VLTRgetrhsrange(VLTRprob prob, double range[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetrhsrange: not available yet"); }
int VLTRgetrowtype(VLTRprob prob, char rowtype[], int first, int last) { return fail(nullptr, kErrState, "VLTRgetrowtype: not available yet"); }
int VSLPinit(void) { return fail(nullptr, kErrState, "VSLPinit: not available yet"); }
int VSLPfree(void) { return fail(nullptr, kErrState, "VSLPfree: not available yet"); }
int VSLPcreateprob(VSLPprob *slp, VLTRprob *prob) { return fail(nullptr, kErrState, "VSLPcreateprob: not available yet"); }
int VSLPdestroyprob(VSLPprob slp) { return fail(nullptr, kErrState, "VSLPdestroyprob: not available yet"); }
int VSLPgetlasterror(VSLPprob slp, int *code, char *text) { return fail(nullptr, kErrState, "VSLPgetlasterror: not available yet"); }
int VSLPgetptrattrib(VSLPprob slp, int id, void **value) { return fail(nullptr, kErrState, "VSLPgetptrattrib: not available yet"); }
int VSLPinterrupt(VSLPprob slp, int reason) { return fail(nullptr, kErrState, "VSLPinterrupt: not available yet"); }
int VSLPgetcalist(VSLPprob slp, const int **ids, const char ***names, const int **flags) { return fail(nullptr, kErrState, "VSLPgetcalist: not available yet"); }
int VSLPcontrolname(int id, char *name, int *flags) { return fail(nullptr, kErrState, "VSLPcontrolname: not available yet"); }
int VSLPgetintcontrol(VSLPprob slp, int id, int *value) { return fail(nullptr, kErrState, "VSLPgetintcontrol: not available yet"); }
int VSLPsetintcontrol(VSLPprob slp, int id, int value) { return fail(nullptr, kErrState, "VSLPsetintcontrol: not available yet"); }
int VSLPgetdblcontrol(VSLPprob slp, int id, double *value) { return fail(nullptr, kErrState, "VSLPgetdblcontrol: not available yet"); }
int VSLPsetdblcontrol(VSLPprob slp, int id, double value) { return fail(nullptr, kErrState, "VSLPsetdblcontrol: not available yet"); }
int VSLPgetstrcontrol(VSLPprob slp, int id, char *buffer, int size, int *len) { return fail(nullptr, kErrState, "VSLPgetstrcontrol: not available yet"); }
int VSLPsetstrcontrol(VSLPprob slp, int id, const char *value) { return fail(nullptr, kErrState, "VSLPsetstrcontrol: not available yet"); }
int VSLPgetintattrib(VSLPprob slp, int id, int *value) { return fail(nullptr, kErrState, "VSLPgetintattrib: not available yet"); }
int VSLPgetdblattrib(VSLPprob slp, int id, double *value) { return fail(nullptr, kErrState, "VSLPgetdblattrib: not available yet"); }
int VSLPgetstrattrib(VSLPprob slp, int id, char *buffer, int size, int *len) { return fail(nullptr, kErrState, "VSLPgetstrattrib: not available yet"); }
int VSLPcopyprob(VSLPprob dst, VSLPprob src, const char *name) { return fail(nullptr, kErrState, "VSLPcopyprob: not available yet"); }
int VSLPcopycontrols(VSLPprob dst, VSLPprob src) { return fail(nullptr, kErrState, "VSLPcopycontrols: not available yet"); }
int VSLPgetuserfuncobject(VSLPprob slp, int index, void **object) { return fail(nullptr, kErrState, "VSLPgetuserfuncobject: not available yet"); }
int VSLPaddcoefs(VSLPprob slp, int ncoefs, const int rowindex[], const int colindex[], const double factor[], const int fstart[], int parsed, const int type[], const double value[]) { return fail(nullptr, kErrState, "VSLPaddcoefs: not available yet"); }
int VSLPgetcoefs(VSLPprob slp, int *ncoefs, int rowindex[], int colindex[]) { return fail(nullptr, kErrState, "VSLPgetcoefs: not available yet"); }
int VSLPdelcoefs(VSLPprob slp, int ncoefs, const int rowindex[], const int colindex[]) { return fail(nullptr, kErrState, "VSLPdelcoefs: not available yet"); }
int VSLPgetrowstatus(VSLPprob slp, int row, int *status) { return fail(nullptr, kErrState, "VSLPgetrowstatus: not available yet"); }
int VSLPchgrowstatus(VSLPprob slp, int row, const int *status) { return fail(nullptr, kErrState, "VSLPchgrowstatus: not available yet"); }
int VSLPchgvar(VSLPprob slp, int col, const int *detrow, const double *initstep, const double *stepbound, const double *penalty, const double *damp, const double *initvalue, const double *scale, const int *limit, const int *status) { return fail(nullptr, kErrState, "VSLPchgvar: not available yet"); }
int VSLPdelvars(VSLPprob slp, int nvars, const int cols[]) { return fail(nullptr, kErrState, "VSLPdelvars: not available yet"); }
int VSLPunconstruct(VSLPprob slp) { return fail(nullptr, kErrState, "VSLPunconstruct: not available yet"); }
int VSLPpostsolve(VSLPprob slp) { return fail(nullptr, kErrState, "VSLPpostsolve: not available yet"); }
int VSLPnlpoptimize(VSLPprob slp, const char *flags) { return fail(nullptr, kErrState, "VSLPnlpoptimize: not available yet"); }
int VSLPgetslpsol(VSLPprob slp, double x[], double slack[], double dual[], double dj[]) { return fail(nullptr, kErrState, "VSLPgetslpsol: not available yet"); }
int VSLPreadprob(VSLPprob slp, const char *filename, const char *flags) { return fail(nullptr, kErrState, "VSLPreadprob: not available yet"); }
int VSLPwriteprob(VSLPprob slp, const char *filename, const char *flags) { return fail(nullptr, kErrState, "VSLPwriteprob: not available yet"); }
int VLTRaddcbbariteration(VLTRprob prob, VLTRcb_bariteration *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbbariteration: not available yet"); }
int VLTRremovecbbariteration(VLTRprob prob, VLTRcb_bariteration *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbbariteration: not available yet"); }
int VLTRaddcbbarlog(VLTRprob prob, VLTRcb_barlog *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbbarlog: not available yet"); }
int VLTRremovecbbarlog(VLTRprob prob, VLTRcb_barlog *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbbarlog: not available yet"); }
int VLTRaddcbchgbranchobject(VLTRprob prob, VLTRcb_chgbranchobject *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbchgbranchobject: not available yet"); }
int VLTRremovecbchgbranchobject(VLTRprob prob, VLTRcb_chgbranchobject *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbchgbranchobject: not available yet"); }
int VLTRaddcbcutlog(VLTRprob prob, VLTRcb_cutlog *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbcutlog: not available yet"); }
int VLTRremovecbcutlog(VLTRprob prob, VLTRcb_cutlog *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbcutlog: not available yet"); }
int VLTRaddcbdestroymt(VLTRprob prob, VLTRcb_destroymt *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbdestroymt: not available yet"); }
int VLTRremovecbdestroymt(VLTRprob prob, VLTRcb_destroymt *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbdestroymt: not available yet"); }
int VLTRaddcbgapnotify(VLTRprob prob, VLTRcb_gapnotify *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbgapnotify: not available yet"); }
int VLTRremovecbgapnotify(VLTRprob prob, VLTRcb_gapnotify *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbgapnotify: not available yet"); }
int VLTRaddcbgloballog(VLTRprob prob, VLTRcb_globallog *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbgloballog: not available yet"); }
int VLTRremovecbgloballog(VLTRprob prob, VLTRcb_globallog *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbgloballog: not available yet"); }
int VLTRaddcbinfnode(VLTRprob prob, VLTRcb_infnode *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbinfnode: not available yet"); }
int VLTRremovecbinfnode(VLTRprob prob, VLTRcb_infnode *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbinfnode: not available yet"); }
int VLTRaddcbintsol(VLTRprob prob, VLTRcb_intsol *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbintsol: not available yet"); }
int VLTRremovecbintsol(VLTRprob prob, VLTRcb_intsol *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbintsol: not available yet"); }
int VLTRaddcblplog(VLTRprob prob, VLTRcb_lplog *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcblplog: not available yet"); }
int VLTRremovecblplog(VLTRprob prob, VLTRcb_lplog *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecblplog: not available yet"); }
int VLTRaddcbmessage(VLTRprob prob, VLTRcb_message *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbmessage: not available yet"); }
int VLTRremovecbmessage(VLTRprob prob, VLTRcb_message *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbmessage: not available yet"); }
int VLTRaddcbmipthread(VLTRprob prob, VLTRcb_mipthread *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbmipthread: not available yet"); }
int VLTRremovecbmipthread(VLTRprob prob, VLTRcb_mipthread *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbmipthread: not available yet"); }
int VLTRaddcbnewnode(VLTRprob prob, VLTRcb_newnode *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbnewnode: not available yet"); }
int VLTRremovecbnewnode(VLTRprob prob, VLTRcb_newnode *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbnewnode: not available yet"); }
int VLTRaddcbnodecutoff(VLTRprob prob, VLTRcb_nodecutoff *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbnodecutoff: not available yet"); }
int VLTRremovecbnodecutoff(VLTRprob prob, VLTRcb_nodecutoff *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbnodecutoff: not available yet"); }
int VLTRaddcboptnode(VLTRprob prob, VLTRcb_optnode *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcboptnode: not available yet"); }
int VLTRremovecboptnode(VLTRprob prob, VLTRcb_optnode *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecboptnode: not available yet"); }
int VLTRaddcbpreintsol(VLTRprob prob, VLTRcb_preintsol *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbpreintsol: not available yet"); }
int VLTRremovecbpreintsol(VLTRprob prob, VLTRcb_preintsol *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbpreintsol: not available yet"); }
int VLTRaddcbprenode(VLTRprob prob, VLTRcb_prenode *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbprenode: not available yet"); }
int VLTRremovecbprenode(VLTRprob prob, VLTRcb_prenode *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbprenode: not available yet"); }
int VLTRaddcbusersolnotify(VLTRprob prob, VLTRcb_usersolnotify *f, void *data, int priority) { return fail(nullptr, kErrState, "VLTRaddcbusersolnotify: not available yet"); }
int VLTRremovecbusersolnotify(VLTRprob prob, VLTRcb_usersolnotify *f, void *data) { return fail(nullptr, kErrState, "VLTRremovecbusersolnotify: not available yet"); }
int VSLPsetcbcascadeend(VSLPprob slp, VSLPcb_void *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbcascadeend: not available yet"); }
int VSLPsetcbcascadestart(VSLPprob slp, VSLPcb_void *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbcascadestart: not available yet"); }
int VSLPsetcbcascadevar(VSLPprob slp, VSLPcb_col *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbcascadevar: not available yet"); }
int VSLPsetcbcascadevarfail(VSLPprob slp, VSLPcb_col *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbcascadevarfail: not available yet"); }
int VSLPsetcbcoefevalerror(VSLPprob slp, VSLPcb_coefevalerror *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbcoefevalerror: not available yet"); }
int VSLPsetcbconstruct(VSLPprob slp, VSLPcb_void *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbconstruct: not available yet"); }
int VSLPsetcbdestroy(VSLPprob slp, VSLPcb_void *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbdestroy: not available yet"); }
int VSLPsetcbdrcol(VSLPprob slp, VSLPcb_drcol *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbdrcol: not available yet"); }
int VSLPsetcbformula(VSLPprob slp, VSLPcb_formula *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbformula: not available yet"); }
int VSLPsetcbiterend(VSLPprob slp, VSLPcb_void *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbiterend: not available yet"); }
int VSLPsetcbiterstart(VSLPprob slp, VSLPcb_void *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbiterstart: not available yet"); }
int VSLPsetcbitervar(VSLPprob slp, VSLPcb_col *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbitervar: not available yet"); }
int VSLPsetcbmsjobend(VSLPprob slp, VSLPcb_msjob *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbmsjobend: not available yet"); }
int VSLPsetcbmsjobstart(VSLPprob slp, VSLPcb_msjob *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbmsjobstart: not available yet"); }
int VSLPsetcbmswinner(VSLPprob slp, VSLPcb_mswinner *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbmswinner: not available yet"); }
int VSLPsetcbslpend(VSLPprob slp, VSLPcb_void *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbslpend: not available yet"); }
int VSLPsetcbslpnode(VSLPprob slp, VSLPcb_void *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbslpnode: not available yet"); }
int VSLPsetcbslpstart(VSLPprob slp, VSLPcb_void *f, void *data) { return fail(nullptr, kErrState, "VSLPsetcbslpstart: not available yet"); }

}  // extern "C"
