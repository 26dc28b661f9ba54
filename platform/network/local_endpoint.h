#pragma once
// A message endpoint for tools of the same user: a Unix-domain socket that
// keeps message boundaries (SOCK_SEQPACKET), in place of a named pipe. Its file
// has mode 0600 and every peer's uid is checked against ours.
#include <cstddef>
#include <string>

namespace platform {

using EndpointHandle = int;
constexpr EndpointHandle kInvalidEndpoint = -1;

// "$XDG_RUNTIME_DIR/<name>", else "/tmp/<name>-<uid>".
std::string local_endpoint_path(const std::string& name);

// Listens at path (non-blocking). A stale socket file left by a dead process
// is replaced; a live one is not (EADDRINUSE). kInvalidEndpoint on failure.
EndpointHandle local_endpoint_listen(const std::string& path, int backlog);
// One waiting peer, non-blocking, or kInvalidEndpoint. A peer of another user
// is refused and closed (EPERM).
EndpointHandle local_endpoint_accept(EndpointHandle listener);
// Connects a client (blocking).
EndpointHandle local_endpoint_connect(const std::string& path);
void local_endpoint_close(EndpointHandle handle);
void local_endpoint_remove(const std::string& path);

// One message of at most size bytes without waiting: its length, 0 when the
// peer has gone, -1 with would_block when nothing waits, or -1 on failure.
// truncated tells that the message was longer than size (the rest is lost).
int local_message_receive(EndpointHandle handle, void* buffer, std::size_t size, bool& truncated,
                          bool& would_block);
// Sends one message without waiting: its length, or -1 (would_block when the
// peer's queue is full).
int local_message_send(EndpointHandle handle, const void* data, std::size_t size, bool& would_block);
// Blocking receive, for clients.
int local_message_receive_wait(EndpointHandle handle, void* buffer, std::size_t size);

std::string last_endpoint_error_text();

} // namespace platform
