#pragma once
// One HTTP/1.0 exchange over a non-blocking TCP socket. Each step does one
// piece of socket work, so a request never holds up the frame: connect,
// send the rest of the request, or receive up to 1024 bytes. The response is
// complete when the server closes the connection.
#include "korvelx/script/network/ip_address.h"
#include "korvelx/script/network/socket.h"

#include <cstdint>
#include <string>

class HttpConnection {
public:
    enum State : int32_t { CREATED = 0, CONNECTING = 1, SENDING = 2, RECEIVING = 3, DONE = 4, FAILED = 5 };

    // Opens the socket (the socket layer throws when it cannot) and starts
    // connecting; a connect refused at once fails the connection.
    HttpConnection(const kvl::SocketAddress& address, std::string request_text);
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;
    ~HttpConnection() { _socket.close(); }

    void step();

    State state() const { return _state; }
    const std::string& response_text() const { return _response_text; }
    const std::string& error_text() const { return _error_text; }

private:
    void fail();

    kvl::Socket _socket;
    State _state = CREATED;
    std::string _request_text;
    size_t _sent = 0;
    std::string _error_text;
    std::string _response_text;
    char _receive_buffer[1024];
};
