/*
 * vltr.h - the Veltra optimizer library: LP and convex QP problems over the
 * COIN-OR Clp simplex code.
 *
 * Conventions
 * - Every function returns an int: 0 on success, non-zero on failure.  After
 *   a failure on a problem, VLTRgetlasterror gives the reason; failures that
 *   concern no problem (environment, a null handle) are kept as the global
 *   environment's error (VLTR_ge_getlasterror).
 * - Indices are 0-based 32-bit ints.  Bounds at or beyond +-VLTR_INFINITY are
 *   infinite.
 * - The environment is started with VLTRinit and stopped with VLTRfree.
 *   Starts and stops nest: an init/free pair inside a started environment
 *   leaves it started.  Problems are created only in a started environment;
 *   a problem stays usable until VLTRdestroyprob.
 * - A problem minimizes  c'x + 0.5 x'Qx + k  subject to row constraints and
 *   column bounds.  Q is symmetric and given by its upper triangle: a
 *   triplet (i, j, v) with i != j sets both Q(i,j) and Q(j,i) to v, so the
 *   objective term of x_i x_j is v * x_i * x_j.  The constant k is set
 *   through column index -1 of VLTRchgobj, which holds -k (the right-hand
 *   side of the objective row).
 * - Row types: 'L' (a.x <= rhs), 'G' (a.x >= rhs), 'E' (a.x = rhs),
 *   'R' (rhs - range <= a.x <= rhs, range >= 0), 'N' (free row).
 * - Solution arrays: slack of a row = rhs - a.x; dual = the row's shadow
 *   price y; dj = reduced cost, the objective's gradient (c + Qx) minus A'y.
 * - Basis status codes (columns and rows; for a row the code describes its
 *   activity a.x against its range): VLTR_BASIS_LOWER 0 nonbasic at the
 *   lower bound, VLTR_BASIS_BASIC 1 basic, VLTR_BASIS_UPPER 2 nonbasic at the
 *   upper bound, VLTR_BASIS_SUPERBASIC 3 superbasic (or a free nonbasic).
 * - Any change of the problem data resets the solution status to
 *   VLTR_LP_UNSTARTED; the last basis is kept, so that the next optimization
 *   starts warm from it.
 * - Text buffers passed to VLTRgetlasterror and VLTR_ge_getlasterror must
 *   hold VLTR_MAXMESSAGELENGTH bytes; texts are cut to fit with their NUL.
 * - A call is all or nothing: a failed call changes nothing, and leaves its
 *   text (under VLTR_MAXMESSAGELENGTH bytes with its NUL) as the last error.
 * - A problem minimizes, or maximizes after VLTRchgobjsense(prob, -1), its
 *   objective.  Column types: 'C' continuous, 'I' integer, 'B' binary, 'S'
 *   semi-continuous and 'R' semi-integer (0, or between the column's limit of
 *   VLTRchgglblimit and its upper bound), 'P' partially integer (not solved).
 * - Names: every row, column and set has a name, "" until one is given.
 *   Names of one kind need not differ; VLTRgetindex finds the lowest index.
 * - Functions whose names end in 64 take start arrays and entry counts of
 *   64-bit integers; other counts and indices are 32-bit ints.
 * - Controls and attributes are listed in libvltr/README.md with their types,
 *   defaults and meanings; VLTRgetcalist_c gives the same table at run time.
 * - The VSLP functions (nonlinear problems over a VLTR problem, solved by
 *   libondrix) are declared at the end, with their own conventions.
 * - Test hook: with the environment variable VLTR_REFUSE_START set to "vltr"
 *   VLTRinit fails, set to "slp" VSLPinit fails with VSLP_ERR_START.
 * - Only the functions of this header are exported.
 */
#ifndef VLTR_H
#define VLTR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VLTR_API __attribute__((visibility("default")))
#else
#define VLTR_API
#endif

/* Opaque problem handle. */
typedef struct vltr_problem_s *VLTRprob;
/* Opaque branching object handle (used by later parts of the library). */
typedef struct vltr_branchobject_s *VLTRbranchobject;
/* Opaque handle of a nonlinear (SLP) problem over a VLTR problem. */
typedef struct vslp_problem_s *VSLPprob;

#define VLTR_INFINITY 1.0e20
/* Longest text (with its NUL) written by the error getters. */
#define VLTR_MAXMESSAGELENGTH 512
/* Longest problem name (without its NUL). */
#define VLTR_MAXPROBNAMELENGTH 255
/* Buffer sizes of VLTRgetversion and VLTRgetbanner (texts are shorter). */
#define VLTR_VERSIONLENGTH 32
#define VLTR_BANNERLENGTH 528
/* Longest row, column or set name (without its NUL). */
#define VLTR_MAXNAMELENGTH 1024

/* Return codes of failed calls. */
#define VLTR_ERR_ARGUMENT 1 /* bad argument, id, index, letter or value */
#define VLTR_ERR_STATE 2    /* not possible in the current state */
#define VLTR_ERR_MEMORY 3   /* out of memory */
#define VLTR_ERR_INTERNAL 4 /* failure inside the simplex or branch-and-bound code */
#define VLTR_ERR_FILE 5     /* a file that cannot be read or written */
#define VLTR_ERR_UNSUPPORTED 6 /* the problem holds what the call cannot handle */
/* VSLPinit: the nonlinear part is not available in this build. */
#define VSLP_ERR_NOT_AVAILABLE 279
/* VSLPinit: the nonlinear part refused to start (test hook). */
#define VSLP_ERR_START 280

/* Basis statuses. */
#define VLTR_BASIS_LOWER 0
#define VLTR_BASIS_BASIC 1
#define VLTR_BASIS_UPPER 2
#define VLTR_BASIS_SUPERBASIC 3

/* Values of the attribute VLTR_LPSTATUS. */
#define VLTR_LP_UNSTARTED 0
#define VLTR_LP_OPTIMAL 1
#define VLTR_LP_INFEAS 2
#define VLTR_LP_CUTOFF 3
#define VLTR_LP_UNFINISHED 4
#define VLTR_LP_UNBOUNDED 5
#define VLTR_LP_CUTOFF_IN_DUAL 6
#define VLTR_LP_UNSOLVED 7
#define VLTR_LP_NONCONVEX 8

/* Values of the attribute VLTR_MIPSTATUS. */
#define VLTR_MIP_NOT_LOADED 0
#define VLTR_MIP_LP_NOT_OPTIMAL 1
#define VLTR_MIP_LP_OPTIMAL 2
#define VLTR_MIP_NO_SOL_FOUND 3
#define VLTR_MIP_SOLUTION 4
#define VLTR_MIP_INFEAS 5
#define VLTR_MIP_OPTIMAL 6
#define VLTR_MIP_UNBOUNDED 7

/* Reasons of VLTRinterrupt. */
#define VLTR_STOP_TIMELIMIT 1
#define VLTR_STOP_CTRLC 2
#define VLTR_STOP_NODELIMIT 3
#define VLTR_STOP_ITERLIMIT 4
#define VLTR_STOP_MIPGAP 5
#define VLTR_STOP_SOLLIMIT 6
#define VLTR_STOP_USER 9

/* Types given by VLTRgetcontrolinfo and VLTRgetattribinfo. */
#define VLTR_TYPE_NOTDEFINED 0
#define VLTR_TYPE_INT 1
#define VLTR_TYPE_INT64 2
#define VLTR_TYPE_DOUBLE 3
#define VLTR_TYPE_STRING 4

/* Type flags of VLTRgetcalist_c: bit 0 integer, bit 1 double, neither a
   string; bit 5 a control (settable), its absence an attribute. */
#define VLTR_CALIST_INT 1
#define VLTR_CALIST_DOUBLE 2
#define VLTR_CALIST_CONTROL 32

/* Kinds of names (VLTRaddnames, VLTRgetnames, VLTRgetindex). */
#define VLTR_NAMES_ROWS 1
#define VLTR_NAMES_COLUMNS 2
#define VLTR_NAMES_SETS 3

/* Message types given to the message callback. */
#define VLTR_MSG_INFO 1
#define VLTR_MSG_WARNING 3
#define VLTR_MSG_ERROR 4

/* The controls and attributes (libvltr/README.md gives each its meaning).
   Integer controls (VLTRsetintcontrol, VLTRgetintcontrol). */
#define VLTR_LPITERLIMIT 8007 /* simplex iteration limit, >= 0 */
#define VLTR_PRESOLVE 8011    /* 1 presolve a solve that starts without a basis, 0 never */
#define VLTR_MAXTIME 8020     /* time limit: |value| seconds of wall time; 0 none */
#define VLTR_LPALGORITHM 8023 /* 1 automatic, 2 dual simplex, 3 primal simplex */
#define VLTR_OUTPUTLOG 8035   /* 1 the library's messages are printed (or given to the message callbacks), 0 silent */
#define VLTR_MAXMIPNODES 8040 /* branch-and-bound node limit, >= 0 */
/* Double controls (VLTRsetdblcontrol, VLTRgetdblcontrol). */
#define VLTR_FEASTOL 7003       /* primal feasibility tolerance */
#define VLTR_OPTIMALITYTOL 7006 /* reduced-cost (dual feasibility) tolerance */
#define VLTR_MIPRELGAP 7020     /* relative gap at which branch and bound stops (1e-4) */
/* String controls (VLTRsetstrcontrol, VLTRgetstringcontrol). */
#define VLTR_MPSRHSNAME 6001 /* name of the right-hand side vector in MPS files ("RHS") */

/* Integer attributes (VLTRgetintattrib, VLTRgetintattrib64). */
#define VLTR_ROWS 1001         /* rows of the problem (as VLTR_ORIGINALROWS) */
#define VLTR_MIPENTS 1004      /* non-continuous columns plus sets */
#define VLTR_SETMEMBERS 1005   /* entries of all sets */
#define VLTR_SIMPLEXITER 1009  /* simplex iterations of the last optimization */
#define VLTR_LPSTATUS 1010     /* VLTR_LP_* status of the last optimization */
#define VLTR_MIPSTATUS 1011    /* VLTR_MIP_* status of the last optimization */
#define VLTR_COLS 1018         /* columns of the problem (as VLTR_ORIGINALCOLS) */
#define VLTR_SPAREROWS 1019    /* always 0 */
#define VLTR_NAMELENGTHUNITS 1028 /* longest row, column or set name in units of 8 bytes (at least 1) */
#define VLTR_ORIGINALMIPENTS 1032 /* non-continuous columns plus sets */
#define VLTR_QELEMS 1036       /* entries of the upper triangle of Q */
#define VLTR_MIPNODES 1040     /* branch-and-bound nodes of the last MIP optimization */
#define VLTR_MIPSOLS 1041      /* integer solutions found by the last MIP optimization */
#define VLTR_ORIGINALROWS 1124 /* rows of the problem */
#define VLTR_NAMELENGTH 1158   /* bytes of the problem name with its NUL */
#define VLTR_SETS 1194         /* special ordered sets */
#define VLTR_ORIGINALCOLS 1214 /* columns of the problem */
/* Double attributes (VLTRgetdblattrib). */
#define VLTR_LPOBJVAL 2001     /* objective value of the last LP optimization, constant included */
#define VLTR_MIPBESTBOUND 2002 /* best bound of the last MIP optimization */
#define VLTR_MIPOBJVAL 2003    /* objective value of the MIP incumbent */
/* String attributes (VLTRgetstringattrib). */
#define VLTR_PROBNAME 3001 /* the problem name */

/* Callbacks of the events (VLTRaddcb<event>, VLTRremovecb<event>).  Each
   gets the problem and the user data it was added with.  Functions of one
   event run in order of decreasing priority (equal priorities: the earlier
   added first).  An int result other than 0 stops the optimization.
   Functions run on the thread that runs the optimization (test hook: the
   environment variable VLTR_LPLOG_THREAD set to 1 calls the lplog functions
   from a second thread, which the optimization waits for); libvltr/README.md
   tells when each event fires (bariteration, barlog, mipthread and
   destroymt never fire in this build). */
typedef void(VLTRcb_bariteration)(VLTRprob prob, void *data, int *action);
typedef int(VLTRcb_barlog)(VLTRprob prob, void *data);
typedef void(VLTRcb_chgbranchobject)(VLTRprob prob, void *data, VLTRbranchobject branch, VLTRbranchobject *newbranch);
typedef int(VLTRcb_cutlog)(VLTRprob prob, void *data);
typedef void(VLTRcb_destroymt)(VLTRprob prob, void *data);
typedef void(VLTRcb_gapnotify)(VLTRprob prob, void *data, double *relgaptarget, double *absgaptarget,
                               double *absobjtarget, double *absboundtarget);
/* After each branch-and-bound node. */
typedef int(VLTRcb_globallog)(VLTRprob prob, void *data);
typedef void(VLTRcb_infnode)(VLTRprob prob, void *data);
/* After a new incumbent was stored (VLTR_MIPOBJVAL and VLTRgetmipsol give it). */
typedef void(VLTRcb_intsol)(VLTRprob prob, void *data);
/* After each simplex iteration. */
typedef int(VLTRcb_lplog)(VLTRprob prob, void *data);
/* Each line of the library's output (len bytes without the NUL), msgtype VLTR_MSG_*. */
typedef void(VLTRcb_message)(VLTRprob prob, void *data, const char *msg, int len, int msgtype);
typedef void(VLTRcb_mipthread)(VLTRprob prob, void *data, VLTRprob threadprob);
typedef void(VLTRcb_newnode)(VLTRprob prob, void *data, int parentnode, int node, int branch);
typedef void(VLTRcb_nodecutoff)(VLTRprob prob, void *data, int node);
typedef void(VLTRcb_optnode)(VLTRprob prob, void *data, int *feas);
/* Before a candidate incumbent is taken: soltype 0 from a node LP, 1 from a
   heuristic; *reject non-zero rejects it; *cutoff (in the problem's own
   sense) may be changed. */
typedef void(VLTRcb_preintsol)(VLTRprob prob, void *data, int soltype, int *reject, double *cutoff);
typedef void(VLTRcb_prenode)(VLTRprob prob, void *data, int *nodinfeas);
typedef void(VLTRcb_usersolnotify)(VLTRprob prob, void *data, const char *solname, int status);

/* Callbacks of the nonlinear part (VSLPsetcb<event>: one function per event). */
typedef int(VSLPcb_void)(VSLPprob slp, void *data);
typedef int(VSLPcb_col)(VSLPprob slp, void *data, int col);
typedef int(VSLPcb_coefevalerror)(VSLPprob slp, void *data, int row, int col);
typedef int(VSLPcb_drcol)(VSLPprob slp, void *data, int col, int detrow, double *newvalue, double oldvalue,
                          double lb, double ub);
typedef int(VSLPcb_formula)(VSLPprob slp, void *data, double *result, double arg);
typedef int(VSLPcb_msjob)(VSLPprob slp, void *data, void *job, const char *description, int *status);
typedef int(VSLPcb_mswinner)(VSLPprob slp, void *data, void *job, const char *description);

/* Environment. */
/* Starts the environment (or nests a start); path is not used and may be NULL. */
VLTR_API int VLTRinit(const char *path);
/* Stops one start; the environment stops with the last one.  Fails without a start. */
VLTR_API int VLTRfree(void);
/* Text of the last failed VLTRinit ("" when none), at most maxbytes with its NUL. */
VLTR_API int VLTRgetlicerrmsg(char *buffer, int maxbytes);
/* Checked mode (default 1): column lower bounds above upper bounds are
   refused; in mode 0 they pass, and the problem is found infeasible.  Counts,
   indices, types and NaN values are checked in either mode. */
VLTR_API int VLTRsetcheckedmode(int checked);
VLTR_API int VLTRgetcheckedmode(int *checked);
/* Code and text of the last failure that concerned no problem; code 0 and ""
   when none.  The text buffer holds VLTR_MAXMESSAGELENGTH bytes. */
VLTR_API int VLTR_ge_getlasterror(int *code, char *buffer, int maxbytes);
/* The global message handler: gets every message line of every problem
   (object is the problem, thread NULL, msgcode the message's number), after
   the problem's own message functions; while one is added, lines are not
   printed.  Handlers run in order of decreasing priority; the result is
   ignored.  Removing a pair that was not added fails. */
typedef int(VLTRcb_msghandler)(void *object, void *data, void *thread, const char *msg, int msgtype, int msgcode);
VLTR_API int VLTR_ge_addcbmsghandler(VLTRcb_msghandler *f, void *data, int priority);
VLTR_API int VLTR_ge_removecbmsghandler(VLTRcb_msghandler *f, void *data);

/* Problems. */
/* Creates an empty problem with default controls into *prob (needs a started environment). */
VLTR_API int VLTRcreateprob(VLTRprob *prob);
/* Releases a problem and everything it holds. */
VLTR_API int VLTRdestroyprob(VLTRprob prob);
/* Text of the problem's last failure ("" when none) into errmsg, which holds
   VLTR_MAXMESSAGELENGTH bytes. */
VLTR_API int VLTRgetlasterror(VLTRprob prob, char *errmsg);

/* Loads an LP, replacing the whole problem (the basis and solution too).
   Columns are given by mstart (0-based starts) and mnel (entries per column;
   NULL: mstart holds ncols + 1 starts), mrwind (rows) and dmatval (values);
   duplicate entries of a column are summed.  rowtype may be NULL only without
   rows; rhs NULL gives 0, range NULL gives 0, obj NULL gives 0, dlb NULL
   gives 0 and dub NULL gives VLTR_INFINITY.  With no entries mstart, mnel,
   mrwind and dmatval may be NULL. */
VLTR_API int VLTRloadlp(VLTRprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                        const double rhs[], const double range[], const double obj[], const int mstart[],
                        const int mnel[], const int mrwind[], const double dmatval[], const double dlb[],
                        const double dub[]);
/* As VLTRloadlp, with nqtr triplets of the quadratic objective (upper or
   lower triangle: (i, j) and (j, i) name the same entry; duplicates are summed). */
VLTR_API int VLTRloadqp(VLTRprob prob, const char *probname, int ncols, int nrows, const char rowtype[],
                        const double rhs[], const double range[], const double obj[], const int mstart[],
                        const int mnel[], const int mrwind[], const double dmatval[], const double dlb[],
                        const double dub[], int nqtr, const int mqcol1[], const int mqcol2[], const double dqe[]);

/* Solves the loaded problem by the simplex code; flags "" (or NULL) follows
   the control VLTR_LPALGORITHM, "d" the dual and "p" the primal simplex.  A
   QP is always solved by the primal code; a Q that is not positive
   semidefinite ends with VLTR_LP_NONCONVEX.  A problem with quadratic rows
   goes to libondrix, integer columns relaxed, with the initial values and
   controls of its SLP problem when it has one: VLTR_LP_OPTIMAL when every
   quadratic row bounds a convex set and the objective is convex, else
   VLTR_LP_NONCONVEX with the local solution found.  The outcome is the
   attribute VLTR_LPSTATUS; the call fails only when no solve could be run. */
VLTR_API int VLTRlpoptimize(VLTRprob prob, const char *flags);

/* Controls and attributes by id; an unknown id, or an id of another type, fails. */
VLTR_API int VLTRsetintcontrol(VLTRprob prob, int id, int value);
VLTR_API int VLTRgetintcontrol(VLTRprob prob, int id, int *value);
VLTR_API int VLTRsetdblcontrol(VLTRprob prob, int id, double value);
VLTR_API int VLTRgetdblcontrol(VLTRprob prob, int id, double *value);
VLTR_API int VLTRgetintattrib(VLTRprob prob, int id, int *value);
VLTR_API int VLTRgetdblattrib(VLTRprob prob, int id, double *value);

/* Solution of the last optimization; any argument may be NULL.  x and dj hold
   one entry per column, slack and dual one per row.  Fails while the status
   is VLTR_LP_UNSTARTED. */
VLTR_API int VLTRgetlpsol(VLTRprob prob, double x[], double slack[], double dual[], double dj[]);

/* Basis: rstatus one code per row, cstatus one per column; either may be
   NULL.  Without a solve or a loaded basis, the slack basis is given. */
VLTR_API int VLTRgetbasis(VLTRprob prob, int rstatus[], int cstatus[]);
/* Loads a basis as the start of the next optimization; both arrays are
   needed, with codes 0 to 3.  The codes need not form a basis (the simplex
   code repairs one that does not); a nonbasic code naming an infinite bound
   is taken as the other bound, or as free when both are infinite. */
VLTR_API int VLTRloadbasis(VLTRprob prob, const int rstatus[], const int cstatus[]);

/* Changes. */
/* Objective coefficients of columns mindex; index -1 is the objective row's
   right-hand side (minus the constant). */
VLTR_API int VLTRchgobj(VLTRprob prob, int ncols, const int mindex[], const double obj[]);
/* Entries of Q: (mqcol1[k], mqcol2[k]) set to dval[k], both triangles alike;
   0 removes the entry. */
VLTR_API int VLTRchgmqobj(VLTRprob prob, int ncols, const int mqcol1[], const int mqcol2[], const double dval[]);
/* Column bounds: qbtype 'L' lower, 'U' upper, 'B' both. */
VLTR_API int VLTRchgbounds(VLTRprob prob, int nbounds, const int mindex[], const char qbtype[], const double bnd[]);
/* Right-hand sides of rows mindex (a range row keeps its range). */
VLTR_API int VLTRchgrhs(VLTRprob prob, int nrows, const int mindex[], const double rhs[]);
/* Matrix entries (mrow[k], mcol[k]) set to dval[k]; 0 removes the entry;
   the last of repeated positions wins. */
VLTR_API int VLTRchgmcoef(VLTRprob prob, int ncoefs, const int mrow[], const int mcol[], const double dval[]);
/* The entry Q(icol, jcol) into *dval (0 when absent). */
VLTR_API int VLTRgetqobj(VLTRprob prob, int icol, int jcol, double *dval);

/* Environment, continued. */
/* Whether the library's messages may be shown at all (1, the default) or
   never (0); the control VLTR_OUTPUTLOG chooses per problem. */
VLTR_API int VLTRenablemessages(int enable);
/* The version ("major.minor.patch") into a buffer of VLTR_VERSIONLENGTH bytes. */
VLTR_API int VLTRgetversion(char *version);
/* A one-line banner into a buffer of VLTR_BANNERLENGTH bytes. */
VLTR_API int VLTRgetbanner(char *banner);

/* Problems, continued. */
/* Makes dst a copy of src (data, names, sets, indicators, sense, controls;
   not the callbacks, the solution or the basis); name NULL or "" keeps the
   source's name. */
VLTR_API int VLTRcopyprob(VLTRprob dst, VLTRprob src, const char *name);
/* Copies every control value of src into dst. */
VLTR_API int VLTRcopycontrols(VLTRprob dst, VLTRprob src);
/* Sets the problem name (at most VLTR_MAXPROBNAMELENGTH bytes; NULL gives ""). */
VLTR_API int VLTRsetprobname(VLTRprob prob, const char *name);
/* The problem name into a buffer of VLTR_NAMELENGTH (1158) bytes: the name with its NUL. */
VLTR_API int VLTRgetprobname(VLTRprob prob, char *name);

/* Controls and attributes, continued. */
/* The table of controls and attributes: three library-owned parallel arrays
   (ids, names, VLTR_CALIST_* flags) ending with id 0 and a NULL name.  prob
   may be NULL. */
VLTR_API int VLTRgetcalist_c(VLTRprob prob, const int **ids, const char ***names, const int **flags);
VLTR_API int VLTRgetintattrib64(VLTRprob prob, int id, int64_t *value);
/* A string control or attribute into buffer (size bytes, cut to fit with its
   NUL); *len (may be NULL) gets the bytes of the whole value with its NUL.
   buffer may be NULL to ask for *len only. */
VLTR_API int VLTRgetstringcontrol(VLTRprob prob, int id, char *buffer, int size, int *len);
VLTR_API int VLTRsetstrcontrol(VLTRprob prob, int id, const char *value);
VLTR_API int VLTRgetstringattrib(VLTRprob prob, int id, char *buffer, int size, int *len);
/* Id and VLTR_TYPE_* of a control or attribute by name (ASCII case ignored);
   an unknown name gives id 0 and VLTR_TYPE_NOTDEFINED, with success. */
VLTR_API int VLTRgetcontrolinfo(VLTRprob prob, const char *name, int *id, int *type);
VLTR_API int VLTRgetattribinfo(VLTRprob prob, const char *name, int *id, int *type);
/* Writes every control that differs from its default, one "name = value"
   line each, as messages of the problem. */
VLTR_API int VLTRdumpcontrols(VLTRprob prob);
/* Every control, or the one control id, back to its default. */
VLTR_API int VLTRsetdefaults(VLTRprob prob);
VLTR_API int VLTRsetdefaultcontrol(VLTRprob prob, int id);
/* Whether the library's message number msgcode is shown (1, the default) or
   suppressed (0) on this problem; numbers are 1 to 999999. */
VLTR_API int VLTRgetmessagestatus(VLTRprob prob, int msgcode, int *status);
VLTR_API int VLTRsetmessagestatus(VLTRprob prob, int msgcode, int status);
/* Appends the problem's messages to the file too; NULL or "" stops that. */
VLTR_API int VLTRsetlogfile(VLTRprob prob, const char *filename);

/* Building.  Appending costs in proportion to what is appended. */
/* Appends ncols columns: obj (NULL: 0), mstart[ncols] the starts of the
   columns' entries in mrwind/dmatval (ncoefs entries in all; the last column
   ends at ncoefs), bdl (NULL: 0), bdu (NULL: VLTR_INFINITY).  New columns are
   continuous and unnamed. */
VLTR_API int VLTRaddcols64(VLTRprob prob, int ncols, int64_t ncoefs, const double obj[], const int64_t mstart[],
                           const int mrwind[], const double dmatval[], const double bdl[], const double bdu[]);
/* Appends nrows rows: rowtype, rhs (NULL: 0), range (NULL: 0; read for 'R'
   rows), mstart[nrows] the starts of the rows' entries in mclind/dmatval
   (ncoefs entries in all).  New rows are unnamed. */
VLTR_API int VLTRaddrows64(VLTRprob prob, int nrows, int64_t ncoefs, const char rowtype[], const double rhs[],
                           const double range[], const int64_t mstart[], const int mclind[], const double dmatval[]);
/* Names rows (type 1), columns (2) or sets (3) first..last from names: the
   last - first + 1 names packed one after the other, each ended by its NUL. */
VLTR_API int VLTRaddnames(VLTRprob prob, int type, const char names[], int first, int last);
/* The names of first..last into slots of 8 * NL + 1 bytes each, NL the
   attribute VLTR_NAMELENGTHUNITS: the name of index first + k starts at byte
   k * (8 * NL + 1). */
VLTR_API int VLTRgetnames(VLTRprob prob, int type, char names[], int first, int last);
/* The lowest index with that name into *index; -1 (with success) when no
   row, column or set has it. */
VLTR_API int VLTRgetindex(VLTRprob prob, int type, const char *name, int *index);
/* Column types, one letter per listed column: 'C', 'I', 'B' (bounds clipped
   into [0, 1]), 'S', 'R', 'P'. */
VLTR_API int VLTRchgcoltype(VLTRprob prob, int ncols, const int mindex[], const char coltype[]);
/* Limits (thresholds) of 'S', 'R' and 'P' columns, each >= 0. */
VLTR_API int VLTRchgglblimit(VLTRprob prob, int ncols, const int mindex[], const double limit[]);
/* Adds x'Qx to row irow: triplets (mqc1, mqc2, dqe) as the objective's
   convention, (i, j) and (j, i) the same entry (i != j: dqe x_i x_j twice),
   repeats summed.  A problem with quadratic rows is solved by the nonlinear
   solver (see VLTRlpoptimize); no file format here takes them. */
VLTR_API int VLTRaddqmatrix64(VLTRprob prob, int irow, int64_t ncoefs, const int mqc1[], const int mqc2[],
                              const double dqe[]);
/* Appends nsets sets: settype '1' or '2', msstart[nsets] the starts of their
   members in mscols/dref (nelems in all); the reference weights of one set
   must differ.  New sets are unnamed. */
VLTR_API int VLTRaddsets64(VLTRprob prob, int nsets, int64_t nelems, const char settype[], const int64_t msstart[],
                           const int mscols[], const double dref[]);
/* Makes rows mrows indicator rows: the row holds only when column inds (a
   binary column) is 1 (comps +1) or 0 (comps -1); comps 0 makes it an
   ordinary row again. */
VLTR_API int VLTRsetindicators(VLTRprob prob, int nrows, const int mrows[], const int inds[], const int comps[]);
/* Quadratic objective entries as VLTRchgmqobj, with a 64-bit count. */
VLTR_API int VLTRchgmqobj64(VLTRprob prob, int64_t ncoefs, const int mqcol1[], const int mqcol2[], const double dval[]);
/* The quadratic objective of columns first..last by columns: mstart[k] (last
   - first + 2 entries) starts column first + k's entries in mclind (the other
   column) and dobjval (the value of Q there; both triangles are listed).
   With NULL arrays (or size 0) only *nels is set; otherwise size must hold
   them all.  An empty range (last = first - 1) has no entries. */
VLTR_API int VLTRgetmqobj(VLTRprob prob, int mstart[], int mclind[], double dobjval[], int size, int *nels, int first,
                          int last);
/* 1 minimize, -1 maximize. */
VLTR_API int VLTRchgobjsense(VLTRprob prob, int sense);
/* Delete rows, columns or sets; survivors are renumbered down, keeping their
   order.  An index listed twice is refused. */
VLTR_API int VLTRdelrows(VLTRprob prob, int nrows, const int mindex[]);
VLTR_API int VLTRdelcols(VLTRprob prob, int ncols, const int mindex[]);
VLTR_API int VLTRdelsets(VLTRprob prob, int nsets, const int mindex[]);

/* Solving, continued. */
/* Branch and bound over 'I', 'B', 'S' and 'R' columns, sets and indicator
   rows (flags as VLTRlpoptimize: checked, and followed when the problem has
   no global entities).  An 'S' or 'R' column
   needs a finite upper bound, an indicator row finite activity limits; 'P'
   columns and a quadratic objective with global entities are refused.  A
   problem with quadratic rows is searched by libondrix's branch and bound
   (VLTR_MIP_OPTIMAL where the problem is convex, else VLTR_MIP_SOLUTION
   for the solution found).  Without global entities the LP (or QP) is
   solved.  The outcome is the attribute VLTR_MIPSTATUS.
   A search over linear rows is Cbc's, set up as Cbc's own solver sets it up: cut
   generators (probing, Gomory, knapsack cover, clique, mixed-integer
   rounding, flow cover, two-step MIR, zero-half) at the root and, where they
   move the bound, in the tree; primal heuristics (rounding, feasibility
   pump, greedy cover and equality, RINS, coefficient diving; where the
   objective moves in steps and VLTR_MIPRELGAP spans more than a step, the
   pump's retries look for a gain of the gap's width); pseudocost branching
   with strong branching (trials of at most 100 iterations) until the costs
   are trusted, and strong branching alone in a search with sets; nodes
   with the fewest unsatisfied integers first until an incumbent is found;
   the objective's integral step as a cutoff increment.  With a chgbranchobject
   callback the caller's branching decides every branch and none of these
   run; with a prenode, optnode or cutlog callback the heuristics are off
   (every incumbent comes from a node those callbacks saw).  Cbc's MIP
   preprocessing (fixing, tightening, row strengthening, probing; the
   columns kept, never slacks added) runs when nothing watches the search in
   the problem's own rows: no chgbranchobject, cutlog, gapnotify, infnode,
   intsol, optnode, preintsol, prenode or usersolnotify callback, no
   directives, no sets and no waiting VLTRaddmipsol solutions; its incumbent
   is mapped back and checked against the problem (its rows, bounds and
   objective); a problem with an integer column without a bound is
   preprocessed in one pass (ten otherwise), and searched without the large
   bounds the preprocessing gives such columns.  A search without the
   preprocessing fixes each column in no row that has a cost and is in no
   set at the bound its cost prefers.  The search is run again
   without preprocessing when the check fails, when the preprocessing leaves
   no integer column at a point that the problem's LP relaxation does not
   prove optimal (within VLTR_MIPRELGAP), and when it calls a problem
   infeasible: its verdicts of that kind are not taken.  A problem whose LP
   relaxation is unbounded ends VLTR_MIP_UNBOUNDED, or VLTR_MIP_INFEAS when
   a branch and bound of its rows alone (no objective; sets left out) proves
   that it has no integer point; that search stops after 10000 nodes or at
   the time limit, and the verdict is then VLTR_MIP_UNBOUNDED.  VLTR_MAXTIME
   counts wall time from the start of the optimization. */
VLTR_API int VLTRmipoptimize(VLTRprob prob, const char *flags);
/* The incumbent of the last MIP optimization: x per column, slack per row
   (either may be NULL).  Fails without an incumbent. */
VLTR_API int VLTRgetmipsol(VLTRprob prob, double x[], double slack[]);
/* Asks a running optimization of prob to stop (reason VLTR_STOP_*, 1 to 9):
   an LP ends with VLTR_LP_UNFINISHED, a MIP keeps its incumbent.  May be
   called from a callback or from another thread; outside an optimization it
   does nothing. */
VLTR_API int VLTRinterrupt(VLTRprob prob, int reason);

/* Callbacks: add one more function for the event; remove the one added with
   that function and data (removing a pair that was not added fails). */
#define VLTR_CALLBACK_PAIR(event)                                                                     \
  VLTR_API int VLTRaddcb##event(VLTRprob prob, VLTRcb_##event *f, void *data, int priority);        \
  VLTR_API int VLTRremovecb##event(VLTRprob prob, VLTRcb_##event *f, void *data);
VLTR_CALLBACK_PAIR(bariteration)
VLTR_CALLBACK_PAIR(barlog)
VLTR_CALLBACK_PAIR(chgbranchobject)
VLTR_CALLBACK_PAIR(cutlog)
VLTR_CALLBACK_PAIR(destroymt)
VLTR_CALLBACK_PAIR(gapnotify)
VLTR_CALLBACK_PAIR(globallog)
VLTR_CALLBACK_PAIR(infnode)
VLTR_CALLBACK_PAIR(intsol)
VLTR_CALLBACK_PAIR(lplog)
VLTR_CALLBACK_PAIR(message)
VLTR_CALLBACK_PAIR(mipthread)
VLTR_CALLBACK_PAIR(newnode)
VLTR_CALLBACK_PAIR(nodecutoff)
VLTR_CALLBACK_PAIR(optnode)
VLTR_CALLBACK_PAIR(preintsol)
VLTR_CALLBACK_PAIR(prenode)
VLTR_CALLBACK_PAIR(usersolnotify)
#undef VLTR_CALLBACK_PAIR

/* Files. */
/* Reads an MPS file, or an LP-format file (flags containing 'l', or a name
   ending in ".lp"), replacing the problem (names, bounds, ranges, 'B', 'I',
   'S' columns, sets, quadratic objective, sense).  A failed read changes
   nothing. */
VLTR_API int VLTRreadprob(VLTRprob prob, const char *filename, const char *flags);
/* Writes the problem in MPS (the default) or LP format (flags 'l' or a name
   ending in ".lp"); indicator rows, 'R' and 'P' columns and quadratic rows
   fail the write with a text. */
VLTR_API int VLTRwriteprob(VLTRprob prob, const char *filename, const char *flags);
/* Ranges of the problem data, indices first..last. */
VLTR_API int VLTRgetlb(VLTRprob prob, double lb[], int first, int last);
VLTR_API int VLTRgetub(VLTRprob prob, double ub[], int first, int last);
VLTR_API int VLTRgetcoltype(VLTRprob prob, char coltype[], int first, int last);
VLTR_API int VLTRgetrhs(VLTRprob prob, double rhs[], int first, int last);
VLTR_API int VLTRgetrhsrange(VLTRprob prob, double range[], int first, int last);
VLTR_API int VLTRgetrowtype(VLTRprob prob, char rowtype[], int first, int last);

/* The nonlinear part (VSLP): a nonlinear problem laid over a VLTR problem
   and solved by libondrix (one libondrix context per VSLPnlpoptimize).
   - VSLPinit and VSLPfree start and stop it (nesting), after VLTRinit and
     before VLTRfree; VSLPcreateprob(&slp, &prob) builds an SLP problem over
     prob, destroyed (VSLPdestroyprob) before it.  It has no columns or rows
     of its own: they are prob's (attributes 12000 and 11999 equal 1214 and
     1124).  Pointer attribute 12601 gives prob.  Deletions of prob's rows
     and columns carry over: coefficients on deleted rows or columns, or
     reading a deleted column, go; the rest is renumbered.
   - A coefficient at (row r, column c) adds factor * x_c * formula(x) to row
     r (x_c = 1 at column -1); coefficients at one (r, c) add up.  A formula
     is a run of tokens (type, value): parsed (reverse Polish order) or
     unparsed (infix order, as read); see the VSLP_TOK_* types below.  Texts
     of formulas use numbers, column names (or #j for column j), user
     function names (or @k), + - * / ^ (or **), parentheses and the
     functions exp log log10 sqrt sin cos tan asin acos atan abs sign erf
     erfc max min, arguments separated by commas.
   - Failures leave a code and a text under VLTR_MAXMESSAGELENGTH bytes for
     VSLPgetlasterror (a null handle: the global error); a failed call
     changes nothing.
   - Test hooks: VLTR_REFUSE_START set to "slp" makes VSLPinit fail with
     VSLP_ERR_START; VLTR_SLP_ABSENT set to "1" makes it answer
     VSLP_ERR_NOT_AVAILABLE, as a library without the nonlinear part. */
/* Token types. */
#define VSLP_TOK_END 0        /* ends a formula */
#define VSLP_TOK_CONSTANT 1   /* value: the number */
#define VSLP_TOK_STRING 5     /* value: a string-table index (definitions, unresolved names) */
#define VSLP_TOK_COLUMN 10    /* value: the column index */
#define VSLP_TOK_USERFUNC 11  /* value: the user-function number (from 1) */
#define VSLP_TOK_FUNCTION 12  /* value: a VSLP_FN_* code */
#define VSLP_TOK_LEFTPAREN 21 /* unparsed order */
#define VSLP_TOK_BRACKET 22   /* opens a function's argument list (parsed order; unparsed: after the function) */
#define VSLP_TOK_RIGHTPAREN 23 /* unparsed order */
#define VSLP_TOK_COMMA 24     /* unparsed order: between arguments */
#define VSLP_TOK_OPERATOR 31  /* value: a VSLP_OP_* code */
#define VSLP_OP_UMINUS 1
#define VSLP_OP_POWER 2
#define VSLP_OP_TIMES 3
#define VSLP_OP_DIVIDE 4
#define VSLP_OP_PLUS 5
#define VSLP_OP_MINUS 6
#define VSLP_FN_LOG10 14
#define VSLP_FN_LOG 15
#define VSLP_FN_EXP 16
#define VSLP_FN_ABS 17
#define VSLP_FN_SQRT 18
#define VSLP_FN_SIN 27
#define VSLP_FN_COS 28
#define VSLP_FN_TAN 29
#define VSLP_FN_ASIN 30
#define VSLP_FN_ACOS 31
#define VSLP_FN_ATAN 32
#define VSLP_FN_MIN 33
#define VSLP_FN_MAX 34
#define VSLP_FN_SIGN 46
#define VSLP_FN_ERF 49
#define VSLP_FN_ERFC 50
/* Name type of user functions (VSLPaddnames; 1 to 3 go to VLTRaddnames). */
#define VSLP_NAMES_USERFUNCS 5
/* Buffer of VSLPcontrolname. */
#define VSLP_MAXPARAMNAMELENGTH 64
/* Buffer of VSLPvalidformula's name (the reason) and string table. */
#define VSLP_VALIDFORMULA_BUFFER 2048
/* Ids (libvltr/README.md lists every control and attribute). */
#define VSLP_ROWS 11999          /* int attribute: rows (= VLTR_ORIGINALROWS) */
#define VSLP_COLS 12000          /* int attribute: columns (= VLTR_ORIGINALCOLS) */
#define VSLP_EQUALSCOLUMN 12013  /* int attribute: -1, the column of coefficients of no column */
#define VSLP_STATUS 12044        /* int attribute: VSLP_STATUS_* */
#define VSLP_PRESOLVESTATE 12062 /* int attribute: VSLP_CONSTRUCTED | VSLP_PRESOLVED */
#define VSLP_OBJSENSE 12146      /* double control: 1 minimize, -1 maximize (the VLTR problem's sense) */
#define VSLP_OBJVAL 12179        /* double attribute: objective of the last solve */
#define VSLP_OUTPUTLOG 12415     /* int control: 1 libondrix's log is printed, 0 silent */
#define VSLP_PTR_PROBLEM 12601   /* pointer attribute: the VLTR problem */
#define VSLP_FUNCOBJ_SLP 12602   /* VSLPgetfuncobject: the SLP problem of a user-function call */
#define VSLP_CONSTRUCTED 1
#define VSLP_PRESOLVED 0x20000000
#define VSLP_STATUS_UNSTARTED 0
#define VSLP_STATUS_LOCAL 1
#define VSLP_STATUS_GLOBAL 2
#define VSLP_STATUS_LOCALLY_INFEASIBLE 3
#define VSLP_STATUS_INFEASIBLE 4
#define VSLP_STATUS_UNBOUNDED 5
#define VSLP_STATUS_UNFINISHED 6
/* Control/attribute flags of VSLPgetcalist and VSLPcontrolname. */
#define VSLP_CALIST_INT 1
#define VSLP_CALIST_DOUBLE 2
#define VSLP_CALIST_STRING 4
#define VSLP_CALIST_CONTROL 16

/* Environment and handles. */
VLTR_API int VSLPinit(void);
VLTR_API int VSLPfree(void);
VLTR_API int VSLPcreateprob(VSLPprob *slp, VLTRprob *prob);
/* Fires the destroy callback, then releases the SLP problem (not prob). */
VLTR_API int VSLPdestroyprob(VSLPprob slp);
/* Code and text (a buffer of VLTR_MAXMESSAGELENGTH bytes) of the last failure. */
VLTR_API int VSLPgetlasterror(VSLPprob slp, int *code, char *text);
VLTR_API int VSLPgetptrattrib(VSLPprob slp, int id, void **value);
/* Asks a running VSLPnlpoptimize to stop at its next callback (status 6);
   VLTRinterrupt on the VLTR problem does the same. */
VLTR_API int VSLPinterrupt(VSLPprob slp, int reason);
/* The parameter list: entry 0 heads it (id: the number of parameters),
   entries 1... are the parameters, an empty name ends it; flags as
   VSLP_CALIST_*.  slp may be NULL. */
VLTR_API int VSLPgetcalist(VSLPprob slp, const int **ids, const char ***names, const int **flags);
/* Name (a buffer of VSLP_MAXPARAMNAMELENGTH bytes, may be NULL) and flags of a parameter. */
VLTR_API int VSLPcontrolname(int id, char *name, int *flags);
VLTR_API int VSLPgetintcontrol(VSLPprob slp, int id, int *value);
VLTR_API int VSLPsetintcontrol(VSLPprob slp, int id, int value);
VLTR_API int VSLPgetdblcontrol(VSLPprob slp, int id, double *value);
VLTR_API int VSLPsetdblcontrol(VSLPprob slp, int id, double value);
/* String values as VLTRgetstringcontrol. */
VLTR_API int VSLPgetstrcontrol(VSLPprob slp, int id, char *buffer, int size, int *len);
VLTR_API int VSLPsetstrcontrol(VSLPprob slp, int id, const char *value);
VLTR_API int VSLPgetintattrib(VSLPprob slp, int id, int *value);
VLTR_API int VSLPgetdblattrib(VSLPprob slp, int id, double *value);
VLTR_API int VSLPgetstrattrib(VSLPprob slp, int id, char *buffer, int size, int *len);
/* Copies the nonlinear structure (coefficients, user functions without their
   objects, SLP variables and settings) or the controls of src into dst. */
VLTR_API int VSLPcopyprob(VSLPprob dst, VSLPprob src, const char *name);
VLTR_API int VSLPcopycontrols(VSLPprob dst, VSLPprob src);

/* Formulas.  Any change of the model clears VSLP_CONSTRUCTED. */
/* Coefficients factor[k] * x_colindex[k] * formula k at rowindex[k]
   (colindex -1: no column): formula k is the tokens fstart[k] ..
   fstart[k+1]-1 (fstart has ncoefs + 1 entries), parsed 1 (reverse Polish)
   or 0 (infix).  factor NULL gives 1.  Load replaces all coefficients. */
VLTR_API int VSLPaddcoefs(VSLPprob slp, int ncoefs, const int rowindex[], const int colindex[], const double factor[],
                          const int fstart[], int parsed, const int type[], const double value[]);
VLTR_API int VSLPloadcoefs(VSLPprob slp, int ncoefs, const int rowindex[], const int colindex[], const double factor[],
                           const int fstart[], int parsed, const int type[], const double value[]);
/* Replaces the coefficients at (row, col) by one with the formula (tokens up
   to the end token; NULL type and value: only the factor changes); factor
   NULL keeps the factor. */
VLTR_API int VSLPchgcoef(VSLPprob slp, int rowindex, int colindex, const double *factor, int parsed, const int type[],
                         const double value[]);
/* The same with a formula text (NULL: only the factor changes). */
VLTR_API int VSLPchgccoef(VSLPprob slp, int rowindex, int colindex, const double *factor, const char *formula);
/* Each (row, col) pair removes one coefficient there (the last added). */
VLTR_API int VSLPdelcoefs(VSLPprob slp, int ncoefs, const int rowindex[], const int colindex[]);
/* All coefficients' rows and columns in order; NULL arrays count into *ncoefs only. */
VLTR_API int VSLPgetcoefs(VSLPprob slp, int *ncoefs, int rowindex[], int colindex[]);
/* Factor and text (flen bytes) at (row, col); several coefficients there
   give factor 1 and the text of their sum. */
VLTR_API int VSLPgetccoef(VSLPprob slp, int rowindex, int colindex, double *factor, char *formula, int flen);
/* Factor and tokens (bufsize entries, the end token included) at (row, col). */
VLTR_API int VSLPgetcoefformula(VSLPprob slp, int rowindex, int colindex, double *factor, int parsed, int bufsize,
                                int *ntoken, int type[], double value[]);
/* Sum of factor * formula (without x_col) at (row, col), and a formula's
   value, at the last solution (before one: the SLP variables' initial
   values, else 0).  The formula callback may replace each value. */
VLTR_API int VSLPevaluatecoef(VSLPprob slp, int rowindex, int colindex, double *value);
VLTR_API int VSLPevaluateformula(VSLPprob slp, int parsed, const int type[], const double value[], double *result);
/* The exact number of parsed tokens of a formula text, end token included
   (callers size buffers from it); -1 for a bad text. */
VLTR_API int VSLPtokencount(const char *record);
/* A formula text to unparsed tokens: *ntoken gives the room on entry and the
   count on return; names that are neither columns nor user functions become
   VSLP_TOK_STRING tokens whose value is the byte offset of the name in
   strtable (NUL-separated, at most strlen(formula) bytes; *sizetable the
   bytes used). */
VLTR_API int VSLPpreparseformula(VSLPprob slp, const char *formula, int *ntoken, int type[], double value[],
                                 char *strtable, int *sizetable);
/* Unparsed tokens (up to their end token, n of them) to parsed ones: type
   and value hold n + 1 entries. */
VLTR_API int VSLPparseformula(VSLPprob slp, const int intype[], const double invalue[], int *ntoken, int type[],
                              double value[]);
/* A formula text to parsed tokens: type and value hold VSLPtokencount entries. */
VLTR_API int VSLPparsecformula(VSLPprob slp, const char *formula, int *ntoken, int type[], double value[]);
/* Checks parsed tokens: *token -1 when valid, else the index of the first
   offending token (or -1 for a fault of the whole), with the reason in name
   (VSLP_VALIDFORMULA_BUFFER bytes, may be NULL); strtable (may be NULL) gets "". */
VLTR_API int VSLPvalidformula(const int type[], const double value[], int *token, char *name, char *strtable);

/* User functions.  A user function k (from 1) is defined by tokens up to an
   end token (VSLP_TOK_STRING naming strings of the string table, 86, 87,
   constants), named with VSLPaddnames(slp, VSLP_NAMES_USERFUNCS, ...) and
   called at its native address as
     double f(const double *values, void *context, double *deltas, double *results)
   with results (1 + n entries) pre-filled with NaN: results[0] is the value
   (NaN left there means failure), results[1 + i] the partial derivative for
   input i where deltas[i] is not 0 (NaN left there: differenced).  The
   return value is not read.  A failure fires coefevalerror and ends the
   solve with status 6.  Problems with user functions use libondrix's
   limited-memory quasi-Newton Hessian. */
VLTR_API int VSLPsetstring(VSLPprob slp, int *index, const char *text);
VLTR_API int VSLPgetstring(VSLPprob slp, int index, char *buffer, int size);
VLTR_API int VSLPadduserfuncs(VSLPprob slp, int nfuncs, const int type[], const double value[]);
VLTR_API int VSLPaddnames(VSLPprob slp, int type, const char names[], int first, int last);
VLTR_API int VSLPchguserfuncaddress(VSLPprob slp, int index, void *address);
VLTR_API int VSLPsetuserfuncobject(VSLPprob slp, int index, void *object);
VLTR_API int VSLPgetuserfuncobject(VSLPprob slp, int index, void **object);
/* Inside a user function: the SLP problem (id VSLP_FUNCOBJ_SLP) and the
   call's facts: entries of results, call type (1), inputs n, value flag,
   derivative flag, row and column of the coefficient, function number.
   Every output may be NULL. */
VLTR_API int VSLPgetfuncobject(void *context, int id, void **object);
VLTR_API int VSLPgetfuncinfo(void *context, int *nresults, int *calltype, int *ninput, int *valueflag, int *derivflag,
                             int *row, int *col, int *funcnumber);

/* Solving.  VSLPnlpoptimize solves with libondrix: bounds, rows ('N' rows
   left out), linear, quadratic and formula parts, objective constant and
   sense; integer and binary columns through libondrix's mixed-integer
   solver.  Status (VSLP_STATUS) 1 for a local solution, 3 locally
   infeasible, 4 infeasible, 5 unbounded, 6 unfinished (a limit, an
   interrupt, a callback's stop or a failed user function; the last error
   then says why).  Flags: "" (or any of b d p n, accepted and ignored).
   The objective (VSLP_OBJVAL) is the objective at the point reported: a
   column that stands only in its determining equality row (the column of a
   nonlinear objective) is set from that row at the solution.  A problem
   without formulas has its outcome also as that of VLTRlpoptimize (or of
   VLTRmipoptimize with integer columns), where a caller that sees no
   nonlinear part reads it.  Every multistart job skipped fails the call. */
VLTR_API int VSLPnlpoptimize(VSLPprob slp, const char *flags);
/* The last solution in the conventions of VLTRgetlpsol (any may be NULL). */
VLTR_API int VSLPgetslpsol(VSLPprob slp, double x[], double slack[], double dual[], double dj[]);
/* Builds and checks the problem (fires construct), sets VSLP_CONSTRUCTED. */
VLTR_API int VSLPconstruct(VSLPprob slp);
VLTR_API int VSLPunconstruct(VSLPprob slp);
/* Constructs and sets VSLP_PRESOLVED; VSLPpostsolve clears it. */
VLTR_API int VSLPpresolve(VSLPprob slp);
VLTR_API int VSLPpostsolve(VSLPprob slp);
/* Multistart jobs, run one after the other by VSLPnlpoptimize: initial
   values of some columns and control settings (n < 0: no initial values);
   msjobstart may skip a job (a non-zero status), msjobend gets its status,
   mswinner the best job.  The job object comes back to the callbacks. */
VLTR_API int VSLPmsaddjob(VSLPprob slp, const char *description, int n, const int ivcols[], const double ivvalues[],
                          int nint, const int intids[], const int intvalues[], int ndbl, const int dblids[],
                          const double dblvalues[], void *jobobject);
/* count jobs of a preset: 0 and 6 random initial values in the bounds
   (in [-10, 10] where a side is infinite), 1 to 5 libondrix's algorithms 1
   to 4 in turn; descriptions "description k".  The custom form adds the
   given initial values and settings to every job. */
VLTR_API int VSLPmsaddpreset(VSLPprob slp, const char *description, int preset, int count, void *jobobject);
VLTR_API int VSLPmsaddcustompreset(VSLPprob slp, const char *description, int preset, int count, int n,
                                   const int ivcols[], const double ivvalues[], int nint, const int intids[],
                                   const int intvalues[], int ndbl, const int dblids[], const double dblvalues[],
                                   void *jobobject);
VLTR_API int VSLPmsclear(VSLPprob slp);
/* Each SLP variable with a determining row (in column order) takes the value
   that makes its row hold at the current point (the last solution, else
   the initial values), clipped into its bounds, where the row is linear in
   it: cascadestart, then per variable cascadevar (non-zero skips it), drcol
   (may change the value) or cascadevarfail (the row is not linear in it),
   then cascadeend.  The result becomes the current point. */
VLTR_API int VSLPcascade(VSLPprob slp);

/* Files: the linear part as VLTRwriteprob writes it, then the section
   SLPDATA with the coefficients as texts, which VLTRreadprob refuses. */
VLTR_API int VSLPreadprob(VSLPprob slp, const char *filename, const char *flags);
VLTR_API int VSLPwriteprob(VSLPprob slp, const char *filename, const char *flags);

/* Structure: SLP variables, row statuses. */
VLTR_API int VSLPgetrowstatus(VSLPprob slp, int row, int *status);
VLTR_API int VSLPchgrowstatus(VSLPprob slp, int row, const int *status);
/* Changes an SLP variable (making it one); NULL leaves a setting as it is. */
VLTR_API int VSLPchgvar(VSLPprob slp, int col, const int *detrow, const double *initstepbound, const double *stepbound,
                        const double *penalty, const double *damp, const double *initvalue, const double *value,
                        const int *tolset, const int *history, const int *converged, const int *vartype);
VLTR_API int VSLPdelvars(VSLPprob slp, int nvars, const int cols[]);
/* The fifteen settings of a column (any output may be NULL): determining
   row, initial step bound, step bound, penalty, damping, initial value,
   value (the last solution's when there is one), tolerance set, history,
   converged (1 at a local solution), type, delta, penalty delta and update
   row (-1: libondrix needs no such columns), old value. */
VLTR_API int VSLPgetvar(VSLPprob slp, int col, int *detrow, double *initstepbound, double *stepbound, double *penalty,
                        double *damp, double *initvalue, double *value, int *tolset, int *history, int *converged,
                        int *vartype, int *delta, int *penaltydelta, int *updaterow, double *oldvalue);
/* SLP variables of columns (any array but cols may be NULL; seqnum is not
   used); load replaces them all.  Initial values start the solve. */
VLTR_API int VSLPaddvars(VSLPprob slp, int nvars, const int cols[], const int vartype[], const int detrow[],
                         const int seqnum[], const int tolindex[], const double initvalue[], const double stepbound[]);
VLTR_API int VSLPloadvars(VSLPprob slp, int nvars, const int cols[], const int vartype[], const int detrow[],
                          const int seqnum[], const int tolindex[], const double initvalue[], const double stepbound[]);
/* Row weights (default 1) and distribution factors of (column, row) (default 1). */
VLTR_API int VSLPgetrowwt(VSLPprob slp, int row, double *weight);
VLTR_API int VSLPchgrowwt(VSLPprob slp, int row, const double *weight);
VLTR_API int VSLPadddfs(VSLPprob slp, int ndfs, const int cols[], const int rows[], const double values[]);
VLTR_API int VSLPloaddfs(VSLPprob slp, int ndfs, const int cols[], const int rows[], const double values[]);
VLTR_API int VSLPchgdf(VSLPprob slp, int col, int row, const double *value);
VLTR_API int VSLPgetdf(VSLPprob slp, int col, int row, double *value);
/* Tolerance sets of 9 doubles each, numbered from 1; the status has bit k
   set where tolerance k is given (positive). */
VLTR_API int VSLPaddtolsets(VSLPprob slp, int ntols, const double tols[]);
VLTR_API int VSLPloadtolsets(VSLPprob slp, int ntols, const double tols[]);
VLTR_API int VSLPchgtolset(VSLPprob slp, int ntol, const int *status, const double tols[]);
VLTR_API int VSLPgettolset(VSLPprob slp, int ntol, int *status, double tols[]);
VLTR_API int VSLPdeltolsets(VSLPprob slp, int ntols, const int index[]);

/* Information on a column or row of the last solution: an 8-byte value
   (ivalue or dvalue) and its type VSLP_INFO_INT or VSLP_INFO_DOUBLE.
   Columns: 1 value, 2 reduced cost, 3 delta index (-1), 4 delta, 5 delta
   reduced cost (0: libondrix needs no delta columns), 6 update row (-1),
   7 step bound, 8 its dual (0).  Rows: 1 slack, 2 dual, 3 number of penalty
   errors (0), 4 to 6 penalty errors (0), 7 penalty factor (the row weight),
   8 and 11 penalty columns (-1), 9, 10, 12, 13 their values and reduced
   costs (0: the rows go to libondrix as they are). */
#define VSLP_INFO_INT 1
#define VSLP_INFO_DOUBLE 2
typedef struct VSLPinfo {
  union {
    int ivalue;
    double dvalue;
  } value;
  int type;
} VSLPinfo;
VLTR_API int VSLPgetcolinfo(VSLPprob slp, int infotype, int col, VSLPinfo *info);
VLTR_API int VSLPgetrowinfo(VSLPprob slp, int infotype, int row, VSLPinfo *info);
/* Checks of a point: the sums of row and bound violations (plain, and
   scaled by max(1, |rhs|) and the row weights) and the objective at vector
   (ncols values); VSLPvalidaterow and VSLPvalidate fail with a text when
   the row (or any row or bound) is violated beyond slp_feastol at the
   current point; VSLPvalidatekkt fails when the reduced costs the duals
   give (grad f - J'y) differ from the solution's by more than the target
   (updatemultipliers non-zero stores them; the other two are not used). */
VLTR_API int VSLPvalidatevector(VSLPprob slp, const double vector[], double *suminf, double *sumscaledinf,
                                double *objective);
VLTR_API int VSLPvalidaterow(VSLPprob slp, int row);
VLTR_API int VSLPvalidate(VSLPprob slp);
VLTR_API int VSLPvalidatekkt(VSLPprob slp, int calculationmode, int respectbasisstatus, int updatemultipliers,
                             double kktviolationtarget);

/* Callbacks (one function per event; NULL removes it).  iterstart,
   itervar (per column) and iterend fire at each libondrix iteration (a
   non-zero result of iterstart or iterend stops the solve, status 6);
   slpstart and slpend around VSLPnlpoptimize; construct when the problem is
   constructed; destroy from VSLPdestroyprob; coefevalerror when a user
   function fails; slpnode after each node of a mixed-integer solve; the
   cascade kinds and drcol from VSLPcascade; the ms kinds around multistart
   jobs; formula from VSLPevaluatecoef and VSLPevaluateformula.  Callbacks
   run on the thread that runs the solve or on libondrix's workers. */
#define VSLP_SETCB(event, type) VLTR_API int VSLPsetcb##event(VSLPprob slp, type *f, void *data);
VSLP_SETCB(cascadeend, VSLPcb_void)
VSLP_SETCB(cascadestart, VSLPcb_void)
VSLP_SETCB(cascadevar, VSLPcb_col)
VSLP_SETCB(cascadevarfail, VSLPcb_col)
VSLP_SETCB(coefevalerror, VSLPcb_coefevalerror)
VSLP_SETCB(construct, VSLPcb_void)
VSLP_SETCB(destroy, VSLPcb_void)
VSLP_SETCB(drcol, VSLPcb_drcol)
VSLP_SETCB(formula, VSLPcb_formula)
VSLP_SETCB(iterend, VSLPcb_void)
VSLP_SETCB(iterstart, VSLPcb_void)
VSLP_SETCB(itervar, VSLPcb_col)
VSLP_SETCB(msjobend, VSLPcb_msjob)
VSLP_SETCB(msjobstart, VSLPcb_msjob)
VSLP_SETCB(mswinner, VSLPcb_mswinner)
VSLP_SETCB(slpend, VSLPcb_void)
VSLP_SETCB(slpnode, VSLPcb_void)
VSLP_SETCB(slpstart, VSLPcb_void)
#undef VSLP_SETCB

/* The nonlinear part, continued.  VSLPglobal solves as VSLPnlpoptimize
   does (without the multistart jobs) with libondrix's multistart over the
   bounds; status 2 (globally optimal) where the problem is provably convex
   (no formulas, no quadratic rows, a convex quadratic objective), else 1
   for the best local solution found. */
VLTR_API int VSLPglobal(VSLPprob slp);
/* Back to the state before the first solve: no solution, status 0, the SLP
   variables' values their initial values. */
VLTR_API int VSLPreinitialize(VSLPprob slp);
/* The current point (the last solution or cascade) becomes every column's
   initial value; fails without one. */
VLTR_API int VSLPsetcurrentiv(VSLPprob slp);
/* Evaluates the rows and their derivatives at the current point; a user
   function failing there fires coefevalerror and fails the call. */
VLTR_API int VSLPupdatelinearization(VSLPprob slp);
/* Builds and checks the model (libondrix scales in each solve). */
VLTR_API int VSLPscaling(VSLPprob slp);
/* No penalty columns are made: *status (may be NULL) gets 0. */
VLTR_API int VSLPfixpenalties(VSLPprob slp, int *status);
/* Checks the model; VSLPcascade visits the SLP variables with a
   determining row after the cascaded variables their rows read (a cycle cut
   where the walk meets it again), in passes while values move: a variable
   takes part in at most its cascade limit of passes (default 1; 0 never). */
VLTR_API int VSLPcascadeorder(VSLPprob slp);
VLTR_API int VSLPchgcascadenlimit(VSLPprob slp, int col, int limit);
/* Delta types (0 to 3) and values (values may be NULL) of columns, kept
   with their SLP variables; libondrix chooses its own steps. */
VLTR_API int VSLPchgdeltatype(VSLPprob slp, int nvars, const int vars[], const int deltatypes[],
                              const double values[]);
/* The first of "slp_", "slp1_", "slp2_", ... that begins no row, column,
   set or user-function name: string attribute VSLP_UNIQUEPREFIX. */
#define VSLP_UNIQUEPREFIX 12902
VLTR_API int VSLPsetuniqueprefix(VSLPprob slp);
/* Reports through the problem's messages (shown as the VLTR problem's
   messages are: outputlog 1, see VLTRsetlogfile): the memory the nonlinear
   part holds (number 900010), the evaluations since the last solve started
   (900011), and msg with type VLTR_MSG_* (number 900020 + msgtype). */
VLTR_API int VSLPprintmemory(VSLPprob slp);
VLTR_API int VSLPprintevalinfo(VSLPprob slp);
VLTR_API int VSLPprintmsg(VSLPprob slp, int msgtype, const char *msg);
/* The type (VLTR_MSG_*) of one of the library's message numbers; fails for
   a number the library does not give. */
VLTR_API int VSLPgetmessagetype(int code, int *type);
/* Seconds since the running solve started; outside a solve the last
   solve's length (0 before any). */
VLTR_API int VSLPgetdtime(VSLPprob slp, double *seconds);
/* The last solution: the line "S",status,objective, then the lines of
   VLTRwritesol. */
VLTR_API int VSLPfilesol(VSLPprob slp, const char *filename);

/* Reading the problem, continued.  Range getters take first..last. */
VLTR_API int VLTRgetobj(VLTRprob prob, double obj[], int first, int last);
/* One matrix entry (0 when absent). */
VLTR_API int VLTRgetcoef(VLTRprob prob, int row, int col, double *value);
/* The quadratic entry (icol, jcol) of a row (0 when absent). */
VLTR_API int VLTRgetqrowcoeff(VLTRprob prob, int row, int icol, int jcol, double *value);
/* Sparse getters of columns first..last of the matrix, rows first..last,
   and the quadratic objective (both triangles) of columns first..last:
   *nels gets the entries of the range; mstart (n + 1 entries, n the range's
   size) the starts of the lists in full; the first min(size, *nels) entries
   go into the index and value arrays.  Any array may be NULL. */
VLTR_API int VLTRgetcols64(VLTRprob prob, int64_t mstart[], int mrwind[], double dmatval[], int64_t size,
                           int64_t *nels, int first, int last);
VLTR_API int VLTRgetrows64(VLTRprob prob, int64_t mstart[], int mclind[], double dmatval[], int64_t size,
                           int64_t *nels, int first, int last);
VLTR_API int VLTRgetmqobj64(VLTRprob prob, int64_t mstart[], int mclind[], double dobjval[], int64_t size,
                            int64_t *nels, int first, int last);
/* The quadratic part of a row over columns first..last, as VLTRgetmqobj. */
VLTR_API int VLTRgetqrowqmatrix(VLTRprob prob, int row, int mstart[], int mclind[], double dqe[], int size, int *nels,
                                int first, int last);
/* The quadratic part of a row as upper-triangle triplets; NULL arrays count. */
VLTR_API int VLTRgetqrowqmatrixtriplets(VLTRprob prob, int row, int *nqelem, int mqcol1[], int mqcol2[], double dqe[]);
/* The rows with a quadratic part, ascending; rows NULL counts. */
VLTR_API int VLTRgetqrows(VLTRprob prob, int *nrows, int rows[]);
/* Indicator column (-1 none) and sense (1, -1; 0 none) of rows first..last. */
VLTR_API int VLTRgetindicators(VLTRprob prob, int inds[], int comps[], int first, int last);
/* The non-continuous columns (type, column, limit) and the sets (type,
   starts of nsets + 1 entries, members, weights); NULL arrays count. */
VLTR_API int VLTRgetglobal64(VLTRprob prob, int *ngents, int *nsets, char qgtype[], int mgcols[], double dlim[],
                             char qstype[], int64_t msstart[], int mscols[], double dref[]);
/* The library presolves nothing: the presolved problem is the problem, its
   map the identity, its basis and solution the plain ones, and
   VLTRpostsolve has nothing to undo. */
VLTR_API int VLTRgetpresolvesol(VLTRprob prob, double x[], double slack[], double dual[], double dj[]);
VLTR_API int VLTRgetpresolvebasis(VLTRprob prob, int rstatus[], int cstatus[]);
VLTR_API int VLTRloadpresolvebasis(VLTRprob prob, const int rstatus[], const int cstatus[]);
VLTR_API int VLTRgetpresolvemap(VLTRprob prob, int rowmap[], int colmap[]);
VLTR_API int VLTRpostsolve(VLTRprob prob);
/* Values at a given x: the objective (constant included), slacks rhs - a.x,
   reduced costs c + Qx - A'duals (x NULL: without Qx), and properties of a
   primal and dual pair: 0 largest bound or row violation, 1 that over 1 +
   the largest finite |rhs| or |bound|, 2 largest reduced cost or dual of the
   wrong sign, 3 that over 1 + the largest |objective coefficient|, 4 largest
   distance of an 'I' or 'B' column to an integer. */
VLTR_API int VLTRcalcobjective(VLTRprob prob, const double x[], double *objective);
VLTR_API int VLTRcalcslacks(VLTRprob prob, const double x[], double slacks[]);
VLTR_API int VLTRcalcreducedcosts(VLTRprob prob, const double duals[], const double x[], double djs[]);
VLTR_API int VLTRcalcsolinfo(VLTRprob prob, const double x[], const double duals[], int property, double *value);

/* Changes, continued. */
VLTR_API int VLTRchgcoef(VLTRprob prob, int row, int col, double value);
VLTR_API int VLTRchgqobj(VLTRprob prob, int icol, int jcol, double value);
/* Sets (0 removes) the quadratic entry (icol, jcol) of a row. */
VLTR_API int VLTRchgqrowcoeff(VLTRprob prob, int row, int icol, int jcol, double value);
/* Makes rows range rows rhs - range <= a.x <= rhs (range >= 0). */
VLTR_API int VLTRchgrhsrange(VLTRprob prob, int nrows, const int mindex[], const double range[]);
VLTR_API int VLTRchgrowtype(VLTRprob prob, int nrows, const int mindex[], const char rowtype[]);
/* Deletes the quadratic part of a row, or of the objective for row -1. */
VLTR_API int VLTRdelqmatrix(VLTRprob prob, int row);
/* Fixes every non-continuous column at its incumbent value (rounded when
   ifround is not 0); fails without an incumbent. */
VLTR_API int VLTRfixglobals(VLTRprob prob, int ifround);
/* Loads an LP solution (NULL x and dual: zeros; NULL slack and dj: computed
   from them); the status becomes VLTR_LP_UNFINISHED and *status 0. */
VLTR_API int VLTRloadlpsol(VLTRprob prob, const double x[], const double slack[], const double dual[],
                           const double dj[], int *status);
/* Offers a MIP solution: *status 0 it became the incumbent, 1 it violates a
   bound, row or integrality by more than VLTR_FEASTOL, 2 it is no better
   than the incumbent. */
VLTR_API int VLTRloadmipsol(VLTRprob prob, const double x[], int *status);

/* Whole loads with 64-bit starts (mstart: ncols + 1 entries, or ncols with
   mnel): an LP, with a quadratic objective (nqtr triplets), with quadratic
   rows (row qcrows[k] gets qcnquads[k] triplets of qcmqcol1, qcmqcol2,
   qcdqval, one after the other), with global entities (ngents columns
   mgcols of types qgtype, limits dlim of 'S', 'R', 'P' columns, dlim may be
   NULL) and sets (nsets of types qstype, members from msstart as
   VLTRaddsets64).  A failed load leaves the problem as it was. */
VLTR_API int VLTRloadlp64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[],
                          const double rhs[], const double range[], const double obj[], const int64_t mstart[],
                          const int mnel[], const int mrwind[], const double dmatval[], const double dlb[],
                          const double dub[]);
VLTR_API int VLTRloadqp64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[],
                          const double rhs[], const double range[], const double obj[], const int64_t mstart[],
                          const int mnel[], const int mrwind[], const double dmatval[], const double dlb[],
                          const double dub[], int64_t nqtr, const int mqcol1[], const int mqcol2[], const double dqe[]);
VLTR_API int VLTRloadqcqp64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[],
                            const double rhs[], const double range[], const double obj[], const int64_t mstart[],
                            const int mnel[], const int mrwind[], const double dmatval[], const double dlb[],
                            const double dub[], int64_t nqtr, const int mqcol1[], const int mqcol2[],
                            const double dqe[], int nqrows, const int qcrows[], const int64_t qcnquads[],
                            const int qcmqcol1[], const int qcmqcol2[], const double qcdqval[]);
VLTR_API int VLTRloadglobal64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[],
                              const double rhs[], const double range[], const double obj[], const int64_t mstart[],
                              const int mnel[], const int mrwind[], const double dmatval[], const double dlb[],
                              const double dub[], int ngents, int nsets, const char qgtype[], const int mgcols[],
                              const double dlim[], const char qstype[], const int64_t msstart[], const int mscols[],
                              const double dref[]);
VLTR_API int VLTRloadqglobal64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[],
                               const double rhs[], const double range[], const double obj[], const int64_t mstart[],
                               const int mnel[], const int mrwind[], const double dmatval[], const double dlb[],
                               const double dub[], int64_t nqtr, const int mqcol1[], const int mqcol2[],
                               const double dqe[], int ngents, int nsets, const char qgtype[], const int mgcols[],
                               const double dlim[], const char qstype[], const int64_t msstart[], const int mscols[],
                               const double dref[]);
VLTR_API int VLTRloadqcqpglobal64(VLTRprob prob, const char *probname, int ncols, int nrows, const char qrtype[],
                                  const double rhs[], const double range[], const double obj[],
                                  const int64_t mstart[], const int mnel[], const int mrwind[],
                                  const double dmatval[], const double dlb[], const double dub[], int64_t nqtr,
                                  const int mqcol1[], const int mqcol2[], const double dqe[], int nqrows,
                                  const int qcrows[], const int64_t qcnquads[], const int qcmqcol1[],
                                  const int qcmqcol2[], const double qcdqval[], int ngents, int nsets,
                                  const char qgtype[], const int mgcols[], const double dlim[], const char qstype[],
                                  const int64_t msstart[], const int mscols[], const double dref[]);

/* Branching directives, one per column ('I', 'B', 'S', 'R', 'P') or set (as
   -1 - set index): priority 0..1000 (lower branches first; NULL gives 500),
   preferred branch 'U', 'D' or 'N' (NULL: 'N'), up and down pseudo costs
   (held, NULL: 0).  A later directive of the same index replaces the
   earlier one; the branch and bound gives them to its integer and set
   objects.  VLTRloadpresolvedirs is VLTRloaddirs (nothing is presolved).
   VLTRloadbranchdirs sets the preferred branch only (mbranch > 0 up, < 0
   down, 0 or NULL none).  VLTRgetdirs counts with NULL arrays.  Directive
   files hold "VLTRDIRS 1" and one line "index priority branch up down" per
   directive; reading one replaces the directives. */
VLTR_API int VLTRloaddirs(VLTRprob prob, int n, const int mcols[], const int mpri[], const char qbr[],
                          const double dupc[], const double ddpc[]);
VLTR_API int VLTRloadpresolvedirs(VLTRprob prob, int n, const int mcols[], const int mpri[], const char qbr[],
                                  const double dupc[], const double ddpc[]);
VLTR_API int VLTRloadbranchdirs(VLTRprob prob, int n, const int mcols[], const int mbranch[]);
VLTR_API int VLTRgetdirs(VLTRprob prob, int *n, int mcols[], int mpri[], char qbr[], double dupc[], double ddpc[]);
VLTR_API int VLTRwritedirs(VLTRprob prob, const char *filename);
VLTR_API int VLTRreaddirs(VLTRprob prob, const char *filename);
/* Marks rows as delayed rows or model cuts (distinct rows; a call replaces
   the list).  The branch and bound holds them in its model from the start,
   so that every solution it takes satisfies them. */
VLTR_API int VLTRloaddelayedrows(VLTRprob prob, int n, const int mrows[]);
VLTR_API int VLTRloadmodelcuts(VLTRprob prob, int n, const int mrows[]);
/* Rows and columns a presolve must keep (held; nothing is presolved). */
VLTR_API int VLTRloadsecurevecs(VLTRprob prob, int nrows, int ncols, const int mrow[], const int mcol[]);
/* Scaling exponents of 2 (-64..64) per row and column, NULL for none; held,
   the simplex code scales by its own rule. */
VLTR_API int VLTRscale(VLTRprob prob, const int mrscal[], const int mcscal[]);

/* Rays of the last LP optimization (*hasray 1 when there is one; ray may be
   NULL): the primal ray, one entry per column, of an unbounded problem, and
   the dual ray, one per row, of an infeasible one, as Clp reports them.
   VLTRgetunbvec: the column of the primal ray's largest entry, -1 without. */
VLTR_API int VLTRgetprimalray(VLTRprob prob, double ray[], int *hasray);
VLTR_API int VLTRgetdualray(VLTRprob prob, double ray[], int *hasray);
VLTR_API int VLTRgetunbvec(VLTRprob prob, int *seq);
/* Products with the inverse of the basis matrix B (the basic variables'
   columns of [A I], the slack basis when no basis is held), in place over
   one entry per row: VLTRftran vec := B^-1 vec, VLTRbtran vec := vec' B^-1.
   Position k of the results is the basic variable of position k of B. */
VLTR_API int VLTRftran(VLTRprob prob, double vec[]);
VLTR_API int VLTRbtran(VLTRprob prob, double vec[]);
/* Norms of the basis: type 0 |B| |B^-1| (a condition estimate), 1 |B^-1|,
   2 |B|; norm 0 largest absolute row sum, 1 largest absolute column sum, 2
   Frobenius; ifscaled changes nothing (nothing is scaled). */
VLTR_API int VLTRbasisstability(VLTRprob prob, int type, int norm, int ifscaled, double *value);
/* Infeasibilities of the last LP solution beyond FEASTOL and OPTIMALITYTOL:
   columns outside their bounds (mx), rows outside their limits (mslack),
   row duals (mdual) and reduced costs (mdj) of the wrong sign; NULL arrays
   count.  VLTRgetscaledinfeas is the same (nothing is scaled). */
VLTR_API int VLTRgetinfeas(VLTRprob prob, int *npv, int *nps, int *nds, int *ndv, int mx[], int mslack[], int mdual[],
                           int mdj[]);
VLTR_API int VLTRgetscaledinfeas(VLTRprob prob, int *npv, int *nps, int *nds, int *ndv, int mx[], int mslack[],
                                 int mdual[], int mdj[]);

/* Basis files in Clp's MPS basis format (rows and columns by name; unnamed
   ones as R<index> and C<index>); an empty file name is the problem name
   with ".bss".  Writing takes the held basis or the slack basis; reading
   replaces the held basis (the next optimization starts from it). */
VLTR_API int VLTRwritebasis(VLTRprob prob, const char *filename, const char *flags);
VLTR_API int VLTRreadbasis(VLTRprob prob, const char *filename, const char *flags);
/* Solution files of this library; writes take the LP solution, or the MIP
   incumbent with flag 'm', and fail without one.  binsol: binary, read back
   whole into the solution it came from (dimensions must agree).  slxsol:
   "NAME <problem>", "    C <column name> <value>" lines, "END"; read back
   into the LP solution (VLTRloadlpsol), or offered as a MIP solution
   (VLTRloadmipsol) with flag 'm'.  prtsol: a printable report of rows and
   columns.  sol: comma-separated lines "R",index,"name",activity,slack,dual
   and "C",index,"name",value,reduced cost. */
VLTR_API int VLTRwritebinsol(VLTRprob prob, const char *filename, const char *flags);
VLTR_API int VLTRreadbinsol(VLTRprob prob, const char *filename, const char *flags);
VLTR_API int VLTRwriteslxsol(VLTRprob prob, const char *filename, const char *flags);
VLTR_API int VLTRreadslxsol(VLTRprob prob, const char *filename, const char *flags);
VLTR_API int VLTRwriteprtsol(VLTRprob prob, const char *filename, const char *flags);
VLTR_API int VLTRwritesol(VLTRprob prob, const char *filename, const char *flags);

/* Saves the whole problem (data, names, controls, basis, solutions, delayed
   rows and model cuts) to "<problem name>.svf" ("problem.svf" without a
   name); VLTRrestore reads "<probname>.svf" into the problem, or fails on a
   file that is not whole and consistent and leaves the problem as it was. */
VLTR_API int VLTRsave(VLTRprob prob);
VLTR_API int VLTRrestore(VLTRprob prob, const char *probname, const char *flags);
/* The tuner solves the problem from no basis with each LP algorithm of its
   method (default: dual, primal, automatic), keeps the one with the fewest
   simplex iterations (branch-and-bound nodes with global entities; the
   earlier on a tie) in VLTR_LPALGORITHM and ends with the problem solved by
   it; one message per trial.  Method files: "VLTRTUNER 1" and a line
   "lpalgorithm" followed by the algorithms to try. */
VLTR_API int VLTRtune(VLTRprob prob, const char *flags);
VLTR_API int VLTRtunerwritemethod(VLTRprob prob, const char *methodfile);
VLTR_API int VLTRtunerreadmethod(VLTRprob prob, const char *methodfile);

/* The basic variable of each position of the basis matrix (as VLTRftran's
   positions), numbered rows first: row i's slack is i, column j nrows + j. */
VLTR_API int VLTRgetpivotorder(VLTRprob prob, int mpiv[]);
/* A row (type 'L', 'G' or 'E', nzo entries, right-hand side drhso) in terms
   of the presolved problem, which is the problem itself: repeated columns
   summed, zeros dropped, columns ascending; *nzp the entries, at most
   maxcoeffs of them written, *status 0, or -1 when more than maxcoeffs. */
VLTR_API int VLTRpresolverow(VLTRprob prob, char qrtype, int nzo, const int mcolso[], const double dvalo[],
                             double drhso, int maxcoeffs, int *nzp, int mcolsp[], double dvalp[], double *drhsp,
                             int *status);

/* The ratio test of variable in (numbered as VLTRgetpivotorder) entering
   the held basis (or the slack basis) from its bound (up from a lower or
   free one, down from an upper one; a row's slack is rhs - a.x): *npiv the
   variables that limit its step first (in itself for a bound flip; 0 for an
   unbounded step), at most maxpiv of them in outlist (may be NULL), x (may
   be NULL) every variable's value after the step, rows first, and
   *objective (may be NULL) the objective there.  A basic in fails. */
VLTR_API int VLTRgetpivots(VLTRprob prob, int in, int outlist[], double x[], double *objective, int *npiv,
                           int maxpiv);
/* Infeasibility analysis.  An irreducible infeasible set (IIS) is a set of
   row sides and column bounds that admits no solution while every proper
   subset does; integrality is not considered.  Sets are numbered 1, 2, ...
   in the order found; number 0 is the initial infeasible subset of the
   search (read from the simplex code's Farkas ray).  Members: rows with the
   side in conflict ('L' the row's upper limit, 'G' its lower limit, 'E' an
   equality row), bounds ('L' lower, 'U' upper).  Any change of the problem
   forgets the sets found. */
/* Starts a new search (forgetting earlier sets).  mode 0: the infeasible
   subset read from the Farkas ray, not reduced; mode 1: that subset reduced
   to an IIS by a deletion filter over warm re-solves.  *status: 0 a set was
   found, 1 the problem is feasible, 2 no further set, 3 stopped by a limit
   (VLTR_LPITERLIMIT or VLTR_MAXTIME of a re-solve, or 1000 relaxations
   tried by one VLTRiisnext). */
VLTR_API int VLTRiisfirst(VLTRprob prob, int mode, int *status);
/* Integer control: most sets VLTRiisall finds; -1 (the default) no limit. */
#define VLTR_MAXIIS 8300
/* Searches one more set, which differs from the ones found (each found set
   has a member relaxed), with the mode of VLTRiisfirst; statuses as there.
   Needs a search started by VLTRiisfirst. */
VLTR_API int VLTRiisnext(VLTRprob prob, int *status);
/* Finds sets until none is left or VLTR_MAXIIS sets are found (a search in
   mode 1 is started when none is). */
VLTR_API int VLTRiisall(VLTRprob prob);
/* Forgets the sets found. */
VLTR_API int VLTRiisclear(VLTRprob prob);
/* Computes the isolation status of every member of set num: 1 when the
   member belongs to no other set found, 0 when it does. */
VLTR_API int VLTRiisisolations(VLTRprob prob, int num);
/* Writes set num: type 0 as an LP file (rows of the set with their side,
   the set's bounds, other bounds free, zero objective) that VLTRreadprob
   reads back, type 1 as CSV lines "kind,index,name,side,multiplier,
   isolation" after a header line.  typeflags must be empty (or NULL). */
VLTR_API int VLTRiiswrite(VLTRprob prob, int num, const char *filename, int type, const char *typeflags);
/* With all four arrays NULL, *count gets the number of sets found.
   Otherwise *count holds the entries the arrays have room for (each array
   may be NULL); entries 0 (the initial subset) to *count - 1 are filled, up
   to the number of sets + 1, and *count gets the entries filled.  Per set:
   rows, bounds, and the sum and number of infeasibilities of the optimum of
   its phase-1 relaxation (each member's violation weighted 1). */
VLTR_API int VLTRiisstatus(VLTRprob prob, int *count, int rowsizes[], int colsizes[], double suminfeas[],
                           int numinfeas[]);
/* Set num: *nrows rows and *ncols bounds; each array may be NULL.  miisrow
   rows, miiscol columns, constrainttype the row sides, colbndtype the bound
   sides, duals and rdcs the Farkas multipliers of rows and bounds,
   isolationrows and isolationcols the isolation statuses (-1 not computed,
   0, 1) as signed chars. */
VLTR_API int VLTRgetiisdata(VLTRprob prob, int num, int *nrows, int *ncols, int miisrow[], int miiscol[],
                            char constrainttype[], char colbndtype[], double duals[], double rdcs[],
                            char isolationrows[], char isolationcols[]);

/* Repair of an infeasible problem: violation variables on rows and bounds,
   each unit of violation costing 1 / preference (preference 0: not
   relaxed), minimized (phase 1), then optionally the original objective
   with the weighted violation kept within (1 + delta) times the minimum
   (phase 2).  On status 0 the problem is left relaxed (right-hand sides,
   ranges and bounds widened by the violations found; a violated 'E' row
   becomes an 'R' row) and solved.  *status: 0 repaired, 1 the relaxation is
   infeasible, 2 unbounded, 3 stopped by a limit; the problem is unchanged on
   statuses 1 to 3.  Preferences lrp apply to the upper limits of rows
   ('L', 'E', 'R'), grp to their lower limits ('G', 'E', 'R'), lbp and ubp to
   finite column bounds. */
/* pflags 'c' penalties as given, 's' scaled by (1 + |rhs or bound|) (the
   preference divided by it), 'n' quadratic (violation squared / preference);
   oflags 'o' phase 2, 'f' phase 1 only; gflags 'g' keeps integrality (a MIP
   relaxation), 'n' relaxes it. */
VLTR_API int VLTRrepairinfeas(VLTRprob prob, int *status, char pflags, char oflags, char gflags, double lrp,
                              double grp, double lbp, double ubp, double delta);
/* Preferences per row (lrp, grp) and per column (lbp, ubp), each array may
   be NULL (nothing of that kind relaxed); phase2 'o' or 'f' as oflags;
   optflags letters: 'c', 's' or 'n' as pflags (default 'c'), 'g' keeps
   integrality (default: relaxed). */
VLTR_API int VLTRrepairweightedinfeas(VLTRprob prob, int *status, const double lrp_array[], const double grp_array[],
                                      const double lbp_array[], const double ubp_array[], char phase2, double delta,
                                      const char *optflags);
/* As VLTRrepairweightedinfeas, with the largest violation allowed of each
   relaxed limit (lrb, grb per row, lbb, ubb per column; NULL arrays and
   entries at or beyond VLTR_INFINITY: no limit). */
VLTR_API int VLTRrepairweightedinfeasbounds(VLTRprob prob, int *status, const double lrp_array[],
                                            const double grp_array[], const double lbp_array[],
                                            const double ubp_array[], const double lrb_array[],
                                            const double grb_array[], const double lbb_array[],
                                            const double ubb_array[], char phase2, double delta, const char *optflags);

/* Sensitivity on the optimal basis of the last LP optimization (a call
   without one fails).  VLTRobjsa: for columns mindex, the lowest and highest
   objective coefficient at which the basis stays optimal.  VLTRrhssa: for
   rows mindex, the lowest and highest right-hand side at which it stays
   feasible (a range row keeps its range).  Values, not changes;
   +-VLTR_INFINITY when unlimited. */
VLTR_API int VLTRobjsa(VLTRprob prob, int n, const int mindex[], double lower[], double upper[]);
VLTR_API int VLTRrhssa(VLTRprob prob, int n, const int mindex[], double lower[], double upper[]);
/* For rows mindex: the row's dual just beyond each end of its right-hand
   side range, each by a dual re-solve of at most itlim iterations from the
   optimal basis; mindual gets the smaller, maxdual the larger.  An infinite
   end gives the present dual; an end beyond which no solution is left an
   infinite dual. */
VLTR_API int VLTRestimaterowdualranges(VLTRprob prob, int n, const int mindex[], int itlim, double mindual[],
                                       double maxdual[]);
/* Strong branching on the LP relaxation: for each candidate k the bound
   cbndtype[k] ('L', 'U' or 'B') of column mbndind[k] set to dbndval[k], a
   dual re-solve of at most itlim iterations from the optimal basis,
   dsbobjval[k] the objective reached (+-VLTR_INFINITY, worse than any, when
   infeasible) and msbstatus[k] the VLTR_LP_* status; the bound and basis are
   restored after each.  The LP is solved first when its last optimization
   did not leave an optimal basis. */
VLTR_API int VLTRstrongbranch(VLTRprob prob, int n, const int mbndind[], const char cbndtype[], const double dbndval[],
                              int itlim, double dsbobjval[], int msbstatus[]);
/* Refines a MIP solution: 'I' and 'B' columns fixed at their rounded
   values, 'S' and 'R' columns at 0 below half their limit ('S' otherwise
   kept at or above its limit, 'R' rounded), set members at zero kept there,
   and an LP solved over the rest.  options must be 0 and flags empty (or
   NULL).  refined gets the LP solution (the given one when there is none).
   *status: 0 refined, 1 infeasible after fixing, 2 not a MIP (the call then
   fails), 3 the LP ended otherwise. */
VLTR_API int VLTRrefinemipsol(VLTRprob prob, int options, const char *flags, const double solution[],
                              double refined[], int *status);

/* ---- Branch-and-bound nodes: user solutions, cuts, strong branching and
   branching objects (libvltr/README.md tells when each event fires). ---- */

/* Opaque handle of a cut of the problem's cut pool. */
typedef struct vltr_cut_s *VLTRcut;

/* A user solution: values mipsolval of the columns mipsolcol (NULL: ilength
   must be the column count and the values are in column order).  Called
   outside an optimization it is tried at the start of the next MIP
   optimization, inside one at the next node; the usersolnotify functions
   then get solname and the status: 1 taken as incumbent, 2 feasible but not
   better than the incumbent, 3 infeasible, 4 partial (this build takes only
   complete solutions). */
VLTR_API int VLTRaddmipsol(VLTRprob prob, int ilength, const double mipsolval[], const int mipsolcol[],
                           const char *solname);

/* Cuts, in the sparse row form: for ncuts cuts a type (mtype, any int of the
   caller's), a row type 'L', 'G' or 'E', a right-hand side, and mstart[ncuts
   + 1] starts of their entries in mcols/dmatval.  These functions work only
   inside the optnode, prenode and cutlog functions of a MIP optimization
   (the node functions); elsewhere they fail with a text.  The pool is
   emptied when a MIP optimization starts; handles die with it. */
/* Adds cuts to the node's LP (applied when the node function returns). */
VLTR_API int VLTRaddcuts64(VLTRprob prob, int ncuts, const int mtype[], const char qrtype[], const double drhs[],
                           const int64_t mstart[], const int mcols[], const double dmatval[]);
/* Stores cuts in the pool, giving their handles in mindex; nodupl 1 or 2
   gives an existing cut with the same row (type ignored) instead of a new one. */
VLTR_API int VLTRstorecuts64(VLTRprob prob, int ncuts, int nodupl, const int mtype[], const char qrtype[],
                             const double drhs[], const int64_t mstart[], VLTRcut mindex[], const int mcols[],
                             const double dmatval[]);
/* Selection of pool cuts by itype and interp: interp -1 every cut; else a cut
   is chosen when its type equals itype.  ncuts -1 takes the cuts so chosen;
   otherwise the ncuts listed cuts. */
VLTR_API int VLTRloadcuts(VLTRprob prob, int itype, int interp, int ncuts, const VLTRcut cutind[]);
/* Deletes pool cuts (selected as VLTRloadcuts selects). */
VLTR_API int VLTRdelcpcuts(VLTRprob prob, int itype, int interp, int ncuts, const VLTRcut cutind[]);
/* Withdraws cuts loaded or added at this node and not yet applied (ibasis
   and delta are not used). */
VLTR_API int VLTRdelcuts(VLTRprob prob, int ibasis, int itype, int interp, double delta, int ncuts,
                         const VLTRcut cutind[]);
/* Attaching cuts and bound sets to branches is not done by this build's
   branch-and-bound code: VLTRsetbranchcuts and VLTRsetbranchbounds fail with
   a text; VLTRstorebounds stores the set (kept until the pool is emptied). */
VLTR_API int VLTRsetbranchcuts(VLTRprob prob, int ncuts, const VLTRcut mindex[]);
VLTR_API int VLTRstorebounds(VLTRprob prob, int nbnds, const int mcols[], const char qbtype[], const double dbds[],
                             void **mindex);
VLTR_API int VLTRsetbranchbounds(VLTRprob prob, void *mindex);
/* rhs minus the cut's activity at the node's LP solution. */
VLTR_API int VLTRgetcutslack(VLTRprob prob, VLTRcut cut, double *slack);
/* Per cut, -1: cuts enter Cbc's node LP as Cbc's own rows, which it does not number. */
VLTR_API int VLTRgetcutmap(VLTRprob prob, int ncuts, const VLTRcut cuts[], int cutmap[]);
/* The pool cuts loaded at this node (selected by itype and interp): the count
   into *ncuts, the first size handles into cutind (may be NULL). */
VLTR_API int VLTRgetcutlist(VLTRprob prob, int itype, int interp, int *ncuts, int size, VLTRcut cutind[]);
/* The pool cuts (selected by itype and interp) violated by more than delta
   at the node's LP solution: count, handles and violations (arrays may be NULL). */
VLTR_API int VLTRgetcpcutlist(VLTRprob prob, int itype, int interp, double delta, int *ncuts, int size,
                              VLTRcut cutind[], double viol[]);
/* The rows of ncuts pool cuts: mstart (ncuts + 1) always, and, when mtype
   is not NULL, types, row types, at most size entries and right-hand sides. */
VLTR_API int VLTRgetcpcuts64(VLTRprob prob, const VLTRcut mindex[], int ncuts, int64_t size, int mtype[],
                             char qrtype[], int64_t mstart[], int mcols[], double dmatval[], double drhs[]);

/* Strong branching as VLTRstrongbranch, with sbsolvecb (may be NULL) called
   with k after candidate k; a non-zero result, or an interrupt, stops the
   remaining candidates (their status is VLTR_LP_UNSTARTED, objective 0).
   Inside a node function the node's LP (its bounds and cuts) is used. */
typedef int(VLTRcb_sbsolve)(VLTRprob prob, void *vContext, int ibnd);
VLTR_API int VLTRstrongbranchcb(VLTRprob prob, int nbnds, const int mbndind[], const char cbndtype[],
                                const double dbndval[], int itrlimit, double dsbobjval[], int mbndstatus[],
                                VLTRcb_sbsolve *sbsolvecb, void *vContext);

/* Branching objects: branches of bounds ('L' or 'U' on a column) and rows.
   isoriginal 1: columns of the problem; 0: columns of the presolved problem
   (this build does not presolve a MIP: the same columns).  Failures leave a
   text for VLTR_bo_getlasterror (a null object: the global error). */
VLTR_API int VLTR_bo_create(VLTRbranchobject *bo, VLTRprob prob, int isoriginal);
VLTR_API int VLTR_bo_destroy(VLTRbranchobject bo);
VLTR_API int VLTR_bo_addbranches(VLTRbranchobject bo, int nbranches);
VLTR_API int VLTR_bo_getbranches(VLTRbranchobject bo, int *nbranches);
VLTR_API int VLTR_bo_setpriority(VLTRbranchobject bo, int priority);
VLTR_API int VLTR_bo_setpreferredbranch(VLTRbranchobject bo, int ibranch);
VLTR_API int VLTR_bo_addbounds(VLTRbranchobject bo, int ibranch, int nbounds, const char bndtype[],
                               const int mbndcol[], const double bndval[]);
/* The count into *nbounds; the first size bounds into the arrays (NULL: none). */
VLTR_API int VLTR_bo_getbounds(VLTRbranchobject bo, int ibranch, int *nbounds, int size, char bndtype[],
                               int mbndcol[], double bndval[]);
/* nrows rows of nelems entries: row types 'L', 'G' or 'E', right-hand sides,
   mrbeg[nrows] starts in mcol/dval. */
VLTR_API int VLTR_bo_addrows(VLTRbranchobject bo, int ibranch, int nrows, int nelems, const char crtype[],
                             const double drrhs[], const int mrbeg[], const int mcol[], const double dval[]);
/* Counts into *nrows and *nelems; the first nrows_size rows (starts, types,
   right-hand sides) and nelems_size entries into the arrays that are not NULL. */
VLTR_API int VLTR_bo_getrows(VLTRbranchobject bo, int ibranch, int *nrows, int nrows_size, int *nelems,
                             int nelems_size, char crtype[], double drrhs[], int mrbeg[], int mcol[], double dval[]);
/* Adds the rows of pool cuts to a branch. */
VLTR_API int VLTR_bo_addcuts(VLTRbranchobject bo, int ibranch, int ncuts, const VLTRcut cuts[]);
/* A number of the object, distinct among the objects of the environment. */
VLTR_API int VLTR_bo_getid(VLTRbranchobject bo, int *id);
/* Code and text of the object's last failure (NULL object: the global one)
   into msg (maxbytes with its NUL); *nbytes (may be NULL) the text's length. */
VLTR_API int VLTR_bo_getlasterror(VLTRbranchobject bo, int *code, char *msg, int maxbytes, int *nbytes);
/* *status 0 when the object can be applied by this build: exactly two
   branches of bounds only; else 1. */
VLTR_API int VLTR_bo_validate(VLTRbranchobject bo, int *status);
/* Hands the object to the library (the caller must not use it again) as
   the branching of the node a chgbranchobject function runs for; an object
   VLTR_bo_validate does not accept, or one stored elsewhere, is refused with
   a text and stays with the caller. */
VLTR_API int VLTR_bo_store(VLTRbranchobject bo, int *status);

#ifdef __cplusplus
}
#endif

#endif /* VLTR_H */
