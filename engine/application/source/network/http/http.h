#pragma once
// Plain HTTP/1.0 requests for scripts. A script hands over a request text and
// a callback; every frame each pending request does one step of socket work,
// and its callback hears (true, response), (false, error text) or
// (false, "timeout") once. Auto-created: the first user makes it; the
// application deletes it, closing what is still pending without a call.
#include "network/http/http_connection.h"

#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/auto_created_singleton.h"
#include "korvelx/utility/timers/stopwatch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HttpRequest {
    std::unique_ptr<HttpConnection> connection;
    kvl::ScriptRef callback;
    int64_t start = 0;
    // Copied when the request was made: later changes leave it alone.
    float timeout = 0.0f;
};

class Http : public kvl::AutoCreatedSingleton<Http>, public kvl::ScriptReference<Http> {
public:
    static constexpr uint32_t TYPE_ID = 0x9D4D43DE;
    static constexpr const char* TYPE_NAME = "Http";
    Http() { register_instance(this); }

    float timeout() const { return _timeout; }
    void set_timeout(float seconds) { _timeout = seconds; }

    // Queues a request to "a.b.c.d[:port]" (port 80 without one). A host that
    // is no dotted address throws "invalid ip address (<host>)"; a port that
    // is not wholly a number in 1..65535 throws "invalid address or port
    // (<address>)". Nothing is queued then.
    void request(const kvl::ScriptRef& callback, const std::string& address, const std::string& text);
    // Whether request takes address: "a.b.c.d", or "a.b.c.d:port" with a
    // port from 1 to 65535.
    static bool is_address(const std::string& address);

    // One step of every request, in the order they were made; finished ones
    // call back and go.
    void update();

    size_t pending() const { return _requests.size(); }

    // "build", "parse", "request", "get", "timeout", "set_timeout".
    static void register_script_methods(kvl::script::ClassBinding<Http>& binding);

private:
    std::vector<HttpRequest> _requests;
    float _timeout = 600.0f;
    kvl::Stopwatch _clock;
};
