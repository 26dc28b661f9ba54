#include "network/http/http.h"

#include "korvelx/script/binding/script_callback.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/utility/error.h"

#include "lua.h"

#include <utility>

namespace {

// The port after the colon: one to five digits and nothing else, 1..65535;
// 0 for anything else, so that no junk reaches another port.
int32_t http_port(const std::string& text) {
    if (text.empty() || text.size() > 5)
        return 0;
    int32_t port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

kvl::SocketAddress http_address(const std::string& address) {
    const size_t colon = address.find(':');
    // Throws "invalid ip address (<host>)".
    const kvl::IpAddress ip(address.substr(0, colon));
    if (colon == std::string::npos)
        return kvl::SocketAddress(ip, 80);
    const int32_t port = http_port(address.substr(colon + 1));
    KVL_CHECK_MSG(port != 0, "invalid address or port (" + address + ")");
    return kvl::SocketAddress(ip, port);
}

} // namespace

bool Http::is_address(const std::string& address) {
    const size_t colon = address.find(':');
    kvl::IpAddress ip;
    return kvl::IpAddress::parse(address.substr(0, colon), ip) &&
           (colon == std::string::npos || http_port(address.substr(colon + 1)) != 0);
}

namespace {

// The callback with a flag and a text, when it is still a live function.
void call_http_back(const kvl::ScriptRef& callback, bool success, const std::string& text) {
    lua_State* L = callback.state();
    kvl::ScriptCallback call(callback);
    {
        kvl::script::StackGuard guard(L);
        lua_pushboolean(L, success);
        call.arguments().emplace_back(L, -1);
    }
    call.add_string_argument(text);
    call.call();
}

bool live_function(const kvl::ScriptRef& callback) {
    if (!callback.can_deref())
        return false;
    lua_State* L = callback.state();
    kvl::script::StackGuard guard(L);
    return lua_isfunction(L, callback.deref(L));
}

} // namespace

void Http::request(const kvl::ScriptRef& callback, const std::string& address, const std::string& text) {
    const kvl::SocketAddress target = http_address(address);
    HttpRequest request;
    request.connection = std::make_unique<HttpConnection>(target, text);
    request.callback = callback;
    _clock.now(&request.start);
    request.timeout = _timeout;
    _requests.push_back(std::move(request));
}

void Http::update() {
    // Callbacks may queue new requests: those wait for the next frame.
    std::vector<HttpRequest> pending = std::move(_requests);
    _requests.clear();
    std::vector<HttpRequest> kept;
    for (size_t i = 0; i < pending.size(); ++i) {
        HttpRequest& request = pending[i];
        request.connection->step();
        if (!live_function(request.callback))
            continue;
        const HttpConnection::State state = request.connection->state();
        try {
            if (state == HttpConnection::DONE) {
                call_http_back(request.callback, true, request.connection->response_text());
                continue;
            }
            if (state == HttpConnection::FAILED) {
                call_http_back(request.callback, false, request.connection->error_text());
                continue;
            }
            int64_t now = 0;
            _clock.now(&now);
            if (_clock.seconds_between(now, request.start) > request.timeout) {
                request.connection.reset();
                call_http_back(request.callback, false, "timeout");
                continue;
            }
        } catch (...) {
            // A failing callback ends the frame; the requests not yet reached stay queued.
            for (size_t j = i + 1; j < pending.size(); ++j)
                kept.push_back(std::move(pending[j]));
            for (auto& added : _requests)
                kept.push_back(std::move(added));
            _requests = std::move(kept);
            throw;
        }
        kept.push_back(std::move(request));
    }
    for (auto& added : _requests)
        kept.push_back(std::move(added));
    _requests = std::move(kept);
}
