#include "korvelx/script/remotedebugger/lua_remote_debugger_impl.h"

#include "korvelx/script/remotedebugger/debugger_framing.h"
#include "korvelx/script/remotedebugger/lua_debug_stack.h"
#include "korvelx/script/remotedebugger/lua_remote_connection.h"
#include "korvelx/script/remotedebugger/lua_remote_debugger.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

namespace kvl {

namespace {

bool starts_with(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// The id after "<command>@", read like atoi.
int32_t request_id(const std::string& request) {
    const std::size_t at = request.find('@');
    return at == std::string::npos ? 0 : std::atoi(request.c_str() + at + 1);
}

bool equals_ignoring_case(const std::string& text, const char* word) {
    const std::string other(word);
    return text.size() == other.size() &&
           std::equal(text.begin(), text.end(), other.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// A request that names something unsuitable is the client's fault: logged, and the game goes on.
void log_ignored_request(const std::string& request, const std::string& reason) {
    log_err << "[RemoteDebugger] Request \"" << request << "\" ignored: " << reason << std::endl;
}

} // namespace

LuaRemoteDebuggerImpl::LuaRemoteDebuggerImpl(LuaRemoteConnection* connection, lua_State* L,
                                             LuaRemoteStopCallback callback, int32_t argument, bool start_watcher)
    : LuaDebugger(L, true), _connection(connection), _callback(callback), _argument(argument) {
    if (!start_watcher)
        return;
    ThreadManager* threads = ThreadManager::instance();
    if (threads)
        _watcher = threads->create_thread("kvlLuaDbgHelper", &LuaRemoteDebuggerImpl::watcher_entry, this,
                                          THREAD_PRIORITY_NORMAL, 0);
    if (_watcher == INVALID_THREAD_ID)
        log_err << "[RemoteDebugger] Cannot start the suspend watcher; \"suspend\" will not be heard" << std::endl;
}

LuaRemoteDebuggerImpl::~LuaRemoteDebuggerImpl() {
    if (_watcher != INVALID_THREAD_ID) {
        _stop_event.set();
        _stopped_event.wait();
    }
    clear_stack();
}

uint32_t LuaRemoteDebuggerImpl::watcher_entry(void* self) {
    static_cast<LuaRemoteDebuggerImpl*>(self)->watch_suspend_port();
    return 0;
}

void LuaRemoteDebuggerImpl::watch_suspend_port() {
    DebuggerChannel& suspend = _connection->suspend();
    while (!_stop_event.wait(100)) {
        if (!_connection->request().has_socket() || !_connection->event().has_socket() || !suspend.has_socket())
            break;
        suspend.flush(false);
        bool asked = false;
        std::string message;
        while (suspend.receive(message, false))
            asked = asked || starts_with(message, "suspend");
        if (asked) {
            _stop_reason.store(REMOTE_STOP_SUSPEND, std::memory_order_relaxed);
            set_mode(LUA_DEBUG_STEP_INTO);
            log_inf << "[RemoteDebugger] Suspended" << std::endl;
        }
    }
    _stopped_event.set();
}

void LuaRemoteDebuggerImpl::clear_stack() {
    _stack.reset();
    _registry.clear();
}

void LuaRemoteDebuggerImpl::rebuild_stack() {
    clear_stack();
    _stack = std::make_unique<LuaDebugStack>(*this, _registry, 0);
    _rebuild_pending = false;
}

void LuaRemoteDebuggerImpl::send_stack() {
    DebuggerChannel& request = _connection->request();
    request.send(DecimalText(_stack ? _stack->count() : 0), true);
    if (_stack)
        _stack->write(request);
}

void LuaRemoteDebuggerImpl::resume_with(int32_t reason, int32_t mode) {
    _stop_reason.store(reason, std::memory_order_relaxed);
    set_mode(mode);
}

DebugVariable* LuaRemoteDebuggerImpl::requested_variable(int32_t id, const std::string& request) const {
    if (_registry.holds(id))
        return _registry.find(id);
    // A client's stale or mistyped id is ordinary: logged like any request
    // that fails, without raising a check that captures the C stack.
    log_ignored_request(request, DebugVariableRegistry::missing_text(id));
    return nullptr;
}

void LuaRemoteDebuggerImpl::serve_change(const std::string& request) {
    const std::size_t first = request.find('@');
    const std::size_t second = first == std::string::npos ? std::string::npos : request.find('@', first + 1);
    if (second == std::string::npos || second + 1 >= request.size()) {
        log_wrn << "[RemoteDebugger] Malformed chg request" << std::endl;
        return;
    }
    // The id runs up to the second "@".
    const int32_t id = std::atoi(request.substr(first + 1, second - first - 1).c_str());
    DebugVariable* variable = requested_variable(id, request);
    if (!variable)
        return;
    const std::string value = request.substr(second + 1);
    log_inf << "Changing: " << variable->path() << "\n" << std::flush;
    log_inf << "To: " << value << "\n" << std::flush;
    lua_State* L = state();
    const int top = lua_gettop(L);
    if (equals_ignoring_case(value, "nil"))
        lua_pushnil(L);
    else if (equals_ignoring_case(value, "true"))
        lua_pushboolean(L, 1);
    else if (equals_ignoring_case(value, "false"))
        lua_pushboolean(L, 0);
    else if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        lua_pushlstring(L, value.data() + 1, value.size() - 2);
    else
        lua_pushnumber(L, static_cast<lua_Number>(std::atof(value.c_str())));
    try {
        variable->set_value();
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    lua_settop(L, top);
    _rebuild_pending = true;
    _connection->event().send("resumed client", true);
    _connection->event().send("suspended step", true);
}

bool LuaRemoteDebuggerImpl::serve_request(const std::string& request, std::string& reply) {
    if (LuaRemoteDebugger::instance().handle_breakpoint_request(request))
        return false;
    if (starts_with(request, "stepinto")) {
        resume_with(REMOTE_STOP_STEP_INTO, LUA_DEBUG_STEP_INTO);
        reply = "resumed stepinto";
        return true;
    }
    if (starts_with(request, "stepover")) {
        resume_with(REMOTE_STOP_STEP_OVER, LUA_DEBUG_STEP_OVER);
        reply = "resumed stepover";
        return true;
    }
    if (starts_with(request, "stepreturn")) {
        resume_with(REMOTE_STOP_STEP_RETURN, LUA_DEBUG_STEP_RETURN);
        reply = "resumed stepreturn";
        return true;
    }
    if (starts_with(request, "resume")) {
        resume_with(REMOTE_STOP_BREAKPOINT, LUA_DEBUG_RUN);
        reply = "resumed client";
        return true;
    }
    if (request == "exit") {
        // The acknowledgement is not left queued behind.
        _connection->request().flush(true);
        log_inf << "[RemoteDebugger] Exit requested" << std::endl;
        exit_application(0);
    }
    const bool names_variables = starts_with(request, "stack") || starts_with(request, "chg") ||
                                 starts_with(request, "children") || starts_with(request, "refresh");
    if (!names_variables)
        return false;
    // The model is built when first asked for: a stop served only with
    // breakpoints and a resume never describes the stack.
    if (_rebuild_pending)
        rebuild_stack();
    // Requests that name a variable may name one that is gone or unsuitable:
    // that is the client's fault and must not end the game.
    lua_State* L = state();
    const int top = lua_gettop(L);
    try {
        if (starts_with(request, "stack"))
            send_stack();
        else if (starts_with(request, "chg"))
            serve_change(request);
        else if (starts_with(request, "children")) {
            if (DebugVariable* variable = requested_variable(request_id(request), request)) {
                // Asked of a value without children as often as of a table:
                // refused here without the raise send_children would make.
                if (variable->children_count() > 0)
                    variable->send_children(_connection->request(), _registry);
                else
                    log_ignored_request(request, DebugVariable::without_children_text);
            }
        } else if (starts_with(request, "refresh")) {
            if (DebugVariable* variable = requested_variable(request_id(request), request))
                variable->write(_connection->request());
        }
    } catch (const std::exception& error) {
        lua_settop(L, top);
        log_ignored_request(request, error.what());
    }
    return false;
}

void LuaRemoteDebuggerImpl::on_break() {
    LuaRemoteDebugger& manager = LuaRemoteDebugger::instance();
    if (LuaProfiler* profiler = manager.profiler(); profiler && (profiler->recording() || profiler->armed()))
        return;
    lua_Debug level_record;
    const lua_Debug* record = current_record();
    if (!record) {
        if (!get_info(0, level_record))
            return;
        record = &level_record;
    }
    const std::string source = record->source ? record->source : "";
    log_inf << "[RemoteDebugger] **** " << source << " [" << record->currentline << "] ****" << std::endl;
    if (_callback)
        _callback(_argument);

    DebuggerChannel& request = _connection->request();
    DebuggerChannel& event = _connection->event();
    if (stop_reason() == REMOTE_STOP_BREAKPOINT)
        event.send("suspended breakpoint L" + std::to_string(record->currentline) + " @" +
                       normalize_source_name(source, LuaProfiler::short_file_names()),
                   true);
    else
        event.send("suspended step", true);
    _stop_reason.store(REMOTE_STOP_BREAKPOINT, std::memory_order_relaxed);

    std::string reply;
    std::string text;
    _rebuild_pending = true;
    while (_connection->is_complete()) {
        const bool received = request.receive(text, false);
        if (received) {
            // The acknowledgements and answers of the requests already read
            // leave together, request channel first, when the gathers close:
            // a socket write per request made a burst of them slow to serve.
            DebuggerChannel::Gather event_gather(event);
            DebuggerChannel::Gather request_gather(request);
            bool resumed = false;
            do {
                request.send_ok(true);
                resumed = serve_request(text, reply);
            } while (!resumed && request.take_message(text));
            if (resumed)
                break;
        }
        request.flush(true);
        event.flush(true);
        // Requests already waiting are served one after another; only an idle client is waited for.
        if (!received)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    request.flush(true);
    event.flush(true);
    if (!reply.empty())
        event.send(reply, true);
    clear_stack();
}

} // namespace kvl
