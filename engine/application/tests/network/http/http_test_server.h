#pragma once
// A small HTTP/1.0 server thread on 127.0.0.1 for one connection: it reads the
// request (up to the empty line and a Content-Length body), then answers,
// answers in part, or stays silent, as the test asks. Every wait ends when
// the server is destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace kvl_test {

// A port nothing listens on: bound once by the system's choice, then let go.
inline int unused_local_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

class HttpTestServer {
public:
    enum class Mode { answer, answer_part, silent };

    HttpTestServer(Mode mode, std::string answer) : _mode(mode), _answer(std::move(answer)) {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { serve(); });
    }
    ~HttpTestServer() {
        _stop = true;
        _thread.join();
        ::close(_listener);
    }

    int port() const { return _port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(_port); }
    std::string request() const {
        std::lock_guard<std::mutex> hold(_lock);
        return _request;
    }
    // True once the client closed its side of a connection the server kept open.
    bool client_closed() const { return _client_closed; }

private:
    // Waits in short steps until ready or stopped: a game under a loaded
    // sanitizer run may take long to start, and the test's end stops it.
    bool wait_for(int socket, short events) {
        while (!_stop) {
            pollfd entry{socket, events, 0};
            if (::poll(&entry, 1, 10) > 0)
                return true;
        }
        return false;
    }
    void serve() {
        if (!wait_for(_listener, POLLIN))
            return;
        const int client = ::accept(_listener, nullptr, nullptr);
        if (client < 0)
            return;
        std::string received;
        size_t wanted = std::string::npos;
        while (wanted == std::string::npos || received.size() < wanted) {
            if (!wait_for(client, POLLIN))
                break;
            char buffer[4096];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
            const size_t end = received.find("\r\n\r\n");
            if (end != std::string::npos && wanted == std::string::npos) {
                const size_t field = received.find("Content-Length: ");
                const size_t body = field != std::string::npos && field < end
                                        ? static_cast<size_t>(std::atoi(received.c_str() + field + 16))
                                        : 0;
                wanted = end + 4 + body;
            }
        }
        {
            std::lock_guard<std::mutex> hold(_lock);
            _request = received;
        }
        if (_mode != Mode::silent)
            ::send(client, _answer.data(), _answer.size(), MSG_NOSIGNAL);
        if (_mode == Mode::answer) {
            ::close(client);
            return;
        }
        // Kept open until the client lets go or the test ends.
        while (!_stop) {
            pollfd entry{client, POLLIN, 0};
            if (::poll(&entry, 1, 10) > 0) {
                char buffer[64];
                if (::recv(client, buffer, sizeof buffer, 0) <= 0) {
                    _client_closed = true;
                    break;
                }
            }
        }
        ::close(client);
    }

    Mode _mode;
    std::string _answer;
    int _listener = -1;
    int _port = 0;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _client_closed{false};
    mutable std::mutex _lock;
    std::string _request;
};

} // namespace kvl_test
