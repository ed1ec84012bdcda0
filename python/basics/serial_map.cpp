// The index maps of a problem (serial of a variable, constraint or set ->
// its index): an open-addressing table of plain integers inside a capsule,
// about a fifth of the memory of a dict of Python integers and no objects
// made per lookup.  Objects added one after another (a file read, a list
// of new variables) have consecutive serials at consecutive indices: such
// a run is held as its first serial, first index and length, without a
// slot per entry, and goes into the table only when a change breaks it.
#include "problem_object.h"

#include <cstring>

namespace {

const char *const kCapsuleName = "veltra.serialmap";

// Serials start at 1: 0 marks an empty slot, -1 a removed entry.
constexpr int64_t kEmpty = 0;
constexpr int64_t kRemoved = -1;

// Indices are the library's (32 bits); packed, a slot takes 12 bytes.
struct __attribute__((packed, aligned(4))) MapSlot {
  int64_t serial;
  int32_t index;
};

struct SerialMap {
  MapSlot *slots;
  size_t capacity;  // a power of two
  size_t live;
  size_t used;      // live plus removed
  // The run: serials run_serial .. run_serial + run_count - 1 at indices
  // run_index on; none of them is in the slots.
  int64_t run_serial;
  int64_t run_count;
  int32_t run_index;
};

SerialMap *map_of(PyObject *capsule) {
  return capsule == nullptr ? nullptr : static_cast<SerialMap *>(PyCapsule_GetPointer(capsule, kCapsuleName));
}

size_t home(int64_t serial, size_t capacity) {
  return static_cast<size_t>((static_cast<uint64_t>(serial) * 0x9E3779B97F4A7C15ULL) >> 20) & (capacity - 1);
}

void destroy(PyObject *capsule) {
  SerialMap *m = static_cast<SerialMap *>(PyCapsule_GetPointer(capsule, kCapsuleName));
  if (m == nullptr) return;
  PyMem_Free(m->slots);
  PyMem_Free(m);
}

PyObject *wrap(size_t capacity) {
  SerialMap *m = static_cast<SerialMap *>(PyMem_Malloc(sizeof(SerialMap)));
  MapSlot *slots = static_cast<MapSlot *>(PyMem_Calloc(capacity, sizeof(MapSlot)));
  PyObject *capsule = m != nullptr && slots != nullptr ? PyCapsule_New(m, kCapsuleName, destroy) : nullptr;
  if (capsule == nullptr) {
    PyMem_Free(slots);
    PyMem_Free(m);
    if (!PyErr_Occurred()) PyErr_NoMemory();
    return nullptr;
  }
  *m = SerialMap{slots, capacity, 0, 0, 0, 0, 0};
  return capsule;
}

bool in_run(const SerialMap *m, int64_t serial) {
  return serial >= m->run_serial && serial - m->run_serial < m->run_count;
}

// The slot holding serial, or the first free one on its probe path.
MapSlot *probe(const SerialMap *m, int64_t serial) {
  size_t mask = m->capacity - 1;
  MapSlot *first_removed = nullptr;
  for (size_t s = home(serial, m->capacity);; s = (s + 1) & mask) {
    MapSlot *slot = &m->slots[s];
    if (slot->serial == serial) return slot;
    if (slot->serial == kEmpty) return first_removed != nullptr ? first_removed : slot;
    if (slot->serial == kRemoved && first_removed == nullptr) first_removed = slot;
  }
}

bool in_slots(const SerialMap *m, int64_t serial) { return m->live > 0 && probe(m, serial)->serial == serial; }

// Moves the live entries into a table of the given capacity.
int rehash(SerialMap *m, size_t capacity) {
  MapSlot *fresh = static_cast<MapSlot *>(PyMem_Calloc(capacity, sizeof(MapSlot)));
  if (fresh == nullptr) {
    PyErr_NoMemory();
    return -1;
  }
  MapSlot *old = m->slots;
  size_t old_capacity = m->capacity;
  m->slots = fresh;
  m->capacity = capacity;
  m->live = m->used = 0;
  for (size_t i = 0; i < old_capacity; ++i) {
    if (old[i].serial <= kEmpty) continue;
    *probe(m, old[i].serial) = old[i];
    ++m->live;
  }
  m->used = m->live;
  PyMem_Free(old);
  return 0;
}

// Room in the slots for extra more entries: at most two thirds of the
// slots in use, removed ones included; a rehash leaves at most half.
int make_room(SerialMap *m, size_t extra) {
  if (3 * (m->used + extra) <= 2 * m->capacity) return 0;
  size_t capacity = m->capacity;
  while (2 * (m->live + extra) > capacity) capacity *= 2;
  return rehash(m, capacity);
}

// Stores an entry that is not in the run.
int put_slot(SerialMap *m, int64_t serial, int32_t index) {
  if (make_room(m, 1) < 0) return -1;
  MapSlot *slot = probe(m, serial);
  if (slot->serial != serial) {
    if (slot->serial == kEmpty) ++m->used;
    ++m->live;
    slot->serial = serial;
  }
  slot->index = index;
  return 0;
}

// Moves the run into the slots.
int spill_run(SerialMap *m) {
  if (m->run_count == 0) return 0;
  if (make_room(m, static_cast<size_t>(m->run_count)) < 0) return -1;
  for (int64_t k = 0; k < m->run_count; ++k) {
    MapSlot *slot = probe(m, m->run_serial + k);
    if (slot->serial == kEmpty) ++m->used;
    ++m->live;
    slot->serial = m->run_serial + k;
    slot->index = m->run_index + static_cast<int32_t>(k);
  }
  m->run_count = 0;
  return 0;
}

}  // namespace

PyObject *serial_map_new() { return wrap(16); }

PyObject *serial_map_copy(PyObject *map) {
  SerialMap *m = map_of(map);
  if (m == nullptr) {
    if (!PyErr_Occurred()) PyErr_BadInternalCall();
    return nullptr;
  }
  PyObject *copy = wrap(m->capacity);
  if (copy != nullptr) {
    SerialMap *c = map_of(copy);
    memcpy(c->slots, m->slots, m->capacity * sizeof(MapSlot));
    MapSlot *slots = c->slots;
    *c = *m;
    c->slots = slots;
  }
  return copy;
}

long long map_lookup(PyObject *map, int64_t serial) {
  if (map == nullptr) return -1;
  SerialMap *m = map_of(map);
  if (m == nullptr) return -2;
  if (serial <= kEmpty) return -1;
  if (in_run(m, serial)) return m->run_index + (serial - m->run_serial);
  if (m->live == 0) return -1;
  MapSlot *slot = probe(m, serial);
  return slot->serial == serial ? slot->index : -1;
}

int map_reserve(PyObject *map, size_t extra) {
  SerialMap *m = map_of(map);
  if (m == nullptr) return -1;
  // While the slots are empty the new entries most likely extend or start
  // the run, which needs no room.
  return m->live == 0 ? 0 : make_room(m, extra);
}

int map_store(PyObject *map, int64_t serial, long long index) {
  SerialMap *m = map_of(map);
  if (m == nullptr) return -1;
  if (serial <= kEmpty) {
    PyErr_SetString(PyExc_RuntimeError, "Object without a serial cannot be mapped");
    return -1;
  }
  const int32_t at = static_cast<int32_t>(index);
  if (in_run(m, serial)) {
    if (m->run_index + (serial - m->run_serial) == at) return 0;
    if (spill_run(m) < 0) return -1;
  } else if (index >= 0 && !in_slots(m, serial)) {
    if (m->run_count == 0) {
      m->run_serial = serial;
      m->run_index = at;
      m->run_count = 1;
      return 0;
    }
    if (serial == m->run_serial + m->run_count && at == m->run_index + m->run_count && at < INT32_MAX) {
      ++m->run_count;
      return 0;
    }
  }
  return put_slot(m, serial, at);
}

int map_remove(PyObject *map, int64_t serial) {
  SerialMap *m = map_of(map);
  if (m == nullptr) return -1;
  if (serial > kEmpty && in_run(m, serial)) {
    if (serial == m->run_serial + m->run_count - 1) {
      --m->run_count;
      return 0;
    }
    if (serial == m->run_serial) {
      ++m->run_serial;
      ++m->run_index;
      --m->run_count;
      return 0;
    }
    if (spill_run(m) < 0) return -1;
  }
  MapSlot *slot = serial > kEmpty && m->live > 0 ? probe(m, serial) : nullptr;
  if (slot == nullptr || slot->serial != serial) {
    PyErr_SetString(PyExc_KeyError, "serial not in map");
    return -1;
  }
  slot->serial = kRemoved;
  --m->live;
  return 0;
}

int serial_map_renumber(PyObject *map, const int *shift, Py_ssize_t n) {
  SerialMap *m = map_of(map);
  if (m == nullptr) return -1;
  if (m->run_count > 0) {
    // A run whose indices all move by one amount stays a run.
    const int64_t first = m->run_index, last = first + m->run_count - 1;
    bool uniform = first >= 0 && last < n;
    for (int64_t i = first; uniform && i <= last; ++i) uniform = shift[i] >= 0 && shift[i] == shift[first];
    if (uniform)
      m->run_index -= shift[first];
    else if (spill_run(m) < 0)
      return -1;
  }
  for (size_t i = 0; m->live > 0 && i < m->capacity; ++i) {
    MapSlot *slot = &m->slots[i];
    if (slot->serial <= kEmpty || slot->index < 0 || slot->index >= n) continue;
    int s = shift[slot->index];
    if (s < 0) {
      slot->serial = kRemoved;
      --m->live;
    } else {
      slot->index -= s;
    }
  }
  return 0;
}
