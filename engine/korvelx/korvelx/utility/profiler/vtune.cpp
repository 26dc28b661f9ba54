#include "korvelx/utility/profiler/vtune.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/system/registry_values.h"

#include <sstream>

namespace kvl {

namespace {

const char* const kInstallKey = "SOFTWARE\\Intel Corporation\\VTune(TM) Performance Environment\\6.0";

double seconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

VTune& VTune::instance() {
    // Never destroyed: threads may still be named while the process ends.
    static VTune* bridge = new VTune;
    return *bridge;
}

VTune::VTune() : _dll("VtuneApi.dll", true) {
    bool found = false;
    const std::string folder =
        read_registry_value(RegistryRoot::local_machine, kInstallKey, "SharedBaseInstallDir", "", &found);
    if (found)
        _dll.add_search_directory(folder + "\\Analyzer\\Bin\\VtuneApi.dll");

    if (!_dll.load()) {
        log_inf << "[VTune] VTune support disabled" << std::endl;
        return;
    }
    auto find = [&](const char* plain, const char* decorated) {
        void* p = _dll.get_proc(plain);
        return p ? p : _dll.get_proc(decorated);
    };
    _pause = reinterpret_cast<VoidFunction>(find("VTPause", "_VTPause@0"));
    _resume = reinterpret_cast<VoidFunction>(find("VTResume", "_VTResume@0"));
    _name_thread = reinterpret_cast<NameFunction>(find("VTNameThread", "_VTNameThread@4"));
    if (!_pause || !_resume || !_name_thread) {
        log_wrn << "[VTune] VTune support disabled: cannot get proc addresses" << std::endl;
        return;
    }
    log_inf << "[VTune] VTune support enabled" << std::endl;
    _pause();
}

VTune::~VTune() { stop_remote_server(); }

bool VTune::available() const {
    return _dll.module() && _pause && _resume && _name_thread;
}

void VTune::pause() {
    if (available())
        _pause();
}

void VTune::resume() {
    if (available())
        _resume();
}

void VTune::name_thread(const char* name) {
    if (name && available())
        _name_thread(name);
}

void VTune::start_remote_server() { start_remote_server(platform::local_endpoint_path("korvelx_vtune")); }

void VTune::start_remote_server(const std::string& path) {
    stop_remote_server();
    _listener = platform::local_endpoint_listen(path, instances);
    if (_listener == platform::kInvalidEndpoint) {
        log_err << "[VTune] Cannot create pipe: " << platform::last_endpoint_error_text() << std::endl;
        return;
    }
    _path = path;
    const auto now = std::chrono::steady_clock::now();
    for (VTunePipe& pipe : _pipes) {
        pipe = VTunePipe();
        pipe.resume_time = now;
    }
    _active = true;
}

void VTune::stop_remote_server() {
    if (!_active)
        return;
    for (VTunePipe& pipe : _pipes) {
        platform::local_endpoint_close(pipe.handle);
        pipe = VTunePipe();
    }
    platform::local_endpoint_close(_listener);
    _listener = platform::kInvalidEndpoint;
    platform::local_endpoint_remove(_path);
    _active = false;
}

void VTune::update() {
    if (!_active)
        return;
    for (VTunePipe& pipe : _pipes) {
        ++pipe.frames_since_resume;
        ++pipe.frames_since_mark;
    }
    for (VTunePipe& pipe : _pipes)
        step(pipe);
}

void VTune::disconnect(VTunePipe& pipe) {
    platform::local_endpoint_close(pipe.handle);
    pipe.handle = platform::kInvalidEndpoint;
    pipe.answer.clear();
    pipe.state = VTunePipe::connecting;
}

// Does what the pipe can do now without waiting.
void VTune::step(VTunePipe& pipe) {
    if (pipe.state == VTunePipe::connecting) {
        pipe.handle = platform::local_endpoint_accept(_listener);
        if (pipe.handle == platform::kInvalidEndpoint)
            return;
        pipe.state = VTunePipe::reading;
    }
    if (pipe.state == VTunePipe::reading) {
        char request[buffer_size];
        bool truncated = false;
        bool would_block = false;
        const int n = platform::local_message_receive(pipe.handle, request, sizeof(request), truncated, would_block);
        if (n < 0 && would_block)
            return;
        // A closed peer, a failed read or a request too long for the buffer ends
        // the connection; the slot waits for the next client.
        if (n <= 0 || truncated) {
            disconnect(pipe);
            return;
        }
        std::string text(request, static_cast<std::size_t>(n));
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
        std::string reply = answer(pipe, text);
        if (reply.size() + 1 > buffer_size)
            throw_check_failure(KVL_SOURCE_PATH, __LINE__, "write_bytes <= REMOTEVTUNE_BUFSIZE", "Answer is too long");
        pipe.answer = reply;
        pipe.answer.push_back('\0');
        pipe.state = VTunePipe::writing;
    }
    if (pipe.state == VTunePipe::writing) {
        bool would_block = false;
        const int sent = platform::local_message_send(pipe.handle, pipe.answer.data(), pipe.answer.size(), would_block);
        if (sent < 0 && would_block)
            return;
        if (sent != static_cast<int>(pipe.answer.size())) {
            disconnect(pipe);
            return;
        }
        pipe.answer.clear();
        pipe.state = VTunePipe::reading;
    }
}

std::string VTune::answer(VTunePipe& pipe, const std::string& request) {
    const auto now = std::chrono::steady_clock::now();
    std::ostringstream out;
    if (request == "resume") {
        pipe.frames_since_resume = 0;
        pipe.resume_time = now;
        resume();
        out << "resumed";
    } else if (request == "pause") {
        pause();
        const double seconds = seconds_between(pipe.resume_time, now);
        const double frames = static_cast<double>(pipe.frames_since_resume);
        out << "Frames: " << pipe.frames_since_resume << " Time: " << seconds << " FPS: " << frames / seconds;
    } else if (request == "fps") {
        if (pipe.fps_marked)
            out << static_cast<double>(pipe.frames_since_mark) / seconds_between(pipe.fps_mark, now);
        pipe.fps_marked = true;
        pipe.fps_mark = now;
        pipe.frames_since_mark = 0;
    } else {
        out << "Unknown command!";
    }
    return out.str();
}

} // namespace kvl
