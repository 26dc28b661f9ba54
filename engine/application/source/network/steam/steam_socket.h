#pragma once
// The thin layer over Steam's peer-to-peer messages: one message out, one
// message in, accepting sessions and remembering which ones failed.
#include "network/datagram_sender.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct P2PSessionRequest_t;
struct P2PSessionConnectFail_t;

namespace kvl::network::steam {

using ::Address;

class Socket {
public:
    Socket() = default;
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // The size when Steam takes the message, -1 when it refuses.
    int32_t send_to(const void* data, int32_t size, const Address& to, int32_t send_type);
    // The message's size with the sender at port 0, or 0 without one.
    int32_t receive_from(void* buffer, int32_t capacity, Address& from);
    void set_client();
    void set_server();
    void close();

    void on_session_request_callback(const P2PSessionRequest_t& request);
    void on_session_connect_fail_callback(const P2PSessionConnectFail_t& failure);

    bool is_failed_peer(uint64_t id) const;
    bool has_session(uint64_t id) const;
    void set_accepting(bool accepting) { _accepting = accepting; }
    bool accepting() const { return _accepting; }
    uint64_t last_peer() const { return _last_peer; }
    // Why the last send was refused, as a line's text.
    const std::string& last_error_string() const { return _last_error; }

private:
    void register_callbacks();
    void remove_callbacks();

    bool _accepting = false;
    std::vector<uint64_t> _session_peers;
    std::vector<std::pair<uint64_t, uint8_t>> _failed_sessions;
    uint64_t _last_peer = 0;
    std::string _last_error;
};

} // namespace kvl::network::steam
