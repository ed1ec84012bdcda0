/*
 * Translates the SQP context's options into those of the nested context that solves its QP.
 * setQPSubsolverOptions builds small tables of ids and values and hands each to apply, which
 * passes them to the public setters. The time limits have their own function, so that they can be
 * renewed without repeating the rest. Nothing here is written back to the SQP context.
 */
#include "lpengine/qp_nested_options.h"

#include <stddef.h>

#include <algorithm>

#include "core/timers.h"
#include "options/derivative_modes.h"

namespace {

// Integer and double options go through different setters, hence two table types and two overloads
// of apply.
struct IntSetting {
  int id;
  int value;
};
struct DoubleSetting {
  int id;
  double value;
};

// Branch and bound, relaxable nodes and the feasibility pump for a nested
// MIQP.
constexpr int QP_MIP_METHOD_BB = 1;
constexpr int QP_MIP_RELAXABLE_ALL = 1;
constexpr int QP_MIP_HEURISTIC_FEASPUMP = 2;

// A QP is solved more tightly than the SQP problem it serves, in few
// iterations.
constexpr int QP_OUTLEV = 4;
constexpr double QP_FEASTOL = 1e-8;
constexpr double QP_OPTTOL_ABS = 1e-6;
constexpr double QP_FEASTOL_ABS = 1e-8;
constexpr int QP_MAXIT = 100;
constexpr int QP_NEWPOINT_USER = 3;

// N is deduced from the table, so a new row needs no count kept elsewhere. The setter's return
// code is dropped, and a refused value does not stop the rows after it.
template <size_t N>
void apply(ODX_context *nested, const IntSetting (&settings)[N]) {
  for (const IntSetting &s : settings) ODX_set_int_param(nested, s.id, s.value);
}
template <size_t N>
void apply(ODX_context *nested, const DoubleSetting (&settings)[N]) {
  for (const DoubleSetting &s : settings) ODX_set_double_param(nested, s.id, s.value);
}

}  // namespace

QPTimeLimits qpTimeLimits(const OptionFields &outer, double cpuUsed, double wallUsed) {
  QPTimeLimits t{};
  // With a limit of 100 s, 30 s used leaves 70 and 120 s used gives 0 instead of -20. The inner
  // min keeps a negative reading from raising the limit above 100.
  t.cpu = std::max(0.0, std::min(outer.maxtime_cpu, outer.maxtime_cpu - cpuUsed));
  // A MIP limit of 50 s stays 50 when 70 s are left, but drops to 20 when only 20 are.
  t.mipCpu = std::min(outer.mip_maxtime_cpu, t.cpu);
  t.real = std::max(0.0, std::min(outer.maxtime_real, outer.maxtime_real - wallUsed));
  t.mipReal = std::min(outer.mip_maxtime_real, t.real);
  return t;
}

void setQPTimeLimits(ODX_context *outer, ODX_context *nested) {
  // The clocks are read once, at this call. A nested context used for another QP keeps the old
  // limits until this function runs again.
  const QPTimeLimits t = qpTimeLimits(outer->options, readCpuTimer(outer->timers, CPU_TIMER_TOTAL),
                                      readWallTimer(outer->timers, TIMER_TOTAL));
  const DoubleSetting times[] = {
      {ODX_PARAM_MAXTIME_CPU, t.cpu},
      {ODX_PARAM_MIP_MAXTIME_CPU, t.mipCpu},
      {ODX_PARAM_MAXTIME_REAL, t.real},
      {ODX_PARAM_MIP_MAXTIME_REAL, t.mipReal},
  };
  apply(nested, times);
}

void setQPSubsolverOptions(ODX_context *outer, ODX_context *nested, bool misqp) {
  const OptionFields &o = outer->options;
  const IntSetting copied[] = {
      {ODX_PARAM_BLASOPTION, o.blasoption},
      {ODX_PARAM_LINSOLVER, o.linsolver},
      {ODX_PARAM_PAR_NUMTHREADS, o.par_numthreads},
      {ODX_PARAM_PAR_BLASNUMTHREADS, o.par_blasnumthreads},
      {ODX_PARAM_PAR_LSNUMTHREADS, o.par_lsnumthreads},
  };
  apply(nested, copied);
  // Without misqp the nested MIP options are not touched.
  if (misqp) {
    const IntSetting mip[] = {
        {ODX_PARAM_MIP_MAXNODES, std::min(o.mip_maxnodes, QP_MIP_MAX_NODES)},
        {ODX_PARAM_MIP_MAXSOLVES, o.mip_maxsolves},
        {ODX_PARAM_MIP_BRANCHRULE, o.mip_branchrule},
        {ODX_PARAM_MIP_SELECTRULE, o.mip_selectrule},
        {ODX_PARAM_MIP_METHOD, QP_MIP_METHOD_BB},
        {ODX_PARAM_MIP_RELAXABLE, QP_MIP_RELAXABLE_ALL},
        {ODX_PARAM_MIP_HEURISTIC, QP_MIP_HEURISTIC_FEASPUMP},
    };
    apply(nested, mip);
    const DoubleSetting gaps[] = {
        {ODX_PARAM_MIP_INTEGRAL_GAP_ABS, o.mip_integral_gap_abs},
        {ODX_PARAM_MIP_INTEGRAL_GAP_REL, o.mip_integral_gap_rel},
    };
    apply(nested, gaps);
  }

  setQPTimeLimits(outer, nested);

  // The algorithm comes from the resolved values, not from the option fields. The Hessian choice
  // must agree with qpModelHess, which serves both stored values and products, and answers the
  // requests without the objective with zeros.
  const IntSetting forced[] = {
      {ODX_PARAM_OUTLEV, QP_OUTLEV},
      {ODX_PARAM_DATACHECK, 0},
      {ODX_PARAM_DERIVCHECK, 0},
      {ODX_PARAM_HESSIAN_NO_F, 1},
      {ODX_PARAM_ALGORITHM, outer->resolved.act_qpalg},
      // The L-BFGS matrix exists only as products.
      {ODX_PARAM_HESSOPT, o.hessopt == HESSOPT_LBFGS ? HESSOPT_PRODUCT : HESSOPT_EXACT},
      {ODX_PARAM_SCALE, 0},
      {ODX_PARAM_BAR_REFINEMENT, 1},
      {ODX_PARAM_MAXIT, QP_MAXIT},
      {ODX_PARAM_BAR_MAXCROSSIT, 1},
      {ODX_PARAM_BAR_DIRECTINTERVAL, 0},
      {ODX_PARAM_NEWPOINT, QP_NEWPOINT_USER},
  };
  apply(nested, forced);
  const DoubleSetting tolerances[] = {
      {ODX_PARAM_FEASTOL, QP_FEASTOL},
      {ODX_PARAM_OPTTOL_ABS, QP_OPTTOL_ABS},
      {ODX_PARAM_FEASTOL_ABS, QP_FEASTOL_ABS},
  };
  apply(nested, tolerances);
}
