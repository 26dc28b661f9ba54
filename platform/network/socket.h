#pragma once
// IPv4 sockets over the POSIX socket API. Addresses and ports are in host
// order. Every call records its outcome as the calling thread's last socket
// error (0 on success), which the engine reads to tell "would block" from a
// real failure.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

enum class SocketKind { tcp, udp };

// A new IPv4 socket (close-on-exec), or kInvalidSocket.
SocketHandle socket_open(SocketKind kind);
bool socket_close(SocketHandle handle);
bool socket_set_blocking(SocketHandle handle, bool blocking);
// Stream sockets may rebind a port whose old connections linger in TIME_WAIT,
// as on the engine's original platform; two live listeners still conflict.
bool socket_bind(SocketHandle handle, uint32_t address, uint16_t port);
bool socket_listen(SocketHandle handle, int backlog);
// One pending connection, or kInvalidSocket. A peer that is not IPv4 is
// refused: its connection is closed and the last error is EFAULT.
SocketHandle socket_accept(SocketHandle handle, uint32_t& peer_address, uint16_t& peer_port);
bool socket_connect(SocketHandle handle, uint32_t address, uint16_t port);
// One send; a closed peer gives -1 (EPIPE), never a signal.
int socket_send(SocketHandle handle, const void* data, int length);
// One receive: the count, 0 when the peer has closed, or -1.
int socket_recv(SocketHandle handle, void* buffer, int size);
// One datagram to an address and port: the count sent, or -1.
int socket_send_to(SocketHandle handle, const void* data, int length, uint32_t address, uint16_t port);
// One datagram and its sender: the count, or -1. A datagram longer than size
// is cut to size.
int socket_recv_from(SocketHandle handle, void* buffer, int size, uint32_t& address, uint16_t& port);
// The address and port the socket is bound to.
bool socket_local_address(SocketHandle handle, uint32_t& address, uint16_t& port);

int last_socket_error();
void set_last_socket_error(int code);
bool last_socket_error_would_block();
std::string socket_error_text(int code);

// Waits until a socket of one of the lists is ready (readable, writable, or
// with an error or urgent data) or the time-out passes; timeout_us < 0 waits
// without limit. On success each ready vector tells, per entry, whether that
// socket is ready for its list. Entries of kInvalidSocket are never ready.
// With no sockets at all it fails with EINVAL instead of waiting forever.
bool socket_select(const std::vector<SocketHandle>& read, const std::vector<SocketHandle>& write,
                   const std::vector<SocketHandle>& error, int64_t timeout_us, std::vector<bool>& read_ready,
                   std::vector<bool>& write_ready, std::vector<bool>& error_ready);

struct InterfaceRow {
    uint32_t address = 0;
    uint32_t mask = 0;
};

// The IPv4 addresses of the machine's interfaces, in the system's order.
bool interface_addresses(std::vector<InterfaceRow>& rows);
// The machine's host name, read into a buffer of buffer_size bytes.
bool host_name(std::string& name, std::size_t buffer_size);

} // namespace platform
