// The tests' collection of small problems with published optima (the
// Hock-Schittkowski problems and a few classic unconstrained ones), in the
// benchmark's form: the same formulas, derivatives and patterns the solve
// tests use, handed to both solvers.
#include <stdexcept>
#include <string>
#include <vector>

#include "nlp_problem_parts.h"
#include "problems/problem_set.h"

namespace {

NlpProblem fromTestProblem(const odx_problems::TestProblem &t) {
  NlpProblem p;
  p.name = t.name;
  p.n = t.n;
  p.m = t.m;
  p.objType = t.objType == ODX_OBJTYPE_LINEAR      ? NlpObjType::Linear
              : t.objType == ODX_OBJTYPE_QUADRATIC ? NlpObjType::Quadratic
                                                   : NlpObjType::General;
  p.xLo = t.xLo;
  p.xUp = t.xUp;
  p.x0 = t.x0;
  p.cLo = t.cLo;
  p.cUp = t.cUp;
  for (int i = 0; i < t.m; i++) p.cLinear.push_back(t.cType[i] == ODX_CONTYPE_LINEAR);
  p.jacCon = t.jacCons;
  p.jacVar = t.jacVars;
  p.hessRow = t.hessRows;
  p.hessCol = t.hessCols;
  const odx_problems::TestProblem *q = &t;  // the set lives as long as the program
  p.objective = [q](const double *x) { return odx_problems::objectiveValue(*q, x); };
  p.constraints = [q](const double *x, double *c) { odx_problems::constraintValues(*q, x, c); };
  p.gradient = [q](const double *x, double *g) { odx_problems::objectiveGradient(*q, x, g); };
  p.jacobian = [q](const double *x, double *jac) { odx_problems::jacobianValues(*q, x, jac); };
  p.hessian = [q](const double *x, double sigma, const double *lambda, double *hess) {
    odx_problems::lagrangianHessian(*q, x, sigma, lambda, hess);
  };
  return p;
}

}  // namespace

std::vector<std::string> classicProblemNames() {
  std::vector<std::string> names;
  for (const odx_problems::TestProblem &t : odx_problems::problemSet()) names.push_back(t.name);
  return names;
}

NlpProblem classicProblem(const std::string &name) {
  for (const odx_problems::TestProblem &t : odx_problems::problemSet())
    if (t.name == name) return fromTestProblem(t);
  throw std::invalid_argument("unknown problem " + name);
}
