#pragma once
// A double-buffered record: the main thread writes main(), the render thread
// reads render(), and freeze copies one into the other at the frame's
// synchronisation point. Without the threaded renderer both sides read the
// main record and no copy is made.
#include "korvelx/render/render_state_object.h"

namespace kvl {

template <typename T>
class InterfaceHelper : public RenderStateObject {
public:
    InterfaceHelper() : _render(threaded_rendering() ? &_copy : &_main) {}
    InterfaceHelper(const InterfaceHelper&) = delete;
    InterfaceHelper& operator=(const InterfaceHelper&) = delete;

    T& main() { return _main; }
    const T& main() const { return _main; }
    const T& render() const { return *_render; }

    void freeze(uint32_t) override {
        if (_render == &_copy)
            _copy = _main;
    }

private:
    // First, beside the start of the main record both sides read.
    const T* _render;
    T _main;
    T _copy;
};

} // namespace kvl
