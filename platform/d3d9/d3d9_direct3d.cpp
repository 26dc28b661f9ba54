// The Direct3D object: one adapter (the Mesa driver), its modes, caps and formats.
#include "platform/d3d9/d3d9_gl_device.h"
#include "platform/d3d9/d3d9_recording.h"
#include "platform/d3d9/d3d9_test_hooks.h"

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
    int volume_size = 256;
    UINT video_memory_mb = 0;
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
        glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &facts.volume_size);
        gl::set_srgb_views(gl::has_extension("GL_ARB_texture_view") && gl::has_extension("GL_ARB_texture_storage"));
        if (gl::has_extension("GL_EXT_texture_filter_anisotropic") ||
            gl::has_extension("GL_ARB_texture_filter_anisotropic"))
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &facts.max_anisotropy);
        // Kilobytes: the whole dedicated memory, else the free texture pool.
        GLint memory[4] = {0, 0, 0, 0};
        if (gl::has_extension("GL_NVX_gpu_memory_info"))
            glGetIntegerv(0x9047 /* GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX */, memory);
        else if (gl::has_extension("GL_ATI_meminfo"))
            glGetIntegerv(0x87FB /* TEXTURE_FREE_MEMORY_ATI */, memory);
        if (memory[0] > 0)
            facts.video_memory_mb = UINT(memory[0] / 1024);
    }).join();
    return facts;
}

// The adapter stays the same while the process runs, and each probe starts a GL
// context: one probe serves every object that asks (a failed one is tried again).
AdapterFacts shared_adapter_facts() {
    static std::mutex mutex;
    static AdapterFacts facts;
    std::lock_guard lock(mutex);
    if (!facts.probed)
        facts = probe_adapter();
    return facts;
}

// Modes offered without a display to ask.
const D3DDISPLAYMODE headless_modes[] = {
    {640, 480, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8},   {1024, 768, 60, D3DFMT_X8R8G8B8},
    {1280, 720, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 60, D3DFMT_X8R8G8B8},
};

// PCI vendor ids by the GL vendor string; Mesa's own drivers (llvmpipe) have none.
DWORD vendor_id(const std::string& vendor) {
    if (vendor.find("NVIDIA") != std::string::npos)
        return 0x10DE;
    if (vendor.find("ATI") != std::string::npos || vendor.find("AMD") != std::string::npos)
        return 0x1002;
    if (vendor.find("Intel") != std::string::npos)
        return 0x8086;
    return 0;
}

// Which usages and resource kinds a format answers for.
HRESULT format_answer(const gl::FormatInfo& info, DWORD usage, D3DRESOURCETYPE type) {
    const bool colourless = info.internal_format == 0;
    switch (type) {
    case D3DRTYPE_SURFACE:
    case D3DRTYPE_TEXTURE: break;
    case D3DRTYPE_CUBETEXTURE:
        if (info.depth || colourless)
            return D3DERR_NOTAVAILABLE;
        break;
    case D3DRTYPE_VOLUMETEXTURE:
        if (info.depth || info.compressed || colourless || (usage & D3DUSAGE_RENDERTARGET))
            return D3DERR_NOTAVAILABLE;
        break;
    default: return D3DERR_NOTAVAILABLE;
    }
    if (bool(usage & D3DUSAGE_DEPTHSTENCIL) != info.depth)
        return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && !info.render_target)
        return D3DERR_NOTAVAILABLE;
    if (colourless && !(usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_NOTAVAILABLE;
    if ((usage & (D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE)) &&
        !gl::srgb_capable(info))
        return D3DERR_NOTAVAILABLE;
    const bool floats = info.pixel_type == GL_FLOAT;
    if ((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) && !floats)
        return D3DERR_NOTAVAILABLE;
    if (usage & (D3DUSAGE_DMAP | D3DUSAGE_QUERY_LEGACYBUMPMAP | D3DUSAGE_AUTOGENMIPMAP))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

bool sdl_video() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && gl::display_available(); }

class Direct3D final : public gl::RefCounted<IDirect3D9> {
public:
    UINT GetAdapterCount() override { return 1; }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
        if (adapter != 0 || !identifier)
            return D3DERR_INVALIDCALL;
        const AdapterFacts adapter_facts = shared_adapter_facts();
        std::memset(identifier, 0, sizeof *identifier);
        std::snprintf(identifier->Driver, sizeof identifier->Driver, "%s",
                      adapter_facts.vendor.empty() ? "OpenGL" : adapter_facts.vendor.c_str());
        std::snprintf(identifier->Description, sizeof identifier->Description, "%s",
                      adapter_facts.renderer.empty() ? "OpenGL" : adapter_facts.renderer.c_str());
        std::snprintf(identifier->DeviceName, sizeof identifier->DeviceName, "%s", "\\\\.\\DISPLAY1");
        identifier->VendorId = test_hooks::vendor_id().value_or(vendor_id(adapter_facts.vendor));
        return D3D_OK;
    }

    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        if (adapter != 0 || format != D3DFMT_X8R8G8B8)
            return 0;
        if (const auto modes = test_hooks::modes())
            return UINT(modes->size());
        if (sdl_video())
            return UINT(std::max(0, SDL_GetNumDisplayModes(0)));
        return UINT(std::size(headless_modes));
    }

    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override {
        if (!out || mode >= GetAdapterModeCount(adapter, format))
            return D3DERR_INVALIDCALL;
        if (const auto modes = test_hooks::modes()) {
            *out = (*modes)[mode];
            return D3D_OK;
        }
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
        if (const auto modes = test_hooks::modes(); modes && !modes->empty()) {
            *mode = modes->back();
            return D3D_OK;
        }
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
        if (const auto injected = test_hooks::caps()) {
            *caps = *injected;
            return D3D_OK;
        }
        const AdapterFacts adapter_facts = shared_adapter_facts();
        *caps = {};
        caps->DeviceType = D3DDEVTYPE_HAL;
        // Any size, no square or power-of-two rule; mipmapped cubes and volumes.
        caps->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                            D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                            D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
        caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                  D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                                  D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
        if (adapter_facts.max_anisotropy > 1.0f)
            caps->TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
        caps->CubeTextureFilterCaps = caps->VolumeTextureFilterCaps = caps->TextureFilterCaps;
        caps->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                      D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
        caps->MaxTextureWidth = caps->MaxTextureHeight = DWORD(adapter_facts.max_texture_size);
        caps->MaxTextureAspectRatio = DWORD(adapter_facts.max_texture_size);
        caps->MaxVolumeExtent = DWORD(adapter_facts.volume_size);
        caps->MaxAnisotropy = DWORD(adapter_facts.max_anisotropy);
        caps->MaxTextureBlendStages = 8;
        caps->MaxSimultaneousTextures = 8;
        caps->MaxStreams = gl::max_streams;
        caps->NumSimultaneousRTs = DWORD(std::min(adapter_facts.draw_buffers, 4));
        caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
        caps->MaxVertexShaderConst = 256;
        // GL reads half-float attributes.
        caps->DeclTypes = D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
        caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
        return D3D_OK;
    }

    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage, D3DRESOURCETYPE resource_type,
                              D3DFORMAT check_format) override {
        if (adapter != 0 || type != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        if (const auto available = test_hooks::format_available(check_format))
            return *available ? D3D_OK : D3DERR_NOTAVAILABLE;
        shared_adapter_facts(); // the sRGB answers need the driver's
        // P8, A8P8 and "NVDB" have no GL counterpart: they are not in the table.
        const gl::FormatInfo* info = gl::find_format(check_format);
        return info ? format_answer(*info, usage, resource_type) : D3DERR_NOTAVAILABLE;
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
};

} // namespace

UINT AdapterVideoMemoryMB() {
    static const UINT megabytes = shared_adapter_facts().video_memory_mb;
    return megabytes;
}

// The one place where the implementation is chosen: the recording twin while a
// recording is in force, GL otherwise.
IDirect3D9* Direct3DCreate9(UINT sdk_version) {
    if (sdk_version != D3D_SDK_VERSION)
        return nullptr;
    if (recording::Recording* recording = recording::active())
        return recording::create_direct3d(*recording);
    return new Direct3D;
}

} // namespace d3d9
