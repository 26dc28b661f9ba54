#pragma once
// The engine's time base. Ticks come from the monotonic clock; when the setting
// "qpc_set_affinity" is "true" every read is made on one claimed processor.
#include <cstdint>
#include <string>

namespace kvl {

bool query_performance_counter(int64_t* ticks);
bool query_performance_frequency(int64_t* ticks_per_second);

// The switch rule: on only for exactly "true".
bool clock_pinning_from_setting(const std::string& value);
// The switch, read from the configuration once during static initialisation.
bool clock_pinning_enabled();

} // namespace kvl
