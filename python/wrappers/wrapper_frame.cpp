// The layer every library-function wrapper runs through: parsing by the
// row's keywords, the Must-provide test, the attributes the row reads, the
// ownership of every array and the final error conversion.
#include "wrappers.h"

#include <climits>
#include <cstring>

// Builds the parser's format string and keyword table from the row once, so later calls only read
// them. The arrays have fixed sizes: the list may hold at most WRAPPER_MAX_ARGS arguments and
// attributes at most three ids, none of them 0, since 0 ends the list.
WrapperDef::WrapperDef(std::initializer_list<WrapperArg> list, const char *must, unsigned mask,
                       std::initializer_list<int> attributes, bool first)
    : args(), nargs(0), must_text(must), must_mask(mask), parse_replaced(false), attrs(), attrs_first(first),
      attrs32(false), format(), keywords() {
  int f = 0;
  bool optional = false;
  for (const WrapperArg &a : list) {
    // The parser takes a single '|' and treats everything behind it as optional, so required
    // arguments must precede optional ones. A row of warg("num", 'i') and two wopt objects becomes
    // "i|OO".
    if (a.optional && !optional) {
      format[f++] = '|';
      optional = true;
    }
    format[f++] = a.format;
    keywords[nargs] = a.name;
    args[nargs++] = a;
  }
  format[f] = '\0';
  keywords[nargs] = nullptr;
  int k = 0;
  for (int id : attributes) attrs[k++] = id;
}

int WrapperCall::own(void *a) {
  if (nowned < WRAPPER_MAX_ARRAYS) {
    owned[nowned++] = a;
    return 0;
  }
  // The array is not in owned, so the loop at the end of run_wrapper would miss it; it is freed
  // here.
  vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &a);
  PyErr_NoMemory();
  return -1;
}

void *WrapperCall::raw_buffer(size_t bytes) {
  void *a = nullptr;
  // Capacity is tested before allocating, so a full table leaves nothing to free.
  if (nowned >= WRAPPER_MAX_ARRAYS || vo_MemoryAllocator_Alloc_Untyped(vo_MemoryAllocator_DefaultHeap, bytes, &a) != 0)
    return nullptr;
  memset(a, 0, bytes);
  owned[nowned++] = a;
  return a;
}

int wcount(Py_ssize_t n, int *out) {
  // 2147483647 entries still pass, one more raises; a count still at -1 comes out as 0.
  if (n > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "Too many entries for one call of the optimizer library");
    return -1;
  }
  *out = n < 0 ? 0 : static_cast<int>(n);
  return 0;
}

PyObject *raise_no_slp() { return raise_runtime("The nonlinear part of the optimizer library is not available"); }

namespace {

int read_attributes(WrapperCall &c) {
  for (int k = 0; k < 3 && c.def->attrs[k] != 0; ++k) {
    if (c.def->attrs32) {
      int value = 0;
      if (VLTRgetintattrib(c.p->prob, c.def->attrs[k], &value) != 0) return -1;
      c.attr[k] = value;
    } else {
      int64_t value = 0;
      if (VLTRgetintattrib64(c.p->prob, c.def->attrs[k], &value) != 0) return -1;
      c.attr[k] = value;
    }
  }
  return 0;
}

PyObject *call_body(WrapperCall &c, PyObject *args, PyObject *kwds, WrapperBody body) {
  const WrapperDef &def = *c.def;
  // Read here, a failing attribute is reported before any parsing error.
  if (def.attrs_first && read_attributes(c) != 0) return nullptr;
  void *targets[WRAPPER_MAX_ARGS];
  for (int k = 0; k < WRAPPER_MAX_ARGS; ++k) targets[k] = &c.slot[k];
  // The parser leaves the slot of an omitted argument alone, so strings start as "" instead of the
  // null that clearing the call gave them.
  for (int k = 0; k < def.nargs; ++k)
    if (def.args[k].format == 's') c.slot[k].s = "";
  static_assert(WRAPPER_MAX_ARGS == 30, "the parser call passes 30 targets");
  // The parser reads as many targets as the format names; the rest are unused.
  int parsed = PyArg_ParseTupleAndKeywords(
      args, kwds, def.format, const_cast<char **>(def.keywords), targets[0], targets[1], targets[2], targets[3],
      targets[4], targets[5], targets[6], targets[7], targets[8], targets[9], targets[10], targets[11], targets[12],
      targets[13], targets[14], targets[15], targets[16], targets[17], targets[18], targets[19], targets[20],
      targets[21], targets[22], targets[23], targets[24], targets[25], targets[26], targets[27], targets[28],
      targets[29]);
  if (!parsed) {
    if (!def.parse_replaced) return nullptr;
    PyErr_Clear();
    return raise_runtime(def.must_text);
  }
  // The test reads the slot as an object pointer, so must_mask may name only 'O' arguments.
  if (def.must_text != nullptr)
    for (int k = 0; k < def.nargs; ++k)
      if ((def.must_mask & (1u << k)) != 0 && c.none(k)) return raise_runtime(def.must_text);
  if (!def.attrs_first && read_attributes(c) != 0) return nullptr;
  return body(c);
}

}  // namespace

PyObject *run_wrapper(PyObject *self, PyObject *args, PyObject *kwds, const WrapperDef &def, WrapperBody body,
                      WrapperErrors errors) {
  WrapperCall c;
  // Clearing makes omitted objects null, which none() relies on, and starts nowned at 0.
  memset(&c, 0, sizeof c);
  c.self = self;
  c.p = as_problem(self);
  c.def = &def;
  // The library's functions name columns by number, and their results may
  // be variables: a read's pending columns get theirs first.
  if (PyObject_TypeCheck(self, &problem_type) && problem_settle_variables(c.p) < 0) return nullptr;
  PyObject *result = call_body(c, args, kwds, body);
  // This runs whether the body succeeded or failed, so a body must have written its output lists
  // before it returns and must not free its arrays itself.
  for (int k = 0; k < c.nowned; ++k) vo_MemoryAllocator_Free_Untyped(vo_MemoryAllocator_DefaultHeap, &c.owned[k]);
  switch (errors) {
    case WrapperErrors::SLP: return setVltrErrIfNullSlp(self, result);
    case WrapperErrors::GLOBAL: return setVltrErrIfNull(nullptr, result);
    default: return setVltrErrIfNull(self, result);
  }
}
