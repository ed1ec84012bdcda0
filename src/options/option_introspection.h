// The introspection functions (declared in ondrix.h) and their text copy.
#pragma once

#include <stddef.h>

#include "options/option_table.h"

// Copies text with its terminator when it fits in length bytes: 0; -521
// (buffer untouched) when it does not; -517 for a null buffer.
int copyOptionText(const char *text, char *buffer, size_t length);
