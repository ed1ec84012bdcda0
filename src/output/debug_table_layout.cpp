#include "output/debug_table_layout.h"

#include "core/log_writer.h"

namespace {

// Headings are repeated before the rows whenever the minor-iteration count
// is a multiple of this, so a long table stays readable.
constexpr int HEADING_INTERVAL = 20;

}  // namespace

void printHeadingLines(FILE *f, const char *const *lines) {
  for (const char *const *line = lines; *line != nullptr; line++) fputs(*line, f);
}

bool headingsRepeatDue(const ODX_context *ctx) {
  return ctx->stats.minorIters % HEADING_INTERVAL == 0 && ctx->options.outlev > OUTLEV_ITER_10;
}

void printIterColumn(FILE *f, bool accepted, int iteration) {
  if (accepted)
    fprintf(f, "%8d  ", iteration);
  else
    fprintf(f, "          ");
}
