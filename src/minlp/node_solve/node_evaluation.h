// Evaluation and solve of a node subproblem: the relays that serve the
// nested instance's evaluations from the MIP problem's callbacks, the
// resumable nested solve, and the node's stored solution.
#pragma once

#include <stdio.h>

#include "minlp/basics/mip_node.h"
#include "minlp/basics/node_subproblem.h"
#include "problem/evaluation/eval_exchange.h"

// Relay callbacks installed on the nested instance (user data: the
// NODEsubproblem); an LP master's are answered from its cut sets.  nodeForwardFunc returns 0, -502, -504 or -500; the
// other two 0 or -500.
int nodeForwardFunc(int request, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda,
                    double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                    void *descriptor);
int nodeForwardGrad(int request, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda,
                    double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                    void *descriptor);
int nodeForwardHess(int request, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda,
                    double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,
                    void *descriptor);

// Rows of the GUB decisions on the owner's path: values (request 1) or the
// Jacobian entries (request 2).
void NODEevalGubRows(int request, const NODEsubproblem *d, const double *x, double *c, double *jac);

// The feasibility NLP's terms: the slack sum as objective, each row's
// slacks added to its value (-s- + s+, +s or -s by the row's bound type)
// and their Jacobian entries behind the problem's.
void NODEfeasFuncTerms(const NODEsubproblem *d, const double *x, double *obj, double *c);
void NODEfeasGradTerms(const NODEsubproblem *d, double *objGrad, double *jac);
// The LP master from its cut sets alone: eta (the last column) as
// objective, the master rows from row 0 and the cut rows last.
void NODEmasterFunc(const NODEsubproblem *d, const double *x, double *obj, double *c);
void NODEmasterGrad(const NODEsubproblem *d, double *objGrad, double *jac);

// The added terms of the pump (distance sum, rows x_k - d-_k + d+_k) and
// of MPEC (rows x_k + y_k), behind the problem's rows and entries.
void NODEpumpFuncTerms(const NODEsubproblem *d, const double *x, double *obj, double *c);
void NODEpumpGradTerms(const NODEsubproblem *d, double *objGrad, double *jac);
void NODEmpecFuncTerms(const NODEsubproblem *d, const double *x, double *c);
void NODEmpecGradTerms(const NODEsubproblem *d, double *jac);
// Feasibility and pump subproblems replace the problem's objective: the
// multipliers of its constraints are scaled up before the problem's
// Hessian is evaluated, and the result scaled back (or zeroed when nothing
// was scaled).  The product entries of the added variables are zeroed.
void NODEscaleMultipliers(const NODEsubproblem *d, int request, double *lambda);
void NODEunscaleHessian(const NODEsubproblem *d, int request, double *lambda, double *hess, double *hessVector);

// What a nested solve step reports besides its status.
struct NodeSolveReport {
  int lpIters;
  double absFeasError;
  double relFeasError;
  double absOptError;
  double relOptError;
  float evalTime;
};

// One step of the node's nested solve, with the caller's arrays in the
// problem's dimension.  A request code (1, 2, 3, 7, 8, 9) when the caller
// must evaluate, else the nested solve's final code (or -502).
int NODEsolveRelaxation(MINLPnode *node, const EvalExchange &ex, NodeSolveReport *report);
void NODEstoreSolution(const double *x, MINLPnode *node, double obj);
void NODEprintSolveStats(const MINLPnode *node, FILE *stream);

// A line of count '*' through the given context's log.
void printStarLine(ODX_context *ctx, int count);
