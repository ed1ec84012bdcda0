/*
 * Copies option values between a context and a snapshot by walking the option table, so a new row
 * with a field is covered without a change here. Save and restore share one copy routine with the
 * two sides swapped; numbers are assigned, while strings are duplicated so that each side owns its
 * text and must release it.
 */
#include "options/option_snapshot.h"

#include <string.h>

#include <type_traits>

#include "core/memory.h"
#include "options/option_access.h"
#include "options/option_table.h"

namespace {
// Where a row's value lives inside a snapshot (Snapshot is OptionSnapshot,
// const or not).
template <class Snapshot>
auto snapshotField(Snapshot *snapshot, const OptionDef &row) {
  using Byte = std::conditional_t<std::is_const<Snapshot>::value, const char, char>;
  const ptrdiff_t optionsStart = offsetof(ODX_context, options);
  const ptrdiff_t lateStart = offsetof(ODX_context, lateOptions);
  // Row offsets count from the start of the context, but the snapshot holds just the two option
  // blocks. The offset is therefore rebased on the block that contains it; debug, for example,
  // lies in lateOptions.
  if (row.offset >= lateStart && row.offset < lateStart + (ptrdiff_t)sizeof(LateOptionFields))
    return reinterpret_cast<Byte *>(&snapshot->late) + (row.offset - lateStart);
  return reinterpret_cast<Byte *>(&snapshot->options) + (row.offset - optionsStart);
}

void copyValue(ODX_context *ctx, const OptionDef &row, void *to, const void *from) {
  switch (row.type) {
    case OPTION_INT:
      *static_cast<int *>(to) = *static_cast<const int *>(from);
      break;
    case OPTION_DOUBLE:
      *static_cast<double *>(to) = *static_cast<const double *>(from);
      break;
    case OPTION_STRING: {
      char **slot = static_cast<char **>(to);
      const char *text = *static_cast<char *const *>(from);
      // An unset string must clear the target too, or a restore would leave a text that was set
      // after the save.
      if (text == nullptr)
        freeChars(slot);
      else
        storeOptionText(ctx, slot, text, strlen(text));
      break;
    }
  }
}
}  // namespace

void saveOptionSnapshot(ODX_context *ctx, OptionSnapshot *snapshot) {
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    if (!row.hasField()) continue;
    copyValue(ctx, row, snapshotField(snapshot, row), reinterpret_cast<char *>(ctx) + row.offset);
  }
}

void restoreOptionSnapshot(ODX_context *ctx, const OptionSnapshot *snapshot) {
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    // OPTION_KEEP_ON_RESET is not looked at, so option 999 is restored as well, unlike in
    // writeOptionDefaults.
    if (!row.hasField()) continue;
    copyValue(ctx, row, reinterpret_cast<char *>(ctx) + row.offset, snapshotField(snapshot, row));
  }
}

void freeOptionSnapshotStrings(OptionSnapshot *snapshot) {
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    if (row.hasField() && row.type == OPTION_STRING) freeChars(reinterpret_cast<char **>(snapshotField(snapshot, row)));
  }
}

const void *snapshotValue(const OptionSnapshot *snapshot, const OptionDef &row) {
  return snapshotField(snapshot, row);
}
