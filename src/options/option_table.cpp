/*
 * Holds one row per option with its id, names, type, default, limits, field offset and
 * documentation text, and the code that works from those rows. Lookups by id go through an array
 * built on first use, with a plain scan for the few ids outside its span. Resetting and releasing
 * walk the whole table and reach each value through the row's offset into the context, so a new
 * option with a field takes part in both once its row exists. The name lists at the top are
 * indexed by option value, which makes the order of their entries part of the interface.
 */
#include "options/option_table.h"

#include "core/memory.h"

namespace {
// Value names, indexed by value.  Where the descriptor and the option-line
// interpreter differ, the descriptor's list carries the placeholder text at
// the invalid value 0 and the interpreter's list an empty name there.
constexpr const char *ALGORITHM_NAMES[] = {"auto", "direct", "cg", "active", "sqp", "multi"};
// The index is the stored value, so screen is 0, file 1 and both 2. The outmode row sets its file
// maximum apart from this list, so the number of names does not tell the largest number accepted
// there.
constexpr const char *OUTMODE_NAMES[] = {"screen", "file", "both"};
// Values rise with the amount of output. The default of the outlev row is 2, iter_10, and a name
// inserted in the middle would shift the meaning of every stored number after it.
constexpr const char *OUTLEV_NAMES[] = {"none", "summary", "iter_10", "iter", "iter_verbose", "iter_x", "all"};
// Shared by nine rows as their value names, from outappend to mip_gub_branch, and by
// linsolver_inexact as its file names. An edit here changes them all, though their defaults
// differ: outappend starts at 0 (no), datacheck at 1 (yes).
constexpr const char *NO_YES_NAMES[] = {"no", "yes"};
// Used by the tuner row alone. It has the same numbers as NO_YES_NAMES, 0 and 1, but other words,
// so the two lists cannot be merged without changing what users write.
constexpr const char *OFF_ON_NAMES[] = {"off", "on"};
// Serves mip_debug, which starts at 0 (none), and mip_relaxable, which starts at 1 (all). In other
// lists here all has another number, such as 6 in OUTLEV_NAMES and 0 in TERMINATE_NAMES.
constexpr const char *NONE_ALL_NAMES[] = {"none", "all"};
// Descriptor names for ma_outsub and ms_outsub, whose values have no words. Each text equals its
// index, so name and number agree. Those rows set no file names, just a file maximum of 1.
constexpr const char *ZERO_ONE_NAMES[] = {"0", "1"};
// The three-value counterpart for tuner_outsub and mip_outsub, whose range is 0 to 2. The text at
// each index must stay the decimal form of that index.
constexpr const char *ZERO_ONE_TWO_NAMES[] = {"0", "1", "2"};
// Entry 0 is a message, not a choice: hessopt has the range 1 to 7 and the default 1. The entry
// must stay so that exact keeps index 1. This list ends at lbfgs, index 6.
constexpr const char *HESSOPT_NAMES[] = {"valid option values are 1-6, option 0 is invalid.",
                                         "exact", "bfgs", "sr1", "product_findiff", "product", "lbfgs"};
// Goes one value further than HESSOPT_NAMES: gauss_newton sits at index 7, which is also the file
// maximum given in the row. The two lists must agree at the indices 1 to 6, or one number would
// mean two methods.
constexpr const char *HESSOPT_FILE_NAMES[] = {"",      "exact",   "bfgs",  "sr1",         "product_findiff",
                                              "product", "lbfgs", "gauss_newton"};
// As with hessopt, the text at index 0 keeps the real names at their values; gradopt ranges from 1
// (exact) to 5 (user_central).
constexpr const char *GRADOPT_NAMES[] = {"valid option values are 1-5, option 0 is invalid.",
                                         "exact", "forward", "central", "user_forward", "user_central"};
// Matches GRADOPT_NAMES from index 1 on. Its last index, 5, is the file maximum that the gradopt
// row passes with it, so a sixth method needs both lists, both limits and the documentation lines
// changed.
constexpr const char *GRADOPT_FILE_NAMES[] = {"", "exact", "forward", "central", "user_forward", "user_central"};
// The numbers of the strategies equal their values because auto takes index 0. The old name initpt
// is not an alias of this option; it only leads to a warning that points to bar_initpt.
constexpr const char *BAR_INITPT_NAMES[] = {"auto", "strat1", "strat2", "strat3"};
// Here yes is 2, not 1 as in NO_YES_NAMES, because maybe sits between. Code that tests soc for the
// value 1 therefore tests for maybe, which is also the default.
constexpr const char *SOC_NAMES[] = {"no", "maybe", "yes"};
// The full set of four values for the name bar_feasible. The alias feasible brings a shorter no
// and yes list, so its yes, index 1, means the same stored value as stay here.
constexpr const char *BAR_FEASIBLE_NAMES[] = {"no", "stay", "get", "get_stay"};
// The order goes from no action to the user's callback. saveone and saveall, 1 and 2, write the
// same file and differ in whether it keeps the latest iterate or all of them.
constexpr const char *NEWPOINT_NAMES[] = {"none", "saveone", "saveall", "user"};
// always is the middle value, 1, and initpt is 2, so a larger number does not mean a stricter
// rule. The row's default is 2, where just the start point is held to the bounds.
constexpr const char *HONORBNDS_NAMES[] = {"no", "always", "initpt"};
// The first word tells whether the user's scaling is applied and the second whether internal
// scaling follows it. Thus 1 means both, 2 the user's alone and 3 the internal one alone; the
// default is 1.
constexpr const char *SCALE_NAMES[] = {"no", "user_internal", "user_none", "internal"};
// Seven rules at the values 0 to 6. The alias barrule leads to the same row and brings no list of
// its own, so an edit here reaches both spellings.
constexpr const char *BAR_MURULE_NAMES[] = {"auto", "monotone", "adaptive", "probing", "dampmpc", "fullmpc", "quality"};
// act_lpsolver starts at 1, so index 0 holds a message and internal is 1. The alias lpsolver finds
// this same row.
constexpr const char *ACT_LPSOLVER_NAMES[] = {"valid option values are 1-3, option 0 is invalid.",
                                              "internal", "cplex", "veltra"};
// Has the same length as ACT_LPSOLVER_NAMES and differs from it at index 0 alone. The file maximum
// 3 is the index of veltra, the last entry.
constexpr const char *ACT_LPSOLVER_FILE_NAMES[] = {"", "internal", "cplex", "veltra"};
// ondrix is 0, but the default of the row is 1, intel. dynamic, value 2, is the one choice that
// depends on a second option, blasoptionlib, for the library file.
constexpr const char *BLASOPTION_NAMES[] = {"ondrix", "intel", "dynamic"};
// presolve_dbg has file names but no documentation, as its row is hidden. The first entry keeps
// position 0, so that the text "1" lands at index 1 and "2" at index 2.
constexpr const char *PRESOLVE_DBG_FILE_NAMES[] = {"", "1", "2"};
// The three values belong to the penalty parameter itself; which constraints are penalized is a
// separate choice, made through BAR_PENALTYCONS_NAMES.
constexpr const char *BAR_PENALTYRULE_NAMES[] = {"auto", "single", "flex"};
// Since auto takes 0, none is 1 and all is 2. This differs from BAR_RELAXCONS_NAMES, where none is
// 0 and all is 3, so numbers cannot be carried from one option to the other.
constexpr const char *BAR_PENALTYCONS_NAMES[] = {"auto", "none", "all", "equalities"};
// Agrees with TERMINATE_NAMES at 1 to 3 but not at 0, where a multistart ends after ms_maxsolves
// solves. That first word is why multistart has a list of its own.
constexpr const char *MS_TERMINATE_NAMES[] = {"maxsolves", "optimal", "feasible", "any"};
// Seven solvers at the values 0 to 6, the same span that the documentation lines of linsolver
// describe.
constexpr const char *LINSOLVER_NAMES[] = {"auto", "internal", "hybrid", "qr", "ma27", "ma57", "mklpardiso"};
// Repeats LINSOLVER_NAMES at 0 to 6 and then names two more, ma86 at 7 and klu at 8. The row
// passes 6 as the file maximum, so these two lie above it; raising that maximum is a separate step
// from adding a name.
constexpr const char *LINSOLVER_FILE_NAMES[] = {"auto", "internal", "hybrid",     "qr",  "ma27",
                                                "ma57", "mklpardiso", "ma86", "klu"};
// none is 0 and basic is 1, which is the default, so presolve runs unless it is turned off.
constexpr const char *PRESOLVE_NAMES[] = {"none", "basic"};
// Adds expanded at 2, and the row raises the file maximum to 2 to match. The documentation lines
// of the option name just the first two values, as PRESOLVE_NAMES does.
constexpr const char *PRESOLVE_FILE_NAMES[] = {"none", "basic", "expanded"};
// The numbers in the names are not the values: level1 is stored as 2 and level2 as 3, because auto
// and never come first.
constexpr const char *BAR_SWITCHRULE_NAMES[] = {"auto", "never", "level1", "level2"};
// The default 0, forbid, keeps the objective part in each Hessian request. With 1, a user callback
// must be ready for EVALH_NO_F and EVALHV_NO_F.
constexpr const char *HESSIAN_NO_F_NAMES[] = {"forbid", "allow"};
// Shared by ma_terminate, which starts at 1 (optimal), and tuner_terminate, which starts at 0
// (all). A new stopping rule for one of them would appear for the other too.
constexpr const char *TERMINATE_NAMES[] = {"all", "optimal", "feasible", "any"};
// The same words and numbers as SOC_NAMES, with yes at 2, but in a separate list, so that either
// option can gain a value without touching the other.
constexpr const char *LINSOLVER_OOC_NAMES[] = {"no", "maybe", "yes"};
// The default is 2, ineqs, so relaxation applies to inequality constraints unless the option is
// changed. eqs is 1 and all is 3.
constexpr const char *BAR_RELAXCONS_NAMES[] = {"none", "eqs", "ineqs", "all"};
// second means second derivatives alone, value 2, not first and second; both together are all,
// value 3.
constexpr const char *DERIVCHECK_NAMES[] = {"none", "first", "second", "all"};
// The valid values are 1 and 2, and index 0 holds the message. The derivcheck_type row names this
// list twice, once through withNames and once through withDescriptorNames.
constexpr const char *DERIVCHECK_TYPE_NAMES[] = {"valid option values are 1-2, option 0 is invalid.", "forward",
                                                 "central"};
// forward is 1 and central 2 here, whereas gradopt uses 2 and 3 for the same words. A value must
// not be copied from one of these options to the other.
constexpr const char *DERIVCHECK_TYPE_FILE_NAMES[] = {"", "forward", "central"};
// error, value 1, is the default and ends the solve just when the check finds something; always,
// value 2, ends it in both cases. Index 0 is outside the range 1 to 2.
constexpr const char *DERIVCHECK_TERMINATE_NAMES[] = {"valid option values are 1-2, option 0 is invalid.", "error",
                                                      "always"};
// Differs from DERIVCHECK_TERMINATE_NAMES in the entry at 0 alone. The limit 2 passed with it is
// the index of always.
constexpr const char *DERIVCHECK_TERMINATE_FILE_NAMES[] = {"", "error", "always"};
// Both named methods backtrack; interpolate, value 2, adds interpolation to choose the trial
// steps. The number of trials is a separate option, linesearch_maxtrials.
constexpr const char *LINESEARCH_NAMES[] = {"auto", "backtrack", "interpolate"};
// Keeps the positions of ALGORITHM_NAMES, which is why multi sits at 5 with an unnamed entry at 4.
// The act_qpalg row allows 0 to 3, and for files it takes ALGORITHM_NAMES with the maximum 3, so
// sqp (4) and multi (5) lie above that limit.
constexpr const char *ACT_QPALG_NAMES[] = {"auto", "direct", "cg", "active", "", "multi"};
// Value 0 is spelled none here and no in the file list, so this pair differs by a real name at 0
// and not by a message.
constexpr const char *PRECOND_NAMES[] = {"none", "chol"};
// The file maximum 1 passed with this list is the index of chol. A file uses no where the
// descriptor list shows none, and both stand for 0.
constexpr const char *PRECOND_FILE_NAMES[] = {"no", "chol"};
// The spelling in capitals is what the documentation lines show as well. auto is 0, so branch and
// bound, BB, is 1.
constexpr const char *MIP_METHOD_NAMES[] = {"auto", "BB", "HQG", "MISQP"};
// strong, value 3, is the rule that the mip_strong_maxit, mip_strong_candlim and mip_strong_level
// rows limit. In MIP_PSEUDOINIT_NAMES the same word has the value 2.
constexpr const char *MIP_BRANCHRULE_NAMES[] = {"auto", "most_frac", "pseudocost", "strong"};
// combo_1 is the value 3, despite the number in its name. It combines the rules at 1 and 2: depth
// first, then best bound.
constexpr const char *MIP_SELECTRULE_NAMES[] = {"auto", "depth_first", "best_bound", "combo_1"};
// none is 1 here and auto is 0, so turning rounding off takes the value 1. Writing 0 hands the
// choice to the program instead.
constexpr const char *MIP_ROUNDING_NAMES[] = {"auto", "none", "heur_only", "nlp_sometimes", "nlp_always"};
// Four levels, with root at 3 adding the log of the root relaxation. The mip_outlevel row starts
// at 1, iters.
constexpr const char *MIP_OUTLEVEL_NAMES[] = {"none", "iters", "iterstime", "root"};
// Ends at iterstime, index 2, while the file maximum given with it is 3, the value that the
// descriptor list calls root.
constexpr const char *MIP_OUTLEVEL_FILE_NAMES[] = {"none", "iters", "iterstime"};
// The default is 1, so cuts come from inequalities; 2 adds equalities to these and does not
// replace them.
constexpr const char *MIP_KNAPSACK_NAMES[] = {"none", "ineqs", "ineqs_eqs"};
// Two values with optimal at 0 and feasible at 1. TERMINATE_NAMES places the same words at 1 and
// 2, so the lists are not interchangeable.
constexpr const char *MIP_TERMINATE_NAMES[] = {"optimal", "feasible"};
// none is 1, as with mip_rounding, and 0 leaves the choice open. mpec is 3 here but 2 in
// MIP_INTVAR_STRATEGY_NAMES.
constexpr const char *MIP_HEURISTIC_NAMES[] = {"auto", "none", "feaspump", "mpec"};
// Tells how pseudo-costs get their first values, which is separate from mip_branchrule, where
// using them for branching is the value 2.
constexpr const char *MIP_PSEUDOINIT_NAMES[] = {"auto", "ave", "strong"};
// Here none is 0 and means that integer variables stay integer, so the default changes nothing in
// the model. relax is 1 and mpec 2.
constexpr const char *MIP_INTVAR_STRATEGY_NAMES[] = {"none", "relax", "mpec"};
// The last list with a message at index 0. The mip_heuristic_terminate row ranges from 1 to 2 and
// starts at 1, feasible.
constexpr const char *MIP_HEURISTIC_TERMINATE_NAMES[] = {"valid option values are 1-2, option 0 is invalid.",
                                                         "feasible", "limit"};
// Matches the list above at 1 and 2, and its last index is the file maximum 2. limit refers to the
// iteration limit held by mip_heuristic_maxit.
constexpr const char *MIP_HEURISTIC_TERMINATE_FILE_NAMES[] = {"", "feasible", "limit"};
// Names the values 0 to 2, but the debug row sets a file maximum of 999, so here too the limit is
// not taken from the length of the list.
constexpr const char *DEBUG_NAMES[] = {"none", "problem", "execution"};
}  // namespace

// Gives the offset from the start of the context, not from the start of its options block, so a
// value is found by adding it to the context pointer alone. It reaches members of options only;
// the debug and 999 rows, whose fields are in lateOptions, spell out offsetof themselves.
#define FIELD(f) offsetof(ODX_context, options.f)

// The documentation lines of the algorithm values, which several options
// share.
#define ALGORITHM_VALUE_LINES_0_TO_3                                      \
  "#   auto   = 0 = let Ondrix choose\n"                                 \
  "#   direct = 1 = interior-point method with direct steps\n"           \
  "#   cg     = 2 = interior-point method with conjugate-gradient steps\n" \
  "#   active = 3 = active-set method (SLQP)\n"
// The macros expand to string literals that the compiler joins with the heading before them, so no
// comma may stand between. The full list goes with algorithm, mip_rootalg and mip_nodealg;
// act_qpalg and mip_lpalg, whose range ends at 3, take the shorter one.
#define ALGORITHM_VALUE_LINES                               \
  ALGORITHM_VALUE_LINES_0_TO_3                              \
  "#   sqp    = 4 = sequential quadratic programming\n"    \
  "#   multi  = 5 = several algorithms run in parallel\n"

// Rows need not be sorted by id, but their order has effects: name matching takes the first row
// that fits, and the walks below follow it. Ids must be unique, since the id map keeps the last of
// two equal ids while the scan finds the first. Defaults are given as numbers for each type; the 0
// in a string row is not used as a text. Rows with NO_FIELD have no storage, so code must ask
// hasField before it uses the offset. The type must match the field, because the accessors go by
// it.
const OptionDef OPTION_TABLE[] = {
    makeOption(1003, "algorithm", OPTION_INT, 0, FIELD(algorithm)).withNames(valueNames(ALGORITHM_NAMES))
        .withDoc("# Which algorithm solves the problem.\n"
                 ALGORITHM_VALUE_LINES),
    makeOption(1014, "maxit", OPTION_INT, 0, FIELD(maxit)).atLeast(0)
        .withDoc("# Iteration limit; 0 lets Ondrix choose.\n"),
    makeOption(1016, "outmode", OPTION_INT, 0, FIELD(outmode)).withNames(valueNames(OUTMODE_NAMES)).withFileMax(90)
        .withDoc("# Where the log goes.\n"
                 "#   screen = 0 = standard output\n"
                 "#   file   = 1 = the file ondrix.log\n"
                 "#   both   = 2 = the file ondrix.log and standard output\n"),
    makeOption(1015, "outlev", OPTION_INT, 2, FIELD(outlev)).withNames(valueNames(OUTLEV_NAMES))
        .withDoc("# Amount of log output.\n"
                 "#   none         = 0 = no output\n"
                 "#   summary      = 1 = the final summary only\n"
                 "#   iter_10      = 2 = a line every 10 iterations\n"
                 "#   iter         = 3 = a line every iteration\n"
                 "#   iter_verbose = 4 = every iteration in more detail\n"
                 "#   iter_x       = 5 = every iteration with the iterate\n"
                 "#   all          = 6 = everything, the problem data included\n"),
    makeOption(1046, "outappend", OPTION_INT, 0, FIELD(outappend)).withNames(valueNames(NO_YES_NAMES))
        .withDoc("# Append to output files instead of truncating them.\n"
                 "#   no  = 0 = truncate the files\n"
                 "#   yes = 1 = append to the files\n"),
    makeOption(1047, "outdir", OPTION_STRING, 0, FIELD(outdir))
        .withDoc("# Directory in which every output file is written.\n"),
    makeOption(1008, "hessopt", OPTION_INT, 1, FIELD(hessopt)).withNames(valueNames(HESSOPT_NAMES)).withFileNames(valueNames(HESSOPT_FILE_NAMES), 7).withRange(1, 7)
        .withDoc("# How the Hessian of the Lagrangian is obtained.\n"
                 "#   exact           = 1 = the user supplies the exact Hessian\n"
                 "#   bfgs            = 2 = dense quasi-Newton BFGS\n"
                 "#   sr1             = 3 = dense quasi-Newton SR1\n"
                 "#   product_findiff = 4 = Hessian-vector products by finite differences\n"
                 "#   product         = 5 = the user supplies Hessian-vector products\n"
                 "#   lbfgs           = 6 = limited-memory BFGS\n"
                 "#   gauss_newton    = 7 = Gauss-Newton (least squares)\n"),
    makeOption(1007, "gradopt", OPTION_INT, 1, FIELD(gradopt)).withNames(valueNames(GRADOPT_NAMES)).withFileNames(valueNames(GRADOPT_FILE_NAMES), 5).withRange(1, 5)
        .withDoc("# How the first derivatives are obtained.\n"
                 "#   exact        = 1 = the user supplies exact derivatives\n"
                 "#   forward      = 2 = forward finite differences\n"
                 "#   central      = 3 = central finite differences\n"
                 "#   user_forward = 4 = forward differences, user step sizes\n"
                 "#   user_central = 5 = central differences, user step sizes\n"),
    makeOption(1009, "bar_initpt", OPTION_INT, 0, FIELD(bar_initpt)).withNames(valueNames(BAR_INITPT_NAMES))
        .withDoc("# Start-point strategy of the interior-point methods.\n"
                 "#   auto   = 0 = let Ondrix choose\n"
                 "#   strat1 = 1 = strategy 1\n"
                 "#   strat2 = 2 = strategy 2\n"
                 "#   strat3 = 3 = strategy 3\n"),
    makeOption(1019, "soc", OPTION_INT, 1, FIELD(soc)).withNames(valueNames(SOC_NAMES))
        .withDoc("# Second-order correction steps.\n"
                 "#   no    = 0 = never\n"
                 "#   maybe = 1 = when the step may need one\n"
                 "#   yes   = 2 = always\n"),
    makeOption(1006, "bar_feasible", OPTION_INT, 0, FIELD(bar_feasible)).withNames(valueNames(BAR_FEASIBLE_NAMES))
        .withDoc("# Emphasis on feasibility in the interior-point methods.\n"
                 "#   no       = 0 = no special emphasis\n"
                 "#   stay     = 1 = stay feasible once feasible\n"
                 "#   get      = 2 = get feasible first\n"
                 "#   get_stay = 3 = get feasible, then stay feasible\n"),
    makeOption(1027, "opttol", OPTION_DOUBLE, 1e-6, FIELD(opttol)).atLeast(0)
        .withDoc("# Relative optimality tolerance for stopping.\n"),
    makeOption(1022, "feastol", OPTION_DOUBLE, 1e-6, FIELD(feastol)).atLeast(0)
        .withDoc("# Relative feasibility tolerance for stopping.\n"),
    makeOption(1028, "opttol_abs", OPTION_DOUBLE, 1e-3, FIELD(opttol_abs)).atLeast(0).withDescriptorName("opttolabs")
        .withDoc("# Absolute optimality tolerance for stopping.\n"),
    makeOption(1023, "feastol_abs", OPTION_DOUBLE, 1e-3, FIELD(feastol_abs)).atLeast(0).withDescriptorName("feastolabs")
        .withDoc("# Absolute feasibility tolerance for stopping.\n"),
    makeOption(1020, "delta", OPTION_DOUBLE, 1.0, FIELD(delta)).atLeast(1e-14)
        .withDoc("# Initial trust-region radius factor.\n"),
    makeOption(1029, "pivot", OPTION_DOUBLE, 1e-8, FIELD(pivot)).withRange(0, 0.5)
        .withDoc("# Initial pivot threshold of the factorizations (0 to 0.5).\n"),
    makeOption(1025, "bar_initmu", OPTION_DOUBLE, 0.1, FIELD(bar_initmu)).atLeast(0)
        .withDoc("# Initial barrier parameter.\n"),
    makeOption(1001, "newpoint", OPTION_INT, 0, FIELD(newpoint)).withNames(valueNames(NEWPOINT_NAMES))
        .withDoc("# Action after every iteration.\n"
                 "#   none    = 0 = no additional action\n"
                 "#   saveone = 1 = save the latest iterate in ondrix_newpoint.log\n"
                 "#   saveall = 2 = append every iterate to ondrix_newpoint.log\n"
                 "#   user    = 3 = call the user's newpoint callback\n"),
    makeOption(1002, "honorbnds", OPTION_INT, 2, FIELD(honorbnds)).withNames(valueNames(HONORBNDS_NAMES))
        .withDoc("# Whether the iterates satisfy the variable bounds.\n"
                 "#   no     = 0 = iterates may violate the bounds\n"
                 "#   always = 1 = every iterate satisfies the bounds\n"
                 "#   initpt = 2 = only the start point satisfies them\n"),
    makeOption(1017, "scale", OPTION_INT, 1, FIELD(scale)).withNames(valueNames(SCALE_NAMES))
        .withDoc("# Scaling of the problem.\n"
                 "#   no            = 0 = no scaling\n"
                 "#   user_internal = 1 = the user's scaling, then internal scaling\n"
                 "#   user_none     = 2 = the user's scaling only\n"
                 "#   internal      = 3 = internal scaling only\n"),
    makeOption(1013, "maxcgit", OPTION_INT, 0, FIELD(maxcgit)).atLeast(0)
        .withDoc("# Limit on CG iterations per step; 0 lets Ondrix choose.\n"),
    makeOption(1030, "xtol", OPTION_DOUBLE, 1e-12, FIELD(xtol)).atLeast(0)
        .withDoc("# Stop when the relative step stays below this for xtol_iters\n"
                 "# iterations.\n"),
    makeOption(1026, "objrange", OPTION_DOUBLE, 1e20, FIELD(objrange)).atLeast(0)
        .withDoc("# Objective magnitude beyond which a feasible problem counts as\n"
                 "# unbounded.\n"),
    makeOption(1021, "bar_feasmodetol", OPTION_DOUBLE, 1e-4, FIELD(bar_feasmodetol)).atLeast(0)
        .withDoc("# Tolerance for entering the stay-feasible mode.\n"),
    makeOption(1024, "maxtime_cpu", OPTION_DOUBLE, 1e8, FIELD(maxtime_cpu)).atLeast(0).withDescriptorName("maxtimecpu")
        .withDoc("# CPU-time limit of one solve, in seconds.\n"),
    makeOption(1040, "maxtime_real", OPTION_DOUBLE, 1e8, FIELD(maxtime_real)).atLeast(0)
        .withDoc("# Wall-clock time limit of one solve, in seconds.\n"),
    makeOption(1004, "bar_murule", OPTION_INT, 0, FIELD(bar_murule)).withNames(valueNames(BAR_MURULE_NAMES))
        .withDoc("# Rule that updates the barrier parameter.\n"
                 "#   auto     = 0 = let Ondrix choose\n"
                 "#   monotone = 1 = monotone decrease\n"
                 "#   adaptive = 2 = adaptive update\n"
                 "#   probing  = 3 = probing step\n"
                 "#   dampmpc  = 4 = safeguarded predictor-corrector\n"
                 "#   fullmpc  = 5 = full predictor-corrector\n"
                 "#   quality  = 6 = quality-function rule\n"),
    makeOption(1012, "act_lpsolver", OPTION_INT, 1, FIELD(act_lpsolver)).withNames(valueNames(ACT_LPSOLVER_NAMES)).withFileNames(valueNames(ACT_LPSOLVER_FILE_NAMES), 3).withRange(1, 3)
        .withDoc("# LP engine of the active-set and SQP methods.\n"
                 "#   internal = 1 = the built-in LP engine\n"
                 "#   cplex    = 2 = CPLEX (not available on Linux)\n"
                 "#   veltra   = 3 = the Veltra optimizer library\n"),
    makeOption(1048, "cplexlibname", OPTION_STRING, 0, FIELD(cplexlibname))
        .withDoc("# Library file of CPLEX for act_lpsolver cplex.\n"),
    makeOption(1038, "lmsize", OPTION_INT, 10, FIELD(lmsize)).withRange(1, 100)
        .withDoc("# Number of limited-memory pairs for hessopt lbfgs (1 to 100).\n"),
    makeOption(1039, "bar_maxcrossit", OPTION_INT, 0, FIELD(bar_maxcrossit)).atLeast(0)
        .withDoc("# Crossover iteration limit after an interior-point solve;\n"
                 "# 0 means no crossover.\n"),
    makeOption(1033, "ms_enable", OPTION_INT, 0, FIELD(ms_enable)).withNames(valueNames(NO_YES_NAMES))
        .withDoc("# Multistart: solve from several start points.\n"
                 "#   no  = 0 = one solve\n"
                 "#   yes = 1 = multistart\n"),
    makeOption(1034, "ms_maxsolves", OPTION_INT, 0, FIELD(ms_maxsolves)).atLeast(0)
        .withDoc("# Number of multistart solves; 0 lets Ondrix choose.\n"),
    makeOption(1035, "ms_maxbndrange", OPTION_DOUBLE, 1000.0, FIELD(ms_maxbndrange)).atLeast(0)
        .withDoc("# Range of multistart start points for unbounded variables.\n"),
    makeOption(1055, "ms_startptrange", OPTION_DOUBLE, 1e20, FIELD(ms_startptrange)).atLeast(0)
        .withDoc("# Range of multistart start points for every variable.\n"),
    makeOption(1036, "ms_maxtime_cpu", OPTION_DOUBLE, 1e8, FIELD(ms_maxtime_cpu)).atLeast(0)
        .withDoc("# CPU-time limit of a whole multistart, in seconds.\n"),
    makeOption(1037, "ms_maxtime_real", OPTION_DOUBLE, 1e8, FIELD(ms_maxtime_real)).atLeast(0)
        .withDoc("# Wall-clock time limit of a whole multistart, in seconds.\n"),
    makeOption(1042, "blasoption", OPTION_INT, 1, FIELD(blasoption)).withNames(valueNames(BLASOPTION_NAMES)).withFileMax(3).withRange(0, 3)
        .withDoc("# Which BLAS routines do the dense linear algebra.\n"
                 "#   ondrix  = 0 = Ondrix's own loops\n"
                 "#   intel   = 1 = the optimized BLAS linked with Ondrix\n"
                 "#   dynamic = 2 = the library named by blasoptionlib\n"),
    makeOption(1045, "blasoptionlib", OPTION_STRING, 0, FIELD(blasoptionlib))
        .withDoc("# Library file loaded when blasoption is dynamic.\n"),
    makeOption(1053, "presolve_dbg", OPTION_INT, 0, FIELD(presolve_dbg)).withFileNames(valueNames(PRESOLVE_DBG_FILE_NAMES), 2).withRange(0, 2).hidden(),
    makeOption(1043, "bar_maxrefactor", OPTION_INT, -1, FIELD(bar_maxrefactor)).atLeast(-1)
        .withDoc("# Refactorizations per iteration before a CG step is taken;\n"
                 "# -1 lets Ondrix choose.\n"),
    makeOption(1049, "bar_penaltyrule", OPTION_INT, 0, FIELD(bar_penaltyrule)).withNames(valueNames(BAR_PENALTYRULE_NAMES))
        .withDoc("# Rule for the penalty parameter of the interior-point merit function.\n"
                 "#   auto   = 0 = let Ondrix choose\n"
                 "#   single = 1 = a single penalty value\n"
                 "#   flex   = 2 = a flexible penalty\n"),
    makeOption(1050, "bar_penaltycons", OPTION_INT, 0, FIELD(bar_penaltycons)).withNames(valueNames(BAR_PENALTYCONS_NAMES)).withDescriptorNames(valueNames(BAR_PENALTYCONS_NAMES), 3)
        .withDoc("# Constraints penalized by the interior-point methods.\n"
                 "#   auto       = 0 = let Ondrix choose\n"
                 "#   none       = 1 = no constraint\n"
                 "#   all        = 2 = every constraint\n"
                 "#   equalities = 3 = equality constraints only\n"),
    makeOption(1051, "ms_num_to_save", OPTION_INT, 0, FIELD(ms_num_to_save)).atLeast(0)
        .withDoc("# Feasible multistart points kept in ondrix_mspoints.log.\n"),
    makeOption(1052, "ms_savetol", OPTION_DOUBLE, 1e-6, FIELD(ms_savetol)).atLeast(0)
        .withDoc("# Tolerance under which two saved multistart points count as equal.\n"),
    makeOption(1054, "ms_terminate", OPTION_INT, 0, FIELD(ms_terminate)).withNames(valueNames(MS_TERMINATE_NAMES))
        .withDoc("# When a multistart stops.\n"
                 "#   maxsolves = 0 = after ms_maxsolves solves\n"
                 "#   optimal   = 1 = at the first optimal solution\n"
                 "#   feasible  = 2 = at the first feasible point\n"
                 "#   any       = 3 = after the first solve that ends\n"),
    makeOption(1058, "bar_directinterval", OPTION_INT, 10, FIELD(bar_directinterval)).atLeast(-1)
        .withDoc("# Consecutive CG steps after which a direct step is forced.\n"),
    makeOption(1057, "linsolver", OPTION_INT, 0, FIELD(linsolver)).withNames(valueNames(LINSOLVER_NAMES)).withFileNames(valueNames(LINSOLVER_FILE_NAMES), 6).withDescriptorNames(valueNames(LINSOLVER_NAMES), 8)
        .withDoc("# Linear-system solver.\n"
                 "#   auto       = 0 = let Ondrix choose\n"
                 "#   internal   = 1 = Ondrix's default sparse solver\n"
                 "#   hybrid     = 2 = dense and sparse hybrid\n"
                 "#   qr         = 3 = dense QR\n"
                 "#   ma27       = 4 = the MA27-type sparse solver\n"
                 "#   ma57       = 5 = the MA57-type sparse solver\n"
                 "#   mklpardiso = 6 = the PARDISO-type sparse solver\n"),
    makeOption(1056, "infeastol", OPTION_DOUBLE, 1e-8, FIELD(infeastol)).atLeast(0)
        .withDoc("# Relative tolerance for declaring a problem infeasible.\n"),
    makeOption(1059, "presolve", OPTION_INT, 1, FIELD(presolve)).withNames(valueNames(PRESOLVE_NAMES)).withFileNames(valueNames(PRESOLVE_FILE_NAMES), 2)
        .withDoc("# Presolve before the solve.\n"
                 "#   none  = 0 = no presolve\n"
                 "#   basic = 1 = basic reductions\n"),
    makeOption(1060, "presolve_tol", OPTION_DOUBLE, 1e-6, FIELD(presolve_tol)).atLeast(0)
        .withDoc("# Tolerance of the infeasibility tests of presolve.\n"),
    makeOption(1061, "bar_switchrule", OPTION_INT, 0, FIELD(bar_switchrule)).withNames(valueNames(BAR_SWITCHRULE_NAMES))
        .withDoc("# Switching between the optimality and feasibility phases.\n"
                 "#   auto   = 0 = let Ondrix choose\n"
                 "#   never  = 1 = never switch\n"
                 "#   level1 = 2 = switch moderately\n"
                 "#   level2 = 3 = switch aggressively\n"),
    makeOption(1062, "hessian_no_f", OPTION_INT, 0, FIELD(hessian_no_f)).withNames(valueNames(HESSIAN_NO_F_NAMES))
        .withDoc("# Whether the Hessian may be asked for without the objective part.\n"
                 "#   forbid = 0 = always with the objective part\n"
                 "#   allow  = 1 = EVALH_NO_F and EVALHV_NO_F may occur\n"),
    makeOption(1064, "ma_maxtime_cpu", OPTION_DOUBLE, 1e8, FIELD(ma_maxtime_cpu)).atLeast(0)
        .withDoc("# CPU-time limit of a multiple-algorithm run, in seconds.\n"),
    makeOption(1065, "ma_maxtime_real", OPTION_DOUBLE, 1e8, FIELD(ma_maxtime_real)).atLeast(0)
        .withDoc("# Wall-clock time limit of a multiple-algorithm run, in seconds.\n"),
    makeOption(1067, "ma_outsub", OPTION_INT, 0, FIELD(ma_outsub)).withDescriptorNames(valueNames(ZERO_ONE_NAMES), 2).withFileMax(1).withRange(0, 1)
        .withDoc("# Log files of the algorithms of a multiple-algorithm run.\n"
                 "#   0 = 0 = no files\n"
                 "#   1 = 1 = one log file per algorithm\n"),
    makeOption(1063, "ma_terminate", OPTION_INT, 1, FIELD(ma_terminate)).withNames(valueNames(TERMINATE_NAMES))
        .withDoc("# When a multiple-algorithm run stops.\n"
                 "#   all      = 0 = after every algorithm\n"
                 "#   optimal  = 1 = at the first optimal solution\n"
                 "#   feasible = 2 = at the first feasible point\n"
                 "#   any      = 3 = when the first algorithm ends\n"),
    makeOption(1068, "ms_outsub", OPTION_INT, 0, FIELD(ms_outsub)).withDescriptorNames(valueNames(ZERO_ONE_NAMES), 2).withFileMax(1).withRange(0, 1)
        .withDoc("# Log files of the solves of a multistart.\n"
                 "#   0 = 0 = no files\n"
                 "#   1 = 1 = one log file per solve\n"),
    makeOption(1066, "ms_seed", OPTION_INT, 0, FIELD(ms_seed)).atLeast(0)
        .withDoc("# Seed of the multistart random numbers.\n"),
    makeOption(3001, "par_numthreads", OPTION_INT, 1, FIELD(par_numthreads)).atLeast(-1)
        .withDoc("# Number of threads; 0 takes the runtime's default, -1 runs\n"
                 "# sequentially.\n"),
    makeOption(3002, "par_concurrent_evals", OPTION_INT, 1, FIELD(par_concurrent_evals)).withNames(valueNames(NO_YES_NAMES))
        .withDoc("# Whether user callbacks may run on several threads at once.\n"
                 "#   no  = 0 = one callback at a time\n"
                 "#   yes = 1 = callbacks may run concurrently\n"),
    makeOption(3003, "par_blasnumthreads", OPTION_INT, 0, FIELD(par_blasnumthreads)).atLeast(0)
        .withDoc("# BLAS threads; 0 derives them from par_numthreads.\n"),
    makeOption(1069, "veltralibname", OPTION_STRING, 0, FIELD(veltralibname))
        .withDoc("# Library file of the Veltra optimizer for act_lpsolver veltra.\n"),
    makeOption(1070, "tuner", OPTION_INT, 0, FIELD(tuner)).withNames(valueNames(OFF_ON_NAMES))
        .withDoc("# The Tuner: one solve per combination of option values.\n"
                 "#   off = 0 = an ordinary solve\n"
                 "#   on  = 1 = run the Tuner\n"),
    makeOption(1071, "tuner_optionsfile", OPTION_STRING, 0, FIELD(tuner_optionsfile))
        .withDoc("# Tuner options file naming the options and values to try.\n"),
    makeOption(1072, "tuner_maxtime_cpu", OPTION_DOUBLE, 1e8, FIELD(tuner_maxtime_cpu)).atLeast(0)
        .withDoc("# CPU-time limit of a Tuner run, in seconds.\n"),
    makeOption(1073, "tuner_maxtime_real", OPTION_DOUBLE, 1e8, FIELD(tuner_maxtime_real)).atLeast(0)
        .withDoc("# Wall-clock time limit of a Tuner run, in seconds.\n"),
    makeOption(1074, "tuner_outsub", OPTION_INT, 0, FIELD(tuner_outsub)).withDescriptorNames(valueNames(ZERO_ONE_TWO_NAMES), 3).withFileMax(2).withRange(0, 2)
        .withDoc("# Output files of a Tuner run.\n"
                 "#   0 = 0 = no files\n"
                 "#   1 = 1 = the summary files\n"
                 "#   2 = 2 = the summary files and a log per solve\n"),
    makeOption(1075, "tuner_terminate", OPTION_INT, 0, FIELD(tuner_terminate)).withNames(valueNames(TERMINATE_NAMES))
        .withDoc("# When a Tuner run stops.\n"
                 "#   all      = 0 = after every combination\n"
                 "#   optimal  = 1 = at the first optimal solution\n"
                 "#   feasible = 2 = at the first feasible point\n"
                 "#   any      = 3 = when the first solve ends\n"),
    makeOption(3004, "par_lsnumthreads", OPTION_INT, 0, FIELD(par_lsnumthreads)).atLeast(0)
        .withDoc("# Threads of the sparse linear solver; 0 derives them from\n"
                 "# par_numthreads.\n"),
    makeOption(1076, "linsolver_ooc", OPTION_INT, 0, FIELD(linsolver_ooc)).withNames(valueNames(LINSOLVER_OOC_NAMES))
        .withDoc("# Out-of-core mode of the PARDISO-type solver.\n"
                 "#   no    = 0 = in memory\n"
                 "#   maybe = 1 = out of core when memory runs short\n"
                 "#   yes   = 2 = always out of core\n"),
    makeOption(1077, "bar_relaxcons", OPTION_INT, 2, FIELD(bar_relaxcons)).withNames(valueNames(BAR_RELAXCONS_NAMES))
        .withDoc("# Constraints the interior-point methods may relax.\n"
                 "#   none  = 0 = no constraint\n"
                 "#   eqs   = 1 = equality constraints\n"
                 "#   ineqs = 2 = inequality constraints\n"
                 "#   all   = 3 = every constraint\n"),
    makeOption(1078, "ms_deterministic", OPTION_INT, 1, FIELD(ms_deterministic)).withNames(valueNames(NO_YES_NAMES))
        .withDoc("# Deterministic parallel multistart.\n"
                 "#   no  = 0 = results may vary run to run\n"
                 "#   yes = 1 = the same result on every run\n"),
    makeOption(1079, "bar_refinement", OPTION_INT, 0, FIELD(bar_refinement)).withNames(valueNames(NO_YES_NAMES))
        .withDoc("# Refinement of the interior-point solution.\n"
                 "#   no  = 0 = no refinement\n"
                 "#   yes = 1 = refine the solution\n"),
    makeOption(1080, "derivcheck", OPTION_INT, 0, FIELD(derivcheck)).withNames(valueNames(DERIVCHECK_NAMES))
        .withDoc("# Derivative check before the solve.\n"
                 "#   none   = 0 = no check\n"
                 "#   first  = 1 = first derivatives\n"
                 "#   second = 2 = second derivatives\n"
                 "#   all    = 3 = first and second derivatives\n"),
    makeOption(1081, "derivcheck_type", OPTION_INT, 1, FIELD(derivcheck_type)).withNames(valueNames(DERIVCHECK_TYPE_NAMES)).withFileNames(valueNames(DERIVCHECK_TYPE_FILE_NAMES), 2).withDescriptorNames(valueNames(DERIVCHECK_TYPE_NAMES), 2).withRange(1, 2)
        .withDoc("# Finite differences of the derivative check.\n"
                 "#   forward = 1 = forward differences\n"
                 "#   central = 2 = central differences\n"),
    makeOption(1082, "derivcheck_tol", OPTION_DOUBLE, 1e-6, FIELD(derivcheck_tol)).atLeast(0)
        .withDoc("# Relative tolerance of the derivative check.\n"),
    makeOption(1085, "maxfevals", OPTION_INT, -1, FIELD(maxfevals))
        .withDoc("# Evaluation limit; a negative value means no limit.\n"),
    makeOption(1086, "fstopval", OPTION_DOUBLE, 1e20, FIELD(fstopval))
        .withDoc("# Stop as soon as a feasible objective value reaches this value.\n"),
    makeOption(1087, "datacheck", OPTION_INT, 1, FIELD(datacheck)).withNames(valueNames(NO_YES_NAMES))
        .withDoc("# Extra checks of the problem data.\n"
                 "#   no  = 0 = no extra checks\n"
                 "#   yes = 1 = check the problem data\n"),
    makeOption(1088, "derivcheck_terminate", OPTION_INT, 1, FIELD(derivcheck_terminate)).withNames(valueNames(DERIVCHECK_TERMINATE_NAMES)).withFileNames(valueNames(DERIVCHECK_TERMINATE_FILE_NAMES), 2).withDescriptorNames(valueNames(DERIVCHECK_TERMINATE_NAMES), 2).withRange(1, 2)
        .withDoc("# When the derivative check ends the solve.\n"
                 "#   error  = 1 = when it finds an error\n"
                 "#   always = 2 = always after the check\n"),
    makeOption(1089, "bar_watchdog", OPTION_INT, 0, FIELD(bar_watchdog)).withNames(valueNames(NO_YES_NAMES))
        .withDoc("# Watchdog heuristic of the interior-point methods.\n"
                 "#   no  = 0 = no watchdog\n"
                 "#   yes = 1 = use the watchdog\n"),
    makeOption(1090, "ftol", OPTION_DOUBLE, 1e-15, FIELD(ftol)).atLeast(0)
        .withDoc("# Stop when the relative objective change stays below this for\n"
                 "# ftol_iters iterations.\n"),
    makeOption(1091, "ftol_iters", OPTION_INT, 5, FIELD(ftol_iters)).atLeast(1)
        .withDoc("# Consecutive iterations of the ftol test.\n"),
    makeOption(1092, "act_qpalg", OPTION_INT, 0, FIELD(act_qpalg)).withNames(valueNames(ACT_QPALG_NAMES)).withFileNames(valueNames(ALGORITHM_NAMES), 3).withRange(0, 3)
        .withDoc("# Algorithm of the QP subproblems of the active-set and SQP methods.\n"
                 ALGORITHM_VALUE_LINES_0_TO_3),
    makeOption(1094, "xtol_iters", OPTION_INT, 0, FIELD(xtol_iters)).atLeast(0)
        .withDoc("# Consecutive iterations of the xtol test; 0 lets Ondrix choose.\n"),
    makeOption(1095, "linesearch", OPTION_INT, 0, FIELD(linesearch)).withNames(valueNames(LINESEARCH_NAMES))
        .withDoc("# Line-search method.\n"
                 "#   auto        = 0 = let Ondrix choose\n"
                 "#   backtrack   = 1 = plain backtracking\n"
                 "#   interpolate = 2 = backtracking with interpolation\n"),
    makeOption(1044, "linesearch_maxtrials", OPTION_INT, 3, FIELD(linesearch_maxtrials)).atLeast(0)
        .withDoc("# Trial points per line search.\n"),
    makeOption(3005, "par_msnumthreads", OPTION_INT, 0, FIELD(par_msnumthreads)).atLeast(0)
        .withDoc("# Multistart threads; 0 derives them from par_numthreads.\n"),
    makeOption(1093, "bar_initpi_mpec", OPTION_DOUBLE, 0.0, FIELD(bar_initpi_mpec)).atLeast(0)
        .withDoc("# Initial penalty parameter of complementarity constraints;\n"
                 "# 0 lets Ondrix choose.\n"),
    makeOption(0, "nu", OPTION_DOUBLE, 10.0, FIELD(nu)).atLeast(0).hidden(),
    makeOption(1041, "precond", OPTION_INT, 0, FIELD(precond)).withNames(valueNames(PRECOND_NAMES)).withFileNames(valueNames(PRECOND_FILE_NAMES), 1)
        .withDoc("# \n"),
    makeOption(4002, "simplex_maxit", OPTION_INT, 0, FIELD(simplex_maxit)).atLeast(0).hidden(),
    makeOption(1083, "linsolver_inexact", OPTION_INT, 0, FIELD(linsolver_inexact)).withFileNames(valueNames(NO_YES_NAMES), 1).withRange(0, 1).hidden(),
    makeOption(1084, "linsolver_inexacttol", OPTION_DOUBLE, 1e-3, FIELD(linsolver_inexacttol)).withRange(0, 1).hidden(),
    makeOption(2018, "mip_rootalg", OPTION_INT, 0, FIELD(mip_rootalg)).withNames(valueNames(ALGORITHM_NAMES))
        .withDoc("# Algorithm of the root relaxation.\n"
                 ALGORITHM_VALUE_LINES),
    makeOption(2019, "mip_lpalg", OPTION_INT, 0, FIELD(mip_lpalg)).withNames(valueNames(ALGORITHM_NAMES)).withFileMax(4).withRange(0, 3)
        .withDoc("# Algorithm of LP subproblems.\n"
                 ALGORITHM_VALUE_LINES_0_TO_3),
    makeOption(2001, "mip_method", OPTION_INT, 0, FIELD(mip_method)).withNames(valueNames(MIP_METHOD_NAMES)).withFileMax(4)
        .withDoc("# Mixed-integer method.\n"
                 "#   auto  = 0 = let Ondrix choose\n"
                 "#   BB    = 1 = nonlinear branch and bound\n"
                 "#   HQG   = 2 = hybrid Quesada-Grossmann\n"
                 "#   MISQP = 3 = mixed-integer SQP\n"),
    makeOption(2002, "mip_branchrule", OPTION_INT, 0, FIELD(mip_branchrule)).withNames(valueNames(MIP_BRANCHRULE_NAMES))
        .withDoc("# Branching rule.\n"
                 "#   auto       = 0 = let Ondrix choose\n"
                 "#   most_frac  = 1 = most fractional variable\n"
                 "#   pseudocost = 2 = pseudo-costs\n"
                 "#   strong     = 3 = strong branching\n"),
    makeOption(2003, "mip_selectrule", OPTION_INT, 0, FIELD(mip_selectrule)).withNames(valueNames(MIP_SELECTRULE_NAMES))
        .withDoc("# Node selection rule.\n"
                 "#   auto        = 0 = let Ondrix choose\n"
                 "#   depth_first = 1 = depth first\n"
                 "#   best_bound  = 2 = best bound\n"
                 "#   combo_1     = 3 = depth first, then best bound\n"),
    makeOption(2017, "mip_rounding", OPTION_INT, 0, FIELD(mip_rounding)).withNames(valueNames(MIP_ROUNDING_NAMES))
        .withDoc("# Rounding rule.\n"
                 "#   auto          = 0 = let Ondrix choose\n"
                 "#   none          = 1 = no rounding\n"
                 "#   heur_only     = 2 = rounding heuristic only\n"
                 "#   nlp_sometimes = 3 = solve an NLP sometimes\n"
                 "#   nlp_always    = 4 = always solve an NLP\n"),
    makeOption(2006, "mip_maxtime_cpu", OPTION_DOUBLE, 1e8, FIELD(mip_maxtime_cpu)).atLeast(0).withDescriptorName("mip_maxtimecpu")
        .withDoc("# CPU-time limit of a mixed-integer solve, in seconds.\n"),
    makeOption(2007, "mip_maxtime_real", OPTION_DOUBLE, 1e8, FIELD(mip_maxtime_real)).atLeast(0).withDescriptorName("mip_maxtimereal")
        .withDoc("# Wall-clock time limit of a mixed-integer solve, in seconds.\n"),
    makeOption(2021, "mip_maxnodes", OPTION_INT, 100000, FIELD(mip_maxnodes)).atLeast(0)
        .withDoc("# Node limit; 0 means no limit.\n"),
    makeOption(2008, "mip_maxsolves", OPTION_INT, 200000, FIELD(mip_maxsolves)).atLeast(0)
        .withDoc("# Limit on subproblem solves; 0 means no limit.\n"),
    makeOption(2009, "mip_integer_tol", OPTION_DOUBLE, 1e-8, FIELD(mip_integer_tol)).withRange(0, 1)
        .withDoc("# Integrality tolerance.\n"),
    makeOption(2004, "mip_integral_gap_abs", OPTION_DOUBLE, 1e-6, FIELD(mip_integral_gap_abs)).atLeast(-1)
        .withDoc("# Absolute integrality-gap tolerance.\n"),
    makeOption(2005, "mip_integral_gap_rel", OPTION_DOUBLE, 1e-6, FIELD(mip_integral_gap_rel)).atLeast(-1)
        .withDoc("# Relative integrality-gap tolerance.\n"),
    makeOption(2010, "mip_outlevel", OPTION_INT, 1, FIELD(mip_outlevel)).withNames(valueNames(MIP_OUTLEVEL_NAMES)).withFileNames(valueNames(MIP_OUTLEVEL_FILE_NAMES), 3)
        .withDoc("# Detail of the mixed-integer log.\n"
                 "#   none      = 0 = no log\n"
                 "#   iters     = 1 = node lines\n"
                 "#   iterstime = 2 = node lines with times\n"
                 "#   root      = 3 = the root relaxation log as well\n"),
    makeOption(2011, "mip_outinterval", OPTION_INT, 10, FIELD(mip_outinterval)).atLeast(1)
        .withDoc("# Node interval of the mixed-integer log.\n"),
    makeOption(2012, "mip_outsub", OPTION_INT, 0, FIELD(mip_outsub)).withDescriptorNames(valueNames(ZERO_ONE_TWO_NAMES), 3).withFileMax(2).withRange(0, 2)
        .withDoc("# Output of the subproblem solves.\n"
                 "#   0 = 0 = none\n"
                 "#   1 = 1 = the subproblem logs\n"
                 "#   2 = 2 = the subproblem logs in detail\n"),
    makeOption(2013, "mip_debug", OPTION_INT, 0, FIELD(mip_debug)).withNames(valueNames(NONE_ALL_NAMES))
        .withDoc("# The mixed-integer debug file odbg_mip.log.\n"
                 "#   none = 0 = no debug file\n"
                 "#   all  = 1 = write the debug file\n"),
    makeOption(2014, "mip_implications", OPTION_INT, 1, FIELD(mip_implications)).withNames(valueNames(NO_YES_NAMES))
        .withDoc("# Logical implications at the nodes.\n"
                 "#   no  = 0 = not used\n"
                 "#   yes = 1 = used\n"),
    makeOption(2015, "mip_gub_branch", OPTION_INT, 0, FIELD(mip_gub_branch)).withNames(valueNames(NO_YES_NAMES))
        .withDoc("# Branching on generalized upper bounds.\n"
                 "#   no  = 0 = not used\n"
                 "#   yes = 1 = used\n"),
    makeOption(2016, "mip_knapsack", OPTION_INT, 1, FIELD(mip_knapsack)).withNames(valueNames(MIP_KNAPSACK_NAMES))
        .withDoc("# Knapsack cover cuts.\n"
                 "#   none      = 0 = no cuts\n"
                 "#   ineqs     = 1 = from inequalities\n"
                 "#   ineqs_eqs = 2 = from inequalities and equalities\n"),
    makeOption(2020, "mip_terminate", OPTION_INT, 0, FIELD(mip_terminate)).withNames(valueNames(MIP_TERMINATE_NAMES))
        .withDoc("# When a mixed-integer solve stops.\n"
                 "#   optimal  = 0 = at a proven optimum\n"
                 "#   feasible = 1 = at the first integer feasible point\n"),
    makeOption(2022, "mip_heuristic", OPTION_INT, 0, FIELD(mip_heuristic)).withNames(valueNames(MIP_HEURISTIC_NAMES))
        .withDoc("# Heuristic for a first integer feasible point.\n"
                 "#   auto     = 0 = let Ondrix choose\n"
                 "#   none     = 1 = no heuristic\n"
                 "#   feaspump = 2 = feasibility pump\n"
                 "#   mpec     = 3 = complementarity heuristic\n"),
    makeOption(2023, "mip_heuristic_maxit", OPTION_INT, 100, FIELD(mip_heuristic_maxit)).atLeast(0)
        .withDoc("# Iteration limit of the heuristic.\n"),
    makeOption(2027, "mip_strong_maxit", OPTION_INT, 1000, FIELD(mip_strong_maxit)).atLeast(0)
        .withDoc("# Iteration limit of the strong-branching solves.\n"),
    makeOption(2028, "mip_strong_candlim", OPTION_INT, 10, FIELD(mip_strong_candlim)).atLeast(0)
        .withDoc("# Number of strong-branching candidates.\n"),
    makeOption(2029, "mip_strong_level", OPTION_INT, 10, FIELD(mip_strong_level)).atLeast(0)
        .withDoc("# Tree levels with strong branching.\n"),
    makeOption(2026, "mip_pseudoinit", OPTION_INT, 0, FIELD(mip_pseudoinit)).withNames(valueNames(MIP_PSEUDOINIT_NAMES))
        .withDoc("# Initialization of the pseudo-costs.\n"
                 "#   auto   = 0 = let Ondrix choose\n"
                 "#   ave    = 1 = average values\n"
                 "#   strong = 2 = strong branching\n"),
    makeOption(2030, "mip_intvar_strategy", OPTION_INT, 0, FIELD(mip_intvar_strategy)).withNames(valueNames(MIP_INTVAR_STRATEGY_NAMES))
        .withDoc("# Default treatment of integer variables.\n"
                 "#   none  = 0 = keep them integer\n"
                 "#   relax = 1 = relax them\n"
                 "#   mpec  = 2 = binaries as complementarity pairs\n"),
    makeOption(2031, "mip_relaxable", OPTION_INT, 1, FIELD(mip_relaxable)).withNames(valueNames(NONE_ALL_NAMES))
        .withDoc("# Whether integer variables may be relaxed.\n"
                 "#   none = 0 = no variable\n"
                 "#   all  = 1 = every variable\n"),
    makeOption(2032, "mip_nodealg", OPTION_INT, 0, FIELD(mip_nodealg)).withNames(valueNames(ALGORITHM_NAMES))
        .withDoc("# Algorithm of node subproblems.\n"
                 ALGORITHM_VALUE_LINES),
    makeOption(2033, "mip_heuristic_terminate", OPTION_INT, 1, FIELD(mip_heuristic_terminate)).withNames(valueNames(MIP_HEURISTIC_TERMINATE_NAMES)).withFileNames(valueNames(MIP_HEURISTIC_TERMINATE_FILE_NAMES), 2).withDescriptorNames(valueNames(MIP_HEURISTIC_TERMINATE_NAMES), 2).withRange(1, 2)
        .withDoc("# When the heuristic stops.\n"
                 "#   feasible = 1 = at the first feasible point\n"
                 "#   limit    = 2 = at its iteration limit\n"),
    makeOption(1031, "debug", OPTION_INT, 0, offsetof(ODX_context, lateOptions.debug)).withNames(valueNames(DEBUG_NAMES)).withFileMax(999)
        .withDoc("# Developer debug output.\n"
                 "#   none      = 0 = no debug output\n"
                 "#   problem   = 1 = debug files of the solve\n"
                 "#   execution = 2 = debug lines in the log as well\n"),
    makeOption(999, nullptr, OPTION_INT, 0, offsetof(ODX_context, lateOptions.option999)).hidden().withFlags(OPTION_KEEP_ON_RESET | OPTION_NO_GETTER),
    makeOption(2024, "mip_heuristic_maxtimecpu", OPTION_DOUBLE, 0, NO_FIELD)
        .withDoc("# CPU-time limit of the heuristic; described only, not settable.\n"),
    makeOption(2025, "mip_heuristic_maxtimereal", OPTION_DOUBLE, 0, NO_FIELD)
        .withDoc("# Wall-clock time limit of the heuristic; described only, not\n"
                 "# settable.\n"),
};
#undef FIELD
#undef ALGORITHM_VALUE_LINES
#undef ALGORITHM_VALUE_LINES_0_TO_3

// Derived from the array, so adding or removing a row needs no count to be edited. Each loop over
// the table uses it as its bound.
const int NUM_OPTIONS = sizeof(OPTION_TABLE) / sizeof(OPTION_TABLE[0]);

namespace {
// The id-to-row map covers the id blocks 1000 to 3005.
constexpr int MAP_FIRST_ID = 1000;
// Equals the highest id of the 3000 block, par_msnumthreads. A new option with id 3006 would still
// be found by findOptionById through its scan, but findDescriptorRow would reject it until this
// limit is raised.
constexpr int MAP_LAST_ID = 3005;

// Trades a small array for a search: the id minus 1000 is the index and the entry is the row
// number. Most entries stay empty because the ids lie in blocks with wide gaps between them.
struct IdMap {
  // Has 3005 - 1000 + 1 = 2006 entries, the last id included. A short is wide enough for a row
  // number as long as the table has at most 32768 rows.
  short row[MAP_LAST_ID - MAP_FIRST_ID + 1];
  IdMap() {
    // Empty is marked by -1 because 0 is a real row number, that of algorithm. Without this fill,
    // an unused id would seem to name some row.
    for (short &r : row) r = -1;
    for (int i = 0; i < NUM_OPTIONS; i++) {
      int id = OPTION_TABLE[i].id;
      // The range test keeps the index inside the array: nu has the id 0 and would give -1000. For
      // maxit, id 1014 in the second row, entry 14 becomes 1.
      if (id >= MAP_FIRST_ID && id <= MAP_LAST_ID) row[id - MAP_FIRST_ID] = (short)i;
    }
  }
};

const IdMap &idMap() {
  // Built on the first call and then shared; the language makes this initialization happen once
  // even when several threads arrive together. Afterwards the map is only read, so lookups need no
  // lock.
  static const IdMap map;
  return map;
}
}  // namespace

// Returns the row for an id or null for an unknown one. The pointer leads into the constant table,
// so it stays valid for the whole run and must not be freed.
const OptionDef *findOptionById(int id) {
  if (id >= MAP_FIRST_ID && id <= MAP_LAST_ID) {
    int row = idMap().row[id - MAP_FIRST_ID];
    // An id within the span but without a row ends here with null and does not go on to the scan.
    // The deprecated id 1018 is such a case, so a caller must handle it separately.
    return row < 0 ? nullptr : &OPTION_TABLE[row];
  }
  // The ids outside the blocks: nu (0), option 999 and simplex_maxit (4002).
  for (int i = 0; i < NUM_OPTIONS; i++)
    if (OPTION_TABLE[i].id == id) return &OPTION_TABLE[i];
  // Reached for ids below 1000 or above 3005 that no row carries, negative ones included.
  return nullptr;
}

// The stricter lookup for callers that need a described option. It returns null both for an
// unknown id and for a row without a descriptor, so the two cases look the same to the caller.
const OptionDef *findDescriptorRow(int id) {
  // Rejects nu, option 999 and simplex_maxit by their ids before any lookup, though findOptionById
  // would find them.
  if (id < MAP_FIRST_ID || id > MAP_LAST_ID) return nullptr;
  const OptionDef *row = findOptionById(id);
  // A descriptor does not imply a value: the two heuristic time limits, 2024 and 2025, are
  // documented but have no field. A caller that goes on to read or write must test hasField first.
  return row != nullptr && row->hasDescriptor() ? row : nullptr;
}

// Puts the context's options back to the table's defaults. It releases string options on the way,
// so the string fields must already be initialized when it runs; a pointer with an arbitrary value
// would be freed.
void writeOptionDefaults(ODX_context *ctx) {
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &def = OPTION_TABLE[i];
    // Both tests are needed: a row without a field has no address to write to, and option 999,
    // which carries OPTION_KEEP_ON_RESET, must keep its value through a reset.
    if (!def.hasField() || (def.flags & OPTION_KEEP_ON_RESET)) continue;
    switch (def.type) {
      // The table keeps each default as one numeric type, so an int option is converted back here.
      // The int defaults are whole numbers, such as -1 for maxfevals or 200000 for mip_maxsolves,
      // and lose nothing in the cast.
      case OPTION_INT:
        *optionInt(ctx, def) = (int)def.defaultValue;
        break;
      case OPTION_DOUBLE:
        *optionDouble(ctx, def) = def.defaultValue;
        break;
      case OPTION_STRING:
        // A string option has no default text; resetting it means releasing what it holds. The
        // numeric default of the row is ignored.
        freeChars(optionString(ctx, def));
        break;
    }
  }
}

// Releases the texts that the context owns, to be used when its options are no longer needed.
// Unlike a reset, it leaves int and double options as they are.
void releaseOptionFields(ODX_context *ctx) {
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &def = OPTION_TABLE[i];
    // Goes by the row's type, so a new string option is released without a change here. The keep
    // flag is not consulted, since a kept text would have no owner left once the context is gone.
    if (def.hasField() && def.type == OPTION_STRING) freeChars(optionString(ctx, def));
  }
}
