// Public setters of the callback slots.  They take no lock and check no
// state: an application may install callbacks at any time, also from inside
// a callback, and the change takes effect at the next use of the slot.
#include "core/context.h"

namespace {
// Stores fn in the slot; with keepOnNull a null fn leaves the slot as it is.
template <class Fn>
int storeCallback(ODX_context *ctx, const char *name, Fn *CallbackTable::*slot, Fn *fn, bool keepOnNull) {
  if (checkContext(ctx, 0, name)) return ODX_RC_BAD_CONTEXT;
  if (fn != nullptr || !keepOnNull) ctx->callbacks.*slot = fn;
  return 0;
}

constexpr bool STORE_NULL = false;
constexpr bool KEEP_ON_NULL = true;
}  // namespace

extern "C" {

int ODX_set_func_callback(ODX_context *ctx, ODX_callback *const fn) {
  return storeCallback(ctx, "ODX_set_func_callback", &CallbackTable::funcCallback, fn, STORE_NULL);
}
int ODX_set_grad_callback(ODX_context *ctx, ODX_callback *const fn) {
  return storeCallback(ctx, "ODX_set_grad_callback", &CallbackTable::gradCallback, fn, STORE_NULL);
}
int ODX_set_hess_callback(ODX_context *ctx, ODX_callback *const fn) {
  return storeCallback(ctx, "ODX_set_hess_callback", &CallbackTable::hessCallback, fn, STORE_NULL);
}
int ODX_set_newpoint_callback(ODX_context *ctx, ODX_callback *const fn) {
  return storeCallback(ctx, "ODX_set_newpoint_callback", &CallbackTable::newpointCallback, fn, KEEP_ON_NULL);
}
int ODX_set_newpt_callback(ODX_context *ctx, ODX_newpt_callback *const fn) {
  return storeCallback(ctx, "ODX_set_newpt_callback", &CallbackTable::newptCallback, fn, KEEP_ON_NULL);
}
int ODX_set_mip_node_callback(ODX_context *ctx, ODX_callback *const fn) {
  return storeCallback(ctx, "ODX_set_mip_node_callback", &CallbackTable::mipNodeCallback, fn, KEEP_ON_NULL);
}
int ODX_set_ms_process_callback(ODX_context *ctx, ODX_callback *const fn) {
  return storeCallback(ctx, "ODX_set_ms_process_callback", &CallbackTable::msProcessCallback, fn, KEEP_ON_NULL);
}
int ODX_set_ms_initpt_callback(ODX_context *ctx, ODX_ms_initpt_callback *const fn) {
  return storeCallback(ctx, "ODX_set_ms_initpt_callback", &CallbackTable::msInitptCallback, fn, KEEP_ON_NULL);
}
int ODX_lsq_set_res_callback_nvec(ODX_context *ctx, ODX_lsq_callback_nvec *const fn) {
  return storeCallback(ctx, "ODX_lsq_set_res_callback_nvec", &CallbackTable::lsqResNvecCallback, fn, STORE_NULL);
}
int ODX_lsq_set_jac_callback_nvec(ODX_context *ctx, ODX_lsq_callback_nvec *const fn) {
  return storeCallback(ctx, "ODX_lsq_set_jac_callback_nvec", &CallbackTable::lsqJacNvecCallback, fn, STORE_NULL);
}
int ODX_lsq_set_res_callback(ODX_context *ctx, ODX_lsq_callback *const fn) {
  return storeCallback(ctx, "ODX_lsq_set_res_callback", &CallbackTable::lsqResCallback, fn, STORE_NULL);
}
int ODX_lsq_set_jac_callback(ODX_context *ctx, ODX_lsq_callback *const fn) {
  return storeCallback(ctx, "ODX_lsq_set_jac_callback", &CallbackTable::lsqJacCallback, fn, STORE_NULL);
}
int ODX_set_puts_callback(ODX_context *ctx, ODX_puts *const fn) {
  return storeCallback(ctx, "ODX_set_puts_callback", &CallbackTable::putsCallback, fn, STORE_NULL);
}

}  // extern "C"
