// The device's life: construction, mode set-up by creation or reset, close and
// destruction.
#include "pc_d3d9_device/device/d3d_render_device.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/resources/d3d_geometry_accessor.h"

#include "korvelx/render/engine_window.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/materials/render_template_database.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <cstring>
#include <mutex>
#include <ostream>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

// The engine window itself, unless a test installs access of its own.
D3DWindowAccess engine_window_access() {
    D3DWindowAccess access;
    access.handle = [](EngineWindow* window) -> HWND { return window->native_window(); };
    access.client_size = [](EngineWindow* window, int32_t& width, int32_t& height) {
        width = window->width();
        height = window->height();
    };
    access.resize = [](EngineWindow* window, int32_t width, int32_t height) { window->resize(width, height); };
    access.center = [](EngineWindow* window) { window->centre(); };
    return access;
}

std::mutex device_window_access_mutex;
D3DWindowAccess device_window_access = engine_window_access();

D3DWindowAccess current_window_access() {
    std::lock_guard lock(device_window_access_mutex);
    return device_window_access;
}

HWND device_window_handle(EngineWindow* window) {
    const D3DWindowAccess access = current_window_access();
    return window && access.handle ? access.handle(window) : nullptr;
}

} // namespace

void set_d3d_window_access(const D3DWindowAccess& access) {
    std::lock_guard lock(device_window_access_mutex);
    device_window_access = access.handle ? access : engine_window_access();
}

D3DRenderDevice::D3DRenderDevice() {
    _owner_thread = ThreadManager::get_cur_id();
    log_inf << "[D3D:RenderDevice]Constructing D3DRenderDevice..." << std::endl;
    RenderDeviceResourceInterface::register_device(this);
    _direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!_direct3d) {
        RenderDeviceResourceInterface::unregister_device(this);
        throw RenderAPIException("Could not initialize Direct3D.");
    }
    log_inf << "[D3D:RenderDevice]Direct3D initialized." << std::endl;
    // Samplers bind the resource manager's device copies, made on first use.
    _texture_lookup = [this](Texture* texture) -> D3DSamplerTexture* { return _resources.get_texture(texture); };
}

D3DRenderDevice::~D3DRenderDevice() {
    log_inf << "[D3D:RenderDevice]Destroying D3DRenderDevice..." << std::endl;
    _named_textures.clear();
    delete_dynamic_rings();
    _screenshot_requests.clear();
    release_back_buffer_surface();
    if (_device)
        _device->Release();
    _direct3d->Release();
    RenderDeviceResourceInterface::unregister_device(this);
}

namespace {

// Every flush of a draw checks its thread: the kernel is asked for the id once per thread.
ThreadId render_device_calling_thread() {
    thread_local const ThreadId id = ThreadManager::get_cur_id();
    return id;
}

} // namespace

void D3DRenderDevice::check_device_thread(const char* operation) const {
    KVL_CHECK_MSG(render_device_calling_thread() == _owner_thread,
                  std::string(operation) + " called from a thread other than the device's");
}

void D3DRenderDevice::check_device(const char* operation) const {
    check_device_thread(operation);
    KVL_CHECK_MSG(_device, std::string(operation) + " called before a mode was set up");
}

bool D3DRenderDevice::set_up_mode(RenderDeviceParameters& parameters) {
    const auto* d3d_parameters = dynamic_cast<const D3DRenderDeviceParameters*>(&parameters);
    KVL_CHECK_MSG(d3d_parameters, "the Direct3D device is set up with Direct3D device parameters");
    return set_up_mode(*d3d_parameters);
}

bool D3DRenderDevice::set_up_mode(const D3DRenderDeviceParameters& parameters) {
    check_device_thread("set_up_mode");
    const bool had_device = _device != nullptr;
    log_inf << "[D3DRenderDevice] Setup new mode" << std::endl;
    if (had_device) {
        unbind_all();
        release_all_resources();
        delete_dynamic_rings();
        release_back_buffer_surface();
    }
    _window = parameters.window;
    const bool switched = parameters.windowed() ? set_mode_windowed(parameters, had_device)
                                                : set_mode_fullscreen(parameters, had_device);
    if (!switched)
        return false;
    initialize();
    _mode_changed = true;
    return true;
}

bool D3DRenderDevice::choose_adapter(const D3DRenderDeviceParameters& parameters) {
    int32_t adapter = parameters.adapter_index;
    if (adapter == -1)
        adapter = find_adapter(parameters.adapter);
    if (adapter < 0 || UINT(adapter) >= _direct3d->GetAdapterCount()) {
        log_err << "[D3DRenderDevice::set_mode] Could not find adapter specified in render device configuration."
                << std::endl;
        return false;
    }
    _adapter = UINT(adapter);
    _device_type = D3DDEVTYPE_HAL;
    _direct3d->GetDeviceCaps(_adapter, _device_type, &_caps);
    return true;
}

void D3DRenderDevice::fill_mode(const D3DRenderDeviceParameters& parameters, int32_t width, int32_t height) {
    _back_buffer_size[0] = _target_size[0] = float(width);
    _back_buffer_size[1] = _target_size[1] = float(height);
    _presentation = D3DPRESENT_PARAMETERS{};
    _presentation.BackBufferWidth = UINT(width);
    _presentation.BackBufferHeight = UINT(height);
    _presentation.BackBufferFormat = D3DFMT_A8R8G8B8;
    _presentation.BackBufferCount = 1;
    _presentation.MultiSampleType = D3DMULTISAMPLE_NONE;
    _presentation.hDeviceWindow = device_window_handle(_window);
    _presentation.EnableAutoDepthStencil = 0;
    _presentation.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (parameters.windowed()) {
        _presentation.SwapEffect = D3DSWAPEFFECT_COPY;
        _presentation.Windowed = 1;
        _presentation.FullScreen_RefreshRateInHz = 0;
        _presentation.Flags = 0;
    } else {
        _presentation.SwapEffect = D3DSWAPEFFECT_FLIP;
        _presentation.Windowed = 0;
        _presentation.FullScreen_RefreshRateInHz = UINT(parameters.refresh_rate());
    }
    _back_buffer_format = D3DFMT_A8R8G8B8;
    _adapter_format = D3DFMT_X8R8G8B8;
    _frame_description.pixel_format = A8R8G8B8;
    _frame_description.width = uint32_t(width);
    _frame_description.height = uint32_t(height);
}

bool D3DRenderDevice::set_mode_fullscreen(const D3DRenderDeviceParameters& parameters, bool reset) {
    log_inf << "[D3DRenderDevice] set_mode_fullscreen" << std::endl;
    // Stopped (its event set) on every way out, by its destructor.
    const std::unique_ptr<D3DDXWatchdog> watchdog = D3DDXWatchdog::start();
    if (!choose_adapter(parameters))
        return false;
    const float* resolution = parameters.resolution();
    fill_mode(parameters, int32_t(resolution[0]), int32_t(resolution[1]));
    if (reset) {
        if (SUCCEEDED(_device->Reset(&_presentation)))
            return true;
        log_err << "[D3DRenderDevice::set_mode_fullscreen] Failed to Reset() device. " << std::endl;
        return false;
    }
    return create_device(parameters);
}

bool D3DRenderDevice::set_mode_windowed(const D3DRenderDeviceParameters& parameters, bool reset) {
    log_inf << "[D3DRenderDevice] set_mode_windowed" << std::endl;
    if (!choose_adapter(parameters))
        return false;
    const D3DWindowAccess access = current_window_access();
    int32_t width = int32_t(parameters.resolution()[0]);
    int32_t height = int32_t(parameters.resolution()[1]);
    if (parameters.keep_window_size && _window && access.client_size)
        access.client_size(_window, width, height);
    fill_mode(parameters, width, height);
    auto place_window = [&] {
        if (!_window)
            return;
        if (!parameters.keep_window_size && access.resize)
            access.resize(_window, width, height);
        if (parameters.center_window && access.center)
            access.center(_window);
    };
    if (reset) {
        const HRESULT result = _device->Reset(&_presentation);
        if (FAILED(result))
            throw D3DCallFailedException("[D3DRenderDevice::set_mode_windowed] Reset() failed.", result);
        place_window();
        return true;
    }
    place_window();
    return create_device(parameters);
}

bool D3DRenderDevice::create_device(const D3DRenderDeviceParameters&) {
    log_inf << "[D3DRenderDevice] Creating device" << std::endl;
    if (_device) {
        _device->Release();
        _device = nullptr;
    }
    const HRESULT result = _direct3d->CreateDevice(_adapter, D3DDEVTYPE_HAL, _presentation.hDeviceWindow,
                                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &_presentation, &_device);
    log_inf << "[D3DRenderDevice] Device creation completed" << std::endl;
    if (SUCCEEDED(result) && _device)
        return true;
    _device = nullptr;
    log_err << "[D3DRenderDevice::set_mode] CreateDevice() failed." << std::endl;
    return false;
}

int32_t D3DRenderDevice::find_adapter(const std::string& name, D3DADAPTER_IDENTIFIER9* destination) {
    const UINT count = _direct3d->GetAdapterCount();
    for (UINT adapter = 0; adapter < count; ++adapter) {
        D3DADAPTER_IDENTIFIER9 identifier{};
        if (FAILED(_direct3d->GetAdapterIdentifier(adapter, 0, &identifier)))
            continue;
        const std::string driver(identifier.Driver, strnlen(identifier.Driver, sizeof identifier.Driver));
        const std::string description(identifier.Description,
                                      strnlen(identifier.Description, sizeof identifier.Description));
        if (name == driver || name == description) {
            if (destination)
                *destination = identifier;
            return int32_t(adapter);
        }
    }
    return -1;
}

void D3DRenderDevice::unbind_all() {
    if (!_device)
        return;
    for (DWORD index = 0; index < D3DBoundStateCache::render_target_count; ++index) {
        // Index 0 cannot be empty: unbinding it returns it to the back buffer.
        _device->SetRenderTarget(index, index == 0 ? _back_buffer_surface : nullptr);
        _bound.render_targets[index] = nullptr;
    }
    _target_size[0] = _back_buffer_size[0];
    _target_size[1] = _back_buffer_size[1];
    _device->SetDepthStencilSurface(_default_depth_stencil);
    _bound.depth_stencil = nullptr;
    for (DWORD sampler = 0; sampler < D3DBoundStateCache::sampler_count; ++sampler) {
        if (_bound.samplers[sampler].device_copy || _bound.samplers[sampler].texture)
            _device->SetTexture(sampler, nullptr);
        _bound.samplers[sampler] = {};
    }
}

void D3DRenderDevice::close() {
    check_device_thread("close");
    _default_depth_stencil = nullptr;
    // Managed buffers outlive resets, not the device.
    _resources.release_everything();
    delete_dynamic_rings();
    release_back_buffer_surface();
    if (_device) {
        _device->Release();
        _device = nullptr;
    }
}

void D3DRenderDevice::release_back_buffer_surface() {
    if (_back_buffer_surface) {
        _back_buffer_surface->Release();
        _back_buffer_surface = nullptr;
    }
}

void D3DRenderDevice::flush_render_states() {
    check_device("flush_render_states");
    _shadow.flush_render_states(*_device);
}

void D3DRenderDevice::flush_texture_stage_states() {
    check_device("flush_texture_stage_states");
    _shadow.flush_texture_stage_states(*_device);
}

void D3DRenderDevice::flush_sampler_states() {
    check_device("flush_sampler_states");
    _shadow.flush_sampler_states(*_device);
}

// Resources, atoms, targets and frames belong to the resource manager and frame
// drawing, which complete these.
void D3DRenderDevice::load_indices(IndexProducer* producer) {
    if (producer && _device)
        _resources.geometry().load_indices(*producer);
}
void D3DRenderDevice::load_geometry(GeometryProducer* producer) {
    if (producer && _device)
        _resources.geometry().load_geometry(*producer);
}
void D3DRenderDevice::update_texture(Texture* texture) {
    if (D3DKvlTexture* copy = _resources.get_texture(texture))
        copy->update(texture, nullptr);
}
void D3DRenderDevice::unload_indices(IndexProducer* producer) {
    if (producer)
        _resources.unload_indices(*producer);
}
void D3DRenderDevice::unload_geometry(GeometryProducer* producer) {
    if (producer)
        _resources.unload_geometry(*producer);
}
uint32_t D3DRenderDevice::buffer_memory() {
    const D3DResourceManager::Statistics& statistics = _resources.statistics();
    return statistics.default_pool_bytes + statistics.static_geometry_bytes + statistics.updatable_geometry_bytes;
}
void D3DRenderDevice::forget_texture(Texture* texture) {
    for (D3DBoundStateCache::SamplerBinding& binding : _bound.samplers)
        if (binding.texture == texture)
            binding = D3DBoundStateCache::SamplerBinding{};
    // A freed target bound for drawing gives its place back to the back buffer or the
    // default depth buffer on the device too: the cache's empty entry means those, and a
    // later call that sets them must not pass for one that changes nothing.
    for (uint32_t index = 0; index < D3DBoundStateCache::render_target_count; ++index) {
        if (_bound.render_targets[index] != texture)
            continue;
        if (_device)
            set_render_target(index, nullptr);
        else
            _bound.render_targets[index] = nullptr;
    }
    if (_bound.depth_stencil == texture) {
        if (_device)
            set_depth_buffer(nullptr);
        else
            _bound.depth_stencil = nullptr;
    }
    _resources.release_texture(texture);
}
GeometryAccessor* D3DRenderDevice::geometry_accessor(GeometryProducer* geometry, IndexProducer* indices) {
    return D3DGeometryAccessor::get(geometry, indices);
}
void D3DRenderDevice::resolve_render_templates(RenderTemplateDatabase& database) {
    database.resolve_shaders(_shader_manager.shader_handles());
}
void D3DRenderDevice::set_gamma_ramp(const GammaRamp&) {}
void D3DRenderDevice::gamma_ramp(GammaRamp& ramp) { ramp = GammaRamp{}; }

} // namespace kvl::wd3d
