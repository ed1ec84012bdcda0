/*
 * Solves trial children of a node, one variable and direction at a time, and turns the outcomes
 * into pseudo-costs, tighter bounds or a proof that the node is infeasible. SBinit ranks the
 * candidates by score; SBstep then works down from the best as a small state machine that picks a
 * candidate, sets up its child, solves it and hands the result to learn. State, position and
 * counters live in the record, so a solve that needs evaluations from the caller resumes where it
 * stopped. SBinit has to run first at a node, since it resets them and stores the node's point and
 * objective.
 */
#include "minlp/search/strong_branching.h"

#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "linalg/kernels/orderings.h"
#include "minlp/search/node_builders.h"

namespace {
enum SbState { SB_CHOOSE = 0, SB_SET_UP = 1, SB_SOLVE = 2, SB_DONE = 3 };
// Trials in a row that do not raise the best score before the node's
// trials stop.
constexpr int NON_IMPROVING_LIMIT = 4;
// A value this close to an integer is not worth a trial.
constexpr double INTEGRAL_TOL = 1e-4;

// Closes the trials at this node: in SB_DONE further SBstep calls return -1 until SBinit sets the
// state back.
int done(MINLPstrongBranch *sb) {
  sb->state = SB_DONE;
  return -1;
}

// Codes from -199 to 0 count as a usable solve and -299 to -200 as infeasible. A code outside both
// ranges, such as -300, teaches learn nothing but still uses up the candidate.
bool isSolved(int r) { return r >= -199 && r <= 0; }
bool isInfeasible(int r) { return r >= -299 && r <= -200; }

// The trial child of candidate k in sb->lower / sb->upper; false when its
// bounds are inconsistent.
bool childBounds(MINLPstrongBranch *sb, const MINLPdriver *drv, const MINLPnode *node, int k) {
  const int n = sb->ctx->problem.n;
  const int i = sb->candidateVar[k];
  memcpy(sb->lower, MINLPgetLowerBounds(drv), sizeof(double) * n);
  memcpy(sb->upper, MINLPgetUpperBounds(drv), sizeof(double) * n);
  // With a value of 2.3 the down child gets an upper bound of at most 2, the up child a lower
  // bound of at least 3.
  if (sb->candidateDir[k] == BRANCH_DOWN)
    sb->upper[i] = fmin(sb->upper[i], floor(sb->nodeX[i]));
  else
    sb->lower[i] = fmax(sb->lower[i], ceil(sb->nodeX[i]));
  // Bounds set on the path to the node can be tighter than the driver's, so they are merged in for
  // the branched variable before the consistency test.
  sb->lower[i] = fmax(sb->lower[i], NODEpathLowerBound(node, MINLPgetLowerBounds(drv), i));
  sb->upper[i] = fmin(sb->upper[i], NODEpathUpperBound(node, MINLPgetUpperBounds(drv), i));
  return sb->lower[i] <= sb->upper[i];
}

// An infeasible trial child: the other side of the variable is all that is
// left of the node.
void excludeChild(MINLPstrongBranch *sb, const MINLPdriver *drv, MINLPnode *node, int i, int direction) {
  ODX_context *ctx = sb->ctx;
  NODEsetNoBranch(node);
  // Bound type 1 is a lower bound, 2 an upper one. At 2.3 an infeasible down child leaves x >= 3
  // and an infeasible up child x <= 2; once both are recorded, 3 > 2 marks the node infeasible.
  if (direction == BRANCH_DOWN)
    NODEaddBound(node, ctx, i, 1, ceil(sb->nodeX[i]));
  else
    NODEaddBound(node, ctx, i, 2, floor(sb->nodeX[i]));
  sb->boundsTightened = 1;
  if (NODEpathLowerBound(node, MINLPgetLowerBounds(drv), i) > NODEpathUpperBound(node, MINLPgetUpperBounds(drv), i))
    sb->nodeInfeasible = 1;
}

// What a finished trial teaches; -1 when it proved the node infeasible.
int learn(MINLPstrongBranch *sb, const MINLPdriver *drv, MINLPpseudoCosts *pc, MINLPnode *node, int r, double obj) {
  const int k = sb->order[sb->position];
  const int i = sb->candidateVar[k], direction = sb->candidateDir[k];
  const double s = sb->nodeX[i];
  const double u = ceil(s) - s, d = s - floor(s);
  double score = -1.0;
  if (isSolved(r)) {
    const double distance = direction == BRANCH_DOWN ? d : u;
    // The change is stored per unit moved: going from 2.3 down to 2 while the objective moves from
    // 10 to 11.5 gives 1.5 / 0.3 = 5. The score is taken afterwards, so it already includes this
    // observation.
    if (distance > 0.0) PSEUDOupdate(sb->ctx, i, direction, pc, fabs(obj - sb->nodeObj) / distance);
    score = PSEUDOscore(pc, i, u, d);
  } else if (isInfeasible(r)) {
    excludeChild(sb, drv, node, i, direction);
    if (sb->nodeInfeasible) return done(sb);
  }
  sb->state = SB_CHOOSE;
  // Stalling is counted once both directions of the variable have an observation. A trial without
  // a usable solve keeps the score -1, which cannot beat bestScore and so counts as non-improving.
  if (PSEUDOgetCount(pc, i, BRANCH_DOWN) > 0 && PSEUDOgetCount(pc, i, BRANCH_UP) > 0) {
    if (score > sb->bestScore) {
      sb->bestScore = score;
      sb->nonImproving = 0;
    } else {
      sb->nonImproving++;
    }
  }
  sb->evaluated++;
  sb->position--;
  return sb->position >= 0 ? 0 : done(sb);
}
}  // namespace

MINLPstrongBranch *SBcreate(ODX_context *ctx, int debugFlag, FILE *debugFile) {
  MINLPstrongBranch *sb = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&sb), sizeof(MINLPstrongBranch));
  // A record half built when memory runs out is released on the way out.
  struct Release {
    MINLPstrongBranch *sb;
    ~Release() { SBfree(sb); }
  } release{sb};
  sb->ctx = ctx;
  sb->debugFlag = debugFlag;
  sb->debugFile = debugFile;
  const uint64_t n = (uint64_t)ctx->problem.n;
  resizeDoubles(ctx, &sb->nodeX, n);
  resizeDoubles(ctx, &sb->scores, 2 * n);
  resizeInts(ctx, &sb->candidateVar, 2 * n);
  resizeInts(ctx, &sb->candidateDir, 2 * n);
  resizeInts(ctx, &sb->order, 2 * n);
  resizeDoubles(ctx, &sb->sortedScores, 2 * n);
  resizeDoubles(ctx, &sb->lower, n);
  resizeDoubles(ctx, &sb->upper, n);
  sb->position = -1;
  sb->candidateLimit = ctx->options.mip_strong_candlim;
  sb->nonImprovingLimit = NON_IMPROVING_LIMIT;
  sb->bestScore = -1.0;
  sb->state = SB_CHOOSE;
  // Disarms the guard, so the finished record survives the return.
  release.sb = nullptr;
  return sb;
}

void SBfree(MINLPstrongBranch *sb) {
  if (sb == nullptr) return;
  freeDoubles(&sb->nodeX);
  freeDoubles(&sb->scores);
  freeInts(&sb->candidateVar);
  freeInts(&sb->candidateDir);
  freeInts(&sb->order);
  freeDoubles(&sb->sortedScores);
  freeDoubles(&sb->lower);
  freeDoubles(&sb->upper);
  freeBlock(reinterpret_cast<void **>(&sb));
}

int SBinit(const MINLPpseudoCosts *pc, const MINLPnode *node, MINLPstrongBranch *sb) {
  const ProblemData &p = sb->ctx->problem;
  const int rule = sb->ctx->options.mip_branchrule;
  sb->boundsTightened = 0;
  sb->nodeInfeasible = 0;
  sb->nodeObj = NODEgetRelaxedObj(node);
  sb->hasNodeX = NODEgetRelaxedX(node, sb->nodeX);
  // SBstep and SBrestorePoint test hasNodeX too, so a ranking left from an earlier node is not
  // used.
  if (!sb->hasNodeX) return 0;
  for (int i = 0; i < p.n; i++) {
    const double s = sb->nodeX[i];
    const double u = ceil(s) - s, d = s - floor(s);
    double down = -1.0, up = -1.0;
    // Continuous, path-fixed and nearly integral variables keep -1 in both directions; 3.00005,
    // for example, is too close to 3 for a trial.
    if (MINLPisIntegerType(p.xType[i]) && !NODEisFixedOnPath(node, i) && fmin(u, d) > INTEGRAL_TOL) {
      const double score = PSEUDOscore(pc, i, u, d);
      // Under pseudo-cost branching the trials only fill in directions
      // not observed yet.
      down = rule == 2 && PSEUDOgetCount(pc, i, BRANCH_DOWN) > 0 ? -1.0 : score;
      up = rule == 2 && PSEUDOgetCount(pc, i, BRANCH_UP) > 0 ? -1.0 : score;
    }
    sb->scores[2 * i] = down;
    sb->scores[2 * i + 1] = up;
    sb->candidateVar[2 * i] = sb->candidateVar[2 * i + 1] = i;
    sb->candidateDir[2 * i] = BRANCH_DOWN;
    sb->candidateDir[2 * i + 1] = BRANCH_UP;
  }
  const int count = 2 * p.n;
  for (int k = 0; k < count; k++) sb->order[k] = k;
  // A copy is sorted, so scores stays indexed by candidate while order carries the candidate
  // numbers along. The -1 entries gather at the front, and trials start at the back.
  memcpy(sb->sortedScores, sb->scores, sizeof(double) * count);
  if (count > 0) quickSortDoubles(sb->sortedScores, sb->order, 0, count - 1);
  sb->position = count - 1;
  sb->evaluated = 0;
  sb->nonImproving = 0;
  sb->bestScore = -1.0;
  sb->state = SB_CHOOSE;
  return 1;
}

int SBstep(MINLPstrongBranch *sb, MINLPdriver *drv, MINLPpseudoCosts *pc, MINLPnode *node, MINLPlinearCons *cuts,
           const EvalExchange &ex) {
  if (sb->ctx->options.mip_branchrule == 1 || !sb->hasNodeX) return -1;
  for (;;) {
    switch (sb->state) {
      case SB_CHOOSE: {
        if (sb->position < 0) return done(sb);
        const int k = sb->order[sb->position];
        // Scores do not rise from here on, so the first negative one ends the trials. evaluated
        // counts directions, hence the factor 2: a limit of 10 allows up to 20 trials.
        if (sb->scores[k] < 0.0 || sb->evaluated >= 2 * sb->candidateLimit ||
            sb->nonImproving >= sb->nonImprovingLimit)
          return done(sb);
        sb->state = SB_SET_UP;
        break;
      }
      case SB_SET_UP: {
        if (!childBounds(sb, drv, node, sb->order[sb->position])) return done(sb);
        if (MINLPreusesSolver(drv)) NODEsetReuse(node, 1);
        // The solve limit ends the trials quietly: the next subproblem of
        // the search reports it.
        if (MINLPcountSolve(drv, "BB strong branching MINLP(y_k)") < 0) return done(sb);
        if (const int built = NODEinitSBranch(sb->ctx, cuts, sb->lower, sb->upper, node); built < 0) {
          done(sb);
          return MINLPendsSolve(built) ? built : -1;
        }
        sb->state = SB_SOLVE;
        break;
      }
      case SB_SOLVE: {
        NodeSolveReport report{};
        const int r = MINLPsolveOnNode(drv, node, ex, &report);
        // The state stays SB_SOLVE, so the call that brings the answer re-enters this solve
        // without counting or building it again.
        if (MINLPisRequest(r)) return r;
        // Running out of memory and the user's stop are no trial results:
        // they end the search as they do in any node solve.
        if (MINLPendsSolve(r)) {
          sb->state = SB_DONE;
          return r;
        }
        return learn(sb, drv, pc, node, r, *ex.obj);
      }
      default: return -1;
    }
  }
}

void SBrestorePoint(const MINLPstrongBranch *sb, double *x) {
  if (sb->hasNodeX) memcpy(x, sb->nodeX, sizeof(double) * sb->ctx->problem.n);
}
