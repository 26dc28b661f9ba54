#include "korvelx/script/network/network_api.h"

#include "platform/threads/critical_section.h"

namespace kvl {

namespace {

struct UserCount {
    platform::CriticalSection lock{4000};
    int32_t count = 0;
};

// Built on first use and never destroyed, so users made or dropped during
// static destruction still find it.
UserCount& users() {
    static UserCount* count = new UserCount;
    return *count;
}

} // namespace

NetworkApi::NetworkApi() {
    UserCount& u = users();
    platform::ScopedLock lock(u.lock);
    ++u.count;
}

NetworkApi::~NetworkApi() { winsock_release(); }

int32_t NetworkApi::user_count() {
    UserCount& u = users();
    platform::ScopedLock lock(u.lock);
    return u.count;
}

void winsock_release() {
    UserCount& u = users();
    platform::ScopedLock lock(u.lock);
    --u.count;
}

} // namespace kvl
