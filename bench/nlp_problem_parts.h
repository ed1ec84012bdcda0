// Pieces the problem builders share: pattern and bound set-up, and the
// builders of the kinds that live in files of their own.
#pragma once

#include "nlp_problems.h"

void addJac(NlpProblem &p, int con, int var);
void addHess(NlpProblem &p, int row, int col);
// A problem with free variables from the start point x0_i = start.
NlpProblem freshProblem(const char *name, int n, double start);
// Row k reads x_k and x_{k+1}.
void neighbourPairJacobianPattern(NlpProblem &p);
void setRows(NlpProblem &p, int m, double lo, double up, bool linear);
// Tridiagonal upper pattern: the diagonal at 0..n-1, then (i, i+1) at n + i.
void tridiagonalHessianPattern(NlpProblem &p);
void diagonalHessianPattern(NlpProblem &p);

// Linear and quadratic programs of a few thousand variables
// (nlp_problems_lpqp.cpp).
NlpProblem transportLp(int n);
NlpProblem boundedQp(int n);

// A sparse modified Broyden-type problem (nlp_problems_broyden.cpp) from
// x0 = -1 and from x0 = 0.
NlpProblem modifiedBroyden(int n);
NlpProblem modifiedBroydenFromZero(int n);

// The separable problem in a box without and with one row over every
// variable (nlp_problems_denserow.cpp).
NlpProblem separableBox(int n);
NlpProblem budgetRow(int n);
// One variable y in every row of a separable problem: n rows x_i + y >= 1
// over n + 1 variables (nlp_problems_denserow.cpp).
NlpProblem denseColumn(int n);
// A dense Hessian known through its products only: the squared sum plus
// the separable least distance in a box, targets a_i = targetScale * 20
// frac(0.618... i) (nlp_problems_denserow.cpp); its target, and its optimal
// objective.
NlpProblem squaredSumInBox(int n, double targetScale = 1.0);
double squaredSumTarget(int i, double targetScale);
double squaredSumOptimum(int n, double targetScale);

// Classic small problems of fixed size (nlp_problems_small.cpp); the size
// argument is ignored.
NlpProblem hs001(int);
NlpProblem hs035(int);
NlpProblem hs065(int);
NlpProblem hs071(int);
NlpProblem hs076(int);
NlpProblem hs100(int);

// The tests' collection of small problems with published optima
// (nlp_problems_classic.cpp): their names, in the collection's order, and
// one of them by name (std::invalid_argument for another name).
std::vector<std::string> classicProblemNames();
NlpProblem classicProblem(const std::string &name);
