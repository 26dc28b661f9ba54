#include "korvelx/utility/crash/crash_callbacks.h"

#include "korvelx/utility/crash/crash_handler.h"
#include "platform/threads/critical_section.h"

#include <algorithm>
#include <map>

namespace kvl {

namespace {

constexpr unsigned callbacks_lock_spin_count = 4000;
// Room reserved up front, so that registering (for example from a heap that
// just ran out of memory) rarely needs to allocate.
constexpr std::size_t reserved_callbacks = 32;

struct CallbackRegistry {
    CallbackRegistry() {
        lock_callbacks.reserve(reserved_callbacks);
        thread_information_callbacks.reserve(reserved_callbacks);
        information_callbacks.reserve(reserved_callbacks);
        log_callbacks.reserve(reserved_callbacks);
        processing_callbacks.reserve(reserved_callbacks);
        termination_callbacks.reserve(reserved_callbacks);
    }

    platform::CriticalSection lock{callbacks_lock_spin_count};
    bool frozen = false;
    std::vector<crash_callbacks::LockList::Function> lock_callbacks;
    std::vector<crash_callbacks::ThreadInformationList::Function> thread_information_callbacks;
    std::vector<crash_callbacks::InformationList::Function> information_callbacks;
    std::vector<crash_callbacks::LogList::Function> log_callbacks;
    std::vector<crash_callbacks::ProcessingList::Function> processing_callbacks;
    std::vector<crash_callbacks::TerminationList::Function> termination_callbacks;

    auto& list(crash_callbacks::LockList) { return lock_callbacks; }
    auto& list(crash_callbacks::ThreadInformationList) { return thread_information_callbacks; }
    auto& list(crash_callbacks::InformationList) { return information_callbacks; }
    auto& list(crash_callbacks::LogList) { return log_callbacks; }
    auto& list(crash_callbacks::ProcessingList) { return processing_callbacks; }
    auto& list(crash_callbacks::TerminationList) { return termination_callbacks; }
};

// Never destroyed: objects torn down at exit may still remove their callbacks.
CallbackRegistry& registry() {
    static CallbackRegistry* const instance = new CallbackRegistry;
    return *instance;
}

struct SystemInformation {
    platform::CriticalSection lock{callbacks_lock_spin_count};
    std::map<std::string, std::string> entries;
};

SystemInformation& system_information() {
    static SystemInformation* const instance = new SystemInformation;
    return *instance;
}

} // namespace

namespace crash_callbacks {

void freeze() {
    CallbackRegistry& r = registry();
    // Entered and never left: the crash owns the registry to the end.
    r.lock.enter();
    r.frozen = true;
}

bool is_frozen() {
    CallbackRegistry& r = registry();
    platform::ScopedLock guard(r.lock);
    return r.frozen;
}

template <class List>
const std::vector<typename List::Function>& callbacks(List list) {
    return registry().list(list);
}

} // namespace crash_callbacks

template <class List>
void register_global(typename List::Function function, List list) {
    CallbackRegistry& r = registry();
    platform::ScopedLock guard(r.lock);
    auto& functions = r.list(list);
    if (r.frozen || std::find(functions.begin(), functions.end(), function) != functions.end())
        return;
    functions.push_back(function);
}

template <class List>
void unregister_global(typename List::Function function, List list) {
    CallbackRegistry& r = registry();
    platform::ScopedLock guard(r.lock);
    if (r.frozen)
        return;
    auto& functions = r.list(list);
    const auto found = std::find(functions.begin(), functions.end(), function);
    if (found != functions.end())
        functions.erase(found);
}

#define KVL_CRASH_CALLBACK_LIST(List)                                                                   \
    template const std::vector<List::Function>& crash_callbacks::callbacks(List);                      \
    template void register_global(List::Function, List);                                              \
    template void unregister_global(List::Function, List);

KVL_CRASH_CALLBACK_LIST(crash_callbacks::LockList)
KVL_CRASH_CALLBACK_LIST(crash_callbacks::ThreadInformationList)
KVL_CRASH_CALLBACK_LIST(crash_callbacks::InformationList)
KVL_CRASH_CALLBACK_LIST(crash_callbacks::LogList)
KVL_CRASH_CALLBACK_LIST(crash_callbacks::ProcessingList)
KVL_CRASH_CALLBACK_LIST(crash_callbacks::TerminationList)

#undef KVL_CRASH_CALLBACK_LIST

void set_system_information(const std::string& key, const std::string& value) {
    SystemInformation& info = system_information();
    platform::ScopedLock guard(info.lock);
    info.entries[key] = value;
}

std::string CrashHandler::system_information_text() {
    SystemInformation& info = system_information();
    platform::ScopedLock guard(info.lock);
    std::string text;
    for (const auto& [key, value] : info.entries) {
        text += '\t';
        text += key;
        if (!value.empty()) {
            text += " : ";
            text += value;
        }
        text += '\n';
    }
    return text;
}

} // namespace kvl
