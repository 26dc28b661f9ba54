#include "platform/d3d9/d3d9_test_hooks.h"

#include "platform/d3d9/d3d9_gl_device.h"

#include <map>
#include <mutex>

namespace d3d9::test_hooks {

namespace {

struct Hooks {
    std::mutex mutex;
    std::optional<D3DCAPS9> caps;
    std::optional<DWORD> vendor_id;
    std::optional<std::vector<D3DDISPLAYMODE>> modes;
    std::map<DWORD, bool> formats;
};

Hooks& hooks() {
    static Hooks instance;
    return instance;
}

} // namespace

void set_caps(const D3DCAPS9* caps) {
    std::lock_guard lock(hooks().mutex);
    hooks().caps = caps ? std::optional<D3DCAPS9>(*caps) : std::nullopt;
}

void set_vendor_id(std::optional<DWORD> vendor_id) {
    std::lock_guard lock(hooks().mutex);
    hooks().vendor_id = vendor_id;
}

void set_modes(const std::vector<D3DDISPLAYMODE>* modes) {
    std::lock_guard lock(hooks().mutex);
    hooks().modes = modes ? std::optional<std::vector<D3DDISPLAYMODE>>(*modes) : std::nullopt;
}

void set_format_available(D3DFORMAT format, std::optional<bool> available) {
    std::lock_guard lock(hooks().mutex);
    if (available)
        hooks().formats[format] = *available;
    else
        hooks().formats.erase(format);
}

void set_device_lost(IDirect3DDevice9* device) { static_cast<gl::GlDevice*>(device)->lose(); }

void clear() {
    std::lock_guard lock(hooks().mutex);
    hooks().caps.reset();
    hooks().vendor_id.reset();
    hooks().modes.reset();
    hooks().formats.clear();
}

std::optional<D3DCAPS9> caps() {
    std::lock_guard lock(hooks().mutex);
    return hooks().caps;
}

std::optional<DWORD> vendor_id() {
    std::lock_guard lock(hooks().mutex);
    return hooks().vendor_id;
}

std::optional<std::vector<D3DDISPLAYMODE>> modes() {
    std::lock_guard lock(hooks().mutex);
    return hooks().modes;
}

std::optional<bool> format_available(D3DFORMAT format) {
    std::lock_guard lock(hooks().mutex);
    const auto found = hooks().formats.find(format);
    return found == hooks().formats.end() ? std::nullopt : std::optional<bool>(found->second);
}

} // namespace d3d9::test_hooks
