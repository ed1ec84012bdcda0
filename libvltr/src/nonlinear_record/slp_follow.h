// The SLP problems laid over a VLTR problem follow its deletions: the
// VLTR record knows the SLP records built on it (VSLPcreateprob registers,
// VSLPdestroyprob takes off), and VLTRdelrows/VLTRdelcols hand each of them
// the renumbering.
#pragma once

#include <vector>

struct vltr_problem_s;
struct vslp_problem_s;

namespace vltr {

void attachSlp(vltr_problem_s &prob, vslp_problem_s *slp);
void detachSlp(vltr_problem_s &prob, vslp_problem_s *slp);

// The VLTR problem goes: its SLP problems lose their pointer to it.
void orphanSlps(vltr_problem_s &prob);

// Rows (rows true) or columns of prob were deleted; index maps every old
// index to its new one, -1 for a deleted one.
void slpsFollowDeletion(vltr_problem_s &prob, bool rows, const std::vector<int> &index);

}  // namespace vltr
