// The method table of veltra.problem: the problem's own methods, the
// library wrappers, the in-callback methods and the callback registrations,
// each run under the use rule of its kind.
#include "basics/problem_object.h"
#include "wrappers/wrappers.h"

#include <string_view>

namespace {

// Builds the method table of the problem type. Each row but the last pairs a Python name with a
// function wrapped in guarded or guarded_kw, whose first template argument states how the method
// uses the problem. Hand-written rows name that kind themselves, wrapper and in-callback rows get
// it from method_access at compile time, and the callback registration rows are fixed to
// CALLBACKS. The table takes effect when types_ready stores it in problem_type, before the type is
// made ready. The small adapters at the top turn the shared control and attribute functions into
// the two-argument form that a table row needs.
PyObject *problem_getControl(PyObject *self, PyObject *args) { return problem_getInfo(self, args, 1); }
// Passes 0 for isControl, which makes problem_getInfo search attr_table and use the library's
// attribute calls; the getControl adapter passes 1 for ctrl_table and the control calls. The flag
// is bound here because a METH_VARARGS function receives only self and the argument tuple, so
// there is no other place for it.
PyObject *problem_getAttrib(PyObject *self, PyObject *args) { return problem_getInfo(self, args, 0); }
// Accepts one dict, or a name and a value, by position only; problem_setControl counts the
// arguments and raises for none or for more than two. Its row uses READ, so a control can be set
// in the same situations in which it can be read, for instance while a search is running.
PyObject *problem_setControl_method(PyObject *self, PyObject *args) { return problem_setControl(self, args); }

// The library wrappers and in-callback methods that read the problem, change
// its data or work on the search's node: they go on while the library works
// on the problem.  The solving ones are refused then, and so is every other
// one (they change the problem's structure).
constexpr std::string_view kReadMethods[] = {
    "addcuts", "addmipsol", "basisstability", "btran", "calcobjective", "calcreducedcosts", "calcslacks",
    "calcsolinfo", "chgbounds", "chgcoef", "chgcoltype", "chgglblimit", "chgmcoef", "chgqrowcoeff", "chgrhs",
    "chgrhsrange", "chgrowtype", "copycontrols", "delcpcuts", "delcuts", "dumpcontrols", "fixglobals", "ftran",
    "getIndexFromName", "getattribinfo", "getbasis", "getcoef", "getcols", "getcoltype", "getcontrolinfo",
    "getcpcutlist", "getcpcuts", "getcutlist", "getcutmap", "getcutslack", "getdirs", "getdualray", "getglobal",
    "getiisdata", "getindicators", "getinfeas", "getlasterror", "getlb", "getlpsol", "getmessagestatus",
    "getmipsol", "getmqobj", "getobj", "getpivotorder", "getpivots", "getpresolvebasis", "getpresolvemap",
    "getpresolvesol", "getprimalray", "getqobj", "getqrowcoeff", "getqrowqmatrix", "getqrowqmatrixtriplets",
    "getqrows", "getrhs", "getrhsrange", "getrows", "getrowtype", "getscaledinfeas", "getub", "getunbvec",
    "hasdualray", "hasprimalray", "iisclear", "iisstatus", "iiswrite", "loadbasis", "loadbranchdirs", "loadcuts",
    "loaddirs", "loadlpsol", "loadmipsol", "loadpresolvebasis", "loadpresolvedirs", "loadsecurevecs",
    "presolverow", "readbasis", "readbinsol", "readdirs", "readslxsol", "save", "setbranchbounds",
    "setbranchcuts", "setdefaultcontrol", "setdefaults", "setlogfile", "setmessagestatus", "setprobname",
    "storebounds", "storecuts", "strongbranch", "strongbranchcb", "tunerreadmethod", "tunerwritemethod",
    "writebasis", "writebinsol", "writedirs", "writeprtsol", "writeslxsol", "writesol",
    // the nonlinear part
    "chgccoef", "chgcascadenlimit", "chgdeltatype", "chgdf", "chgrowstatus", "chgrowwt", "chgtolset", "chgvar",
    "evaluatecoef", "evaluateformula", "filesol", "fixpenalties", "getccoef", "getcoefformula", "getcoefs",
    "getcolinfo", "getdf", "getdtime", "getmessagetype", "getrowinfo", "getrowstatus", "getrowwt", "getslpsol",
    "gettolset", "getvar", "parsecformula", "parseformula", "preparseformula", "printevalinfo", "printmemory",
    "printmsg", "setcurrentiv", "setuniqueprefix", "tokencount", "validate", "validatekkt", "validaterow",
    "validatevector", "validformula"};
// Only generated rows consult this list. The solve method is a hand-written row that states SOLVE
// itself, so it does not appear here. An entry must equal the name in the wrapper macro exactly,
// capitals included: a misspelt one causes no build error, and its method quietly gets STRUCTURE
// instead.
constexpr std::string_view kSolveMethods[] = {
    "cascade", "estimaterowdualranges", "globalsol", "iisall", "iisfirst", "iisisolations", "iisnext",
    "lpoptimize", "mipoptimize", "nlpoptimize", "objsa", "refinemipsol", "repairinfeas", "repairweightedinfeas",
    "repairweightedinfeasbounds", "rhssa", "tune", "updatelinearization"};

// Chooses the use kind from a method's name. The result is a template argument of guarded_kw, so
// it is computed during compilation for each generated row, costs nothing at call time and
// requires this function to stay constexpr. For example, "getlb" is found in the first list and
// gives READ; "lpoptimize" misses the first list, is found in the second and gives SOLVE; a name
// in neither list reaches the last line and gives STRUCTURE.
constexpr ProblemAccess method_access(std::string_view name) {
  // The one name that gets ANY. It stands in neither list, so without this line it would fall
  // through to STRUCTURE and be refused while the library works on the problem, which is just when
  // an interrupt is of use.
  if (name == "interrupt") return ProblemAccess::ANY;
  // Puts copycallbacks under the same kind as the addcb, removecb and setcb rows, since it also
  // changes the callbacks of a problem. The name is in neither list and would otherwise end as
  // STRUCTURE.
  if (name == "copycallbacks") return ProblemAccess::CALLBACKS;
  // The comparison is exact, so "getIndexFromName" matches only with its capitals. This list is
  // searched first: a name entered in both lists by mistake would become READ, the more permissive
  // kind, and a solving method could then start while the library is already at work on the
  // problem.
  for (std::string_view read : kReadMethods)
    if (read == name) return ProblemAccess::READ;
  // Reached only by names that are not in the read list. Moving a name from one list to the other
  // changes when its method is refused, although neither its row nor its wrapper changes.
  for (std::string_view solve : kSolveMethods)
    if (solve == name) return ProblemAccess::SOLVE;
  // The default is the cautious one. A wrapper newly added to one of the name macros is refused
  // while the library works on the problem until its name is entered in a list, so a query that
  // has to work inside a callback needs an entry in kReadMethods.
  return ProblemAccess::STRUCTURE;
}

// Converts a three-argument function to the pointer type of the table's field, going through void
// (*)() so that compilers do not warn about an incompatible cast. As a template it accepts
// whatever pointer it is given and checks no signature. A row that uses it must therefore carry
// METH_KEYWORDS, which makes the interpreter pass self, args and kwds. Rows without keywords use
// guarded directly and need no cast.
template <class F> PyCFunction kw(F f) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f)); }

}  // namespace

// The method descriptors of the type point into this array, so it must outlive the type, and the
// null row marks its end. The macros build name, function and doc string from one token: a
// callback event ev yields the two rows addcbev and removecbev, an event of the nonlinear part the
// single row setcbev. VELTRA_METHOD_ROW is undefined later than VELTRA_WRAPPER_ROW because the
// in-callback list still needs it. When adding a row by hand, choose the access kind by what the
// function does to the problem, and keep flags and wrapper in step.
PyMethodDef problem_methods[] = {
    {"name", guarded<ProblemAccess::READ, problem_name, false>, METH_NOARGS,
     "Purpose:\n  The name of the problem.\n\nSynopsis:\n  p.name()\n\nExample:\n  p = veltra.problem(name='P')\n"
     "  p.name()\n\nRelated topics:\n  read, reset"},
    {"addVariable", guarded<ProblemAccess::STRUCTURE, problem_addVariable>, METH_VARARGS,
     "Purpose:\n  Adds variables to the problem.\n\nSynopsis:\n  p.addVariable(v1, v2, ...)\n\nArguments:\n"
     "  Variables, or lists, tuples, dicts, iterators of them, nested.\n\nExample:\n  x = veltra.var()\n"
     "  p.addVariable(x)\n\nRelated topics:\n  delVariable, getVariable"},
    {"addConstraint", guarded<ProblemAccess::STRUCTURE, problem_addConstraint>, METH_VARARGS,
     "Purpose:\n  Adds constraints to the problem.\n\nSynopsis:\n  p.addConstraint(c1, c2, ...)\n\nArguments:\n"
     "  Constraints, or nestings of them.\n\nExample:\n  p.addConstraint(x + y <= 4)\n\nRelated topics:\n"
     "  delConstraint, getConstraint"},
    {"addSOS", guarded<ProblemAccess::STRUCTURE, problem_addSOS>, METH_VARARGS,
     "Purpose:\n  Adds special ordered sets.\n\nSynopsis:\n  p.addSOS(s1, s2, ...)\n\nExample:\n"
     "  p.addSOS(veltra.sos([x, y], [1, 2]))\n\nRelated topics:\n  delSOS, getSOS"},
    {"addIndicator", guarded<ProblemAccess::STRUCTURE, problem_addIndicator>, METH_VARARGS,
     "Purpose:\n  Adds indicator constraints.\n\nSynopsis:\n  p.addIndicator(condition, constraint)\n"
     "  p.addIndicator((condition, constraint), ...)\n\nExample:\n  p.addIndicator(b == 1, x + y <= 4)\n\n"
     "Related topics:\n  addConstraint"},
    {"setObjective", kw(guarded_kw<ProblemAccess::STRUCTURE, problem_setObjective>), METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  Sets the objective function, replacing the previous one.\n\nSynopsis:\n"
     "  p.setObjective(objective, sense=veltra.minimize)\n\nExample:\n"
     "  p.setObjective(x + y, sense=veltra.maximize)\n\nRelated topics:\n  solve, getObjVal"},
    {"delVariable", kw(guarded_kw<ProblemAccess::STRUCTURE, problem_delVariable>), METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  Deletes variables.\n\nSynopsis:\n  p.delVariable(index)\n  p.delVariable(first=f, last=l)\n\n"
     "Example:\n  p.delVariable([x, y])\n\nRelated topics:\n  addVariable"},
    {"delConstraint", kw(guarded_kw<ProblemAccess::STRUCTURE, problem_delConstraint>), METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  Deletes constraints.\n\nSynopsis:\n  p.delConstraint(index)\n"
     "  p.delConstraint(first=f, last=l)\n\nExample:\n  p.delConstraint(2)\n\nRelated topics:\n  addConstraint"},
    {"delSOS", kw(guarded_kw<ProblemAccess::STRUCTURE, problem_delSOS>), METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  Deletes special ordered sets.\n\nSynopsis:\n  p.delSOS(index)\n  p.delSOS(first=f, last=l)\n\n"
     "Example:\n  p.delSOS(s)\n\nRelated topics:\n  addSOS"},
    {"solve", kw(guarded_kw<ProblemAccess::SOLVE, problem_solve, false>), METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  Solves the problem as an LP, QP or MIP.\n\nSynopsis:\n  p.solve(flags=None)\n\nExample:\n"
     "  p.solve()\n\nRelated topics:\n  getSolution, getProbStatus"},
    {"getAttrib", guarded<ProblemAccess::READ, problem_getAttrib, false>, METH_VARARGS,
     "Purpose:\n  Values of attributes.\n\nSynopsis:\n  p.getAttrib()\n  p.getAttrib('name', ...)\n\nExample:\n"
     "  p.getAttrib('originalcols')\n\nRelated topics:\n  getControl"},
    {"getControl", guarded<ProblemAccess::READ, problem_getControl, false>, METH_VARARGS,
     "Purpose:\n  Values of controls.\n\nSynopsis:\n  p.getControl()\n  p.getControl('name', ...)\n\nExample:\n"
     "  p.getControl('lpiterlimit')\n\nRelated topics:\n  setControl"},
    {"setControl", guarded<ProblemAccess::READ, problem_setControl_method, false>, METH_VARARGS,
     "Purpose:\n  Sets controls.\n\nSynopsis:\n  p.setControl('name', value)\n  p.setControl({'name': value})\n\n"
     "Example:\n  p.setControl('lpiterlimit', 100)\n\nRelated topics:\n  getControl"},
    {"getObjVal", guarded<ProblemAccess::READ, problem_getObjVal, false>, METH_NOARGS,
     "Purpose:\n  The objective value of the last solve.\n\nSynopsis:\n  p.getObjVal()\n\nExample:\n"
     "  p.solve(); p.getObjVal()\n\nRelated topics:\n  getSolution"},
    {"getSolution", guarded<ProblemAccess::READ, problem_getSolution, false>, METH_VARARGS,
     "Purpose:\n  Values of variables.\n\nSynopsis:\n  p.getSolution()\n  p.getSolution(x, ...)\n\nExample:\n"
     "  p.getSolution(x)\n\nRelated topics:\n  getRCost"},
    {"getDual", guarded<ProblemAccess::READ, problem_getDual, false>, METH_VARARGS,
     "Purpose:\n  Dual values of constraints.\n\nSynopsis:\n  p.getDual()\n  p.getDual(c, ...)\n\nExample:\n"
     "  p.getDual(c)\n\nRelated topics:\n  getSlack"},
    {"getSlack", guarded<ProblemAccess::READ, problem_getSlack, false>, METH_VARARGS,
     "Purpose:\n  Slacks of constraints.\n\nSynopsis:\n  p.getSlack()\n  p.getSlack(c, ...)\n\nExample:\n"
     "  p.getSlack(c)\n\nRelated topics:\n  getDual"},
    {"getRCost", guarded<ProblemAccess::READ, problem_getRCost, false>, METH_VARARGS,
     "Purpose:\n  Reduced costs of variables.\n\nSynopsis:\n  p.getRCost()\n  p.getRCost(x, ...)\n\nExample:\n"
     "  p.getRCost(x)\n\nRelated topics:\n  getSolution"},
    {"getProbStatus", kw(guarded_kw<ProblemAccess::READ, problem_getProbStatus, false>), METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  The status of the last solve.\n\nSynopsis:\n  p.getProbStatus()\n\nExample:\n"
     "  p.getProbStatus() == veltra.lp_optimal\n\nRelated topics:\n  getProbStatusString"},
    {"getProbStatusString", kw(guarded_kw<ProblemAccess::READ, problem_getProbStatusString, false>),
     METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  The name of the status of the last solve.\n\nSynopsis:\n  p.getProbStatusString()\n\nExample:\n"
     "  p.getProbStatusString() == 'lp_optimal'\n\nRelated topics:\n  getProbStatus"},
    {"read", kw(guarded_kw<ProblemAccess::STRUCTURE, problem_read, false>), METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  Reads a problem file.\n\nSynopsis:\n  p.read(filename, options='')\n\nExample:\n"
     "  p.read('model.mps')\n\nRelated topics:\n  write"},
    {"write", kw(guarded_kw<ProblemAccess::READ, problem_write, false>), METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  Writes the problem to a file.\n\nSynopsis:\n  p.write(filename, options='')\n\nExample:\n"
     "  p.write('model.mps')\n\nRelated topics:\n  read"},
    {"reset", guarded<ProblemAccess::STRUCTURE, problem_reset, false>, METH_NOARGS,
     "Purpose:\n  Empties the problem.\n\nSynopsis:\n  p.reset()\n\nExample:\n  p.reset()\n\nRelated topics:\n"
     "  read"},
    {"getVariable", kw(guarded_kw<ProblemAccess::READ, problem_getVariable>), METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  Variables of the problem.\n\nSynopsis:\n  p.getVariable(index=None, first=-1, last=-1)\n\n"
     "Example:\n  p.getVariable(first=0, last=1)\n\nRelated topics:\n  getIndex"},
    {"getConstraint", kw(guarded_kw<ProblemAccess::READ, problem_getConstraint>), METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  Constraints of the problem.\n\nSynopsis:\n  p.getConstraint(index=None, first=-1, last=-1)\n\n"
     "Example:\n  p.getConstraint(0)\n\nRelated topics:\n  getIndex"},
    {"getSOS", kw(guarded_kw<ProblemAccess::READ, problem_getSOS>), METH_VARARGS | METH_KEYWORDS,
     "Purpose:\n  Special ordered sets of the problem.\n\nSynopsis:\n  p.getSOS(index=None, first=-1, last=-1)\n\n"
     "Example:\n  p.getSOS()\n\nRelated topics:\n  getIndex"},
    {"getIndex", guarded<ProblemAccess::READ, problem_getIndex>, METH_O,
     "Purpose:\n  The index of a variable, constraint or SOS.\n\nSynopsis:\n  p.getIndex(obj)\n\nExample:\n"
     "  p.getIndex(x)\n\nRelated topics:\n  getVariable"},
    {"copy", guarded<ProblemAccess::COPY, problem_copy>, METH_NOARGS,
     "Purpose:\n  A copy of the problem sharing its modelling objects.\n\nSynopsis:\n  q = p.copy()\n\nExample:\n"
     "  q = p.copy()\n\nRelated topics:\n  reset"},
#define VELTRA_METHOD_ROW(name)                                                                         \
  {#name, kw(guarded_kw<method_access(#name), problem_##name>), METH_VARARGS | METH_KEYWORDS,             \
   "Purpose:\n  For use inside callbacks of a branch-and-bound search: " #name                            \
   ".\n\nSynopsis:\n  p." #name "(...)\n\nRelated topics:\n  addcboptnode"},
#define VELTRA_WRAPPER_ROW(NAME) \
  {#NAME, kw(guarded_kw<method_access(#NAME), VLTR_PY_##NAME>), METH_VARARGS | METH_KEYWORDS, VELTRA_WRAPPER_DOC(NAME)},
    // The library wrappers with the cut-pool queries among them.
    VELTRA_WRAPPER_NAMES(VELTRA_WRAPPER_ROW, VELTRA_METHOD_ROW)
    // The wrappers of the nonlinear part.
    VELTRA_SLP_WRAPPER_NAMES(VELTRA_WRAPPER_ROW)
#undef VELTRA_WRAPPER_ROW
    // The functions for use inside callbacks.
    VELTRA_INCALLBACK_METHODS(VELTRA_METHOD_ROW)
#undef VELTRA_METHOD_ROW
#define VELTRA_CB_ROWS(ev)                                                                               \
  {"addcb" #ev, kw(guarded_kw<ProblemAccess::CALLBACKS, problem_addcb##ev>), METH_VARARGS | METH_KEYWORDS,   \
   "Purpose:\n  Adds a callback for the " #ev " event.\n\nSynopsis:\n  p.addcb" #ev                         \
   "(callback, data=None, priority=0)\n\nRelated topics:\n  removecb" #ev},                                 \
  {"removecb" #ev, kw(guarded_kw<ProblemAccess::CALLBACKS, problem_removecb##ev>), METH_VARARGS | METH_KEYWORDS, \
   "Purpose:\n  Removes callbacks of the " #ev " event (all when no argument is given).\n\nSynopsis:\n"     \
   "  p.removecb" #ev "(callback=None, data=None)\n\nRelated topics:\n  addcb" #ev},
    VELTRA_CB_EVENTS(VELTRA_CB_ROWS)
#undef VELTRA_CB_ROWS
#define VELTRA_SETCB_ROWS(ev)                                                                            \
  {"setcb" #ev, kw(guarded_kw<ProblemAccess::CALLBACKS, problem_setcb##ev>), METH_VARARGS | METH_KEYWORDS,   \
   "Purpose:\n  Sets the callback of the nonlinear part's " #ev " event.\n\nSynopsis:\n  p.setcb" #ev        \
   "(callback, data=None, priority=0)\n\nRelated topics:\n  addcbintsol"},
    VELTRA_SLP_EVENTS(VELTRA_SETCB_ROWS)
#undef VELTRA_SETCB_ROWS
    {nullptr, nullptr, 0, nullptr},
};
