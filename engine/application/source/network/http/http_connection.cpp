#include "network/http/http_connection.h"

#include "platform/network/socket.h"

#include <utility>
#include <vector>

HttpConnection::HttpConnection(const kvl::SocketAddress& address, std::string request_text)
    : _socket(0), _request_text(std::move(request_text)) {
    _socket.set_blocking(false);
    _state = CONNECTING;
    if (!_socket.connect(address) && !kvl::Socket::would_block())
        fail();
}

void HttpConnection::fail() {
    _error_text = platform::socket_error_text(platform::last_socket_error());
    _state = FAILED;
}

void HttpConnection::step() {
    switch (_state) {
    case CONNECTING: {
        std::vector<kvl::Socket*> read;
        std::vector<kvl::Socket*> write{&_socket};
        std::vector<kvl::Socket*> error;
        if (!kvl::select_sockets(read, write, error, true, 0, 1))
            fail();
        else if (!write.empty())
            _state = SENDING;
        break;
    }
    case SENDING: {
        const int32_t rest = static_cast<int32_t>(_request_text.size() - _sent);
        const int32_t sent = _socket.write_bytes(_request_text.data() + _sent, rest);
        if (sent >= 0) {
            _sent += static_cast<size_t>(sent);
            if (_sent == _request_text.size())
                _state = RECEIVING;
        } else if (!kvl::Socket::would_block()) {
            fail();
        }
        break;
    }
    case RECEIVING: {
        const int32_t received = _socket.read_bytes(_receive_buffer, sizeof(_receive_buffer));
        if (received > 0)
            _response_text.append(_receive_buffer, static_cast<size_t>(received));
        else if (received == 0)
            _state = DONE;
        else if (!kvl::Socket::would_block())
            fail();
        break;
    }
    default:
        break;
    }
}
