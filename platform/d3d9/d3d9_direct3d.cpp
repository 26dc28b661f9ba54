// The Direct3D object: one adapter (the Mesa driver), its modes, caps and formats.
#include "platform/d3d9/d3d9_gl_device.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace d3d9 {

namespace {

struct AdapterFacts {
    bool probed = false;
    std::string renderer, vendor, version;
    int max_texture_size = 4096;
    float max_anisotropy = 1.0f;
    int draw_buffers = 4;
};

// Adapter facts come from a short-lived surfaceless context on a thread of its own, so
// that no context current on the caller's thread is disturbed.
AdapterFacts probe_adapter() {
    AdapterFacts facts;
    std::thread([&facts] {
        std::string error;
        auto context = gl::create_context(nullptr, error);
        if (!context)
            return;
        facts.probed = true;
        auto text = [](GLenum name) {
            const auto* value = reinterpret_cast<const char*>(glGetString(name));
            return std::string(value ? value : "");
        };
        facts.renderer = text(GL_RENDERER);
        facts.vendor = text(GL_VENDOR);
        facts.version = text(GL_VERSION);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &facts.max_texture_size);
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &facts.draw_buffers);
        if (gl::has_extension("GL_EXT_texture_filter_anisotropic") ||
            gl::has_extension("GL_ARB_texture_filter_anisotropic"))
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &facts.max_anisotropy);
    }).join();
    return facts;
}

// Modes offered without a display to ask.
const D3DDISPLAYMODE headless_modes[] = {
    {640, 480, 60, D3DFMT_X8R8G8B8},   {800, 600, 60, D3DFMT_X8R8G8B8},   {1024, 768, 60, D3DFMT_X8R8G8B8},
    {1280, 720, 60, D3DFMT_X8R8G8B8},  {1280, 1024, 60, D3DFMT_X8R8G8B8}, {1600, 900, 60, D3DFMT_X8R8G8B8},
    {1920, 1080, 60, D3DFMT_X8R8G8B8},
};

bool sdl_video() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && gl::display_available(); }

class Direct3D final : public gl::RefCounted<IDirect3D9> {
public:
    UINT GetAdapterCount() override { return 1; }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
        if (adapter != 0 || !identifier)
            return D3DERR_INVALIDCALL;
        const AdapterFacts& adapter_facts = facts();
        std::memset(identifier, 0, sizeof *identifier);
        std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s", "mesa");
        std::snprintf(identifier->Description, sizeof identifier->Description, "%s",
                      adapter_facts.renderer.empty() ? "OpenGL" : adapter_facts.renderer.c_str());
        std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "%s", "\\\\.\\DISPLAY1");
        return D3D_OK;
    }

    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        if (adapter != 0 || format != D3DFMT_X8R8G8B8)
            return 0;
        if (sdl_video())
            return UINT(std::max(0, SDL_GetNumDisplayModes(0)));
        return UINT(std::size(headless_modes));
    }

    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override {
        if (!out || mode >= GetAdapterModeCount(adapter, format))
            return D3DERR_INVALIDCALL;
        if (sdl_video()) {
            SDL_DisplayMode display{};
            if (SDL_GetDisplayMode(0, int(mode), &display) != 0)
                return D3DERR_INVALIDCALL;
            *out = {UINT(display.w), UINT(display.h), UINT(display.refresh_rate), D3DFMT_X8R8G8B8};
            return D3D_OK;
        }
        *out = headless_modes[mode];
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (adapter != 0 || !mode)
            return D3DERR_INVALIDCALL;
        SDL_DisplayMode display{};
        if (sdl_video() && SDL_GetDesktopDisplayMode(0, &display) == 0) {
            *mode = {UINT(display.w), UINT(display.h), UINT(display.refresh_rate), D3DFMT_X8R8G8B8};
            return D3D_OK;
        }
        *mode = headless_modes[std::size(headless_modes) - 1];
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        if (adapter != 0 || !caps || type != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        const AdapterFacts& adapter_facts = facts();
        *caps = {};
        caps->DeviceType = D3DDEVTYPE_HAL;
        caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                  D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                                  D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
        if (adapter_facts.max_anisotropy > 1.0f)
            caps->TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
        caps->CubeTextureFilterCaps = caps->TextureFilterCaps;
        caps->MaxTextureWidth = caps->MaxTextureHeight = DWORD(adapter_facts.max_texture_size);
        caps->MaxAnisotropy = DWORD(adapter_facts.max_anisotropy);
        caps->MaxTextureBlendStages = 8;
        caps->MaxSimultaneousTextures = 8;
        caps->MaxStreams = gl::max_streams;
        caps->NumSimultaneousRTs = DWORD(std::min(adapter_facts.draw_buffers, 4));
        caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
        caps->MaxVertexShaderConst = 256;
        caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
        return D3D_OK;
    }

    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resource_type,
                              D3DFORMAT check_format) override {
        if (adapter != 0 || type != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        // Vendor formats (INTZ, NULL, DF16, DF24, NVDB, ATI2) have no GL counterpart here.
        const gl::FormatInfo* info = gl::find_format(check_format);
        if (!info)
            return D3DERR_NOTAVAILABLE;
        if (resource_type != D3DRTYPE_TEXTURE && resource_type != D3DRTYPE_SURFACE)
            return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_DEPTHSTENCIL) && !info->depth)
            return D3DERR_NOTAVAILABLE;
        if (!(usage & D3DUSAGE_DEPTHSTENCIL) && info->depth)
            return D3DERR_NOTAVAILABLE;
        if ((usage & D3DUSAGE_RENDERTARGET) && (info->compressed || info->depth))
            return D3DERR_NOTAVAILABLE;
        if (usage & (D3DUSAGE_DMAP | D3DUSAGE_QUERY_LEGACYBUMPMAP | D3DUSAGE_QUERY_VERTEXTEXTURE))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD,
                         D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override {
        if (!device)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (adapter != 0 || type != D3DDEVTYPE_HAL || !parameters)
            return D3DERR_INVALIDCALL;
        const HWND window = parameters->hDeviceWindow ? parameters->hDeviceWindow : focus_window;
        HRESULT result = D3D_OK;
        std::string error;
        gl::GlDevice* created = gl::GlDevice::create(this, window, *parameters, result, error);
        if (!created) {
            std::fprintf(stderr, "[D3D9:GL] CreateDevice failed: %s\n", error.c_str());
            return result;
        }
        *device = created;
        return D3D_OK;
    }

private:
    const AdapterFacts& facts() {
        std::lock_guard lock(_mutex);
        if (!_facts.probed)
            _facts = probe_adapter();
        return _facts;
    }
    std::mutex _mutex;
    AdapterFacts _facts;
};

} // namespace

IDirect3D9* Direct3DCreate9(UINT sdk_version) {
    if (sdk_version != D3D_SDK_VERSION)
        return nullptr;
    return new Direct3D;
}

} // namespace d3d9
