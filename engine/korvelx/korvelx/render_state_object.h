#pragma once
// RenderStateObject: the part of an object whose state the render thread
// reads from a copy. A change schedules the copy with flag bits (1 lists,
// 2 transforms and visibility, 4 values). Without threaded rendering the
// copy is taken at once; with it the flags wait until the frame's
// synchronisation point calls freeze with them.
#include <cstdint>

namespace kvl {

class RenderStateObject {
public:
    virtual ~RenderStateObject() = default;

    // Copies the state named by the flags into the render copy.
    virtual void freeze(uint32_t flags) = 0;

    void schedule_render_state(uint32_t flags) {
        if (threaded_rendering())
            _pending_flags |= flags;
        else
            freeze(flags);
    }
    // The flags scheduled since the last take, which clears them.
    uint32_t take_pending_flags() {
        const uint32_t flags = _pending_flags;
        _pending_flags = 0;
        return flags;
    }

    // The rendering mode objects are built and scheduled under.
    static bool threaded_rendering() { return s_threaded; }
    static void set_threaded_rendering(bool threaded) { s_threaded = threaded; }

private:
    uint32_t _pending_flags = 0;
    static inline bool s_threaded = false;
};

} // namespace kvl
