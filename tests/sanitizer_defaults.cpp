// The sanitizers' options for every test binary, read by their runtimes at
// start-up (the environment variables still override them).  CTest cannot
// hand a test several environment variables through the discovered tests'
// properties, so they live here.
extern "C" {
const char *__asan_default_options() { return "detect_leaks=1:abort_on_error=0"; }
const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// libgomp's and OpenBLAS's uninstrumented hand-offs (see tsan.supp).
const char *__tsan_default_options() { return "suppressions=" ODX_TSAN_SUPPRESSIONS; }
// CoinUtils' MPS and LP readers drop their row and column arrays (and the LP
// reader the names of an objective it cannot parse) when they give up on a
// malformed file; the optimizer library's tests read such files on purpose.
// Its duplicate-row search, run by the MIP preprocessing, drops a byte on
// some problems it reduces away.
const char *__lsan_default_suppressions() {
  return "leak:CoinMpsIO::readMps\nleak:CoinLpIO::readLp\nleak:CoinLpIO::read_monom_obj\nleak:presolve_dupmajor\n";
}
}
