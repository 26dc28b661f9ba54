#include "platform/network/local_endpoint.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

thread_local int t_last_error = 0;

bool make_address(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        t_last_error = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int fail() {
    t_last_error = errno;
    return kInvalidEndpoint;
}

} // namespace

std::string local_endpoint_path(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/" + name;
    return "/tmp/" + name + "-" + std::to_string(::geteuid());
}

EndpointHandle local_endpoint_listen(const std::string& path, int backlog) {
    sockaddr_un address;
    if (!make_address(path, address))
        return kInvalidEndpoint;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            t_last_error = EEXIST;
            return kInvalidEndpoint;
        }
        // A socket file nobody answers on was left by a process that died.
        const EndpointHandle probe = local_endpoint_connect(path);
        if (probe != kInvalidEndpoint) {
            ::close(probe);
            t_last_error = EADDRINUSE;
            return kInvalidEndpoint;
        }
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail();
    // The mode the socket file is created with; set again after bind in case
    // the system ignores it.
    ::fchmod(fd, 0600);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, backlog) != 0) {
        t_last_error = errno;
        ::close(fd);
        return kInvalidEndpoint;
    }
    return fd;
}

EndpointHandle local_endpoint_accept(EndpointHandle listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return fail();
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
        ::close(fd);
        t_last_error = EPERM;
        return kInvalidEndpoint;
    }
    return fd;
}

EndpointHandle local_endpoint_connect(const std::string& path) {
    sockaddr_un address;
    if (!make_address(path, address))
        return kInvalidEndpoint;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        t_last_error = errno;
        ::close(fd);
        return kInvalidEndpoint;
    }
    return fd;
}

void local_endpoint_close(EndpointHandle handle) {
    if (handle >= 0)
        ::close(handle);
}

void local_endpoint_remove(const std::string& path) { ::unlink(path.c_str()); }

int local_message_receive(EndpointHandle handle, void* buffer, std::size_t size, bool& truncated,
                          bool& would_block) {
    truncated = false;
    would_block = false;
    const ssize_t n = ::recv(handle, buffer, size, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
        t_last_error = errno;
        would_block = errno == EAGAIN || errno == EWOULDBLOCK;
        return -1;
    }
    // With MSG_TRUNC the result is the message's real length.
    if (static_cast<std::size_t>(n) > size) {
        truncated = true;
        return static_cast<int>(size);
    }
    return static_cast<int>(n);
}

int local_message_send(EndpointHandle handle, const void* data, std::size_t size, bool& would_block) {
    would_block = false;
    const ssize_t n = ::send(handle, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
        t_last_error = errno;
        would_block = errno == EAGAIN || errno == EWOULDBLOCK;
        return -1;
    }
    return static_cast<int>(n);
}

int local_message_receive_wait(EndpointHandle handle, void* buffer, std::size_t size) {
    const ssize_t n = ::recv(handle, buffer, size, 0);
    if (n < 0)
        t_last_error = errno;
    return static_cast<int>(n);
}

std::string last_endpoint_error_text() {
    char buffer[256];
    const char* text = ::strerror_r(t_last_error, buffer, sizeof(buffer));
    return text ? text : "";
}

} // namespace platform
