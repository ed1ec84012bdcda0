// The index maps of a problem (serial of a variable, constraint or set ->
// its index): an open-addressing table of plain integers inside a capsule,
// about a fifth of the memory of a dict of Python integers and no objects
// made per lookup.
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
  *m = SerialMap{slots, capacity, 0, 0};
  return capsule;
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

// Moves the live entries into a table of the given capacity.
int rehash(SerialMap *m, size_t capacity) {
  MapSlot *fresh = static_cast<MapSlot *>(PyMem_Calloc(capacity, sizeof(MapSlot)));
  if (fresh == nullptr) {
    PyErr_NoMemory();
    return -1;
  }
  MapSlot *old = m->slots;
  size_t old_capacity = m->capacity;
  *m = SerialMap{fresh, capacity, 0, 0};
  for (size_t i = 0; i < old_capacity; ++i) {
    if (old[i].serial <= kEmpty) continue;
    *probe(m, old[i].serial) = old[i];
    ++m->live;
  }
  m->used = m->live;
  PyMem_Free(old);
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
    c->live = m->live;
    c->used = m->used;
  }
  return copy;
}

long long map_lookup(PyObject *map, int64_t serial) {
  if (map == nullptr) return -1;
  SerialMap *m = map_of(map);
  if (m == nullptr) return -2;
  if (serial <= kEmpty) return -1;
  MapSlot *slot = probe(m, serial);
  return slot->serial == serial ? slot->index : -1;
}

int map_reserve(PyObject *map, size_t extra) {
  SerialMap *m = map_of(map);
  if (m == nullptr) return -1;
  size_t capacity = m->capacity;
  // The table map_store would have grown to after the extra entries.
  while (3 * (m->live + extra) > 2 * capacity) capacity *= 2;
  return capacity == m->capacity ? 0 : rehash(m, capacity);
}

int map_store(PyObject *map, int64_t serial, long long index) {
  SerialMap *m = map_of(map);
  if (m == nullptr) return -1;
  if (serial <= kEmpty) {
    PyErr_SetString(PyExc_RuntimeError, "Object without a serial cannot be mapped");
    return -1;
  }
  // At most two thirds of the slots in use, removed ones included; a
  // rehash leaves at most a third.
  if (3 * (m->used + 1) > 2 * m->capacity) {
    size_t capacity = m->capacity;
    while (3 * (m->live + 1) > capacity) capacity *= 2;
    if (rehash(m, capacity) < 0) return -1;
  }
  MapSlot *slot = probe(m, serial);
  if (slot->serial != serial) {
    if (slot->serial == kEmpty) ++m->used;
    ++m->live;
    slot->serial = serial;
  }
  slot->index = static_cast<int32_t>(index);
  return 0;
}

int map_remove(PyObject *map, int64_t serial) {
  SerialMap *m = map_of(map);
  if (m == nullptr) return -1;
  MapSlot *slot = serial > kEmpty ? probe(m, serial) : nullptr;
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
  for (size_t i = 0; i < m->capacity; ++i) {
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
