#pragma once
// Users of the socket API. Each owner that uses sockets (the application, the
// console server, the remote-debugger connection) keeps one NetworkApi for as
// long as it does; the first user brings the API up and the last takes it down.
// POSIX sockets need no start-up, so only the user count remains of that.
#include <cstdint>

namespace kvl {

class NetworkApi {
public:
    NetworkApi();
    ~NetworkApi();
    NetworkApi(const NetworkApi&) = delete;
    NetworkApi& operator=(const NetworkApi&) = delete;

    // The number of live users.
    static int32_t user_count();
};

// Drops one user; what the destructor of NetworkApi does.
void winsock_release();

} // namespace kvl
