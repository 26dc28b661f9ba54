#pragma once
// One of the remote debugger's three connections: the accepted socket, a
// receive buffer of one message at most and the framed messages not yet
// sent, in one byte queue. All sockets are non-blocking; waiting sends and
// receives poll. A channel is used by one thread at a time and has no lock.
#include "korvelx/script/network/socket.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

class DebuggerChannel {
public:
    static constexpr int32_t BUFFER_SIZE = 4096;

    // While one is open, sends only queue, so that a request's answer leaves
    // in one socket write instead of one per line. Closing the last one sends
    // what is queued without waiting; what the socket cannot take now stays
    // queued for the next flush.
    class Gather {
    public:
        explicit Gather(DebuggerChannel& channel) : _channel(channel) { ++_channel._gathering; }
        ~Gather() {
            if (--_channel._gathering == 0)
                _channel.flush(false);
        }
        Gather(const Gather&) = delete;
        Gather& operator=(const Gather&) = delete;

    private:
        DebuggerChannel& _channel;
    };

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

    void send(std::string_view text, bool wait) { send_parts({text}, wait); }
    // One message made of the parts one after the other.
    void send_parts(std::initializer_list<std::string_view> parts, bool wait);
    void send_ok(bool wait) { send("ok", wait); }
    // Sends queued messages in order; without wait it stops at the first send
    // the socket cannot take now. A partial send keeps the rest at the front.
    void flush(bool wait);
    // The next complete message. Without wait false when none is complete
    // yet; false once the socket is gone. A peer that fills the buffer
    // without ending its line is dropped ("Line too long" on "ERR").
    bool receive(std::string& text, bool wait);
    // The next complete message among the bytes already read, without
    // reading the socket; false when none is complete.
    bool take_message(std::string& text);

    // Reads what is pending without taking a message, to notice a peer that
    // has gone; false once the socket is gone.
    bool check_alive();

    // The number of framed messages (or rests of one) still queued.
    std::size_t queued() const { return _ends.size() - _ends_sent; }
    // Test seam: the socket (null when none).
    Socket* socket() { return _socket.get(); }

private:
    // Moves the bytes not taken yet to the front of the buffer.
    void compact();
    void forget_queue();

    std::string _name;
    std::unique_ptr<Socket> _socket;
    std::atomic<bool> _connected{false};
    char _buffer[BUFFER_SIZE];
    int32_t _buffer_start = 0; // the first byte not taken yet
    int32_t _buffer_pos = 0;   // the end of the bytes read
    // Framed messages queued; _out_sent bytes of them are sent already. The
    // storage is kept from message to message.
    std::string _out;
    std::size_t _out_sent = 0;
    // Where each queued message ends in _out; the first _ends_sent are sent.
    std::vector<std::size_t> _ends;
    std::size_t _ends_sent = 0;
    int32_t _gathering = 0;
};

} // namespace kvl
