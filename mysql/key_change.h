// Steps the live index and the live foreign key share when they change a key on the server
// through their table.
#pragma once

namespace qv {

// Whether `object` is one of the `count` objects that `at(i)` gives: whether the table's next
// re-read is going to replace it.
template <class At>
bool ListHolds(int count, At at, const void* object) {
  for (int i = 0; i < count; ++i)
    if (at(i) == object) return true;
  return false;
}

// Drops the key, then adds the changed description. When the server refuses the add, the
// original description is added back before the refusal is thrown on, so that a failed
// change leaves the table as it was (a failure of that second add is not reported over the
// first one).
template <class Description, class Drop, class Add>
void DropAndAdd(Drop drop, Add add, Description* original, Description* changed) {
  drop();
  try {
    add(changed);
  } catch (...) {
    try {
      add(original);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace qv
