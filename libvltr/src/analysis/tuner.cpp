// The tuner: solves the problem with each LP algorithm of its method, keeps
// the one that took the fewest simplex iterations (branch-and-bound nodes
// for a problem with global entities) in the control VLTR_LPALGORITHM, and
// ends with the problem solved by it.  Method files name the algorithms.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "environment/messages.h"
#include "records/api_guard.h"
#include "records/file_reading.h"

using namespace vltr;

namespace {

bool knownAlgorithm(int a) { return a == kAlgorithmAutomatic || a == kAlgorithmDual || a == kAlgorithmPrimal; }

// One solve from no basis with algorithm; its effort, or -1 after a failure.
int trial(vltr_problem_s *prob, int algorithm, bool mip) {
  prob->basis = BasisRecord();
  prob->controls.ints[kLpAlgorithm] = algorithm;
  const int rc = mip ? VLTRmipoptimize(prob, "") : VLTRlpoptimize(prob, "");
  if (rc != 0) return -1;
  return mip ? prob->mip.nodes : prob->result.iterations;
}

}  // namespace

extern "C" {

int VLTRtune(VLTRprob prob, const char *flags) {
  const char *fn = "VLTRtune";
  (void)flags;
  return problemCall(prob, fn, [&] {
    const bool mip = globalEntities(prob->data) > 0;
    const int original = prob->controls.ints[kLpAlgorithm];
    int best = -1, bestEffort = -1;
    for (int algorithm : prob->tunerAlgorithms) {
      const int effort = trial(prob, algorithm, mip);
      if (effort < 0) {
        prob->controls.ints[kLpAlgorithm] = original;
        return kErrInternal;  // the trial's text stands
      }
      emitMessage(*prob, kMsgTunerTrial, VLTR_MSG_INFO, "Tuner: lpalgorithm %d took %d %s", algorithm, effort,
                  mip ? "nodes" : "iterations");
      if (best < 0 || effort < bestEffort) {
        best = algorithm;
        bestEffort = effort;
      }
    }
    if (best < 0) return fail(prob, kErrState, "%s: the tuner method names no algorithm", fn);
    // The problem ends solved by the algorithm kept.
    return trial(prob, best, mip) < 0 ? kErrInternal : 0;
  });
}

// "VLTRTUNER 1" and one line "lpalgorithm a b c".
int VLTRtunerwritemethod(VLTRprob prob, const char *methodfile) {
  const char *fn = "VLTRtunerwritemethod";
  return problemCall(prob, fn, [&] {
    if (!methodfile || !*methodfile) return fail(prob, kErrArgument, "%s: no file name", fn);
    FILE *file = fopen(methodfile, "w");
    if (!file) return fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%s\": %s", fn, methodfile, strerror(errno));
    fprintf(file, "VLTRTUNER 1\nlpalgorithm");
    for (int a : prob->tunerAlgorithms) fprintf(file, " %d", a);
    fprintf(file, "\n");
    const bool ok = !ferror(file);
    return fclose(file) == 0 && ok ? 0 : fail(prob, VLTR_ERR_FILE, "%s: cannot write \"%s\"", fn, methodfile);
  });
}

int VLTRtunerreadmethod(VLTRprob prob, const char *methodfile) {
  const char *fn = "VLTRtunerreadmethod";
  return problemCall(prob, fn, [&] {
    if (!methodfile || !*methodfile) return fail(prob, kErrArgument, "%s: no file name", fn);
    std::string why;
    FILE *file = openRegularFile(methodfile, &why);
    if (!file) return fail(prob, VLTR_ERR_FILE, "%s: cannot read \"%s\": %s", fn, methodfile, why.c_str());
    char word[32];
    int version = 0, a = 0;
    std::vector<int> algorithms;
    bool ok = fscanf(file, " %31s %d", word, &version) == 2 && strcmp(word, "VLTRTUNER") == 0 && version == 1 &&
              fscanf(file, " %31s", word) == 1 && strcmp(word, "lpalgorithm") == 0;
    while (ok && fscanf(file, " %d", &a) == 1) {
      ok = knownAlgorithm(a) && algorithms.size() < 16;
      algorithms.push_back(a);
    }
    ok = ok && feof(file) && !algorithms.empty();
    fclose(file);
    if (!ok) return fail(prob, VLTR_ERR_FILE, "%s: \"%s\" is no tuner method file of this library", fn, methodfile);
    prob->tunerAlgorithms.swap(algorithms);
    return 0;
  });
}

}  // extern "C"
