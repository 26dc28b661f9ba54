#include "pc_d3d9_device/settings/hardware_enumeration.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "platform/d3d9/d3d9.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kvl::wd3d {

namespace {

struct ReleaseDirect3DForEnumeration {
    void operator()(d3d9::IDirect3D9* direct3d) const { direct3d->Release(); }
};

} // namespace

HardwareConfiguration list_display_adapters() {
    std::unique_ptr<d3d9::IDirect3D9, ReleaseDirect3DForEnumeration> direct3d(
        d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION));
    if (!direct3d)
        throw RenderAPIException("Could not initialize Direct3D.");
    HardwareConfiguration adapters(direct3d->GetAdapterCount());
    for (size_t i = 0; i < adapters.size(); ++i) {
        HardwareAdapter& adapter = adapters[i];
        adapter.index = int32_t(i);
        d3d9::D3DADAPTER_IDENTIFIER9 identifier{};
        if (d3d9::SUCCEEDED(direct3d->GetAdapterIdentifier(d3d9::UINT(i), 0, &identifier)))
            adapter.description.assign(identifier.Description, strnlen(identifier.Description, sizeof identifier.Description));
        const d3d9::UINT count = direct3d->GetAdapterModeCount(d3d9::UINT(i), d3d9::D3DFMT_X8R8G8B8);
        for (d3d9::UINT m = 0; m < count; ++m) {
            d3d9::D3DDISPLAYMODE mode{};
            if (d3d9::SUCCEEDED(direct3d->EnumAdapterModes(d3d9::UINT(i), d3d9::D3DFMT_X8R8G8B8, m, &mode)))
                adapter.modes.push_back({float(mode.Width), float(mode.Height), int32_t(mode.RefreshRate)});
        }
    }
    return adapters;
}

HardwareConfiguration drop_small_modes(const HardwareConfiguration& adapters) {
    HardwareConfiguration kept = adapters;
    bool any_left = false;
    for (HardwareAdapter& adapter : kept) {
        std::erase_if(adapter.modes, [](const HardwareMode& mode) { return mode.width < 800.0f || mode.height < 600.0f; });
        any_left = any_left || !adapter.modes.empty();
    }
    return any_left ? kept : adapters;
}

HardwareConfiguration enumerate_hardware() { return drop_small_modes(list_display_adapters()); }

int32_t adapter_max_anisotropy() {
    std::unique_ptr<d3d9::IDirect3D9, ReleaseDirect3DForEnumeration> direct3d(
        d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION));
    d3d9::D3DCAPS9 caps{};
    if (!direct3d || !d3d9::SUCCEEDED(direct3d->GetDeviceCaps(0, d3d9::D3DDEVTYPE_HAL, &caps)) || caps.MaxAnisotropy < 1)
        return 1;
    return int32_t(std::min<d3d9::DWORD>(caps.MaxAnisotropy, 0x7fffffff));
}

} // namespace kvl::wd3d
