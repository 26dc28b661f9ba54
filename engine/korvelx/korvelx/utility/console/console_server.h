#pragma once
// The console server: external console tools connect over TCP, receive every
// log line as a framed chunk (see console_connection.h) and send command lines,
// which run on the thread that calls update, once per frame.
//
// It listens on 127.0.0.1 unless the configuration's "console_all_interfaces"
// is true: commands run inside the game, so other hosts get no door by default.
#include "korvelx/script/network/network_api.h"
#include "korvelx/script/network/socket.h"
#include "korvelx/utility/console/console_connection.h"
#include "korvelx/utility/console/debug_command.h"
#include "korvelx/utility/singleton.h"
#include "platform/threads/critical_section.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

// Command lines waiting for the update thread.
struct ConsoleCommandQueue {
    platform::CriticalSection lock{4000};
    std::vector<std::string> lines;

    void push(const std::string& line);
};

struct ConsoleServerOptions {
    static constexpr int32_t default_port = 20249;

    int32_t port = default_port; // 0 lets the system choose
    bool all_interfaces = false;
    // Seconds of the frame clock, for the start-up wait; a steady clock when empty.
    std::function<double()> clock;

    // The defaults with "console_all_interfaces" from korvelx.cfg.
    static ConsoleServerOptions configured();
};

class ConsoleServer : public Singleton<ConsoleServer, EmptySingeltonTagStruct> {
public:
    using Command = bool (ConsoleServer::*)(const std::string& name, const std::string& arguments);

    // With wait_for_go, blocks (serving clients) until a client sends "go";
    // otherwise, with a positive wait and no client, waits up to that many
    // seconds for one.
    ConsoleServer(float wait_seconds, bool wait_for_go);
    ConsoleServer(float wait_seconds, bool wait_for_go, const ConsoleServerOptions& options);
    virtual ~ConsoleServer();

    // The per-frame step: drop dead clients, accept, receive, send, run commands.
    void update();
    // Sends one log line to every client; any thread.
    void output_line(const std::string& channel, const std::string& line);
    // Sends the text on "ERR" past the channel buffer, when a server exists.
    static void output_error(const std::string& text);
    // Runs one command line now, on the calling thread.
    void execute_command(const std::string& line);

    template <class T>
    void add_command(const std::string& name, const std::string& help, T* object,
                     bool (T::*function)(const std::string&, const std::string&)) {
        store_command(name, std::make_unique<DebugCommandMapping<T>>(object, function, help));
    }
    void remove_command(const std::string& name);

    ConsoleCommandQueue& command_queue() { return _queue; }
    // The port the server listens on; 0 when it does not listen.
    int32_t port() const { return _port.load(); }
    std::size_t client_count();
    bool output_enabled() const { return _output_enabled.load(); }

private:
    void start(float wait_seconds, const ConsoleServerOptions& options);
    void store_command(const std::string& name, std::unique_ptr<DebugCommandMappingBase> mapping);
    void accept_client();
    void receive();
    void send_pending();
    void run_queued_commands();
    void mark_dead(ConsoleConnection* client);

    bool toggle_console_output(const std::string& name, const std::string& arguments);
    bool go(const std::string& name, const std::string& arguments);

    NetworkApi _network_api;
    std::unique_ptr<Socket> _listener;
    std::atomic<int32_t> _port{0};
    platform::CriticalSection _lock{4000};
    std::vector<std::unique_ptr<ConsoleConnection>> _clients;
    std::vector<ConsoleConnection*> _dead;
    std::map<std::string, std::unique_ptr<DebugCommandMappingBase>> _commands;
    ConsoleCommandQueue _queue;
    std::atomic<bool> _waiting_for_go;
    std::atomic<bool> _output_enabled{true};
};

} // namespace kvl
