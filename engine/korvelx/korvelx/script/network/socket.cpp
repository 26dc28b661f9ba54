#include "korvelx/script/network/socket.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cerrno>

namespace kvl {

Socket::Socket() : _record(new Record) {}

Socket::Socket(int32_t type) : _record(nullptr) {
    if (type != 0 && type != 1)
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "type == 0 || type == 1",
                            "Unsupported socket type " + std::to_string(type));
    const platform::SocketHandle handle =
        platform::socket_open(type == 0 ? platform::SocketKind::tcp : platform::SocketKind::udp);
    if (handle == platform::kInvalidSocket)
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "handle != INVALID_SOCKET",
                            "[Network] Cannot create socket. Error: " +
                                platform::socket_error_text(platform::last_socket_error()));
    _record = new Record;
    _record->handle = handle;
}

Socket::Socket(const Socket& other) : _record(other._record) {
    if (_record)
        ++_record->count;
}

Socket& Socket::operator=(const Socket& other) {
    if (_record != other._record) {
        close();
        _record = other._record;
        if (_record)
            ++_record->count;
    }
    return *this;
}

Socket::~Socket() { close(); }

void Socket::close() {
    if (!_record)
        return;
    if (_record->count < 2) {
        if (_record->handle != platform::kInvalidSocket && !platform::socket_close(_record->handle))
            log_inf << "[Socket] Close socket failed. Error: "
                    << platform::socket_error_text(platform::last_socket_error()) << "\n";
        delete _record;
    } else {
        --_record->count;
    }
    _record = nullptr;
}

bool Socket::set_blocking(bool blocking) { return platform::socket_set_blocking(handle(), blocking); }

bool Socket::bind(const SocketAddress& address) {
    return platform::socket_bind(handle(), address.address.value, static_cast<uint16_t>(address.port));
}

bool Socket::listen(int32_t backlog) { return platform::socket_listen(handle(), backlog); }

Socket* Socket::accept(SocketAddress& peer) {
    uint32_t address = 0;
    uint16_t port = 0;
    const platform::SocketHandle accepted = platform::socket_accept(handle(), address, port);
    if (accepted == platform::kInvalidSocket)
        return nullptr;
    peer = SocketAddress(IpAddress(address), port);
    auto* record = new Record;
    record->handle = accepted;
    return new Socket(record);
}

bool Socket::connect(const SocketAddress& address) {
    return platform::socket_connect(handle(), address.address.value, static_cast<uint16_t>(address.port));
}

int32_t Socket::write_bytes(const void* data, int32_t length) {
    return platform::socket_send(handle(), data, length);
}

int32_t Socket::read_bytes(void* buffer, int32_t size) { return platform::socket_recv(handle(), buffer, size); }

bool Socket::local_address(SocketAddress& out) const {
    uint32_t address = 0;
    uint16_t port = 0;
    if (!platform::socket_local_address(handle(), address, port))
        return false;
    out = SocketAddress(IpAddress(address), port);
    return true;
}

bool Socket::would_block() { return platform::last_socket_error_would_block(); }

platform::SocketHandle Socket::handle() const {
    if (_record)
        return _record->handle;
    // A closed socket has nothing to work on; calls on it fail like a bad handle.
    return platform::kInvalidSocket;
}

int32_t Socket::share_count() const { return _record ? _record->count : 0; }

bool select_sockets(std::vector<Socket*>& read, std::vector<Socket*>& write, std::vector<Socket*>& error,
                    bool use_timeout, int32_t seconds, int32_t microseconds) {
    constexpr size_t kSetSize = 64;
    auto handles_of = [](const std::vector<Socket*>& list) {
        if (list.size() > kSetSize)
            throw_check_failure(KVL_SOURCE_PATH, __LINE__, "list.size() <= FD_SETSIZE",
                                "Cannot run select on " + std::to_string(list.size()) + " sockets.");
        std::vector<platform::SocketHandle> handles;
        handles.reserve(list.size());
        for (const Socket* s : list)
            handles.push_back(s ? s->handle() : platform::kInvalidSocket);
        return handles;
    };
    const auto read_handles = handles_of(read);
    const auto write_handles = handles_of(write);
    const auto error_handles = handles_of(error);

    int64_t timeout_us = -1;
    if (use_timeout) {
        timeout_us = static_cast<int64_t>(seconds) * 1000000 + static_cast<int64_t>(microseconds);
        if (timeout_us < 0)
            timeout_us = 0;
    }
    std::vector<bool> read_ready, write_ready, error_ready;
    if (!platform::socket_select(read_handles, write_handles, error_handles, timeout_us,
                                 read_ready, write_ready, error_ready))
        return false;

    auto keep_ready = [](std::vector<Socket*>& list, const std::vector<bool>& ready) {
        std::vector<Socket*> kept;
        for (size_t i = 0; i < list.size(); ++i)
            if (ready[i])
                kept.push_back(list[i]);
        list.swap(kept);
    };
    keep_ready(read, read_ready);
    keep_ready(write, write_ready);
    keep_ready(error, error_ready);
    return true;
}

} // namespace kvl
