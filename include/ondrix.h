/*
 * ondrix.h -- public interface of the Ondrix nonlinear optimization library.
 *
 * An application creates a solver context with ODX_new() or ODX_new_puts(),
 * loads a problem, installs its evaluation callbacks, sets options, calls
 * ODX_solve() and reads the results, then releases the context with
 * ODX_free().  Every function takes the context first; a null or foreign
 * context makes a function print a message on standard error and return
 * ODX_RC_BAD_CONTEXT (-516).
 *
 * The header is plain C and may be included from C or C++.
 */
#ifndef ONDRIX_H
#define ONDRIX_H

#include <stddef.h>

/* Marks the functions the library exports; everything else in it is
 * hidden. */
#if defined(__GNUC__)
#define ODX_API __attribute__((visibility("default")))
#else
#define ODX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The solver context.  Its layout is private to the library. */
typedef struct ODX_context ODX_context;

/* The infinite bound: a lower bound of -ODX_INFBOUND or an upper bound of
 * ODX_INFBOUND leaves that side unbounded.  A bound beyond it (below
 * -ODX_INFBOUND or above ODX_INFBOUND), a NaN bound, a lower bound at or
 * above ODX_INFBOUND and an upper bound at or below -ODX_INFBOUND are
 * errors, not infinite: -514 for a variable, -513 for a constraint. */
#define ODX_INFBOUND 1.0e20

/* ------------------------------------------------------------------------
 * Evaluation request codes, passed as evalRequestCode to the callbacks.
 * Codes 4 and 5 are not used.
 * ---------------------------------------------------------------------- */
#define ODX_EVALFC          1  /* objective and constraint values (also the
                                  per-residual least-squares residual call) */
#define ODX_EVALGA          2  /* objective gradient and constraint Jacobian
                                  (also the per-residual Jacobian call)      */
#define ODX_EVALH           3  /* Hessian of the Lagrangian                  */
#define ODX_NEWPOINT        6  /* a new iterate was accepted                 */
#define ODX_EVALHV          7  /* Hessian-vector product                     */
#define ODX_EVALH_NO_F      8  /* Hessian without the objective part
                                  (allowed by the option hessian_no_f)       */
#define ODX_EVALHV_NO_F     9  /* Hessian-vector product without objective   */
#define ODX_NODEDONE       10  /* after a branch-and-bound node              */
#define ODX_MSSOLVEDONE    11  /* after each multistart local solve          */

/* ------------------------------------------------------------------------
 * Callback types.
 *
 * Result convention of every evaluation callback: 0 or more is success;
 * ODX_RC_EVAL_ERR (-502) means the functions cannot be evaluated at this
 * point (the algorithm retreats and goes on); ODX_RC_USER_TERMINATION
 * (-504) stops the solve; any other negative value ends the solve with
 * ODX_RC_CALLBACK_ERR (-500).  In a derivative callback (EVALGA, EVALH,
 * EVALHV and their variants) only -502 is told apart: -504 and every other
 * negative value end the solve with -500.  Objective and constraint values
 * that are NaN or infinite count as -502.  A missing callback, or two
 * callbacks installed for the same job (a func callback together with a
 * least-squares residual callback, say), is reported at the first
 * evaluation and ends the solve with -500.
 * ---------------------------------------------------------------------- */

/* General evaluation callback, installed by ODX_set_func_callback,
 * ODX_set_grad_callback, ODX_set_hess_callback, ODX_set_newpoint_callback,
 * ODX_set_ms_process_callback and ODX_set_mip_node_callback.
 *   evalRequestCode  what is asked (ODX_EVALFC ...)
 *   n, m       numbers of variables and constraints of the loaded problem
 *   nnzJ, nnzH numbers of Jacobian and Hessian entries of the loaded
 *              patterns
 *   x          n values, read only
 *   lambda     m + n multipliers (constraints first), or NULL where the
 *              request does not use them
 *   obj        the objective: written for EVALFC, read only otherwise
 *   c          m constraint values
 *   objGrad    n gradient values
 *   jac        nnzJ Jacobian values in the order of the loaded pattern
 *   hess       nnzH Hessian values in the order of the loaded pattern
 *              (upper triangle)
 *   hessVector on entry the vector to multiply, on return the product
 *   userParams the pointer given to ODX_solve (or ODX_new_puts)
 * What to fill, by request:
 *   EVALFC       *obj and c at x
 *   EVALGA       objGrad and jac at x
 *   EVALH        hess: the Hessian of f plus the sum of lambda[i] times
 *                the Hessian of c[i]
 *   EVALH_NO_F   hess without the Hessian of f
 *   EVALHV       hessVector := (that Hessian) times hessVector
 *   EVALHV_NO_F  the same without the Hessian of f
 *   NEWPOINT     nothing: obj and c are copies, objGrad, jac, hess and
 *                hessVector are NULL
 *   NODEDONE, MSSOLVEDONE  nothing (notifications) */
typedef int ODX_callback(const int evalRequestCode, const int n, const int m,
                         const int nnzJ, const int nnzH, const double *x,
                         const double *lambda, double *obj, double *c,
                         double *objGrad, double *jac, double *hess,
                         double *hessVector, void *userParams);

/* Output callback: receives each log message (at most 1024 characters,
 * terminated) and the context's user pointer.  The text is valid only
 * during the call. */
typedef int ODX_puts(const char *str, void *userParams);

/* The other newpoint form (ODX_set_newpt_callback): called after each
 * iteration with the solving context, the sizes, the current point x, its
 * m + n multipliers, objective value, constraint values, objective
 * gradient and Jacobian values, all read only.  When both newpoint forms
 * are installed only this one is called.  Same result convention as
 * ODX_callback: -504 stops the solve with -504, any other negative value
 * with -500. */
typedef int ODX_newpt_callback(ODX_context *ctx, const int n, const int m,
                               const int nnzJ, const double *x,
                               const double *lambda, const double obj,
                               const double *c, const double *objGrad,
                               const double *jac, void *userParams);

/* Multistart start point: called with the number of the next solve (1 for
 * the first), the bounds and the start point x, which it may change in
 * place.  A negative result makes multistart use its own point. */
typedef int ODX_ms_initpt_callback(const int nSolveNumber, const int n, const int m,
                                   const double *xLoBnds, const double *xUpBnds,
                                   double *x, double *lambda, void *userParams);

/* Least squares, all residuals at once (ODX_lsq_set_res_callback,
 * ODX_lsq_set_jac_callback): n variables, nRes residuals and nnzJ
 * residual-Jacobian entries.  A residual call fills res (nRes values; jac
 * is NULL); a Jacobian call fills jac (nnzJ values in the order of the
 * loaded residual-Jacobian pattern) and may read res.  The library forms
 * the objective 0.5 * sum res_i^2, its gradient J^T res and, with hessopt
 * gauss_newton, the Hessian J^T J itself. */
typedef int ODX_lsq_callback(const int n, const int nRes, const int nnzJ,
                             const double *x, double *res, double *jac,
                             void *userParams);

/* Least squares, one residual per call (ODX_lsq_set_res_callback_nvec,
 * ODX_lsq_set_jac_callback_nvec), called for i = 0 .. nRes - 1.
 * evalRequestCode is ODX_EVALFC for a residual: res points at residual i
 * alone, which the callback writes; jac and pos are NULL.  It is
 * ODX_EVALGA for the Jacobian entries of residual i: res is the whole
 * residual array, jac the whole residual-Jacobian value array, and *pos is
 * 0 before residual 0 and kept unchanged between the calls of one
 * evaluation, so the callback may keep its position in jac there.  The
 * first negative result ends the evaluation and is its result. */
typedef int ODX_lsq_callback_nvec(const int evalRequestCode, const int n,
                                  const int nRes, const int nnzJ,
                                  const double *x, double *res, double *jac,
                                  const int i, int *pos, void *userParams);

/* ------------------------------------------------------------------------
 * Return codes.  0: optimal; -100..-199: feasible, not improvable;
 * -200..-299: infeasible; -300: unbounded; -400..-409: limit with a
 * feasible point; -410..-419: limit without one; -500..-599: errors;
 * -600: internal error.
 * ---------------------------------------------------------------------- */
#define ODX_RC_OPTIMAL                  0
#define ODX_RC_NEAR_OPT              -100
#define ODX_RC_FEAS_XTOL             -101
#define ODX_RC_FEAS_NO_IMPROVE       -102
#define ODX_RC_FEAS_FTOL             -103
#define ODX_RC_INFEASIBLE            -200
#define ODX_RC_INFEAS_XTOL           -201
#define ODX_RC_INFEAS_NO_IMPROVE     -202
#define ODX_RC_INFEAS_MULTISTART     -203
#define ODX_RC_INFEAS_CON_BOUNDS     -204
#define ODX_RC_INFEAS_VAR_BOUNDS     -205
#define ODX_RC_UNBOUNDED             -300
#define ODX_RC_ITER_LIMIT_FEAS       -400
#define ODX_RC_TIME_LIMIT_FEAS       -401
#define ODX_RC_FEVAL_LIMIT_FEAS      -402
#define ODX_RC_MIP_EXH_FEAS          -403
#define ODX_RC_MIP_TERM_FEAS         -404
#define ODX_RC_MIP_SOLVE_LIMIT_FEAS  -405
#define ODX_RC_MIP_NODE_LIMIT_FEAS   -406
#define ODX_RC_ITER_LIMIT_INFEAS     -410
#define ODX_RC_TIME_LIMIT_INFEAS     -411
#define ODX_RC_FEVAL_LIMIT_INFEAS    -412
#define ODX_RC_MIP_EXH_INFEAS        -413
#define ODX_RC_MIP_SOLVE_LIMIT_INFEAS -415
#define ODX_RC_MIP_NODE_LIMIT_INFEAS -416
#define ODX_RC_CALLBACK_ERR          -500
#define ODX_RC_LP_SOLVER_ERR         -501
#define ODX_RC_EVAL_ERR              -502
#define ODX_RC_OUT_OF_MEMORY         -503
#define ODX_RC_USER_TERMINATION      -504
#define ODX_RC_OPTIONS_FILE_ERR      -505
#define ODX_RC_BAD_N_OR_F            -506
#define ODX_RC_BAD_CONSTRAINT        -507
#define ODX_RC_BAD_JACOBIAN          -508
#define ODX_RC_BAD_HESSIAN           -509
#define ODX_RC_BAD_CON_INDEX         -510
#define ODX_RC_BAD_JAC_INDEX         -511
#define ODX_RC_BAD_HESS_INDEX        -512
#define ODX_RC_BAD_CON_BOUNDS        -513
#define ODX_RC_BAD_VAR_BOUNDS        -514
#define ODX_RC_ILLEGAL_CALL          -515
#define ODX_RC_BAD_CONTEXT           -516
#define ODX_RC_NULL_POINTER          -517
#define ODX_RC_BAD_PARAMINPUT        -521
#define ODX_RC_LINEAR_SOLVER_ERR     -522
#define ODX_RC_DERIV_CHECK_FAILED    -523
#define ODX_RC_DERIV_CHECK_TERMINATE -524
#define ODX_RC_TUNER_OVERFLOW        -525
#define ODX_RC_INTERNAL_ERROR        -600

/* ------------------------------------------------------------------------
 * Option ids.  Options are set and read by these ids or by name
 * (case-insensitive); the option nu has no id and is reached by name only.
 * ---------------------------------------------------------------------- */
#define ODX_PARAM_NEWPOINT                1001
#define ODX_PARAM_HONORBNDS               1002
#define ODX_PARAM_ALGORITHM               1003
#define ODX_PARAM_BAR_MURULE              1004
#define ODX_PARAM_BAR_FEASIBLE            1006
#define ODX_PARAM_GRADOPT                 1007
#define ODX_PARAM_HESSOPT                 1008
#define ODX_PARAM_BAR_INITPT              1009
#define ODX_PARAM_ACT_LPSOLVER            1012
#define ODX_PARAM_MAXCGIT                 1013
#define ODX_PARAM_MAXIT                   1014
#define ODX_PARAM_OUTLEV                  1015
#define ODX_PARAM_OUTMODE                 1016
#define ODX_PARAM_SCALE                   1017
#define ODX_PARAM_SHIFTINIT               1018 /* deprecated: use honorbnds */
#define ODX_PARAM_SOC                     1019
#define ODX_PARAM_DELTA                   1020
#define ODX_PARAM_BAR_FEASMODETOL         1021
#define ODX_PARAM_FEASTOL                 1022
#define ODX_PARAM_FEASTOL_ABS             1023
#define ODX_PARAM_MAXTIME_CPU             1024
#define ODX_PARAM_BAR_INITMU              1025
#define ODX_PARAM_OBJRANGE                1026
#define ODX_PARAM_OPTTOL                  1027
#define ODX_PARAM_OPTTOL_ABS              1028
#define ODX_PARAM_PIVOT                   1029
#define ODX_PARAM_XTOL                    1030
#define ODX_PARAM_DEBUG                   1031
#define ODX_PARAM_MULTISTART              1033
#define ODX_PARAM_MS_ENABLE               1033
#define ODX_PARAM_MS_MAXSOLVES            1034
#define ODX_PARAM_MS_MAXBNDRANGE          1035
#define ODX_PARAM_MS_MAXTIME_CPU          1036
#define ODX_PARAM_MS_MAXTIME_REAL         1037
#define ODX_PARAM_LMSIZE                  1038
#define ODX_PARAM_BAR_MAXCROSSIT          1039
#define ODX_PARAM_MAXTIME_REAL            1040
#define ODX_PARAM_PRECOND                 1041
#define ODX_PARAM_BLASOPTION              1042
#define ODX_PARAM_BAR_MAXREFACTOR         1043
#define ODX_PARAM_LINESEARCH_MAXTRIALS    1044
#define ODX_PARAM_BLASOPTIONLIB           1045
#define ODX_PARAM_OUTAPPEND               1046
#define ODX_PARAM_OUTDIR                  1047
#define ODX_PARAM_CPLEXLIB                1048
#define ODX_PARAM_BAR_PENRULE             1049
#define ODX_PARAM_BAR_PENCONS             1050
#define ODX_PARAM_MS_NUM_TO_SAVE          1051
#define ODX_PARAM_MS_SAVETOL              1052
#define ODX_PARAM_MS_TERMINATE            1054
#define ODX_PARAM_MS_STARTPTRANGE         1055
#define ODX_PARAM_INFEASTOL               1056
#define ODX_PARAM_LINSOLVER               1057
#define ODX_PARAM_BAR_DIRECTINTERVAL      1058
#define ODX_PARAM_PRESOLVE                1059
#define ODX_PARAM_PRESOLVE_TOL            1060
#define ODX_PARAM_BAR_SWITCHRULE          1061
#define ODX_PARAM_HESSIAN_NO_F            1062
#define ODX_PARAM_MA_TERMINATE            1063
#define ODX_PARAM_MA_MAXTIME_CPU          1064
#define ODX_PARAM_MA_MAXTIME_REAL         1065
#define ODX_PARAM_MS_SEED                 1066
#define ODX_PARAM_MA_OUTSUB               1067
#define ODX_PARAM_MS_OUTSUB               1068
#define ODX_PARAM_VELTRALIB               1069
#define ODX_PARAM_TUNER                   1070
#define ODX_PARAM_TUNER_OPTIONSFILE       1071
#define ODX_PARAM_TUNER_MAXTIME_CPU       1072
#define ODX_PARAM_TUNER_MAXTIME_REAL      1073
#define ODX_PARAM_TUNER_OUTSUB            1074
#define ODX_PARAM_TUNER_TERMINATE         1075
#define ODX_PARAM_LINSOLVER_OOC           1076
#define ODX_PARAM_BAR_RELAXCONS           1077
#define ODX_PARAM_MS_DETERMINISTIC        1078
#define ODX_PARAM_BAR_REFINEMENT          1079
#define ODX_PARAM_DERIVCHECK              1080
#define ODX_PARAM_DERIVCHECK_TYPE         1081
#define ODX_PARAM_DERIVCHECK_TOL          1082
#define ODX_PARAM_MAXFEVALS               1085
#define ODX_PARAM_FSTOPVAL                1086
#define ODX_PARAM_DATACHECK               1087
#define ODX_PARAM_DERIVCHECK_TERMINATE    1088
#define ODX_PARAM_BAR_WATCHDOG            1089
#define ODX_PARAM_FTOL                    1090
#define ODX_PARAM_FTOL_ITERS              1091
#define ODX_PARAM_ACT_QPALG               1092
#define ODX_PARAM_BAR_INITPI_MPEC         1093
#define ODX_PARAM_XTOL_ITERS              1094
#define ODX_PARAM_LINESEARCH              1095
#define ODX_PARAM_MIP_METHOD              2001
#define ODX_PARAM_MIP_BRANCHRULE          2002
#define ODX_PARAM_MIP_SELECTRULE          2003
#define ODX_PARAM_MIP_INTEGRAL_GAP_ABS    2004
#define ODX_PARAM_MIP_INTEGRAL_GAP_REL    2005
#define ODX_PARAM_MIP_MAXTIME_CPU         2006
#define ODX_PARAM_MIP_MAXTIME_REAL        2007
#define ODX_PARAM_MIP_MAXSOLVES           2008
#define ODX_PARAM_MIP_INTEGER_TOL         2009
#define ODX_PARAM_MIP_OUTLEVEL            2010
#define ODX_PARAM_MIP_OUTINTERVAL         2011
#define ODX_PARAM_MIP_OUTSUB              2012
#define ODX_PARAM_MIP_DEBUG               2013
#define ODX_PARAM_MIP_IMPLICATNS          2014
#define ODX_PARAM_MIP_GUB_BRANCH          2015
#define ODX_PARAM_MIP_KNAPSACK            2016
#define ODX_PARAM_MIP_ROUNDING            2017
#define ODX_PARAM_MIP_ROOTALG             2018
#define ODX_PARAM_MIP_LPALG               2019
#define ODX_PARAM_MIP_TERMINATE           2020
#define ODX_PARAM_MIP_MAXNODES            2021
#define ODX_PARAM_MIP_HEURISTIC           2022
#define ODX_PARAM_MIP_HEUR_MAXIT          2023
#define ODX_PARAM_MIP_HEUR_MAXTIMECPU     2024
#define ODX_PARAM_MIP_HEUR_MAXTIMEREAL    2025
#define ODX_PARAM_MIP_PSEUDOINIT          2026
#define ODX_PARAM_MIP_STRONG_MAXIT        2027
#define ODX_PARAM_MIP_STRONG_CANDLIM      2028
#define ODX_PARAM_MIP_STRONG_LEVEL        2029
#define ODX_PARAM_MIP_INTVAR_STRATEGY     2030
#define ODX_PARAM_MIP_RELAXABLE           2031
#define ODX_PARAM_MIP_NODEALG             2032
#define ODX_PARAM_MIP_HEUR_TERMINATE      2033
#define ODX_PARAM_PAR_NUMTHREADS          3001
#define ODX_PARAM_PAR_CONCURRENT_EVALS    3002
#define ODX_PARAM_PAR_BLASNUMTHREADS      3003
#define ODX_PARAM_PAR_LSNUMTHREADS        3004
#define ODX_PARAM_PAR_MSNUMTHREADS        3005

/* ------------------------------------------------------------------------
 * Creating and freeing a context.
 * ---------------------------------------------------------------------- */

/* A new context with every option at its default; output goes by outmode.
 * NULL when memory is exhausted. */
ODX_API ODX_context *ODX_new(void);

/* As ODX_new, with all log output sent to fnPtr together with userParams. */
ODX_API ODX_context *ODX_new_puts(ODX_puts *const fnPtr, void *const userParams);

/* Releases everything the context owns and sets *ctx to NULL.
 * 0, or -516 for a null handle or a context that fails the check. */
ODX_API int ODX_free(ODX_context **ctx);

/* ------------------------------------------------------------------------
 * Problem definition.
 *
 * A context takes one problem in its lifetime.  Index arrays are 0-based.
 * Bounds of exactly -ODX_INFBOUND (lower) or ODX_INFBOUND (upper) are
 * infinite; bounds beyond them, and NaN bounds, are refused.  Multipliers
 * hold the m constraint multipliers first, then one per variable bound.
 * A failed load latches the context: afterwards the loaders, setters and
 * ODX_solve return -515.
 * ---------------------------------------------------------------------- */
#define ODX_OBJGOAL_MINIMIZE 0
#define ODX_OBJGOAL_MAXIMIZE 1
#define ODX_OBJTYPE_GENERAL 0
#define ODX_OBJTYPE_LINEAR 1
#define ODX_OBJTYPE_QUADRATIC 2
#define ODX_CONTYPE_GENERAL 0
#define ODX_CONTYPE_LINEAR 1
#define ODX_CONTYPE_QUADRATIC 2
#define ODX_VARTYPE_CONTINUOUS 0
#define ODX_VARTYPE_INTEGER 1
#define ODX_VARTYPE_BINARY 2
#define ODX_FNTYPE_UNCERTAIN 0
#define ODX_FNTYPE_CONVEX 1
#define ODX_FNTYPE_NONCONVEX 2
#define ODX_HONORBNDS_NO 0
#define ODX_HONORBNDS_ALWAYS 1
#define ODX_HONORBNDS_INITPT 2
#define ODX_LINEARVAR_NO 0
#define ODX_LINEARVAR_YES 1

/* Loads a continuous problem.  xLoBnds, xUpBnds, xInitial and lambdaInitial
 * may be NULL (infinite bounds, a computed start point, zero multipliers).
 * nnzJ < 0 asks for a dense Jacobian pattern (only without exact
 * gradients).  The Hessian pattern is the upper triangle (row <= column).
 * Sizes derived from the arguments (m + n multipliers, m*n dense Jacobian
 * entries, n(n+1)/2 dense quasi-Newton Hessian entries, the rows and
 * entries of two-sided constraints split in two) must stay below INT_MAX,
 * else the load fails with the bad-size message and -507, -508 or -509.
 * 0 or a negative return code. */
ODX_API int ODX_init_problem(ODX_context *ctx, const int n, const int objGoal, const int objType,
                     const double *const xLoBnds, const double *const xUpBnds, const int m,
                     const int *const cType, const double *const cLoBnds,
                     const double *const cUpBnds, const int nnzJ,
                     const int *const jacIndexVars, const int *const jacIndexCons,
                     const int nnzH, const int *const hessIndexRows,
                     const int *const hessIndexCols, const double *const xInitial,
                     const double *const lambdaInitial);

/* As ODX_init_problem, with variable types (ODX_VARTYPE_*) and function
 * types (ODX_FNTYPE_*) of the objective and the constraints. */
ODX_API int ODX_mip_init_problem(ODX_context *ctx, const int n, const int objGoal, const int objType,
                         const int objFnType, const int *const xType,
                         const double *const xLoBnds, const double *const xUpBnds,
                         const int m, const int *const cType, const int *const cFnType,
                         const double *const cLoBnds, const double *const cUpBnds,
                         const int nnzJ, const int *const jacIndexVars,
                         const int *const jacIndexCons, const int nnzH,
                         const int *const hessIndexRows, const int *const hessIndexCols,
                         const double *const xInitial, const double *const lambdaInitial);

/* Loads a least-squares problem: minimize 0.5 * sum of res_i(x)^2 over
 * numRes residuals.  A residual-Jacobian count of 0 (or a NULL index array)
 * asks for a dense pattern.  The fifth argument is not used.  A residual
 * Jacobian of INT_MAX entries or more (-508), or a Gauss-Newton product
 * J^T J of that many (-509), is refused as a bad size. */
ODX_API int ODX_lsq_init_problem(ODX_context *ctx, const int n, const double *const xLoBnds,
                         const double *const xUpBnds, const int numRes,
                         const void *const unused, const int resNnzJ,
                         const int *const jacIndexVars, const int *const jacIndexRes,
                         const double *const xInitial, const double *const lambdaInitial);

/* Optional problem data, allowed between loading and solving.  Each returns
 * 0, -515 (before loading, after a failed load, or while solving), -516, or
 * -503 when memory runs out.  A NULL array discards what was set before,
 * except in ODX_set_names, where it keeps it. */
ODX_API int ODX_set_honorbnds(ODX_context *ctx, const int *const honorBnds);
ODX_API int ODX_set_linearvars(ODX_context *ctx, const int *const linearVars);
ODX_API int ODX_set_obj_scaling(ODX_context *ctx, const double objScaling);
ODX_API int ODX_set_names(ODX_context *ctx, const char *const objName, char *const varNames[],
                  char *const conNames[]);
ODX_API int ODX_set_con_scalings(ODX_context *ctx, const double *const conScaleFactors,
                         const double *const ccScaleFactors);
ODX_API int ODX_set_var_scalings(ODX_context *ctx, const double *const varScaleFactors,
                         const double *const varScaleCenters);
ODX_API int ODX_set_feastols(ODX_context *ctx, const double *const cFeasTols,
                     const double *const xFeasTols, const double *const ccFeasTols);

/* Relative finite-difference steps, one per variable (gradopt forward or
 * central): an entry other than 0 replaces the default relative step of its
 * variable and keeps its sign (a negative entry steps backward); 0 keeps
 * the default.  NULL removes them all. */
ODX_API int ODX_set_findiff_relstepsizes(ODX_context *ctx, const double *const relStepSizes);

/* Replaces every variable bound (NULL: infinite) between solves and
 * prepares a fresh solve from the current point.  0, -205 or -514 (a bound
 * beyond ODX_INFBOUND or NaN; the new bounds are stored all the same),
 * -515 (also between the requests of a reverse-communication
 * ODX_mip_solve, which goes on with its bounds unchanged), -516. */
ODX_API int ODX_chgvarbnds(ODX_context *ctx, const double *const xLoBnds, const double *const xUpBnds);

/* Declares numCompCons complementarity pairs: for each i, variables
 * indexList1[i] and indexList2[i] (0-based) must both be non-negative with
 * at least one of them zero.  Pairs accumulate over calls until the next
 * problem load; a variable may belong to one pair only.  0, -503, -507 (a
 * count below 0 or above n), -510 (a bad index or a repeated variable; no
 * pair of the call is stored), -515, -516. */
ODX_API int ODX_addcompcons(ODX_context *ctx, const int numCompCons, const int *const indexList1,
                            const int *const indexList2);

/* Compares the user's objective gradient and Jacobian at x with finite
 * differences (finiteDiffMethod 1 forward, 2 central) and prints every entry
 * whose difference exceeds absThreshold or relThreshold times max(1, |value|).
 * With the func and grad callbacks installed the check runs at once and
 * returns 0 (reported entries do not change the result) or the negative code
 * of a failed evaluation; x is left as given.  With neither installed it
 * runs by reverse communication: 1 asks for obj and c at x, 2 for objGrad
 * and jac at x; call again with them (evalFailed nonzero when they could
 * not be evaluated: the pass ends with -502 and x restored); 0 ends the
 * pass.  -500 with only one of the two callbacks, -515 for a NULL x, a bad
 * method or a wrong state, -516, -517 for a missing array. */
ODX_API int ODX_check_first_ders(ODX_context *ctx, double *const x, const int finiteDiffMethod,
                                 const int evalFailed, const double absThreshold,
                                 const double relThreshold, const double obj, const double *const c,
                                 const double *const objGrad, const double *const jac,
                                 void *const userParams);

/* ------------------------------------------------------------------------
 * Solving.
 * ---------------------------------------------------------------------- */

/* Solves the loaded problem.  x (n values) and lambda (m + n) receive the
 * solution and its multipliers, obj the objective; c, objGrad, jac, hess and
 * hessVector are arrays of the caller that may be filled (hessVector is
 * required with hessopt 5 and no Hessian callback).  userParams is handed
 * to every callback from now on.  Returns the return code of the solve,
 * -515 or -516 for a refused call (-515 also between the requests of a
 * reverse-communication ODX_mip_solve of the context, which goes on), -517
 * for a missing output, and 5 when the context has already finished a solve
 * (call ODX_restart first). */
ODX_API int ODX_solve(ODX_context *ctx, double *const x, double *const lambda, const int evalStatus,
              double *const obj, double *const c, double *const objGrad, double *const jac,
              double *const hess, double *const hessVector, void *const userParams);

/* Solves a problem loaded by ODX_mip_init_problem with its integer and
 * binary variables; the arguments and the result as ODX_solve.  The
 * evaluation callbacks must be installed: without them the first call
 * returns -515 (not latched: install them, call ODX_restart and solve). */
ODX_API int ODX_mip_solve(ODX_context *ctx, double *const x, double *const lambda, const int evalStatus,
              double *const obj, double *const c, double *const objGrad, double *const jac,
              double *const hess, double *const hessVector, void *const userParams);

/* Per-variable data of a problem loaded by ODX_mip_init_problem, allowed
 * between loading and solving.  Branching priorities: one per variable,
 * those below 1 and those of continuous variables are stored as 0; NULL
 * removes them all.  Integer-variable strategy of variable xIndex: 0 none,
 * 1 relax, 2 mpec (a continuous variable is ignored with a warning).  Each
 * returns 0, -515 (before loading, while solving, after a latched error, or
 * a bad index or strategy), -516, or -503 when memory runs out (what was
 * set before is kept). */
ODX_API int ODX_mip_set_branching_priorities(ODX_context *ctx, const int *const xPriorities);
ODX_API int ODX_mip_set_intvar_strategy(ODX_context *ctx, const int xIndex, const int xStrategy);

/* Results of the last mixed-integer solve; no lock is taken.  The int
 * getters return -516 and the double getters -516.0 for a bad context.
 * ODX_get_mip_incumbent_x copies the n values of the best integer-feasible
 * point into x and returns 1, returns 0 (x untouched) when none was found,
 * and -517 for a NULL x. */
ODX_API int ODX_get_mip_num_nodes(ODX_context *ctx);
ODX_API int ODX_get_mip_num_solves(ODX_context *ctx);
ODX_API double ODX_get_mip_abs_gap(ODX_context *ctx);
ODX_API double ODX_get_mip_rel_gap(ODX_context *ctx);
ODX_API double ODX_get_mip_incumbent_obj(ODX_context *ctx);
ODX_API double ODX_get_mip_relaxation_bnd(ODX_context *ctx);
ODX_API double ODX_get_mip_lastnode_obj(ODX_context *ctx);
ODX_API int ODX_get_mip_incumbent_x(ODX_context *ctx, double *const x);

/* Prepares another solve from a new start point x0 (NULL: computed) and
 * multipliers lambda0 (NULL: zero).  0, -515 or -516. */
ODX_API int ODX_restart(ODX_context *ctx, const double *const x0, const double *const lambda0);

/* ------------------------------------------------------------------------
 * Callbacks.  Each setter returns 0 (or -516).  They take no lock and may
 * be called at any time, also from inside a callback.  The func, grad, hess,
 * least-squares and puts setters store a NULL argument (clearing the slot);
 * the newpoint, newpt, mip_node, ms_process and ms_initpt setters ignore it.
 * ---------------------------------------------------------------------- */
ODX_API int ODX_set_func_callback(ODX_context *ctx, ODX_callback *const fn);
ODX_API int ODX_set_grad_callback(ODX_context *ctx, ODX_callback *const fn);
ODX_API int ODX_set_hess_callback(ODX_context *ctx, ODX_callback *const fn);
ODX_API int ODX_set_newpoint_callback(ODX_context *ctx, ODX_callback *const fn);
ODX_API int ODX_set_newpt_callback(ODX_context *ctx, ODX_newpt_callback *const fn);
ODX_API int ODX_set_mip_node_callback(ODX_context *ctx, ODX_callback *const fn);
ODX_API int ODX_set_ms_process_callback(ODX_context *ctx, ODX_callback *const fn);
ODX_API int ODX_set_ms_initpt_callback(ODX_context *ctx, ODX_ms_initpt_callback *const fn);
ODX_API int ODX_lsq_set_res_callback_nvec(ODX_context *ctx, ODX_lsq_callback_nvec *const fn);
ODX_API int ODX_lsq_set_jac_callback_nvec(ODX_context *ctx, ODX_lsq_callback_nvec *const fn);
ODX_API int ODX_lsq_set_res_callback(ODX_context *ctx, ODX_lsq_callback *const fn);
ODX_API int ODX_lsq_set_jac_callback(ODX_context *ctx, ODX_lsq_callback *const fn);
ODX_API int ODX_set_puts_callback(ODX_context *ctx, ODX_puts *const fn);

/* ------------------------------------------------------------------------
 * Results and statistics of the last (or running) solve.  No lock is
 * taken.  The double getters return -516.0 for a bad context.
 * ---------------------------------------------------------------------- */
ODX_API int ODX_get_number_FC_evals(ODX_context *ctx);
ODX_API int ODX_get_number_GA_evals(ODX_context *ctx);
ODX_API int ODX_get_number_H_evals(ODX_context *ctx);
ODX_API int ODX_get_number_HV_evals(ODX_context *ctx);
ODX_API int ODX_get_number_iters(ODX_context *ctx);
ODX_API int ODX_get_number_major_iters(ODX_context *ctx);
ODX_API int ODX_get_number_minor_iters(ODX_context *ctx);
ODX_API int ODX_get_number_cg_iters(ODX_context *ctx);
ODX_API double ODX_get_abs_feas_error(ODX_context *ctx);
ODX_API double ODX_get_rel_feas_error(ODX_context *ctx);
ODX_API double ODX_get_abs_opt_error(ODX_context *ctx);
ODX_API double ODX_get_rel_opt_error(ODX_context *ctx);

/* Value copies: 0, or -517 for a NULL output; nothing is copied while the
 * context has no such values yet. */
ODX_API int ODX_get_objgrad_values(ODX_context *ctx, double *const objGrad);
ODX_API int ODX_get_constraint_values(ODX_context *ctx, double *const c);
ODX_API int ODX_get_jacobian_values(ODX_context *ctx, double *const jac);
ODX_API int ODX_lsq_get_jacobian_values(ODX_context *ctx, double *const jac);
/* 1 when no Hessian values are available (hessopt 4, 5, 6, or 2/3 with
 * presolve on), else 0. */
ODX_API int ODX_get_hessian_values(ODX_context *ctx, double *const hess);

/* The return code of the last solve, its objective, and (when the outputs
 * are not NULL) x and the m + n multipliers.  -517 for a NULL status or
 * objective output. */
ODX_API int ODX_get_solution(ODX_context *ctx, int *const status, double *const obj,
                     double *const x, double *const lambda);

/* ------------------------------------------------------------------------
 * Options.
 * ---------------------------------------------------------------------- */

/* Writes every option's default into the context (the string options
 * become unset).  0; -516; -515 while the context is solving: from a
 * callback of its own running solve, or between the requests of a
 * reverse-communication ODX_mip_solve. */
ODX_API int ODX_reset_params_to_defaults(ODX_context *ctx);

/* Writes the release string ("Ondrix 10.2.1"), cut to at most length
 * characters, and a terminator at position length: the buffer must hold
 * length + 1 bytes. */
ODX_API void ODX_get_release(const int length, char *const release);

/* Option ids and names.  Names compare without regard to case.  Setters
 * return -515 while the context is solving (the parallel drivers' worker
 * contexts excepted for ODX_set_int_param and ODX_set_double_param) or
 * after an input error has latched the context (ODX_set_char_param looks
 * only at solving); values are checked when a solve starts, except that
 * outlev and outmode are kept in range at once.  NULL output arguments give
 * -517.  The getters and ODX_save_param_file read under the context's lock:
 * called from another thread while a solve runs they wait until the solve
 * lets the context go (at its end, or at a request of a reverse-communication
 * ODX_mip_solve) and read the values it resolved (AUTO values replaced);
 * from a callback of the solve they read at once. */

/* Sets an int option by id: 0; -521 for an id of no int option (1018, the
 * deprecated shiftinit, warns); gradopt and hessopt keep their value after
 * the problem was loaded (with a warning, result 0). */
ODX_API int ODX_set_int_param(ODX_context *ctx, const int param_id, const int value);

/* Reads an int option by id: 0, or -521 for an id of no int option. */
ODX_API int ODX_get_int_param(ODX_context *ctx, const int param_id, int *const value);

/* Sets a double option by id: 0, or -521 for an id of no double option or
 * a NaN value (refused with a warning; the option keeps its value). */
ODX_API int ODX_set_double_param(ODX_context *ctx, const int param_id, const double value);

/* Reads a double option by id: 0, or -521 for an id of no double option. */
ODX_API int ODX_get_double_param(ODX_context *ctx, const int param_id, double *const value);

/* Sets a string option by id to a copy of value: 0; -1 for a NULL or empty
 * value (checked first); -2 for an id of no string option; -503 when memory
 * runs out.  For ODX_PARAM_TUNER_OPTIONSFILE the result of
 * ODX_load_tuner_file. */
ODX_API int ODX_set_char_param(ODX_context *ctx, const int param_id, const char *const value);

/* The id of an option name (or alias): 0; -521 for an unknown name; -516
 * after the warning for a deprecated name. */
ODX_API int ODX_get_param_id(ODX_context *ctx, const char *const name, int *const param_id);

/* Sets an int option by name, the value formatted as text for
 * ODX_set_char_param_by_name: 0 success, 1 failure (after a message). */
ODX_API int ODX_set_int_param_by_name(ODX_context *ctx, const char *const name, const int value);

/* Sets a double option by name: 0, -516 for an unknown name, or -521 for a
 * NaN value (refused with a warning; the option keeps its value). */
ODX_API int ODX_set_double_param_by_name(ODX_context *ctx, const char *const name, const double value);

/* Sets any option by name from its text, as a line of an options file
 * would (value names accepted): 0 success, 1 failure (after a message);
 * -503 when memory runs out.  For tuner_optionsfile the result of
 * ODX_load_tuner_file. */
ODX_API int ODX_set_char_param_by_name(ODX_context *ctx, const char *const name, const char *const value);

/* Reads an int option by name (*value is 0 first): 0; -521 for an unknown
 * name; -516 after the warning for a deprecated name. */
ODX_API int ODX_get_int_param_by_name(ODX_context *ctx, const char *const name, int *const value);

/* Reads a double option by name (*value is 0.0 first): 0, or -516 for an
 * unknown name. */
ODX_API int ODX_get_double_param_by_name(ODX_context *ctx, const char *const name, double *const value);

/* The name of an option id, copied with its terminator when it is shorter
 * than output_size: 0; -521 for an id without description or a buffer too
 * short (left untouched). */
ODX_API int ODX_get_param_name(ODX_context *ctx, const int param_id, char *const param_name, const size_t output_size);

/* The documentation text of an option id (comment lines beginning with
 * "#"); results as ODX_get_param_name. */
ODX_API int ODX_get_param_doc(ODX_context *ctx, const int param_id, char *const description, const size_t output_size);

/* The type of an option id: 0 int, 1 double, 2 string.  0 or -521. */
ODX_API int ODX_get_param_type(ODX_context *ctx, const int param_id, int *const param_type);

/* The number of named values of an option id (0 for numbers and strings).
 * 0 or -521. */
ODX_API int ODX_get_num_param_values(ODX_context *ctx, const int param_id, int *const num_param_values);

/* The name of value value_id of an option id; results as
 * ODX_get_param_name, and -521 for an index without a name. */
ODX_API int ODX_get_param_value_doc(ODX_context *ctx, const int param_id, const int value_id, char *const param_value_doc,
                            const size_t output_size);

/* Writes every option, each with its documentation, into an options file:
 * 0, or -505 (with a warning) when the file cannot be opened for writing or
 * a write, the flush or the close fails.  Doubles are
 * written with as many digits as reading them back exactly takes
 * (infinities and NaN as inf, -inf, nan).  A string that would not read
 * back as it stands (empty, with blanks, tabs or line breaks, or beginning
 * with a double quote or "#") is written in double quotes, with a double
 * quote, a backslash, a newline and a carriage return inside written as
 * \", \\, \n and \r; a string of more than about 1000 characters does
 * not read back as it was. */
ODX_API int ODX_save_param_file(ODX_context *ctx, const char *const filename);

/* Reads an options file (lines "name value", "#" begins a comment; a
 * value in double quotes, closed before a blank or the line's end, is one
 * word with the escapes above undone; bad lines are reported and skipped):
 * 0 once read; -505 when the file cannot be opened or is a directory;
 * -503 when memory runs out. */
ODX_API int ODX_load_param_file(ODX_context *ctx, const char *const filename);

/* Loads a Tuner options file: the options and values the Tuner tries. */
ODX_API int ODX_load_tuner_file(ODX_context *ctx, const char *const filename);

#ifdef __cplusplus
}
#endif

#endif /* ONDRIX_H */
