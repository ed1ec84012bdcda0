// The report that closes the log of a continuous solve: the EXIT message of
// the return code, the final statistics and, by outlev, the vectors.
#pragma once

#include "core/context.h"

// Report kinds: no algorithm ran (EXIT message and closing rule only), or
// an algorithm ran (statistics and vectors too).
constexpr int REPORT_EXIT_ONLY = 0;
constexpr int REPORT_WITH_STATISTICS = 1;

// n, m, x, c and lambda (constraint multipliers first) are the user's;
// the relative errors printed are the absolute ones divided by the scales.
void printFinalReport(ODX_context *ctx, int returnCode, int n, int m, const double *x, double obj,
                      double absFeasError, double feasScale, double absOptError, double optScale, const double *c,
                      const double *lambda, int reportKind);

// Whom the internal-error and unknown-code lines ask the user to notify.
constexpr const char *SUPPORT_CONTACT = "Ondrix support";
