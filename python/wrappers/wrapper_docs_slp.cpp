// Help texts of the wrappers of the nonlinear part.
#include "wrappers.h"

// Holds the help texts as one constant string per wrapper, in alphabetical order of the call. Each
// gives the purpose and the synopsis and, where the call takes arguments, their names in synopsis
// order under a heading that is singular for one and plural for several. A changed signature
// therefore has to be entered twice, in the synopsis and in the list. The extern is needed because
// a const object at namespace scope otherwise has internal linkage in C++ and could not be linked
// from another source.
extern const char veltra_doc_addcoefs[] =
    "Purpose:\n  Adds nonlinear coefficients: factor * x[col] * formula on rows (colindex -1: no column); the formulas' tokens are type[fstart[k]:fstart[k+1]].\n\nSynopsis:\n  p.addcoefs(rowindex, colindex, factor, fstart, parsed, type, value)\n\nArguments:\n  rowindex\n  colindex\n  factor\n  fstart\n  parsed\n  type\n  value\n";
// The column comes before the row in the distribution factor calls, the reverse of the coefficient
// calls such as chgccoef. Both are plain indices, so a swap is easily overlooked.
extern const char veltra_doc_adddfs[] =
    "Purpose:\n  Adds distribution factors of columns in rows.\n\nSynopsis:\n  p.adddfs(colindex, rowindex, value)\n\nArguments:\n  colindex\n  rowindex\n  value\n";
// With nine values to a set, eighteen values describe two sets.
extern const char veltra_doc_addtolsets[] =
    "Purpose:\n  Adds tolerance sets of nine values each.\n\nSynopsis:\n  p.addtolsets(tol)\n\nArgument:\n  tol\n";
// Takes the same seven arguments in the same order as loadvars. The difference is that this call
// adds to the SLP variables and loadvars replaces them, so the two texts should change together.
extern const char veltra_doc_addvars[] =
    "Purpose:\n  Makes columns SLP variables with their settings.\n\nSynopsis:\n  p.addvars(colindex, vartype, detrow, seqnum, tolindex, initvalue, stepbound)\n\nArguments:\n  colindex\n  vartype\n  detrow\n  seqnum\n  tolindex\n  initvalue\n  stepbound\n";
extern const char veltra_doc_cascade[] =
    "Purpose:\n  Cascades the SLP variables with determining rows at the current point.\n\nSynopsis:\n  p.cascade()\n";
// Settles the order and checks the model, while cascade does the computing at the current point.
extern const char veltra_doc_cascadeorder[] =
    "Purpose:\n  Orders the SLP variables with determining rows for cascading and checks the model for it.\n\nSynopsis:\n  p.cascadeorder()\n";
// Zero is a special value here: it takes the column out of cascading altogether.
extern const char veltra_doc_chgcascadenlimit[] =
    "Purpose:\n  Changes the number of cascading passes a column takes part in (0: never cascaded).\n\nSynopsis:\n  p.chgcascadenlimit(icol, cascadenlimit)\n\nArguments:\n  icol\n  cascadenlimit\n";
// None for the formula keeps the existing one and changes just the factor. The formula is text
// here; chgnlcoef takes tokens instead.
extern const char veltra_doc_chgccoef[] =
    "Purpose:\n  Changes the nonlinear coefficient at a row and column to a formula given as text (None: only the factor).\n\nSynopsis:\n  p.chgccoef(rowindex, colindex, factor, formula)\n\nArguments:\n  rowindex\n  colindex\n  factor\n  formula\n";
// Both ends of the range count, so there are four delta types. None for the values changes the
// types alone.
extern const char veltra_doc_chgdeltatype[] =
    "Purpose:\n  Changes the delta types (0 to 3) and values of SLP variables (values None: types only).\n\nSynopsis:\n  p.chgdeltatype(vars, deltatypes, values)\n\nArguments:\n  vars\n  deltatypes\n  values\n";
// The text promises a return value, which those of chgrowwt and chgrowstatus do not.
extern const char veltra_doc_chgdf[] =
    "Purpose:\n  Changes a distribution factor; returns the value set.\n\nSynopsis:\n  p.chgdf(colindex, rowindex, value)\n\nArguments:\n  colindex\n  rowindex\n  value\n";
// The parsed argument tells which of two token forms is passed; parseformula turns the unparsed
// form into the parsed one.
extern const char veltra_doc_chgnlcoef[] =
    "Purpose:\n  Changes the nonlinear coefficient at a row and column to a formula given as tokens.\n\nSynopsis:\n  p.chgnlcoef(rowindex, colindex, factor, parsed, type, value)\n\nArguments:\n  rowindex\n  colindex\n  factor\n  parsed\n  type\n  value\n";
extern const char veltra_doc_chgrowstatus[] =
    "Purpose:\n  Changes the SLP status of a row.\n\nSynopsis:\n  p.chgrowstatus(rowindex, status)\n\nArguments:\n  rowindex\n  status\n";
extern const char veltra_doc_chgrowwt[] =
    "Purpose:\n  Changes the weight of a row.\n\nSynopsis:\n  p.chgrowwt(rowindex, value)\n\nArguments:\n  rowindex\n  value\n";
// The status goes with the nine values, and gettolset hands back the same two parts: the status as
// its result, the values through a list.
extern const char veltra_doc_chgtolset[] =
    "Purpose:\n  Changes a tolerance set (nine values).\n\nSynopsis:\n  p.chgtolset(ntol, status, tols)\n\nArguments:\n  ntol\n  status\n  tols\n";
// Just colindex is required. A call such as p.chgvar(4, damp=0.5) changes the damping of column 4
// and nothing else, because the omitted settings default to None. The position of vartype differs
// from addvars: last here, second there.
extern const char veltra_doc_chgvar[] =
    "Purpose:\n  Changes the settings of an SLP variable (None leaves a setting as it is).\n\nSynopsis:\n  p.chgvar(colindex, detrow=None, initstepbound=None, stepbound=None, penalty=None, damp=None, initvalue=None, value=None, tolset=None, history=None, converged=None, vartype=None)\n\nArguments:\n  colindex\n  detrow\n  initstepbound\n  stepbound\n  penalty\n  damp\n  initvalue\n  value\n  tolset\n  history\n  converged\n  vartype\n";
extern const char veltra_doc_construct[] =
    "Purpose:\n  Constructs the SLP problem.\n\nSynopsis:\n  p.construct()\n";
// Removes the coefficients at the given places, whereas loadcoefs drops all of them and sets new
// ones.
extern const char veltra_doc_delcoefs[] =
    "Purpose:\n  Deletes nonlinear coefficients at rows and columns.\n\nSynopsis:\n  p.delcoefs(rowindex, colindex)\n\nArguments:\n  rowindex\n  colindex\n";
extern const char veltra_doc_deltolsets[] =
    "Purpose:\n  Deletes tolerance sets.\n\nSynopsis:\n  p.deltolsets(index)\n\nArgument:\n  index\n";
// The columns themselves stay in the problem and lose only their role as SLP variables.
extern const char veltra_doc_delvars[] =
    "Purpose:\n  Makes columns ordinary columns again.\n\nSynopsis:\n  p.delvars(index)\n\nArgument:\n  index\n";
extern const char veltra_doc_evaluatecoef[] =
    "Purpose:\n  The value of the nonlinear coefficient at a row and column at the current point.\n\nSynopsis:\n  p.evaluatecoef(rowindex, colindex)\n\nArguments:\n  rowindex\n  colindex\n";
// The formula comes with the call and need not belong to the problem; evaluatecoef reads one that
// is stored at a row and column.
extern const char veltra_doc_evaluateformula[] =
    "Purpose:\n  The value of a formula given as tokens at the current point.\n\nSynopsis:\n  p.evaluateformula(parsed, type, value)\n\nArguments:\n  parsed\n  type\n  value\n";
extern const char veltra_doc_filesol[] =
    "Purpose:\n  Writes the last solution to a file: its status and objective, then the values of the columns and rows.\n\nSynopsis:\n  p.filesol(filename)\n\nArgument:\n  filename\n";
// One of the few calls without arguments whose text promises a result.
extern const char veltra_doc_fixpenalties[] =
    "Purpose:\n  Fixes the penalty columns of the SLP problem; returns the status.\n\nSynopsis:\n  p.fixpenalties()\n";
// The caller has to choose flen large enough for the formula text. Factor and text come back
// together, unlike in getcoefformula, which returns the factor and fills lists with the tokens.
extern const char veltra_doc_getccoef[] =
    "Purpose:\n  Factor and text of the nonlinear coefficient at a row and column, as a tuple (flen: room for the text).\n\nSynopsis:\n  p.getccoef(rowindex, colindex, flen)\n\nArguments:\n  rowindex\n  colindex\n  flen\n";
// The type and value lists are outputs that the caller supplies; both may be left out when the
// factor alone is wanted.
extern const char veltra_doc_getcoefformula[] =
    "Purpose:\n  Factor of the nonlinear coefficient at a row and column; the lists type and value receive its tokens.\n\nSynopsis:\n  p.getcoefformula(rowindex, colindex, parsed, bufsize, type=None, value=None)\n\nArguments:\n  rowindex\n  colindex\n  parsed\n  bufsize\n  type\n  value\n";
extern const char veltra_doc_getcoefs[] =
    "Purpose:\n  Rows and columns of all nonlinear coefficients.\n\nSynopsis:\n  p.getcoefs(rowindex=None, colindex=None)\n\nArguments:\n  rowindex\n  colindex\n";
// The kind of information comes first and the index second, as in getrowinfo. The constants
// differ: colinfo_* here, rowinfo_* there.
extern const char veltra_doc_getcolinfo[] =
    "Purpose:\n  Information (colinfo_* constants) on a column.\n\nSynopsis:\n  p.getcolinfo(infotype, colindex)\n\nArguments:\n  infotype\n  colindex\n";
extern const char veltra_doc_getdf[] =
    "Purpose:\n  A distribution factor.\n\nSynopsis:\n  p.getdf(colindex, rowindex)\n\nArguments:\n  colindex\n  rowindex\n";
// The meaning depends on when it is called: elapsed time from within a solve, for example in a
// callback, and total time afterwards.
extern const char veltra_doc_getdtime[] =
    "Purpose:\n  Seconds since the running solve started; outside a solve the length of the last one.\n\nSynopsis:\n  p.getdtime()\n";
// The list of types skips 2. The numbers are the ones printmsg takes.
extern const char veltra_doc_getmessagetype[] =
    "Purpose:\n  The type (1 information, 3 warning, 4 error) of a message number of the library.\n\nSynopsis:\n  p.getmessagetype(code)\n\nArgument:\n  code\n";
extern const char veltra_doc_getrowinfo[] =
    "Purpose:\n  Information (rowinfo_* constants) on a row.\n\nSynopsis:\n  p.getrowinfo(infotype, rowindex)\n\nArguments:\n  infotype\n  rowindex\n";
extern const char veltra_doc_getrowstatus[] =
    "Purpose:\n  The SLP status of a row.\n\nSynopsis:\n  p.getrowstatus(rowindex)\n\nArgument:\n  rowindex\n";
extern const char veltra_doc_getrowwt[] =
    "Purpose:\n  The weight of a row.\n\nSynopsis:\n  p.getrowwt(rowindex)\n\nArgument:\n  rowindex\n";
// The order is values, slacks, duals, reduced costs, the same as in the library call fetch_vector
// makes. Each list defaults to None, so a caller can ask for one vector alone.
extern const char veltra_doc_getslpsol[] =
    "Purpose:\n  The nonlinear solution: values, slacks, duals and reduced costs.\n\nSynopsis:\n  p.getslpsol(x=None, slack=None, dual=None, dj=None)\n\nArguments:\n  x\n  slack\n  dual\n  dj\n";
// Two results travel in different ways: the status is returned and the nine values are written to
// the list tols.
extern const char veltra_doc_gettolset[] =
    "Purpose:\n  The status of a tolerance set; the list tols receives its nine values.\n\nSynopsis:\n  p.gettolset(nslptol, tols)\n\nArguments:\n  nslptol\n  tols\n";
// The tuple has fifteen entries, but chgvar accepts eleven settings besides the column, so it
// cannot be passed on to chgvar as it is.
extern const char veltra_doc_getvar[] =
    "Purpose:\n  The fifteen settings of an SLP variable, as a tuple.\n\nSynopsis:\n  p.getvar(colindex)\n\nArgument:\n  colindex\n";
// Status 2 is reserved for the provably convex case. getProbStatusString gives nonlinear status 2
// the name nlp_globally_optimal.
extern const char veltra_doc_globalsol[] =
    "Purpose:\n  Solves the nonlinear problem for a global optimum (attribute slp_status 2 where the problem is provably convex).\n\nSynopsis:\n  p.globalsol()\n";
// Uses the slicing rule given for addcoefs. With fstart 0, 3, 5 the first coefficient owns tokens
// 0 to 2 and the second owns 3 and 4, so fstart needs one entry more than there are coefficients
// to close the last slice.
extern const char veltra_doc_loadcoefs[] =
    "Purpose:\n  Replaces all nonlinear coefficients.\n\nSynopsis:\n  p.loadcoefs(rowindex, colindex, factor, fstart, parsed, type, value)\n\nArguments:\n  rowindex\n  colindex\n  factor\n  fstart\n  parsed\n  type\n  value\n";
// Factors absent from the call are gone afterwards; adddfs keeps the existing ones.
extern const char veltra_doc_loaddfs[] =
    "Purpose:\n  Replaces all distribution factors.\n\nSynopsis:\n  p.loaddfs(colindex, rowindex, value)\n\nArguments:\n  colindex\n  rowindex\n  value\n";
extern const char veltra_doc_loadtolsets[] =
    "Purpose:\n  Replaces all tolerance sets.\n\nSynopsis:\n  p.loadtolsets(tol)\n\nArgument:\n  tol\n";
// Replacing all SLP variables means that a column not listed is no longer one; use addvars to
// extend the set.
extern const char veltra_doc_loadvars[] =
    "Purpose:\n  Replaces all SLP variables.\n\nSynopsis:\n  p.loadvars(colindex, vartype, detrow, seqnum, tolindex, initvalue, stepbound)\n\nArguments:\n  colindex\n  vartype\n  detrow\n  seqnum\n  tolindex\n  initvalue\n  stepbound\n";
// Combines the other two ways of adding jobs: preset and count as in msaddpreset, initial values
// and controls as in msaddjob. The argument order keeps the preset pair ahead of the values.
extern const char veltra_doc_msaddcustompreset[] =
    "Purpose:\n  Adds multistart jobs of a preset with initial values and control settings ({name: value}).\n\nSynopsis:\n  p.msaddcustompreset(description, preset, count, ivcols, ivvalues, control, job_object)\n\nArguments:\n  description\n  preset\n  count\n  ivcols\n  ivvalues\n  control\n  job_object\n";
// Adds a single job, so there is no count. The controls are given by name in a dict.
extern const char veltra_doc_msaddjob[] =
    "Purpose:\n  Adds a multistart job: initial values and control settings ({name: value}).\n\nSynopsis:\n  p.msaddjob(description, ivcols, ivvalues, control, job_object)\n\nArguments:\n  description\n  ivcols\n  ivvalues\n  control\n  job_object\n";
// Takes no initial values or controls; msaddcustompreset is the variant that does.
extern const char veltra_doc_msaddpreset[] =
    "Purpose:\n  Adds multistart jobs of a preset (msset_* constants).\n\nSynopsis:\n  p.msaddpreset(description, preset, count, job_object)\n\nArguments:\n  description\n  preset\n  count\n  job_object\n";
extern const char veltra_doc_msclear[] =
    "Purpose:\n  Removes all multistart jobs.\n\nSynopsis:\n  p.msclear()\n";
// The default is an empty Python string, written with single quotes so that the C++ literal needs
// no escapes.
extern const char veltra_doc_nlpoptimize[] =
    "Purpose:\n  Solves the nonlinear problem.\n\nSynopsis:\n  p.nlpoptimize(flags='')\n\nArgument:\n  flags\n";
// Goes from text to parsed tokens in one step. Both lists are required here, whereas parseformula
// lets them be omitted.
extern const char veltra_doc_parsecformula[] =
    "Purpose:\n  Parses a formula text; the lists type and value receive its tokens; returns their number.\n\nSynopsis:\n  p.parsecformula(formula, type, value)\n\nArguments:\n  formula\n  type\n  value\n";
// The first pair of lists is input and the second is output. Leaving out the output lists still
// gives the number of parsed tokens.
extern const char veltra_doc_parseformula[] =
    "Purpose:\n  Parses unparsed tokens; the lists type and value receive the parsed ones; returns their number.\n\nSynopsis:\n  p.parseformula(intype, invalue, type=None, value=None)\n\nArguments:\n  intype\n  invalue\n  type\n  value\n";
// First half of the two-step route: its types and values are the unparsed tokens parseformula
// expects. The string table comes third in the tuple.
extern const char veltra_doc_preparseformula[] =
    "Purpose:\n  A formula text as unparsed tokens: a tuple of types, values and the string table.\n\nSynopsis:\n  p.preparseformula(formula)\n\nArgument:\n  formula\n";
extern const char veltra_doc_presolve[] =
    "Purpose:\n  Presolves the nonlinear problem.\n\nSynopsis:\n  p.presolve()\n";
extern const char veltra_doc_printevalinfo[] =
    "Purpose:\n  Reports the evaluations since the last solve started through the messages of the problem.\n\nSynopsis:\n  p.printevalinfo()\n";
extern const char veltra_doc_printmemory[] =
    "Purpose:\n  Reports the memory the nonlinear part holds through the messages of the problem.\n\nSynopsis:\n  p.printmemory()\n";
// The type comes before the text and uses the numbers getmessagetype returns.
extern const char veltra_doc_printmsg[] =
    "Purpose:\n  Prints a message of a type (1 information, 3 warning, 4 error) through the messages of the problem.\n\nSynopsis:\n  p.printmsg(msgtype, msg)\n\nArguments:\n  msgtype\n  msg\n";
// Discards the solution and resets the variables, while unconstruct reverses the construction.
extern const char veltra_doc_reinitialize[] =
    "Purpose:\n  Returns to the state before the first solve: no solution, the SLP variables at their initial values.\n\nSynopsis:\n  p.reinitialize()\n";
extern const char veltra_doc_scaling[] =
    "Purpose:\n  Builds and checks the SLP problem for scaling.\n\nSynopsis:\n  p.scaling()\n";
// The current point named in several of these texts is explained here: it is the last solution or
// cascade, whichever set it.
extern const char veltra_doc_setcurrentiv[] =
    "Purpose:\n  Makes the current point (the last solution or cascade) the initial values of the columns.\n\nSynopsis:\n  p.setcurrentiv()\n";
// The prefix is read from the attribute afterwards; the text names no return value.
extern const char veltra_doc_setuniqueprefix[] =
    "Purpose:\n  Finds a prefix that begins no name of the problem: attribute slp_uniqueprefix.\n\nSynopsis:\n  p.setuniqueprefix()\n";
// The end token is counted, so lists sized by this number have room for it. The formula text is
// called record here, but formula in parsecformula.
extern const char veltra_doc_tokencount[] =
    "Purpose:\n  The number of parsed tokens of a formula text (end token included).\n\nSynopsis:\n  p.tokencount(record)\n\nArgument:\n  record\n";
extern const char veltra_doc_unconstruct[] =
    "Purpose:\n  Takes the SLP problem back to its unconstructed state.\n\nSynopsis:\n  p.unconstruct()\n";
// Works at the current point, so a new solution or cascade changes what it evaluates.
extern const char veltra_doc_updatelinearization[] =
    "Purpose:\n  Evaluates the rows and their derivatives at the current point.\n\nSynopsis:\n  p.updatelinearization()\n";
extern const char veltra_doc_validate[] =
    "Purpose:\n  Checks the solution against the rows and bounds.\n\nSynopsis:\n  p.validate()\n";
// None of the four arguments has a default, so all must be given.
extern const char veltra_doc_validatekkt[] =
    "Purpose:\n  Checks the first-order optimality conditions of the solution.\n\nSynopsis:\n  p.validatekkt(calculationmode, respectbasisstatus, updatemultipliers, kktviolationtarget)\n\nArguments:\n  calculationmode\n  respectbasisstatus\n  updatemultipliers\n  kktviolationtarget\n";
extern const char veltra_doc_validaterow[] =
    "Purpose:\n  Checks one row at the solution.\n\nSynopsis:\n  p.validaterow(row)\n\nArgument:\n  row\n";
// Checks a point passed by the caller, where validate looks at the solution. The plain sum comes
// first, then the scaled one, then the objective.
extern const char veltra_doc_validatevector[] =
    "Purpose:\n  Sums of the violations (plain and scaled) and the objective at a point, as a tuple.\n\nSynopsis:\n  p.validatevector(vector)\n\nArgument:\n  vector\n";
// Success is -1, not zero: a 0 in the first place says that the very first token is wrong, so the
// result must be compared with -1.
extern const char veltra_doc_validformula[] =
    "Purpose:\n  Checks parsed tokens: a tuple of the first offending token (-1: none), the reason and the string table.\n\nSynopsis:\n  p.validformula(type, value)\n\nArguments:\n  type\n  value\n";
