// The device: context, swap chain, render targets, states and draws.
#include "platform/d3d9/d3d9_gl_device.h"

#include "platform/d3d9/d3d9_gl_states.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace d3d9::gl {

namespace {

thread_local GlDevice* current_device = nullptr;

// Every call checks its thread: the id is asked of the kernel once per thread.
platform::ThreadId calling_thread() {
    thread_local const platform::ThreadId id = platform::current_thread_id();
    return id;
}

float as_float(DWORD value) {
    float result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

DWORD float_bits(float value) {
    DWORD result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

} // namespace

GlDevice::GlDevice(IDirect3D9* owner, std::unique_ptr<Context> context, HWND window)
    : _owner(owner), _context(std::move(context)), _window(window), _thread(platform::current_thread_id()) {
    _owner->AddRef();
    for (int i = 0; i < 256; ++i)
        _gamma.red[i] = _gamma.green[i] = _gamma.blue[i] = WORD(i * 257);
    _frequencies.fill(1);
}

GlDevice* GlDevice::create(IDirect3D9* owner, HWND window, const D3DPRESENT_PARAMETERS& parameters, HRESULT& result,
                           std::string& error) {
    if (current_device) {
        result = D3DERR_NOTAVAILABLE;
        error = "this thread already has a device";
        return nullptr;
    }
    std::unique_ptr<Context> context = create_context(window, error);
    if (!context) {
        result = D3DERR_NOTAVAILABLE;
        return nullptr;
    }
    if (epoxy_gl_version() < 33) {
        result = D3DERR_NOTAVAILABLE;
        error = "the OpenGL context is older than 3.3";
        return nullptr;
    }
    const std::string missing = missing_required_extension();
    if (!missing.empty()) {
        result = D3DERR_NOTAVAILABLE;
        error = "the OpenGL driver lacks the extension " + missing;
        return nullptr;
    }
    const bool windowed = context->has_window();
    auto* device = new GlDevice(owner, std::move(context), windowed ? window : nullptr);
    current_device = device;
    device->_anisotropy = has_extension("GL_ARB_texture_filter_anisotropic") ||
                          has_extension("GL_EXT_texture_filter_anisotropic");
    set_srgb_views(has_extension("GL_ARB_texture_view") && has_extension("GL_ARB_texture_storage"));
    // Direct3D's conventions: rows from the top and clip-space depth from 0 to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glFrontFace(GL_CW);
    glGenFramebuffers(1, &device->_framebuffer);
    glGenFramebuffers(1, &device->_read_framebuffer);
    glGenFramebuffers(1, &device->_copy_framebuffer);
    glGenVertexArrays(1, &device->_vertex_array);
    glBindVertexArray(device->_vertex_array);
    glGenProgramPipelines(1, &device->_pipeline);
    glBindProgramPipeline(device->_pipeline);
    glGenSamplers(GLsizei(max_samplers), device->_samplers.data());
    for (UINT unit = 0; unit < max_samplers; ++unit)
        glBindSampler(unit, device->_samplers[unit]);
    result = device->create_swap_chain(parameters);
    if (FAILED(result)) {
        error = "the back buffer could not be made";
        device->Release();
        return nullptr;
    }
    device->set_default_states();
    return device;
}

GlDevice::~GlDevice() {
    if (on_device_thread()) {
        // Bound objects hold no references; only the swap chain is the device's own.
        _render_targets.fill(nullptr);
        _depth_stencil = nullptr;
        if (_back_buffer)
            delete _back_buffer;
        if (_auto_depth)
            delete _auto_depth;
        glDeleteSamplers(GLsizei(max_samplers), _samplers.data());
        glDeleteProgramPipelines(1, &_pipeline);
        glDeleteVertexArrays(1, &_vertex_array);
        glDeleteFramebuffers(1, &_framebuffer);
        glDeleteFramebuffers(1, &_read_framebuffer);
        glDeleteFramebuffers(1, &_copy_framebuffer);
        _context.reset();
        current_device = nullptr;
    }
    _owner->Release();
}

bool GlDevice::on_device_thread() const { return calling_thread() == _thread; }

void GlDevice::check_thread() const {
    const platform::ThreadId caller = calling_thread();
    if (caller != _thread)
        throw WrongThreadError("Direct3D device called from thread " + std::to_string(caller) +
                               "; its OpenGL context is current on thread " + std::to_string(_thread));
}

GlDevice* GlDevice::current() { return current_device; }

GlProgram* GlDevice::find_program(const std::string& code) const {
    for (GlProgram* program : _programs)
        if (program->code() == code)
            return program;
    return nullptr;
}

void GlDevice::forget_program(GlProgram* program) { std::erase(_programs, program); }

void GlDevice::unbind(const void* object) {
    for (auto& target : _render_targets)
        if (target == object)
            target = nullptr;
    if (_depth_stencil == object)
        _depth_stencil = nullptr;
    for (auto& texture : _textures)
        if (texture == object)
            texture = nullptr;
    for (auto& stream : _streams)
        if (stream.buffer == object)
            stream = {};
    if (_indices == object)
        _indices = nullptr;
    if (_declaration == object)
        _declaration = nullptr;
    if (_vertex_shader == object)
        _vertex_shader = nullptr;
    if (_pixel_shader == object)
        _pixel_shader = nullptr;
    _attributes_dirty = true;
}

HRESULT GlDevice::create_swap_chain(const D3DPRESENT_PARAMETERS& parameters) {
    _parameters = parameters;
    if (_parameters.BackBufferWidth == 0)
        _parameters.BackBufferWidth = 640;
    if (_parameters.BackBufferHeight == 0)
        _parameters.BackBufferHeight = 480;
    if (_parameters.BackBufferFormat == D3DFMT_UNKNOWN)
        _parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    const FormatInfo* colour = find_format(_parameters.BackBufferFormat);
    if (!colour || !colour->render_target || !colour->internal_format)
        return D3DERR_INVALIDCALL;
    delete _back_buffer;
    delete _auto_depth;
    _back_buffer = _auto_depth = nullptr;
    const UINT width = _parameters.BackBufferWidth, height = _parameters.BackBufferHeight;
    _back_buffer = new GlSurface(this, *colour, width, height, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                 GlSurface::Storage::texture, false);
    if (_parameters.EnableAutoDepthStencil) {
        const FormatInfo* depth = find_format(_parameters.AutoDepthStencilFormat);
        if (!depth || !depth->depth)
            depth = find_format(D3DFMT_D24S8);
        _auto_depth = new GlSurface(this, *depth, width, height, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                                    GlSurface::Storage::texture, false);
    }
    _render_targets = {_back_buffer, nullptr, nullptr, nullptr};
    _depth_stencil = _auto_depth;
    bind_render_targets();
    _viewport = {0, 0, width, height, 0.0f, 1.0f};
    apply_viewport();
    _scissor = {0, 0, INT(width), INT(height)};
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return D3DERR_NOTAVAILABLE;
    apply_window_mode();
    return D3D_OK;
}

void GlDevice::apply_window_mode() {
    if (!_window)
        return;
    auto* window = static_cast<SDL_Window*>(_window);
    if (_parameters.Windowed) {
        SDL_SetWindowFullscreen(window, 0);
        return;
    }
    // The display mode nearest to the back buffer's size and rate; the back buffer keeps
    // the mode's own size whatever the display takes, and shows at its own shape.
    SDL_DisplayMode wanted{};
    wanted.w = int(_parameters.BackBufferWidth);
    wanted.h = int(_parameters.BackBufferHeight);
    wanted.refresh_rate = int(_parameters.FullScreen_RefreshRateInHz);
    SDL_DisplayMode closest{};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
    const bool found = SDL_GetClosestDisplayMode(display, &wanted, &closest) != nullptr;
    SDL_SetWindowDisplayMode(window, found ? &closest : nullptr);
    // Without a window manager nobody makes the window cover the display: it is put
    // over the display at the mode's size before it asks for full screen.
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(display, &bounds) == 0)
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, found ? closest.w : wanted.w, found ? closest.h : wanted.h);
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
}

void GlDevice::attach(unsigned framebuffer_target, unsigned attachment, GlSurface* surface, bool srgb) {
    const unsigned view = surface && srgb ? surface->gl_srgb_texture() : 0;
    if (surface && surface->gl_texture())
        glFramebufferTexture2D(framebuffer_target, attachment, surface->gl_image_target(),
                               view ? view : surface->gl_texture(), GLint(surface->level()));
    else
        glFramebufferTexture2D(framebuffer_target, attachment, GL_TEXTURE_2D, 0, 0);
}

void GlDevice::bind_render_targets() {
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    // A target without colour (the "NULL" format) leaves its slot empty: only depth is drawn.
    GLenum buffers[max_render_targets];
    for (UINT i = 0; i < max_render_targets; ++i) {
        GlSurface* target = _render_targets[i];
        attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, target, _render_states[D3DRS_SRGBWRITEENABLE] != 0);
        buffers[i] = target && target->gl_texture() ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    }
    glDrawBuffers(GLsizei(max_render_targets), buffers);
    attach(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, _depth_stencil);
    attach(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
           _depth_stencil && _depth_stencil->format().stencil ? _depth_stencil : nullptr);
}

void GlDevice::apply_viewport() {
    // With the upper-left origin GL's window rows count from the top, as Direct3D's do.
    glViewport(GLint(_viewport.X), GLint(_viewport.Y), GLsizei(_viewport.Width), GLsizei(_viewport.Height));
    glDepthRange(_viewport.MinZ, _viewport.MaxZ);
}

void GlDevice::set_default_states() {
    auto& rs = _render_states;
    rs.fill(0);
    rs[D3DRS_ZENABLE] = _parameters.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = 1;
    rs[D3DRS_LASTPIXEL] = 1;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = 1;
    rs[D3DRS_LIGHTING] = 1;
    rs[D3DRS_COLORVERTEX] = 1;
    rs[D3DRS_LOCALVIEWER] = 1;
    rs[D3DRS_POINTSIZE] = float_bits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = float_bits(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = float_bits(64.0f);
    rs[D3DRS_POINTSCALE_A] = float_bits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = 1;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_FOGDENSITY] = float_bits(1.0f);
    rs[D3DRS_FOGEND] = float_bits(1.0f);
    for (DWORD state : {D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_ZWRITEENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_CULLMODE,
                        D3DRS_ZFUNC, D3DRS_STENCILENABLE, D3DRS_COLORWRITEENABLE, D3DRS_BLENDFACTOR,
                        D3DRS_SCISSORTESTENABLE, D3DRS_POINTSIZE, D3DRS_SRCBLEND, D3DRS_BLENDOP, D3DRS_DEPTHBIAS,
                        D3DRS_SRGBWRITEENABLE})
        apply_render_state(D3DRENDERSTATETYPE(state));
    for (UINT sampler = 0; sampler < max_samplers; ++sampler) {
        auto& ss = _sampler_states[sampler];
        ss.fill(0);
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
        for (DWORD type = D3DSAMP_ADDRESSU; type <= D3DSAMP_SRGBTEXTURE; ++type)
            apply_sampler_state(sampler, D3DSAMPLERSTATETYPE(type));
    }
    for (auto& stage : _stage_states)
        stage.fill(0);
}

// Each render state that changes how GL draws is set here, and only here.
void GlDevice::apply_render_state(D3DRENDERSTATETYPE state) {
    const auto& rs = _render_states;
    switch (state) {
    case D3DRS_ZENABLE:
        rs[D3DRS_ZENABLE] != D3DZB_FALSE ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        break;
    case D3DRS_ZWRITEENABLE: glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE); break;
    case D3DRS_ZFUNC:
        if (GLenum function = gl_compare(rs[D3DRS_ZFUNC]))
            glDepthFunc(function);
        break;
    case D3DRS_FILLMODE:
        glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                         : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                                   : GL_FILL);
        break;
    case D3DRS_CULLMODE:
        // GL's front faces are the clockwise ones on screen (set once at creation), so
        // the default mode, culling counter-clockwise triangles, culls GL's back faces.
        if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_BACK : GL_FRONT);
        }
        break;
    case D3DRS_ALPHABLENDENABLE:
        rs[D3DRS_ALPHABLENDENABLE] ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        break;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA: apply_blend_factors(); break;
    case D3DRS_SEPARATEALPHABLENDENABLE:
        apply_blend_factors();
        apply_blend_equation();
        break;
    case D3DRS_BLENDOP:
    case D3DRS_BLENDOPALPHA: apply_blend_equation(); break;
    case D3DRS_BLENDFACTOR: {
        const DWORD c = rs[D3DRS_BLENDFACTOR];
        glBlendColor(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                     ((c >> 24) & 0xFF) / 255.0f);
        break;
    }
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_COLORWRITEENABLE1:
    case D3DRS_COLORWRITEENABLE2:
    case D3DRS_COLORWRITEENABLE3: apply_colour_masks(); break;
    case D3DRS_SCISSORTESTENABLE:
        if (rs[D3DRS_SCISSORTESTENABLE]) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(_scissor.left, _scissor.top, std::max(0, _scissor.right - _scissor.left),
                      std::max(0, _scissor.bottom - _scissor.top));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        break;
    case D3DRS_DEPTHBIAS:
    case D3DRS_SLOPESCALEDEPTHBIAS: apply_depth_bias(); break;
    case D3DRS_SRGBWRITEENABLE:
        // Targets are drawn through their sRGB views while it is on.
        bind_render_targets();
        resume_srgb_write();
        break;
    case D3DRS_POINTSIZE: glPointSize(std::max(1.0f, as_float(rs[D3DRS_POINTSIZE]))); break;
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TWOSIDEDSTENCILMODE:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
    case D3DRS_CCW_STENCILFUNC: {
        if (!rs[D3DRS_STENCILENABLE]) {
            glDisable(GL_STENCIL_TEST);
            break;
        }
        glEnable(GL_STENCIL_TEST);
        const bool two_sided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        // Direct3D's clockwise side is GL's front (see the cull mode).
        const GLenum front = GL_FRONT, back = GL_BACK;
        auto set_side = [&](GLenum face, DWORD function, DWORD fail, DWORD zfail, DWORD pass) {
            const GLenum f = gl_compare(function), sf = gl_stencil_op(fail), zf = gl_stencil_op(zfail),
                         p = gl_stencil_op(pass);
            if (f)
                glStencilFuncSeparate(face, f, GLint(rs[D3DRS_STENCILREF]), rs[D3DRS_STENCILMASK]);
            if (sf != gl_unknown && zf != gl_unknown && p != gl_unknown)
                glStencilOpSeparate(face, sf, zf, p);
        };
        set_side(two_sided ? front : GL_FRONT_AND_BACK, rs[D3DRS_STENCILFUNC], rs[D3DRS_STENCILFAIL],
                 rs[D3DRS_STENCILZFAIL], rs[D3DRS_STENCILPASS]);
        if (two_sided)
            set_side(back, rs[D3DRS_CCW_STENCILFUNC], rs[D3DRS_CCW_STENCILFAIL], rs[D3DRS_CCW_STENCILZFAIL],
                     rs[D3DRS_CCW_STENCILPASS]);
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
        break;
    }
    default: break; // kept for Get and read by draws where they matter (alpha test)
    }
}

void GlDevice::apply_blend_factors() {
    const auto& rs = _render_states;
    DWORD source = rs[D3DRS_SRCBLEND], destination = rs[D3DRS_DESTBLEND];
    DWORD source_alpha = source, destination_alpha = destination;
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        source_alpha = rs[D3DRS_SRCBLENDALPHA];
        destination_alpha = rs[D3DRS_DESTBLENDALPHA];
    }
    // The "both" factors set the destination from the source.
    if (source == D3DBLEND_BOTHSRCALPHA) {
        source = source_alpha = D3DBLEND_SRCALPHA;
        destination = destination_alpha = D3DBLEND_INVSRCALPHA;
    } else if (source == D3DBLEND_BOTHINVSRCALPHA) {
        source = source_alpha = D3DBLEND_INVSRCALPHA;
        destination = destination_alpha = D3DBLEND_SRCALPHA;
    }
    const GLenum s = gl_blend_factor(source, false), d = gl_blend_factor(destination, false);
    const GLenum sa = gl_blend_factor(source_alpha, true), da = gl_blend_factor(destination_alpha, true);
    if (s != gl_unknown && d != gl_unknown && sa != gl_unknown && da != gl_unknown)
        glBlendFuncSeparate(s, d, sa, da);
}

void GlDevice::apply_blend_equation() {
    const auto& rs = _render_states;
    const GLenum colour = gl_blend_equation(rs[D3DRS_BLENDOP]);
    const GLenum alpha = rs[D3DRS_SEPARATEALPHABLENDENABLE] ? gl_blend_equation(rs[D3DRS_BLENDOPALPHA]) : colour;
    if (colour && alpha)
        glBlendEquationSeparate(colour, alpha);
}

void GlDevice::apply_colour_masks() {
    static const D3DRENDERSTATETYPE states[max_render_targets] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                                                  D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
    for (UINT i = 0; i < max_render_targets; ++i) {
        const DWORD mask = _render_states[states[i]];
        glColorMaski(i, mask & D3DCOLORWRITEENABLE_RED ? GL_TRUE : GL_FALSE,
                     mask & D3DCOLORWRITEENABLE_GREEN ? GL_TRUE : GL_FALSE,
                     mask & D3DCOLORWRITEENABLE_BLUE ? GL_TRUE : GL_FALSE,
                     mask & D3DCOLORWRITEENABLE_ALPHA ? GL_TRUE : GL_FALSE);
    }
}

// Direct3D's bias is in depth units, GL's in steps of the depth buffer's resolution.
void GlDevice::apply_depth_bias() {
    const float bias = as_float(_render_states[D3DRS_DEPTHBIAS]);
    const float slope = as_float(_render_states[D3DRS_SLOPESCALEDEPTHBIAS]);
    const bool sixteen_bits = _depth_stencil && _depth_stencil->format().block_bytes == 2;
    const float steps = sixteen_bits ? 65535.0f : 16777215.0f;
    glPolygonOffset(slope, bias * steps);
    for (GLenum mode : {GL_POLYGON_OFFSET_FILL, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT})
        bias != 0.0f || slope != 0.0f ? glEnable(mode) : glDisable(mode);
}

void GlDevice::pause_srgb_write() {
    if (srgb_views())
        glDisable(GL_FRAMEBUFFER_SRGB);
}

void GlDevice::resume_srgb_write() {
    if (srgb_views())
        _render_states[D3DRS_SRGBWRITEENABLE] ? glEnable(GL_FRAMEBUFFER_SRGB) : glDisable(GL_FRAMEBUFFER_SRGB);
}

void GlDevice::bind_texture(DWORD stage) {
    TextureStore* store = texture_store(_textures[stage]);
    if (!store)
        return;
    const unsigned srgb = _sampler_states[stage][D3DSAMP_SRGBTEXTURE] ? store->srgb_view() : 0;
    glActiveTexture(GL_TEXTURE0 + stage);
    glBindTexture(store->gl_target(), srgb ? srgb : store->gl_name());
    use_scratch_texture_unit();
}

void GlDevice::apply_sampler_state(DWORD sampler, D3DSAMPLERSTATETYPE type) {
    const auto& ss = _sampler_states[sampler];
    const GLuint name = _samplers[sampler];
    switch (type) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW: {
        const GLenum parameter = type == D3DSAMP_ADDRESSU   ? GL_TEXTURE_WRAP_S
                                 : type == D3DSAMP_ADDRESSV ? GL_TEXTURE_WRAP_T
                                                            : GL_TEXTURE_WRAP_R;
        if (GLenum mode = gl_address(ss[type]))
            glSamplerParameteri(name, parameter, GLint(mode));
        break;
    }
    case D3DSAMP_BORDERCOLOR: {
        const DWORD c = ss[type];
        const float colour[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                                 ((c >> 24) & 0xFF) / 255.0f};
        glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, colour);
        break;
    }
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MIPFILTER:
    case D3DSAMP_MAXANISOTROPY:
        glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, GLint(gl_mag_filter(ss[D3DSAMP_MAGFILTER])));
        glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                            GLint(gl_min_filter(ss[D3DSAMP_MINFILTER], ss[D3DSAMP_MIPFILTER])));
        if (_anisotropy) {
            const bool anisotropic =
                ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
            glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                                anisotropic ? float(std::max<DWORD>(1, ss[D3DSAMP_MAXANISOTROPY])) : 1.0f);
        }
        break;
    case D3DSAMP_MIPMAPLODBIAS: glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, as_float(ss[type])); break;
    case D3DSAMP_MAXMIPLEVEL: glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, float(ss[type])); break;
    case D3DSAMP_SRGBTEXTURE: bind_texture(sampler); break; // the texture's sRGB view decodes
    default: break;
    }
}

HRESULT GlDevice::TestCooperativeLevel() {
    check_thread();
    // A GL context is never lost; the test switch stands for a device that is.
    return _lost ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT GlDevice::Reset(D3DPRESENT_PARAMETERS* parameters) {
    check_thread();
    // As on Direct3D 9, every default-pool resource must be released first.
    if (!parameters || _default_resources > 0)
        return D3DERR_INVALIDCALL;
    const HRESULT result = create_swap_chain(*parameters);
    if (SUCCEEDED(result)) {
        set_default_states();
        _frequencies.fill(1);
        _attributes_dirty = true;
        _lost = false;
    }
    return result;
}

HRESULT GlDevice::Present(const RECT*, const RECT*, HWND, const void*) {
    check_thread();
    if (_in_scene)
        return D3DERR_INVALIDCALL;
    if (_lost)
        return D3DERR_DEVICELOST;
    pause_srgb_write();
    glBindFramebuffer(GL_FRAMEBUFFER, _read_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _back_buffer->gl_texture(), 0);
    _context->present(_read_framebuffer, int(_back_buffer->width()), int(_back_buffer->height()));
    bind_render_targets();
    // The blit ignores state, but the scissor test is part of it: put it back.
    apply_render_state(D3DRS_SCISSORTESTENABLE);
    resume_srgb_write();
    return D3D_OK;
}

void GlDevice::SetGammaRamp(UINT swap_chain, DWORD, const D3DGAMMARAMP* ramp) {
    check_thread();
    if (swap_chain != 0 || !ramp)
        return;
    _gamma = *ramp;
    // The ramp is the display's: what is drawn, and so what is read back, stays as it is.
    if (_window)
        SDL_SetWindowGammaRamp(static_cast<SDL_Window*>(_window), _gamma.red, _gamma.green, _gamma.blue);
}

void GlDevice::GetGammaRamp(UINT swap_chain, D3DGAMMARAMP* ramp) {
    check_thread();
    if (swap_chain == 0 && ramp)
        *ramp = _gamma;
}

HRESULT GlDevice::GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
    check_thread();
    if (swap_chain != 0 || index != 0 || !surface)
        return D3DERR_INVALIDCALL;
    _back_buffer->AddRef();
    *surface = _back_buffer;
    return D3D_OK;
}

HRESULT GlDevice::GetDeviceCaps(D3DCAPS9* caps) {
    check_thread();
    return _owner->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, caps);
}

namespace {

UINT full_chain(UINT largest) {
    UINT levels = 1;
    while ((largest >> levels) > 0)
        ++levels;
    return levels;
}

// What every kind of texture asks of its format, usage and pool.
bool texture_usage_fits(const FormatInfo* info, DWORD usage, D3DPOOL pool) {
    // The colourless format is only ever a render target.
    if (!info || (!info->internal_format && !(usage & D3DUSAGE_RENDERTARGET)))
        return false;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return false;
    if (bool(usage & D3DUSAGE_DEPTHSTENCIL) != info->depth)
        return false;
    return !(usage & D3DUSAGE_RENDERTARGET) || info->render_target;
}

} // namespace

HRESULT GlDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** texture, void*) {
    check_thread();
    const FormatInfo* info = find_format(format);
    if (!texture || width == 0 || height == 0 || !texture_usage_fits(info, usage, pool))
        return D3DERR_INVALIDCALL;
    const UINT chain = full_chain(std::max(width, height));
    if (levels == 0 || levels > chain)
        levels = chain;
    *texture = new GlTexture(this, *info, width, height, levels, usage, pool);
    return D3D_OK;
}

HRESULT GlDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** texture, void*) {
    check_thread();
    const FormatInfo* info = find_format(format);
    if (!texture || edge == 0 || !texture_usage_fits(info, usage, pool) || info->depth || !info->internal_format)
        return D3DERR_INVALIDCALL;
    const UINT chain = full_chain(edge);
    if (levels == 0 || levels > chain)
        levels = chain;
    *texture = new GlCubeTexture(this, *info, edge, levels, usage, pool);
    return D3D_OK;
}

HRESULT GlDevice::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture, void*) {
    check_thread();
    const FormatInfo* info = find_format(format);
    // GL has no block-compressed or depth volumes, and volumes are never drawn into.
    if (!texture || width == 0 || height == 0 || depth == 0 || !texture_usage_fits(info, usage, pool) ||
        info->compressed || info->depth || !info->internal_format || (usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    const UINT chain = full_chain(std::max({width, height, depth}));
    if (levels == 0 || levels > chain)
        levels = chain;
    *texture = new GlVolumeTexture(this, *info, width, height, depth, levels, usage, pool);
    return D3D_OK;
}

HRESULT GlDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                     void*) {
    check_thread();
    if (!buffer || length == 0 || pool == D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    *buffer = new GlVertexBuffer(this, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT GlDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** buffer, void*) {
    check_thread();
    if (!buffer || length == 0 || pool == D3DPOOL_SCRATCH || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    *buffer = new GlIndexBuffer(this, length, usage, format, pool);
    return D3D_OK;
}

HRESULT GlDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD,
                                            BOOL, IDirect3DSurface9** surface, void*) {
    check_thread();
    const FormatInfo* info = find_format(format);
    if (!surface || !info || !info->depth || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    *surface = new GlSurface(this, *info, width, height, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                             GlSurface::Storage::texture);
    return D3D_OK;
}

HRESULT GlDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** surface, void*) {
    check_thread();
    const FormatInfo* info = find_format(format);
    if (!surface || !info || info->depth || !info->internal_format || width == 0 || height == 0 ||
        pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    *surface = new GlSurface(this, *info, width, height, 0, pool, GlSurface::Storage::memory);
    return D3D_OK;
}

HRESULT GlDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    check_thread();
    auto* target = static_cast<GlSurface*>(surface);
    if (index >= max_render_targets || (index == 0 && !target))
        return D3DERR_INVALIDCALL;
    if (target && (target->in_memory() || !target->format().render_target ||
                   !(target->usage() & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    _render_targets[index] = target;
    bind_render_targets();
    if (index == 0) {
        // Setting the first target resets the viewport and scissor rectangle to the whole target.
        _viewport = {0, 0, target->width(), target->height(), 0.0f, 1.0f};
        apply_viewport();
        _scissor = {0, 0, INT(target->width()), INT(target->height())};
        apply_render_state(D3DRS_SCISSORTESTENABLE);
    }
    return D3D_OK;
}

HRESULT GlDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    check_thread();
    if (index >= max_render_targets || !surface)
        return D3DERR_INVALIDCALL;
    if (!_render_targets[index])
        return D3DERR_NOTFOUND;
    _render_targets[index]->AddRef();
    *surface = _render_targets[index];
    return D3D_OK;
}

HRESULT GlDevice::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    check_thread();
    auto* depth = static_cast<GlSurface*>(surface);
    if (depth && !depth->format().depth)
        return D3DERR_INVALIDCALL;
    _depth_stencil = depth;
    bind_render_targets();
    apply_depth_bias();
    return D3D_OK;
}

HRESULT GlDevice::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    check_thread();
    if (!surface)
        return D3DERR_INVALIDCALL;
    if (!_depth_stencil)
        return D3DERR_NOTFOUND;
    _depth_stencil->AddRef();
    *surface = _depth_stencil;
    return D3D_OK;
}

HRESULT GlDevice::BeginScene() {
    check_thread();
    if (_in_scene)
        return D3DERR_INVALIDCALL;
    _in_scene = true;
    return D3D_OK;
}

HRESULT GlDevice::EndScene() {
    check_thread();
    if (!_in_scene)
        return D3DERR_INVALIDCALL;
    _in_scene = false;
    glFlush();
    return D3D_OK;
}

HRESULT GlDevice::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    check_thread();
    if ((count && !rects) || ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !_depth_stencil))
        return D3DERR_INVALIDCALL;
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                     ((color >> 24) & 0xFF) / 255.0f);
        for (UINT i = 0; i < max_render_targets; ++i)
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glClearDepth(z);
        glDepthMask(GL_TRUE);
    }
    if (flags & D3DCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glClearStencil(GLint(stencil));
        glStencilMask(0xFFFFFFFFu);
    }
    // A clear covers the viewport, or the given rectangles inside it, and with the
    // scissor test on only what the scissor rectangle holds.
    glEnable(GL_SCISSOR_TEST);
    INT left = INT(_viewport.X), top = INT(_viewport.Y);
    INT right = left + INT(_viewport.Width), bottom = top + INT(_viewport.Height);
    if (_render_states[D3DRS_SCISSORTESTENABLE]) {
        left = std::max(left, _scissor.left), top = std::max(top, _scissor.top);
        right = std::min(right, _scissor.right), bottom = std::min(bottom, _scissor.bottom);
    }
    auto clear_rect = [&](INT l, INT t, INT r, INT b) {
        l = std::max(l, left), t = std::max(t, top), r = std::min(r, right), b = std::min(b, bottom);
        if (l >= r || t >= b)
            return;
        glScissor(l, t, r - l, b - t);
        glClear(mask);
    };
    if (count == 0)
        clear_rect(left, top, right, bottom);
    for (DWORD i = 0; i < count; ++i)
        clear_rect(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
    for (DWORD state : {D3DRS_SCISSORTESTENABLE, D3DRS_COLORWRITEENABLE, D3DRS_ZWRITEENABLE, D3DRS_STENCILENABLE})
        apply_render_state(D3DRENDERSTATETYPE(state));
    return D3D_OK;
}

HRESULT GlDevice::SetViewport(const D3DVIEWPORT9* viewport) {
    check_thread();
    if (!viewport || viewport->Width == 0 || viewport->Height == 0)
        return D3DERR_INVALIDCALL;
    _viewport = *viewport;
    apply_viewport();
    return D3D_OK;
}

HRESULT GlDevice::GetViewport(D3DVIEWPORT9* viewport) {
    check_thread();
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = _viewport;
    return D3D_OK;
}

HRESULT GlDevice::SetScissorRect(const RECT* rect) {
    check_thread();
    if (!rect || rect->left > rect->right || rect->top > rect->bottom)
        return D3DERR_INVALIDCALL;
    _scissor = *rect;
    apply_render_state(D3DRS_SCISSORTESTENABLE);
    return D3D_OK;
}

HRESULT GlDevice::GetScissorRect(RECT* rect) {
    check_thread();
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = _scissor;
    return D3D_OK;
}

HRESULT GlDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    check_thread();
    if (state >= D3DRS_COUNT)
        return D3DERR_INVALIDCALL;
    if (_render_states[state] == value)
        return D3D_OK;
    _render_states[state] = value;
    apply_render_state(state);
    return D3D_OK;
}

HRESULT GlDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    check_thread();
    if (state >= D3DRS_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = _render_states[state];
    return D3D_OK;
}

HRESULT GlDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    check_thread();
    if (stage >= max_samplers)
        return D3DERR_INVALIDCALL;
    glActiveTexture(GL_TEXTURE0 + stage);
    // The unit holds one texture: what was bound under another target goes.
    if (TextureStore* old = texture_store(_textures[stage]))
        glBindTexture(old->gl_target(), 0);
    use_scratch_texture_unit();
    _textures[stage] = texture;
    bind_texture(stage);
    return D3D_OK;
}

HRESULT GlDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    check_thread();
    if (sampler >= max_samplers || type >= D3DSAMP_COUNT)
        return D3DERR_INVALIDCALL;
    if (_sampler_states[sampler][type] == value)
        return D3D_OK;
    _sampler_states[sampler][type] = value;
    apply_sampler_state(sampler, type);
    return D3D_OK;
}

HRESULT GlDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    check_thread();
    if (sampler >= max_samplers || type >= D3DSAMP_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = _sampler_states[sampler][type];
    return D3D_OK;
}

HRESULT GlDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    check_thread();
    if (stage >= _stage_states.size() || type >= D3DTSS_COUNT)
        return D3DERR_INVALIDCALL;
    // Shaders do all texturing here: the stage states are only kept.
    _stage_states[stage][type] = value;
    return D3D_OK;
}

HRESULT GlDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    check_thread();
    if (stage >= _stage_states.size() || type >= D3DTSS_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = _stage_states[stage][type];
    return D3D_OK;
}

HRESULT GlDevice::SetVertexShader(IDirect3DVertexShader9* shader) {
    check_thread();
    // Setting what is set changes nothing: no GL call, no new attribute layout.
    if (_vertex_shader == shader)
        return D3D_OK;
    _vertex_shader = static_cast<GlVertexShader*>(shader);
    glUseProgramStages(_pipeline, GL_VERTEX_SHADER_BIT, _vertex_shader ? _vertex_shader->program()->gl_name() : 0);
    _attributes_dirty = true;
    return D3D_OK;
}

HRESULT GlDevice::SetPixelShader(IDirect3DPixelShader9* shader) {
    check_thread();
    if (_pixel_shader == shader)
        return D3D_OK;
    _pixel_shader = static_cast<GlPixelShader*>(shader);
    use_pixel_program(_pixel_shader ? _pixel_shader->program()->gl_name() : 0);
    return D3D_OK;
}

void GlDevice::use_pixel_program(unsigned program) {
    if (program == _pixel_program)
        return;
    _pixel_program = program;
    glUseProgramStages(_pipeline, GL_FRAGMENT_SHADER_BIT, program);
}

HRESULT GlDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) {
    check_thread();
    if (!elements || !declaration)
        return D3DERR_INVALIDCALL;
    for (const D3DVERTEXELEMENT9* element = elements; element->Stream != 0xFF; ++element)
        if (element->Stream >= max_streams || element->Type >= D3DDECLTYPE_UNUSED)
            return D3DERR_INVALIDCALL;
    *declaration = new GlVertexDeclaration(this, elements);
    return D3D_OK;
}

HRESULT GlDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    check_thread();
    if (_declaration == declaration)
        return D3D_OK;
    _declaration = static_cast<GlVertexDeclaration*>(declaration);
    _attributes_dirty = true;
    return D3D_OK;
}

HRESULT GlDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    check_thread();
    if (stream >= max_streams)
        return D3DERR_INVALIDCALL;
    const Stream& bound = _streams[stream];
    if (bound.buffer == buffer && bound.offset == offset && bound.stride == stride)
        return D3D_OK;
    _streams[stream] = {static_cast<GlVertexBuffer*>(buffer), offset, stride};
    _attributes_dirty = true;
    return D3D_OK;
}

HRESULT GlDevice::SetStreamSourceFreq(UINT stream, UINT setting) {
    check_thread();
    const bool indexed = setting & D3DSTREAMSOURCE_INDEXEDDATA, instanced = setting & D3DSTREAMSOURCE_INSTANCEDATA;
    if (stream >= max_streams || (indexed && instanced) || (stream == 0 && instanced))
        return D3DERR_INVALIDCALL;
    if (_frequencies[stream] == setting)
        return D3D_OK;
    _frequencies[stream] = setting;
    _attributes_dirty = true;
    return D3D_OK;
}

HRESULT GlDevice::GetStreamSourceFreq(UINT stream, UINT* setting) {
    check_thread();
    if (stream >= max_streams || !setting)
        return D3DERR_INVALIDCALL;
    *setting = _frequencies[stream];
    return D3D_OK;
}

HRESULT GlDevice::SetIndices(IDirect3DIndexBuffer9* buffer) {
    check_thread();
    if (_indices == buffer)
        return D3D_OK;
    _indices = static_cast<GlIndexBuffer*>(buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indices ? _indices->gl_name() : 0);
    return D3D_OK;
}

HRESULT GlDevice::prepare_draw() {
    if (!_vertex_shader || !_pixel_shader || !_declaration || !_render_targets[0])
        return D3DERR_INVALIDCALL;
    GlProgram* vertex = _vertex_shader->program();
    if (_attributes_dirty) {
        uint32_t enabled = 0;
        for (const auto& attribute : _declaration->attributes()) {
            const int location = vertex->attribute_location(attribute.name);
            const Stream& stream = _streams[attribute.element.Stream];
            if (location < 0 || !stream.buffer)
                continue;
            glBindBuffer(GL_ARRAY_BUFFER, stream.buffer->gl_name());
            glVertexAttribPointer(GLuint(location), attribute.components, attribute.gl_type,
                                  attribute.normalized ? GL_TRUE : GL_FALSE, GLsizei(stream.stride),
                                  reinterpret_cast<const void*>(uintptr_t(stream.offset + attribute.element.Offset)));
            // An instance stream steps once per its count of instances.
            const UINT frequency = _frequencies[attribute.element.Stream];
            glVertexAttribDivisor(GLuint(location),
                                  frequency & D3DSTREAMSOURCE_INSTANCEDATA ? std::max(1u, frequency & 0x3FFFFFFFu) : 0);
            enabled |= 1u << location;
        }
        for (unsigned location = 0; location < 32; ++location) {
            const uint32_t bit = 1u << location;
            if ((enabled & bit) && !(_enabled_attributes & bit))
                glEnableVertexAttribArray(location);
            else if (!(enabled & bit) && (_enabled_attributes & bit))
                glDisableVertexAttribArray(location);
        }
        _enabled_attributes = enabled;
        _attributes_dirty = false;
    }
    // Direct3D 9 puts pixel centres on integer positions, GL half a pixel further:
    // vertices move by half a pixel right and down (see the vertex prelude). GL breaks
    // ties on horizontal edges the other way round from Direct3D's top-left rule under
    // the upper-left origin, so the downward move stops 1/128 pixel short of a half:
    // an edge on a pixel centre then takes the row below it, as Direct3D does.
    const float offset[2] = {1.0f / float(_viewport.Width), -(1.0f - 1.0f / 64.0f) / float(_viewport.Height)};
    if (vertex->pixel_offset_location >= 0 &&
        (offset[0] != vertex->pixel_offset[0] || offset[1] != vertex->pixel_offset[1])) {
        glProgramUniform2f(vertex->gl_name(), vertex->pixel_offset_location, offset[0], offset[1]);
        vertex->pixel_offset[0] = offset[0];
        vertex->pixel_offset[1] = offset[1];
    }
    // With the alpha test on, the pixel program's alpha-tested twin draws (built now the
    // first time); every other draw runs the program without a discard.
    GlProgram* pixel = _pixel_shader->program();
    const int alpha_test[2] = {
        _render_states[D3DRS_ALPHATESTENABLE] ? int(_render_states[D3DRS_ALPHAFUNC]) : int(D3DCMP_ALWAYS),
        int(_render_states[D3DRS_ALPHAREF] & 0xFF)};
    const unsigned tested = alpha_test[0] != int(D3DCMP_ALWAYS) ? pixel->alpha_tested() : 0;
    use_pixel_program(tested ? tested : pixel->gl_name());
    if (tested && pixel->alpha_test_location >= 0 &&
        (alpha_test[0] != pixel->alpha_test[0] || alpha_test[1] != pixel->alpha_test[1])) {
        glProgramUniform2i(tested, pixel->alpha_test_location, alpha_test[0], alpha_test[1]);
        pixel->alpha_test[0] = alpha_test[0];
        pixel->alpha_test[1] = alpha_test[1];
    }
    return D3D_OK;
}

HRESULT GlDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) {
    check_thread();
    const GLenum mode = gl_primitive(type);
    if (mode == ~0u)
        return D3DERR_INVALIDCALL;
    const HRESULT ready = prepare_draw();
    if (FAILED(ready))
        return ready;
    glDrawArrays(mode, GLint(start_vertex), GLsizei(vertex_count(type, primitive_count)));
    return D3D_OK;
}

HRESULT GlDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT, UINT, UINT start_index,
                                       UINT primitive_count) {
    check_thread();
    const GLenum mode = gl_primitive(type);
    if (mode == ~0u || !_indices)
        return D3DERR_INVALIDCALL;
    const HRESULT ready = prepare_draw();
    if (FAILED(ready))
        return ready;
    const bool wide = _indices->format() == D3DFMT_INDEX32;
    const uintptr_t offset = uintptr_t(start_index) * (wide ? 4 : 2);
    // Instancing: the geometry stream's count of instances, drawn in one call.
    UINT instances = 0;
    for (UINT frequency : _frequencies)
        if (frequency & D3DSTREAMSOURCE_INDEXEDDATA)
            instances = std::max(instances, frequency & 0x3FFFFFFFu);
    if (instances > 0)
        glDrawElementsInstancedBaseVertex(mode, GLsizei(vertex_count(type, primitive_count)),
                                          wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                          reinterpret_cast<const void*>(offset), GLsizei(instances), base_vertex);
    else
        glDrawElementsBaseVertex(mode, GLsizei(vertex_count(type, primitive_count)),
                                 wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset),
                                 base_vertex);
    return D3D_OK;
}

} // namespace d3d9::gl
