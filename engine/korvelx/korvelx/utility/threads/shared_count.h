#pragma once
// Reference counts kept in one program-wide table, for objects that carry only the
// index of their slot. Slots are recycled, never returned.
#include <cstdint>

namespace kvl {

// A slot whose count is 1.
uint32_t shared_count_allocate();
// Raises the count; returns the new count.
int32_t shared_count_add_ref(uint32_t index);
// Lowers the count; at 0 the slot is free again. Returns the new count; the caller
// destroys the counted object on 0.
int32_t shared_count_release(uint32_t index);
// The current count of a slot in use.
int32_t shared_count_value(uint32_t index);

} // namespace kvl
