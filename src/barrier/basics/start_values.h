// Where the barrier method's slacks and relaxation variables start, at the
// first iterate and when a phase of the method begins again.
#pragma once

// Slacks and relaxation variables start at least this far from zero.
constexpr double START_SLACK = 0.1;
constexpr double START_RELAX = 0.1;
