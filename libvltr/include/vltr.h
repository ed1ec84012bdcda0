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
 * - Only the functions of this header are exported.
 */
#ifndef VLTR_H
#define VLTR_H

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

#define VLTR_INFINITY 1.0e20
/* Longest text (with its NUL) written by the error getters. */
#define VLTR_MAXMESSAGELENGTH 512
/* Longest problem name (without its NUL). */
#define VLTR_MAXPROBNAMELENGTH 255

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

/* Integer controls (VLTRsetintcontrol, VLTRgetintcontrol). */
#define VLTR_LPITERLIMIT 8007 /* simplex iteration limit, >= 0 */
#define VLTR_PRESOLVE 8011    /* 1 presolve a solve that starts without a basis, 0 never */
#define VLTR_MAXTIME 8020     /* time limit: |value| seconds of wall time; 0 none */
#define VLTR_LPALGORITHM 8023 /* 1 automatic, 2 dual simplex, 3 primal simplex */
#define VLTR_OUTPUTLOG 8035   /* 1 the simplex code writes its log to standard output, 0 silent */
/* Double controls (VLTRsetdblcontrol, VLTRgetdblcontrol). */
#define VLTR_FEASTOL 7003       /* primal feasibility tolerance */
#define VLTR_OPTIMALITYTOL 7006 /* reduced-cost (dual feasibility) tolerance */

/* Integer attributes (VLTRgetintattrib). */
#define VLTR_ROWS 1001         /* rows of the problem as solved */
#define VLTR_MIPENTS 1004      /* integer columns (always 0: no MIP support) */
#define VLTR_SETMEMBERS 1005   /* entries of special ordered sets (always 0) */
#define VLTR_SIMPLEXITER 1009  /* simplex iterations of the last optimization */
#define VLTR_LPSTATUS 1010     /* VLTR_LP_* status of the last optimization */
#define VLTR_MIPSTATUS 1011    /* always 0: no MIP loaded */
#define VLTR_COLS 1018         /* columns of the problem as solved */
#define VLTR_SPAREROWS 1019    /* always 0 */
#define VLTR_ORIGINALMIPENTS 1032 /* always 0 */
#define VLTR_QELEMS 1036       /* entries of the upper triangle of Q */
#define VLTR_ORIGINALROWS 1124 /* rows of the problem as loaded */
#define VLTR_NAMELENGTH 1158   /* bytes of the problem name with its NUL */
#define VLTR_SETS 1194         /* special ordered sets (always 0) */
#define VLTR_ORIGINALCOLS 1214 /* columns of the problem as loaded */
/* Double attributes (VLTRgetdblattrib). */
#define VLTR_LPOBJVAL 2001 /* objective value of the last optimization, constant included */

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
   semidefinite ends with VLTR_LP_NONCONVEX.  The outcome is the attribute
   VLTR_LPSTATUS; the call fails only when no solve could be run. */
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

#ifdef __cplusplus
}
#endif

#endif /* VLTR_H */
