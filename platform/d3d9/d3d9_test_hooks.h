#pragma once
// Switches for tests: each starts unset, and unset the layer answers from the driver,
// the display and the device as it always does.
#include "platform/d3d9/d3d9.h"

#include <optional>
#include <vector>

namespace d3d9::test_hooks {

// GetDeviceCaps answers these caps (null: the driver's again).
void set_caps(const D3DCAPS9* caps);
// GetAdapterIdentifier answers this vendor id.
void set_vendor_id(std::optional<DWORD> vendor_id);
// The adapter's modes (null: the display's or the fixed headless list again).
void set_modes(const std::vector<D3DDISPLAYMODE>* modes);
// CheckDeviceFormat answers D3D_OK (true) or D3DERR_NOTAVAILABLE (false) for the format
// whatever the usage; nullopt takes the layer's own answer back.
void set_format_available(D3DFORMAT format, std::optional<bool> available);
// A lost device: Present answers D3DERR_DEVICELOST and TestCooperativeLevel
// D3DERR_DEVICENOTRESET until a successful Reset. The device must be one of the layer's.
void set_device_lost(IDirect3DDevice9* device);
// Every hook back to unset.
void clear();

// What the layer reads.
std::optional<D3DCAPS9> caps();
std::optional<DWORD> vendor_id();
std::optional<std::vector<D3DDISPLAYMODE>> modes();
std::optional<bool> format_available(D3DFORMAT format);

} // namespace d3d9::test_hooks
