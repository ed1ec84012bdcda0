#include "options/option_table.h"

#include "context/memory.h"

const OptionDef OPTION_TABLE[] = {
    {1003, "algorithm", OPTION_INT, 0, offsetof(ODX_context, options.algorithm)},
    {1014, "maxit", OPTION_INT, 0, offsetof(ODX_context, options.maxit)},
    {1016, "outmode", OPTION_INT, 0, offsetof(ODX_context, options.outmode)},
    {1015, "outlev", OPTION_INT, 2, offsetof(ODX_context, options.outlev)},
    {1046, "outappend", OPTION_INT, 0, offsetof(ODX_context, options.outappend)},
    {1047, "outdir", OPTION_STRING, 0, offsetof(ODX_context, options.outdir)},
    {1008, "hessopt", OPTION_INT, 1, offsetof(ODX_context, options.hessopt)},
    {1007, "gradopt", OPTION_INT, 1, offsetof(ODX_context, options.gradopt)},
    {1009, "bar_initpt", OPTION_INT, 0, offsetof(ODX_context, options.bar_initpt)},
    {1019, "soc", OPTION_INT, 1, offsetof(ODX_context, options.soc)},
    {1006, "bar_feasible", OPTION_INT, 0, offsetof(ODX_context, options.bar_feasible)},
    {1027, "opttol", OPTION_DOUBLE, 1e-6, offsetof(ODX_context, options.opttol)},
    {1022, "feastol", OPTION_DOUBLE, 1e-6, offsetof(ODX_context, options.feastol)},
    {1028, "opttol_abs", OPTION_DOUBLE, 1e-3, offsetof(ODX_context, options.opttol_abs)},
    {1023, "feastol_abs", OPTION_DOUBLE, 1e-3, offsetof(ODX_context, options.feastol_abs)},
    {1020, "delta", OPTION_DOUBLE, 1.0, offsetof(ODX_context, options.delta)},
    {1029, "pivot", OPTION_DOUBLE, 1e-8, offsetof(ODX_context, options.pivot)},
    {1025, "bar_initmu", OPTION_DOUBLE, 0.1, offsetof(ODX_context, options.bar_initmu)},
    {1001, "newpoint", OPTION_INT, 0, offsetof(ODX_context, options.newpoint)},
    {1002, "honorbnds", OPTION_INT, 2, offsetof(ODX_context, options.honorbnds)},
    {1017, "scale", OPTION_INT, 1, offsetof(ODX_context, options.scale)},
    {1013, "maxcgit", OPTION_INT, 0, offsetof(ODX_context, options.maxcgit)},
    {1030, "xtol", OPTION_DOUBLE, 1e-12, offsetof(ODX_context, options.xtol)},
    {1026, "objrange", OPTION_DOUBLE, 1e20, offsetof(ODX_context, options.objrange)},
    {1021, "bar_feasmodetol", OPTION_DOUBLE, 1e-4, offsetof(ODX_context, options.bar_feasmodetol)},
    {1024, "maxtime_cpu", OPTION_DOUBLE, 1e8, offsetof(ODX_context, options.maxtime_cpu)},
    {1040, "maxtime_real", OPTION_DOUBLE, 1e8, offsetof(ODX_context, options.maxtime_real)},
    {1004, "bar_murule", OPTION_INT, 0, offsetof(ODX_context, options.bar_murule)},
    {1012, "act_lpsolver", OPTION_INT, 1, offsetof(ODX_context, options.act_lpsolver)},
    {1048, "cplexlibname", OPTION_STRING, 0, offsetof(ODX_context, options.cplexlibname)},
    {1038, "lmsize", OPTION_INT, 10, offsetof(ODX_context, options.lmsize)},
    {1039, "bar_maxcrossit", OPTION_INT, 0, offsetof(ODX_context, options.bar_maxcrossit)},
    {1033, "ms_enable", OPTION_INT, 0, offsetof(ODX_context, options.ms_enable)},
    {1034, "ms_maxsolves", OPTION_INT, 0, offsetof(ODX_context, options.ms_maxsolves)},
    {1035, "ms_maxbndrange", OPTION_DOUBLE, 1000.0, offsetof(ODX_context, options.ms_maxbndrange)},
    {1055, "ms_startptrange", OPTION_DOUBLE, 1e20, offsetof(ODX_context, options.ms_startptrange)},
    {1036, "ms_maxtime_cpu", OPTION_DOUBLE, 1e8, offsetof(ODX_context, options.ms_maxtime_cpu)},
    {1037, "ms_maxtime_real", OPTION_DOUBLE, 1e8, offsetof(ODX_context, options.ms_maxtime_real)},
    {1042, "blasoption", OPTION_INT, 1, offsetof(ODX_context, options.blasoption)},
    {1045, "blasoptionlib", OPTION_STRING, 0, offsetof(ODX_context, options.blasoptionlib)},
    {1053, "presolve_dbg", OPTION_INT, 0, offsetof(ODX_context, options.presolve_dbg)},
    {1043, "bar_maxrefactor", OPTION_INT, -1, offsetof(ODX_context, options.bar_maxrefactor)},
    {1049, "bar_penaltyrule", OPTION_INT, 0, offsetof(ODX_context, options.bar_penaltyrule)},
    {1050, "bar_penaltycons", OPTION_INT, 0, offsetof(ODX_context, options.bar_penaltycons)},
    {1051, "ms_num_to_save", OPTION_INT, 0, offsetof(ODX_context, options.ms_num_to_save)},
    {1052, "ms_savetol", OPTION_DOUBLE, 1e-6, offsetof(ODX_context, options.ms_savetol)},
    {1054, "ms_terminate", OPTION_INT, 0, offsetof(ODX_context, options.ms_terminate)},
    {1058, "bar_directinterval", OPTION_INT, 10, offsetof(ODX_context, options.bar_directinterval)},
    {1057, "linsolver", OPTION_INT, 0, offsetof(ODX_context, options.linsolver)},
    {1056, "infeastol", OPTION_DOUBLE, 1e-8, offsetof(ODX_context, options.infeastol)},
    {1059, "presolve", OPTION_INT, 1, offsetof(ODX_context, options.presolve)},
    {1060, "presolve_tol", OPTION_DOUBLE, 1e-6, offsetof(ODX_context, options.presolve_tol)},
    {1061, "bar_switchrule", OPTION_INT, 0, offsetof(ODX_context, options.bar_switchrule)},
    {1062, "hessian_no_f", OPTION_INT, 0, offsetof(ODX_context, options.hessian_no_f)},
    {1064, "ma_maxtime_cpu", OPTION_DOUBLE, 1e8, offsetof(ODX_context, options.ma_maxtime_cpu)},
    {1065, "ma_maxtime_real", OPTION_DOUBLE, 1e8, offsetof(ODX_context, options.ma_maxtime_real)},
    {1067, "ma_outsub", OPTION_INT, 0, offsetof(ODX_context, options.ma_outsub)},
    {1063, "ma_terminate", OPTION_INT, 1, offsetof(ODX_context, options.ma_terminate)},
    {1068, "ms_outsub", OPTION_INT, 0, offsetof(ODX_context, options.ms_outsub)},
    {1066, "ms_seed", OPTION_INT, 0, offsetof(ODX_context, options.ms_seed)},
    {3001, "par_numthreads", OPTION_INT, 1, offsetof(ODX_context, options.par_numthreads)},
    {3002, "par_concurrent_evals", OPTION_INT, 1, offsetof(ODX_context, options.par_concurrent_evals)},
    {3003, "par_blasnumthreads", OPTION_INT, 0, offsetof(ODX_context, options.par_blasnumthreads)},
    {1069, "veltralibname", OPTION_STRING, 0, offsetof(ODX_context, options.veltralibname)},
    {1070, "tuner", OPTION_INT, 0, offsetof(ODX_context, options.tuner)},
    {1071, "tuner_optionsfile", OPTION_STRING, 0, offsetof(ODX_context, options.tuner_optionsfile)},
    {1072, "tuner_maxtime_cpu", OPTION_DOUBLE, 1e8, offsetof(ODX_context, options.tuner_maxtime_cpu)},
    {1073, "tuner_maxtime_real", OPTION_DOUBLE, 1e8, offsetof(ODX_context, options.tuner_maxtime_real)},
    {1074, "tuner_outsub", OPTION_INT, 0, offsetof(ODX_context, options.tuner_outsub)},
    {1075, "tuner_terminate", OPTION_INT, 0, offsetof(ODX_context, options.tuner_terminate)},
    {3004, "par_lsnumthreads", OPTION_INT, 0, offsetof(ODX_context, options.par_lsnumthreads)},
    {1076, "linsolver_ooc", OPTION_INT, 0, offsetof(ODX_context, options.linsolver_ooc)},
    {1077, "bar_relaxcons", OPTION_INT, 2, offsetof(ODX_context, options.bar_relaxcons)},
    {1078, "ms_deterministic", OPTION_INT, 1, offsetof(ODX_context, options.ms_deterministic)},
    {1079, "bar_refinement", OPTION_INT, 0, offsetof(ODX_context, options.bar_refinement)},
    {1080, "derivcheck", OPTION_INT, 0, offsetof(ODX_context, options.derivcheck)},
    {1081, "derivcheck_type", OPTION_INT, 1, offsetof(ODX_context, options.derivcheck_type)},
    {1082, "derivcheck_tol", OPTION_DOUBLE, 1e-6, offsetof(ODX_context, options.derivcheck_tol)},
    {1085, "maxfevals", OPTION_INT, -1, offsetof(ODX_context, options.maxfevals)},
    {1086, "fstopval", OPTION_DOUBLE, 1e20, offsetof(ODX_context, options.fstopval)},
    {1087, "datacheck", OPTION_INT, 1, offsetof(ODX_context, options.datacheck)},
    {1088, "derivcheck_terminate", OPTION_INT, 1, offsetof(ODX_context, options.derivcheck_terminate)},
    {1089, "bar_watchdog", OPTION_INT, 0, offsetof(ODX_context, options.bar_watchdog)},
    {1090, "ftol", OPTION_DOUBLE, 1e-15, offsetof(ODX_context, options.ftol)},
    {1091, "ftol_iters", OPTION_INT, 5, offsetof(ODX_context, options.ftol_iters)},
    {1092, "act_qpalg", OPTION_INT, 0, offsetof(ODX_context, options.act_qpalg)},
    {1094, "xtol_iters", OPTION_INT, 0, offsetof(ODX_context, options.xtol_iters)},
    {1095, "linesearch", OPTION_INT, 0, offsetof(ODX_context, options.linesearch)},
    {1044, "linesearch_maxtrials", OPTION_INT, 3, offsetof(ODX_context, options.linesearch_maxtrials)},
    {3005, "par_msnumthreads", OPTION_INT, 0, offsetof(ODX_context, options.par_msnumthreads)},
    {1093, "bar_initpi_mpec", OPTION_DOUBLE, 0.0, offsetof(ODX_context, options.bar_initpi_mpec)},
    {0, "nu", OPTION_DOUBLE, 10.0, offsetof(ODX_context, options.nu)},
    {1041, "precond", OPTION_INT, 0, offsetof(ODX_context, options.precond)},
    {4002, "simplex_maxit", OPTION_INT, 0, offsetof(ODX_context, options.simplex_maxit)},
    {1083, "linsolver_inexact", OPTION_INT, 0, offsetof(ODX_context, options.linsolver_inexact)},
    {1084, "linsolver_inexacttol", OPTION_DOUBLE, 1e-3, offsetof(ODX_context, options.linsolver_inexacttol)},
    {2018, "mip_rootalg", OPTION_INT, 0, offsetof(ODX_context, options.mip_rootalg)},
    {2019, "mip_lpalg", OPTION_INT, 0, offsetof(ODX_context, options.mip_lpalg)},
    {2001, "mip_method", OPTION_INT, 0, offsetof(ODX_context, options.mip_method)},
    {2002, "mip_branchrule", OPTION_INT, 0, offsetof(ODX_context, options.mip_branchrule)},
    {2003, "mip_selectrule", OPTION_INT, 0, offsetof(ODX_context, options.mip_selectrule)},
    {2017, "mip_rounding", OPTION_INT, 0, offsetof(ODX_context, options.mip_rounding)},
    {2006, "mip_maxtime_cpu", OPTION_DOUBLE, 1e8, offsetof(ODX_context, options.mip_maxtime_cpu)},
    {2007, "mip_maxtime_real", OPTION_DOUBLE, 1e8, offsetof(ODX_context, options.mip_maxtime_real)},
    {2021, "mip_maxnodes", OPTION_INT, 100000, offsetof(ODX_context, options.mip_maxnodes)},
    {2008, "mip_maxsolves", OPTION_INT, 200000, offsetof(ODX_context, options.mip_maxsolves)},
    {2009, "mip_integer_tol", OPTION_DOUBLE, 1e-8, offsetof(ODX_context, options.mip_integer_tol)},
    {2004, "mip_integral_gap_abs", OPTION_DOUBLE, 1e-6, offsetof(ODX_context, options.mip_integral_gap_abs)},
    {2005, "mip_integral_gap_rel", OPTION_DOUBLE, 1e-6, offsetof(ODX_context, options.mip_integral_gap_rel)},
    {2010, "mip_outlevel", OPTION_INT, 1, offsetof(ODX_context, options.mip_outlevel)},
    {2011, "mip_outinterval", OPTION_INT, 10, offsetof(ODX_context, options.mip_outinterval)},
    {2012, "mip_outsub", OPTION_INT, 0, offsetof(ODX_context, options.mip_outsub)},
    {2013, "mip_debug", OPTION_INT, 0, offsetof(ODX_context, options.mip_debug)},
    {2014, "mip_implications", OPTION_INT, 1, offsetof(ODX_context, options.mip_implications)},
    {2015, "mip_gub_branch", OPTION_INT, 0, offsetof(ODX_context, options.mip_gub_branch)},
    {2016, "mip_knapsack", OPTION_INT, 1, offsetof(ODX_context, options.mip_knapsack)},
    {2020, "mip_terminate", OPTION_INT, 0, offsetof(ODX_context, options.mip_terminate)},
    {2022, "mip_heuristic", OPTION_INT, 0, offsetof(ODX_context, options.mip_heuristic)},
    {2023, "mip_heuristic_maxit", OPTION_INT, 100, offsetof(ODX_context, options.mip_heuristic_maxit)},
    {2027, "mip_strong_maxit", OPTION_INT, 1000, offsetof(ODX_context, options.mip_strong_maxit)},
    {2028, "mip_strong_candlim", OPTION_INT, 10, offsetof(ODX_context, options.mip_strong_candlim)},
    {2029, "mip_strong_level", OPTION_INT, 10, offsetof(ODX_context, options.mip_strong_level)},
    {2026, "mip_pseudoinit", OPTION_INT, 0, offsetof(ODX_context, options.mip_pseudoinit)},
    {2030, "mip_intvar_strategy", OPTION_INT, 0, offsetof(ODX_context, options.mip_intvar_strategy)},
    {2031, "mip_relaxable", OPTION_INT, 1, offsetof(ODX_context, options.mip_relaxable)},
    {2032, "mip_nodealg", OPTION_INT, 0, offsetof(ODX_context, options.mip_nodealg)},
    {2033, "mip_heuristic_terminate", OPTION_INT, 1, offsetof(ODX_context, options.mip_heuristic_terminate)},
    {1031, "debug", OPTION_INT, 0, offsetof(ODX_context, lateOptions.debug)},
};

const int NUM_OPTIONS = sizeof(OPTION_TABLE) / sizeof(OPTION_TABLE[0]);

const OptionDef *findOptionById(int id) {
  if (id == 0) return nullptr;
  for (int i = 0; i < NUM_OPTIONS; i++)
    if (OPTION_TABLE[i].id == id) return &OPTION_TABLE[i];
  return nullptr;
}

void writeOptionDefaults(ODX_context *ctx) {
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &def = OPTION_TABLE[i];
    switch (def.type) {
      case OPTION_INT:
        *optionInt(ctx, def) = (int)def.defaultValue;
        break;
      case OPTION_DOUBLE:
        *optionDouble(ctx, def) = def.defaultValue;
        break;
      case OPTION_STRING:
        freeChars(optionString(ctx, def));
        break;
    }
  }
}
