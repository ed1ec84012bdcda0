// The peer, Bonmin's B-BB, through its TMINLP interface: primal heuristics
// off, allowable_fraction_gap 1e-6, output off.
#include "minlp_runner.h"

#ifdef ONDRIX_BENCH_HAVE_BONMIN

#include <stdio.h>

#include <chrono>

#include "BonBonminSetup.hpp"
#include "BonCbc.hpp"
#include "BonTMINLP.hpp"

namespace {
using Ipopt::Index;
using Ipopt::Number;

// Presents a MinlpProblem to Bonmin, which pulls sizes, bounds, types and derivatives through
// these overrides. Nothing is cached between calls, so the flags that tell whether x is new can be
// ignored.
class BenchTminlp : public Bonmin::TMINLP {
 public:
  explicit BenchTminlp(const MinlpProblem &p) : p_(p) {}
  double finalObjective = 0.0;
  bool hasSolution = false;

  bool get_variables_types(Index n, VariableType *types) override {
    // Type 2 is the only discrete kind the problems use; other values are passed as continuous.
    for (Index i = 0; i < n; i++) types[i] = p_.xType[i] == 2 ? BINARY : CONTINUOUS;
    return true;
  }
  bool get_variables_linearity(Index n, Ipopt::TNLP::LinearityType *types) override {
    // With all rows linear, only the objective can make a variable nonlinear, so a nonzero
    // quadratic cost decides. The binaries of the portfolio family, for instance, are reported as
    // linear.
    for (Index i = 0; i < n; i++) types[i] = p_.quadCost[i] != 0.0 ? Ipopt::TNLP::NON_LINEAR : Ipopt::TNLP::LINEAR;
    return true;
  }
  bool get_constraints_linearity(Index m, Ipopt::TNLP::LinearityType *types) override {
    for (Index j = 0; j < m; j++) types[j] = Ipopt::TNLP::LINEAR;
    return true;
  }
  bool get_nlp_info(Index &n, Index &m, Index &nnzJ, Index &nnzH, Ipopt::TNLP::IndexStyleEnum &style) override {
    n = p_.n;
    m = p_.m;
    nnzJ = (Index)p_.jacValues.size();
    nnzH = (Index)p_.hessRow.size();
    // Row and variable indices count from 0 here. The Fortran style would shift every entry of
    // both patterns by one.
    style = Ipopt::TNLP::C_STYLE;
    return true;
  }
  bool get_bounds_info(Index n, Number *xl, Number *xu, Index m, Number *gl, Number *gu) override {
    for (Index i = 0; i < n; i++) {
      // Absent bounds arrive as plus or minus 1e20, which lies beyond Ipopt's default threshold of
      // 1e19 for an infinite bound.
      xl[i] = p_.xLo[i];
      xu[i] = p_.xUp[i];
    }
    for (Index j = 0; j < m; j++) {
      gl[j] = p_.cLo[j];
      gu[j] = p_.cUp[j];
    }
    return true;
  }
  // Supplies only the primal start; the multiplier arrays are left untouched.
  bool get_starting_point(Index n, bool initX, Number *x, bool, Number *, Number *, Index, bool, Number *) override {
    if (initX)
      for (Index i = 0; i < n; i++) x[i] = p_.x0[i];
    return true;
  }
  bool eval_f(Index, const Number *x, bool, Number &obj) override {
    obj = p_.objective(x);
    return true;
  }
  bool eval_grad_f(Index, const Number *x, bool, Number *g) override {
    p_.gradient(x, g);
    return true;
  }
  bool eval_g(Index, const Number *x, bool, Index, Number *g) override {
    p_.constraints(x, g);
    return true;
  }
  bool eval_jac_g(Index, const Number *, bool, Index, Index nele, Index *iRow, Index *jCol, Number *values) override {
    // Called in two modes: a null values array asks for the pattern, otherwise for the numbers.
    // Both follow the entry order of the problem's arrays, so value e belongs to position e.
    if (values == nullptr) {
      for (Index e = 0; e < nele; e++) {
        iRow[e] = p_.jacCon[e];
        jCol[e] = p_.jacVar[e];
      }
    } else {
      p_.jacobian(values);
    }
    return true;
  }
  // The Hessian is diagonal: the same pattern in either triangle.
  bool eval_h(Index, const Number *, bool, Number objFactor, Index, const Number *, bool, Index nele, Index *iRow,
              Index *jCol, Number *values) override {
    if (values == nullptr) {
      for (Index e = 0; e < nele; e++) {
        iRow[e] = p_.hessRow[e];
        jCol[e] = p_.hessCol[e];
      }
    } else {
      // The objective factor scales the whole matrix. The row multipliers are not needed because
      // linear rows contribute nothing.
      p_.hessian(objFactor, values);
    }
    return true;
  }
  void finalize_solution(Bonmin::TMINLP::SolverReturn, Index, const Number *x, Number obj) override {
    hasSolution = x != nullptr;
    finalObjective = obj;
  }
  const SosInfo *sosConstraints() const override { return nullptr; }
  const BranchingInfo *branchingInfo() const override { return nullptr; }

 private:
  // A reference, not a copy: the problem must outlive the model.
  const MinlpProblem &p_;
};

// Names without their prefix; solvePeer adds "bonmin." and sets each to "no" unless default
// heuristics were asked for.
const char *const HEURISTICS[] = {"heuristic_dive_fractional",     "heuristic_dive_vectorLength",
                                  "heuristic_dive_MIP_fractional", "heuristic_dive_MIP_vectorLength",
                                  "heuristic_feasibility_pump",    "heuristic_RINS",
                                  "heuristic_local_branching",     "pump_for_minlp"};
}  // namespace

bool peerAvailable() { return true; }

MinlpRecord solvePeer(const MinlpProblem &p, const MinlpRunOptions &o) {
  MinlpRecord r;
  const auto start = std::chrono::steady_clock::now();
  BenchTminlp *model = new BenchTminlp(p);
  // The smart pointer counts references and deletes the model, so it has to come from new and must
  // not be deleted by hand.
  Ipopt::SmartPtr<Bonmin::TMINLP> tminlp = model;
  Bonmin::BonminSetup bonmin;
  // Registers the options and creates the list that options() returns, so it precedes every
  // setting below.
  bonmin.initializeOptionsAndJournalist();
  Ipopt::SmartPtr<Ipopt::OptionsList> opt = bonmin.options();
  opt->SetStringValue("bonmin.algorithm", o.peerAlgorithm);
  opt->SetNumericValue("bonmin.allowable_fraction_gap", 1e-6);
  opt->SetNumericValue("bonmin.time_limit", o.timeLimit);
  // A limit of 0 means none was asked for, and Bonmin's own default then holds.
  if (o.maxNodes > 0) opt->SetIntegerValue("bonmin.node_limit", o.maxNodes);
  opt->SetIntegerValue("bonmin.bb_log_level", 0);
  opt->SetIntegerValue("bonmin.nlp_log_level", 0);
  opt->SetIntegerValue("print_level", 0);
  if (!o.allDefaults)
    for (const char *h : HEURISTICS) opt->SetStringValue((std::string("bonmin.") + h).c_str(), "no");
  // The LP-based algorithms branch through Cbc, whose packaged build fails
  // an assertion in its pseudo-cost branching decision on these problems.
  if (std::string(o.peerAlgorithm) != "B-BB") opt->SetStringValue("bonmin.variable_selection", "most-fractional");
  // The setup reads the options here, so all of them must be set by now. The search itself runs in
  // the call on bb below.
  bonmin.initialize(tminlp);
  Bonmin::Bab bb;
  bb(bonmin);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.nodes = bb.numNodes();
  r.objective = bb.bestObj();
  r.status = (int)bb.mipStatus();
  // Indexed by the numeric value of Bab's status, so the order must match that enumeration. The
  // range check below turns other values into "unknown status".
  const char *names[] = {"FeasibleOptimal", "ProvenInfeasible", "Feasible", "UnboundedOrInfeasible",
                         "NoSolutionKnown"};
  snprintf(r.statusText, sizeof r.statusText, "%s",
           r.status >= 0 && r.status < 5 ? names[r.status] : "unknown status");
  // A proof of infeasibility also finishes the search, but it yields no point and so does not
  // count as solved.
  r.solved = bb.mipStatus() == Bonmin::Bab::FeasibleOptimal;
  return r;
}

#else

bool peerAvailable() { return false; }
// Lets callers link without Bonmin. The default record has solved false and an empty status text.
MinlpRecord solvePeer(const MinlpProblem &, const MinlpRunOptions &) { return MinlpRecord{}; }

#endif
