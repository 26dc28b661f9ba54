#pragma once
// One of the remote debugger's three connections: the accepted socket, a
// receive buffer of one message at most and a queue of framed messages not
// yet sent. All sockets are non-blocking; waiting sends and receives poll.
// A channel is used by one thread at a time and has no lock.
#include "korvelx/script/network/socket.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace kvl {

class DebuggerChannel {
public:
    static constexpr int32_t BUFFER_SIZE = 4096;

    explicit DebuggerChannel(std::string name);
    ~DebuggerChannel();
    DebuggerChannel(const DebuggerChannel&) = delete;
    DebuggerChannel& operator=(const DebuggerChannel&) = delete;

    const std::string& name() const { return _name; }
    // Safe from any thread: the watcher thread asks it of all three channels.
    bool has_socket() const { return _connected.load(std::memory_order_acquire); }

    // One accept attempt on the listener. A failure other than "nothing
    // pending" is logged on "ERR"; the listener stays usable.
    void accept_from(Socket& listener);
    // Closes and drops the socket and forgets what was buffered.
    void disconnect();

    void send(const std::string& text, bool wait);
    void send_ok(bool wait) { send("ok", wait); }
    // Sends queued messages in order; without wait it stops at the first send
    // the socket cannot take now. A partial send keeps the rest at the front.
    void flush(bool wait);
    // The next complete message. Without wait false when none is complete
    // yet; false once the socket is gone. A peer that fills the buffer
    // without ending its line is dropped ("Line too long" on "ERR").
    bool receive(std::string& text, bool wait);

    // Reads what is pending without taking a message, to notice a peer that
    // has gone; false once the socket is gone.
    bool check_alive();

    // The number of framed messages (or rests of one) still queued.
    std::size_t queued() const { return _queue.size(); }
    // Test seam: the socket (null when none).
    Socket* socket() { return _socket.get(); }

private:
    bool take_message(std::string& text);

    std::string _name;
    std::unique_ptr<Socket> _socket;
    std::atomic<bool> _connected{false};
    char _buffer[BUFFER_SIZE];
    int32_t _buffer_pos = 0;
    std::deque<std::string> _queue;
};

} // namespace kvl
