#include "platform/network/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

thread_local int t_last_socket_error = 0;

// Records the outcome of the call that just returned.
template <class T>
T record(T result, bool ok) {
    t_last_socket_error = ok ? 0 : errno;
    return result;
}

sockaddr_in make_address(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

} // namespace

SocketHandle socket_open(SocketKind kind) {
    const int type = kind == SocketKind::tcp ? SOCK_STREAM : SOCK_DGRAM;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    return record(fd < 0 ? kInvalidSocket : fd, fd >= 0);
}

bool socket_close(SocketHandle handle) {
    const int r = ::close(handle);
    return record(r == 0, r == 0);
}

bool socket_set_blocking(SocketHandle handle, bool blocking) {
    int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0)
        return record(false, false);
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    const int r = ::fcntl(handle, F_SETFL, flags);
    return record(r == 0, r == 0);
}

bool socket_bind(SocketHandle handle, uint32_t address, uint16_t port) {
    int type = 0;
    socklen_t type_length = sizeof(type);
    if (::getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &type_length) == 0 && type == SOCK_STREAM) {
        const int on = 1;
        ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    const sockaddr_in sa = make_address(address, port);
    const int r = ::bind(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    return record(r == 0, r == 0);
}

bool socket_listen(SocketHandle handle, int backlog) {
    const int r = ::listen(handle, backlog);
    return record(r == 0, r == 0);
}

SocketHandle socket_accept(SocketHandle handle, uint32_t& peer_address, uint16_t& peer_port) {
    sockaddr_storage ss{};
    socklen_t length = sizeof(ss);
    const int fd = ::accept4(handle, reinterpret_cast<sockaddr*>(&ss), &length, SOCK_CLOEXEC);
    if (fd < 0)
        return record(kInvalidSocket, false);
    if (ss.ss_family != AF_INET) {
        ::close(fd);
        t_last_socket_error = EFAULT;
        return kInvalidSocket;
    }
    const auto* sa = reinterpret_cast<const sockaddr_in*>(&ss);
    peer_address = ntohl(sa->sin_addr.s_addr);
    peer_port = ntohs(sa->sin_port);
    return record(fd, true);
}

bool socket_connect(SocketHandle handle, uint32_t address, uint16_t port) {
    const sockaddr_in sa = make_address(address, port);
    const int r = ::connect(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    return record(r == 0, r == 0);
}

int socket_send(SocketHandle handle, const void* data, int length) {
    if (length < 0)
        length = 0;
    const ssize_t n = ::send(handle, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    return record(n < 0 ? -1 : static_cast<int>(n), n >= 0);
}

int socket_recv(SocketHandle handle, void* buffer, int size) {
    if (size < 0)
        size = 0;
    const ssize_t n = ::recv(handle, buffer, static_cast<size_t>(size), 0);
    return record(n < 0 ? -1 : static_cast<int>(n), n >= 0);
}

bool socket_local_address(SocketHandle handle, uint32_t& address, uint16_t& port) {
    sockaddr_in sa{};
    socklen_t length = sizeof(sa);
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&sa), &length) != 0 || sa.sin_family != AF_INET)
        return record(false, false);
    address = ntohl(sa.sin_addr.s_addr);
    port = ntohs(sa.sin_port);
    return record(true, true);
}

int last_socket_error() { return t_last_socket_error; }

int socket_send_to(SocketHandle handle, const void* data, int length, uint32_t address, uint16_t port) {
    if (length < 0)
        length = 0;
    const sockaddr_in sa = make_address(address, port);
    const ssize_t n = ::sendto(handle, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
    return record(n < 0 ? -1 : static_cast<int>(n), n >= 0);
}

int socket_recv_from(SocketHandle handle, void* buffer, int size, uint32_t& address, uint16_t& port) {
    if (size < 0)
        size = 0;
    sockaddr_in sa{};
    socklen_t sa_length = sizeof(sa);
    const ssize_t n =
        ::recvfrom(handle, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&sa), &sa_length);
    if (n >= 0) {
        address = ntohl(sa.sin_addr.s_addr);
        port = ntohs(sa.sin_port);
    }
    return record(n < 0 ? -1 : static_cast<int>(n), n >= 0);
}

void set_last_socket_error(int code) { t_last_socket_error = code; }

bool last_socket_error_would_block() {
    return t_last_socket_error == EWOULDBLOCK || t_last_socket_error == EAGAIN ||
           t_last_socket_error == EINPROGRESS;
}

std::string socket_error_text(int code) {
    char buffer[256];
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof(buffer));
    return text ? std::string(text) : std::string();
}

bool socket_select(const std::vector<SocketHandle>& read, const std::vector<SocketHandle>& write,
                   const std::vector<SocketHandle>& error, int64_t timeout_us, std::vector<bool>& read_ready,
                   std::vector<bool>& write_ready, std::vector<bool>& error_ready) {
    const size_t total = read.size() + write.size() + error.size();
    if (total == 0) {
        t_last_socket_error = EINVAL;
        return false;
    }
    // One poll entry per list entry: a socket in two lists is asked twice.
    std::vector<pollfd> fds;
    fds.reserve(total);
    for (SocketHandle h : read)
        fds.push_back({h, POLLIN, 0});
    for (SocketHandle h : write)
        fds.push_back({h, POLLOUT, 0});
    for (SocketHandle h : error)
        fds.push_back({h, POLLPRI, 0});

    timespec limit{};
    timespec* limit_ptr = nullptr;
    if (timeout_us >= 0) {
        limit.tv_sec = static_cast<time_t>(timeout_us / 1000000);
        limit.tv_nsec = static_cast<long>((timeout_us % 1000000) * 1000);
        limit_ptr = &limit;
    }
    int r;
    do {
        r = ::ppoll(fds.data(), fds.size(), limit_ptr, nullptr);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return record(false, false);

    size_t i = 0;
    // Readable covers a closed peer and a pending error, as select reports them;
    // writable covers a failed connection; the error list is urgent data or an error.
    auto fill = [&](const std::vector<SocketHandle>& list, std::vector<bool>& ready, short mask) {
        ready.assign(list.size(), false);
        for (size_t k = 0; k < list.size(); ++k, ++i)
            ready[k] = list[k] >= 0 && (fds[i].revents & mask) != 0;
    };
    fill(read, read_ready, POLLIN | POLLHUP | POLLERR);
    fill(write, write_ready, POLLOUT | POLLHUP | POLLERR);
    fill(error, error_ready, POLLPRI | POLLERR);
    return record(true, true);
}

bool interface_addresses(std::vector<InterfaceRow>& rows) {
    rows.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return record(false, false);
    for (const ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        InterfaceRow row;
        row.address = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        if (it->ifa_netmask && it->ifa_netmask->sa_family == AF_INET)
            row.mask = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
        rows.push_back(row);
    }
    ::freeifaddrs(list);
    return record(true, true);
}

bool host_name(std::string& name, std::size_t buffer_size) {
    std::vector<char> buffer(buffer_size + 1, '\0');
    if (::gethostname(buffer.data(), buffer_size) != 0)
        return record(false, false);
    name.assign(buffer.data());
    return record(true, true);
}

} // namespace platform
