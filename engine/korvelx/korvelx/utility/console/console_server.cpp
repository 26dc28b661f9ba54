#include "korvelx/utility/console/console_server.h"

#include "korvelx/utility/console/console_threads.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kvl {

namespace {

constexpr int kReadChunk = 2048;
constexpr auto kPollPause = std::chrono::milliseconds(100);

// Commands run from the queue nest this deep on the command thread; lines
// logged there are marked as replies with "^". Read by every logging thread.
std::atomic<int> g_command_depth{0};
std::atomic<std::thread::id> g_command_thread{std::thread::id()};

bool on_command_thread_in_command() {
    return g_command_thread.load() == std::this_thread::get_id() && g_command_depth.load() > 0;
}

void console_sink(const std::string& channel, const std::string& line) {
    if (ConsoleServer* server = ConsoleServer::instance())
        server->output_line(channel, line);
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

void ConsoleCommandQueue::push(const std::string& line) {
    platform::ScopedLock hold(lock);
    lines.push_back(line);
}

ConsoleServerOptions ConsoleServerOptions::configured() {
    ConsoleServerOptions options;
    options.all_interfaces = EngineConfig::get_bool("console_all_interfaces", false);
    return options;
}

ConsoleServer::ConsoleServer(float wait_seconds, bool wait_for_go)
    : ConsoleServer(wait_seconds, wait_for_go, ConsoleServerOptions::configured()) {}

ConsoleServer::ConsoleServer(float wait_seconds, bool wait_for_go, const ConsoleServerOptions& options)
    : _waiting_for_go(wait_for_go) {
    register_instance(this);
    set_console_line_sink(&console_sink);
    try {
        start(wait_seconds, options);
    } catch (...) {
        set_console_line_sink(nullptr);
        throw;
    }
}

void ConsoleServer::start(float wait_seconds, const ConsoleServerOptions& options) {
    const uint32_t address = options.all_interfaces ? 0u : 0x7F000001u;
    _listener = std::make_unique<Socket>(0);
    _listener->set_blocking(false);
    if (!_listener->bind(SocketAddress(IpAddress(address), options.port))) {
        log_wrn << "[ConsoleServer] Failure binding server socket, server will be unavailable" << std::endl;
        // Listening on an unbound socket would pick a random port on every
        // interface here; the server stays without clients instead.
        log_wrn << "[ConsoleServer] Failed to set socket listening state, server will be unavailable" << std::endl;
        _listener->close();
    } else if (!_listener->listen(10)) {
        log_wrn << "[ConsoleServer] Failed to set socket listening state, server will be unavailable" << std::endl;
        _listener->close();
    } else {
        SocketAddress bound;
        if (_listener->local_address(bound))
            _port = bound.port;
    }

    add_command("toggle_console_output", "Enables/disables console output", this,
                &ConsoleServer::toggle_console_output);
    accept_client();

    if (_waiting_for_go) {
        add_command("go", "internal command that will make the console server stop waiting for clients", this,
                    &ConsoleServer::go);
        while (_waiting_for_go) {
            update();
            std::this_thread::sleep_for(kPollPause);
        }
        remove_command("go");
    } else if (wait_seconds > 0 && client_count() == 0) {
        const std::function<double()> clock = options.clock ? options.clock : &steady_seconds;
        const double t0 = clock();
        double elapsed = 0;
        while (client_count() == 0 && elapsed < wait_seconds) {
            accept_client();
            std::this_thread::sleep_for(kPollPause);
            elapsed = clock() - t0;
        }
        log_inf << "Waited " << elapsed << " of " << wait_seconds
                << " seconds for a console connection. Use -wait WAIT to control wait time." << std::endl;
    }
}

ConsoleServer::~ConsoleServer() {
    // No line may reach this server once it starts going away; clearing waits
    // for a line being handed on.
    set_console_line_sink(nullptr);
    _commands.clear();
    std::vector<std::unique_ptr<ConsoleConnection>> clients;
    {
        platform::ScopedLock hold(_lock);
        _dead.clear();
        clients.swap(_clients);
    }
    clients.clear();
    _listener.reset();
}

std::size_t ConsoleServer::client_count() {
    platform::ScopedLock hold(_lock);
    return _clients.size();
}

void ConsoleServer::store_command(const std::string& name, std::unique_ptr<DebugCommandMappingBase> mapping) {
    _commands[name] = std::move(mapping);
}

void ConsoleServer::remove_command(const std::string& name) { _commands.erase(name); }

void ConsoleServer::mark_dead(ConsoleConnection* client) {
    if (std::find(_dead.begin(), _dead.end(), client) == _dead.end())
        _dead.push_back(client);
}

void ConsoleServer::accept_client() {
    bool accepted = false;
    bool blocking_failed = false;
    {
        platform::ScopedLock hold(_lock);
        if (!_listener)
            return;
        SocketAddress peer;
        std::unique_ptr<Socket> socket(_listener->accept(peer));
        if (socket) {
            blocking_failed = !socket->set_blocking(false);
            _clients.push_back(std::make_unique<ConsoleConnection>(std::move(socket), peer));
            accepted = true;
        }
    }
    // Logged and paused outside the server lock, so that other threads'
    // lines are neither blocked nor taken in the wrong lock order.
    if (blocking_failed)
        log_wrn << "[ConsoleServer] Failure setting server socket non blocking mode, server will be unavailable"
                << std::endl;
    if (accepted)
        std::this_thread::sleep_for(kPollPause);
}

void ConsoleServer::update() {
    // Dead clients are closed after the lock is left: a failing close logs,
    // and no channel is written to under the server lock.
    std::vector<std::unique_ptr<ConsoleConnection>> gone;
    {
        platform::ScopedLock hold(_lock);
        for (ConsoleConnection* dead : _dead) {
            auto it = std::find_if(_clients.begin(), _clients.end(), [&](const auto& c) { return c.get() == dead; });
            if (it != _clients.end()) {
                gone.push_back(std::move(*it));
                _clients.erase(it);
            }
        }
        _dead.clear();
    }
    gone.clear();
    accept_client();
    receive();
    {
        platform::ScopedLock hold(_lock);
        send_pending();
    }
    run_queued_commands();
}

void ConsoleServer::receive() {
    std::vector<std::string> commands;
    int unknown_chunks = 0;
    {
        platform::ScopedLock hold(_lock);
        uint8_t buffer[kReadChunk];
        for (const auto& client : _clients) {
            ConsoleConnection* c = client.get();
            if (std::find(_dead.begin(), _dead.end(), c) != _dead.end())
                continue;
            // Leaves the rest in the system's buffer once a full chunk may be
            // here, so one update never holds more than one chunk's worth.
            while (c->received_size() < ConsoleConnection::max_chunk_payload + 8) {
                const int32_t n = c->socket().read_bytes(buffer, kReadChunk);
                if (n > 0) {
                    c->append_received(buffer, static_cast<std::size_t>(n));
                    continue;
                }
                if (n < 0 && !Socket::would_block())
                    mark_dead(c);
                break;
            }
            std::string command;
            for (;;) {
                const ConsoleConnection::Chunk chunk = c->next_chunk(command);
                if (chunk == ConsoleConnection::Chunk::incomplete)
                    break;
                if (chunk == ConsoleConnection::Chunk::malformed) {
                    mark_dead(c);
                    break;
                }
                if (chunk == ConsoleConnection::Chunk::command && !command.empty())
                    commands.push_back(command);
                else if (chunk == ConsoleConnection::Chunk::unknown)
                    ++unknown_chunks;
            }
        }
    }
    for (int i = 0; i < unknown_chunks; ++i)
        log_inf << "[ConsoleServer] Received unknown chunk type" << std::endl;
    for (const std::string& command : commands)
        _queue.push(command);
}

void ConsoleServer::output_line(const std::string& channel, const std::string& line) {
    const bool reply = !thread_manager_exists() || on_command_thread_in_command();
    const std::string name = reply ? "^" + channel : channel;
    platform::ScopedLock hold(_lock);
    for (const auto& client : _clients) {
        if (!client->append_line(name, line)) {
            // A client that lets this much output pile up is not reading.
            client->drop_pending_send();
            mark_dead(client.get());
        }
    }
    send_pending();
}

void ConsoleServer::output_error(const std::string& text) {
    if (ConsoleServer* server = instance())
        server->output_line("ERR", text);
}

// The caller holds the server lock.
void ConsoleServer::send_pending() {
    if (!_output_enabled)
        return;
    for (const auto& client : _clients) {
        ConsoleConnection* c = client.get();
        if (c->pending_send() == 0 || std::find(_dead.begin(), _dead.end(), c) != _dead.end())
            continue;
        const int32_t sent = c->socket().write_bytes(c->send_data(), static_cast<int32_t>(c->pending_send()));
        if (sent > 0)
            c->consume_sent(static_cast<std::size_t>(sent));
        else if (sent < 0 && !Socket::would_block())
            mark_dead(c);
    }
}

void ConsoleServer::run_queued_commands() {
    platform::ScopedLock hold(_queue.lock);
    ++g_command_depth;
    std::thread::id none;
    g_command_thread.compare_exchange_strong(none, std::this_thread::get_id());
    std::size_t done = 0;
    try {
        // Commands may queue more lines; the count is read again each time.
        for (; done < _queue.lines.size(); ++done) {
            const std::string line = _queue.lines[done];
            execute_command(line);
        }
    } catch (...) {
        // The failed line and those before it have run; keeping them would run
        // the failing command again every frame.
        _queue.lines.erase(_queue.lines.begin(), _queue.lines.begin() + static_cast<std::ptrdiff_t>(done + 1));
        --g_command_depth;
        throw;
    }
    _queue.lines.clear();
    --g_command_depth;
}

void ConsoleServer::execute_command(const std::string& line) {
    const std::size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string arguments = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (!thread_manager_exists() || on_command_thread_in_command())
        log_ech << "> " << line << std::endl;
    if (word == "help")
        return;
    auto it = _commands.find(word);
    if (it == _commands.end()) {
        log_inf << "No command named " << word << " registered" << std::endl;
        return;
    }
    it->second->call(word, arguments);
}

bool ConsoleServer::toggle_console_output(const std::string&, const std::string&) {
    const bool enabled = !_output_enabled.load();
    _output_enabled = enabled;
    return enabled;
}

bool ConsoleServer::go(const std::string&, const std::string&) {
    _waiting_for_go = false;
    return true;
}

} // namespace kvl
