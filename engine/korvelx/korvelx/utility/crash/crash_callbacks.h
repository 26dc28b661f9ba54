#pragma once
// Process-wide registries that a crash draws on: six lists of callbacks, and
// the system information that every crash report includes. Any thread may
// register, remove and record at any time before a crash, also during static
// initialisation and destruction.
//
//     kvl::register_global(&write_report, kvl::crash_callbacks::information);
#include "platform/crash/exception_pointers.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kvl {

using ExceptionPointers = platform::ExceptionPointers;

namespace crash_callbacks {

// Each list is named by a tag whose type fixes the signature of its callbacks.
struct LockList {
    using Function = void (*)();
    static constexpr const char* name = "lock callback";
};
struct ThreadInformationList {
    using Function = void (*)(uint32_t thread_id, std::ostream& out);
    static constexpr const char* name = "AddThreadInformation callback";
};
struct InformationList {
    using Function = void (*)(std::ostream& out);
    static constexpr const char* name = "AddInformation callback";
};
struct LogList {
    using Function = void (*)(const char* report);
    static constexpr const char* name = "Log callback";
};
struct ProcessingList {
    using Function = void (*)(ExceptionPointers* pointers);
    static constexpr const char* name = "AddProcessing callback";
};
struct TerminationList {
    using Function = void (*)();
    static constexpr const char* name = "Termination callback";
};

inline constexpr LockList lock{};
inline constexpr ThreadInformationList thread_information{};
inline constexpr InformationList information{};
inline constexpr LogList log{};
inline constexpr ProcessingList processing{};
inline constexpr TerminationList termination{};

// Called when a crash begins: from then on registrations and removals are
// ignored, and the calling thread keeps the registry lock until the process
// ends, so other threads that try to register wait.
void freeze();
bool is_frozen();

// A list's callbacks in registration order. The reference stays valid; its
// contents change only through registration, so read it once frozen (or
// where no other thread registers).
template <class List>
const std::vector<typename List::Function>& callbacks(List list);

} // namespace crash_callbacks

// Appends the function to the list unless the list holds it or the registry
// is frozen.
template <class List>
void register_global(typename List::Function function, List list);

// Removes the function from the list unless the registry is frozen; a
// function that the list does not hold changes nothing.
template <class List>
void unregister_global(typename List::Function function, List list);

// Creates or replaces the system-information entry of the key.
void set_system_information(const std::string& key, const std::string& value);

} // namespace kvl
