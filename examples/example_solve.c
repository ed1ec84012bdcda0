/* A small program that drives the library through its public C header. */
#include <stdio.h>

#include "ondrix.h"

static int printLine(const char *str, void *userParams) {
  const char *prefix = (const char *)userParams;
  return printf("%s%s", prefix, str);
}

int main(void) {
  char release[15];
  ODX_get_release(14, release);
  printf("%s\n", release);

  ODX_context *ctx = ODX_new_puts(printLine, (void *)"[ondrix] ");
  if (ctx == NULL) return 1;

  if (ODX_reset_params_to_defaults(ctx) != 0) {
    ODX_free(&ctx);
    return 1;
  }

  /* outlev is kept within 0 (none) to 6 (all): 9 is stored as 6. */
  int rc = ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 9);
  int outlev = -1;
  ODX_get_int_param(ctx, ODX_PARAM_OUTLEV, &outlev);
  printf("ODX_set_int_param(outlev, 9) returned %d; outlev is now %d\n", rc, outlev);

  int status = ODX_free(&ctx);
  printf("context freed: %s\n", status == 0 && ctx == NULL ? "yes" : "no");
  return status == 0 ? 0 : 1;
}
