#pragma once
// A reference-counted IPv4 socket. Copies share one handle record; the last
// owner to close (or be destroyed) closes the handle. The share count is a
// plain integer: all sharers of one handle belong to one thread at a time.
// Operations report failure by their result; the caller reads would_block or
// the calling thread's last socket error.
#include "korvelx/script/network/ip_address.h"
#include "platform/network/socket.h"

#include <cstdint>
#include <vector>

namespace kvl {

class Socket {
public:
    // A record that holds no handle.
    Socket();
    // 0 makes a TCP stream socket, 1 a UDP datagram socket. Another type throws
    // "Unsupported socket type <type>"; a refused socket throws
    // "[Network] Cannot create socket. Error: <system text>".
    explicit Socket(int32_t type);
    Socket(const Socket& other);
    Socket& operator=(const Socket& other);
    ~Socket();

    // Drops this owner's share; the last owner closes the handle, logging a
    // failed close on "INF".
    void close();

    bool set_blocking(bool blocking);
    bool bind(const SocketAddress& address);
    bool listen(int32_t backlog);
    // One pending connection as a new heap socket that the caller owns, or null
    // when nothing could be accepted. Fills peer on success.
    Socket* accept(SocketAddress& peer);
    bool connect(const SocketAddress& address);
    // One send of up to length bytes: the count sent, or -1.
    int32_t write_bytes(const void* data, int32_t length);
    // One receive: the count, 0 when the peer has closed, or -1.
    int32_t read_bytes(void* buffer, int32_t size);
    // The address the socket is bound to (to learn the port the system chose for port 0).
    bool local_address(SocketAddress& out) const;

    // True when the calling thread's last socket error means "try again later".
    static bool would_block();

    platform::SocketHandle handle() const;
    // The number of Socket values sharing this handle record (0 when closed).
    int32_t share_count() const;

private:
    struct Record {
        platform::SocketHandle handle = platform::kInvalidSocket;
        int32_t count = 1;
    };
    explicit Socket(Record* record) : _record(record) {}

    Record* _record;
};

// Waits on up to 64 sockets a list (more throws "Cannot run select on <n>
// sockets."). On success each list keeps, in order, the sockets ready for it
// and true is returned; on failure the lists are left unchanged.
bool select_sockets(std::vector<Socket*>& read, std::vector<Socket*>& write, std::vector<Socket*>& error,
                    bool use_timeout, int32_t seconds, int32_t microseconds);

} // namespace kvl
