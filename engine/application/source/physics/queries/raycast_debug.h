#pragma once
// The application's debug flags and the engine's line objects that ray casts
// draw into; both absent outside a running application.
namespace kvl {
class LineObject3D;
}

#include <cstdint>

// A debug flag asked for often (every sweep, every cast): the flag's address
// is looked up once per application and kept. Keep one per thread
// (`thread_local`), as the kept address is not shared.
class DebugFlagWatch {
public:
    explicit DebugFlagWatch(const char* name) : _name(name) {}
    // The flag's value; false without an application.
    bool on();

private:
    const char* _name;
    uint64_t _serial = 0;
    const bool* _flag = nullptr;
};
// The engine's shared line object of that index, or null.
kvl::LineObject3D* raycast_line_object(int index);
// The current object of the engine's timed pair, or null.
kvl::LineObject3D* raycast_timed_lines();
