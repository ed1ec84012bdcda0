// The introspection functions: what the descriptor rows say about an id.
#include <string.h>

#include "options/option_introspection.h"

namespace {
// Value indexes the descriptor has room for.
constexpr int DESCRIPTOR_VALUE_SLOTS = 125;

// Looks up the descriptor row after the context check; -516 or -521 in
// *failure when there is none.
const OptionDef *describedRow(ODX_context *ctx, const char *funcName, int id, int *failure) {
  // *failure is written only when null is returned, so callers may read it only then.
  if (checkContext(ctx, 0, funcName)) {
    *failure = ODX_RC_BAD_CONTEXT;
    return nullptr;
  }
  const OptionDef *row = findDescriptorRow(id);
  if (row == nullptr) *failure = ODX_RC_BAD_PARAMINPUT;
  return row;
}

// An int property of the descriptor row of id.
template <class Property>
int describeAsInt(ODX_context *ctx, const char *funcName, int id, int *out, Property property) {
  int failure;
  const OptionDef *row = describedRow(ctx, funcName, id, &failure);
  if (row == nullptr) return failure;
  // The id is judged before the pointer: an unknown id with a null out gives -521, a known id with
  // a null out gives -517.
  if (out == nullptr) return ODX_RC_NULL_POINTER;
  *out = property(*row);
  return 0;
}
}  // namespace

int copyOptionText(const char *text, char *buffer, size_t length) {
  if (buffer == nullptr) return ODX_RC_NULL_POINTER;
  size_t n = strlen(text);
  // Equality is refused too, because the terminator needs a byte of its own: a text of 6
  // characters fits in 7 bytes, while a length of 6 gives -521. The text is never cut short to
  // fit.
  if (n >= length) return ODX_RC_BAD_PARAMINPUT;
  memcpy(buffer, text, n + 1);
  return 0;
}

extern "C" int ODX_get_param_name(ODX_context *ctx, const int param_id, char *const param_name,
                                  const size_t output_size) {
  int failure;
  const OptionDef *row = describedRow(ctx, "ODX_get_param_name", param_id, &failure);
  // Copies descriptorName, a separate field from the name that the option warnings print. A null
  // or too small buffer is reported by copyOptionText, and only once the id is known to be good.
  return row != nullptr ? copyOptionText(row->descriptorName, param_name, output_size) : failure;
}

extern "C" int ODX_get_param_doc(ODX_context *ctx, const int param_id, char *const description,
                                 const size_t output_size) {
  int failure;
  const OptionDef *row = describedRow(ctx, "ODX_get_param_doc", param_id, &failure);
  return row != nullptr ? copyOptionText(row->doc, description, output_size) : failure;
}

// The number returned is the row's OptionType, the same value findSettableOption compares when a
// setter or getter looks up an id.
extern "C" int ODX_get_param_type(ODX_context *ctx, const int param_id, int *const param_type) {
  return describeAsInt(ctx, "ODX_get_param_type", param_id, param_type,
                       [](const OptionDef &row) { return (int)row.type; });
}

extern "C" int ODX_get_num_param_values(ODX_context *ctx, const int param_id, int *const num_param_values) {
  return describeAsInt(ctx, "ODX_get_num_param_values", param_id, num_param_values,
                       [](const OptionDef &row) { return row.numValues; });
}

extern "C" int ODX_get_param_value_doc(ODX_context *ctx, const int param_id, const int value_id,
                                       char *const param_value_doc, const size_t output_size) {
  int failure;
  const OptionDef *row = describedRow(ctx, "ODX_get_param_value_doc", param_id, &failure);
  if (row == nullptr) return failure;
  // Value indexes count from 0, and these tests must come before the names array is indexed. The
  // row's own limit is valueDocs.count, a separate field from the numValues that
  // ODX_get_num_param_values returns. With a count of 4, indexes 0 to 3 are served and 4 gives
  // -521.
  if (value_id < 0 || value_id >= DESCRIPTOR_VALUE_SLOTS || value_id >= row->valueDocs.count)
    return ODX_RC_BAD_PARAMINPUT;
  return copyOptionText(row->valueDocs.names[value_id], param_value_doc, output_size);
}
