#pragma once
// The bridge to the VTune analyser: pauses and resumes its collection and names
// threads for it when its API library is installed, and otherwise does
// nothing. Its endpoint lets a tool of the same user pause and resume the
// collection around a measured stretch and ask for frame rates: one message
// (text and a zero byte) in, one answer out, in turn.
#include "korvelx/utility/system/windll.h"
#include "platform/network/local_endpoint.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kvl {

// One connection slot of the endpoint.
struct VTunePipe {
    enum State { connecting = 1, reading = 2, writing = 3 };

    platform::EndpointHandle handle = platform::kInvalidEndpoint;
    State state = connecting;
    std::string answer; // with its zero byte, while state is writing
    std::chrono::steady_clock::time_point resume_time;
    std::chrono::steady_clock::time_point fps_mark;
    bool fps_marked = false;
    uint64_t frames_since_resume = 0;
    uint64_t frames_since_mark = 0;
};

class VTune {
public:
    static constexpr std::size_t buffer_size = 4096;
    static constexpr int instances = 2;

    // The process's bridge, created on first use and kept to the end.
    static VTune& instance();

    VTune();
    ~VTune();
    VTune(const VTune&) = delete;
    VTune& operator=(const VTune&) = delete;

    void pause();
    void resume();
    void name_thread(const char* name);

    // Serves the endpoint "korvelx_vtune" in the user's runtime folder; a path
    // may be given instead.
    void start_remote_server();
    void start_remote_server(const std::string& path);
    void stop_remote_server();
    bool remote_server_active() const { return _active; }
    const std::string& endpoint_path() const { return _path; }

    // Once per frame: counts the frame, then serves the endpoint.
    void update();

    // The answer to one request; the pipe's counters change as the request says.
    std::string answer(VTunePipe& pipe, const std::string& request);

private:
    bool available() const;
    void step(VTunePipe& pipe);
    void disconnect(VTunePipe& pipe);

    using VoidFunction = void (*)();
    using NameFunction = void (*)(const char*);

    WinDLL _dll;
    VoidFunction _pause = nullptr;
    VoidFunction _resume = nullptr;
    NameFunction _name_thread = nullptr;

    bool _active = false;
    std::string _path;
    platform::EndpointHandle _listener = platform::kInvalidEndpoint;
    VTunePipe _pipes[instances];
};

} // namespace kvl
