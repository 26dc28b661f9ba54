#pragma once
// The device over an OpenGL 3.3 core context. Its context is current on the thread that
// created it; every call first checks that it runs there.
#include "platform/d3d9/d3d9_gl_context.h"
#include "platform/d3d9/d3d9_gl_objects.h"
#include "platform/d3d9/d3d9_program_binaries.h"
#include "platform/threads/thread.h"

#include <array>
#include <memory>
#include <vector>

namespace d3d9::gl {

constexpr UINT max_samplers = 16;
constexpr UINT max_streams = 16;
constexpr UINT max_render_targets = 4;
static_assert(scratch_texture_unit >= max_samplers, "the scratch unit is no stage's");

class GlDevice final : public RefCounted<IDirect3DDevice9> {
public:
    // Answers null and a reason when no usable context can be made.
    static GlDevice* create(IDirect3D9* owner, HWND window, const D3DPRESENT_PARAMETERS& parameters, HRESULT& result,
                            std::string& error);
    ~GlDevice() override;

    // Throws WrongThreadError when called away from the device's thread.
    void check_thread() const;
    // The device whose context is current on the calling thread, or null.
    static GlDevice* current();
    // Programs made from code on this device, by the code's text.
    GlProgram* find_program(const std::string& code) const;
    void forget_program(GlProgram* program);
    // Between BeginProgramBinaries and EndProgramBinaries: the binaries on offer and the
    // programs made or reused (each held by one reference until the span closes).
    struct ProgramBinarySpan {
        bool open = false;
        std::vector<ProgramBinary> offered;
        std::vector<GlProgram*> made;
        ProgramBinaryReport report;
    };
    ProgramBinarySpan& program_binary_span() { return _binary_span; }
    // True on the device's thread: destructors that run elsewhere leave GL alone.
    bool on_device_thread() const;
    // A resource going away is unbound from wherever the device still refers to it.
    void unbind(const void* object);
    // Default-pool resources alive: Reset fails while there are any.
    void count_default_resource(int change) { _default_resources += change; }
    // The lost-device switch: Present and TestCooperativeLevel answer as a lost device's.
    void lose() { _lost = true; }

    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND override_window, const void* dirty_region) override;
    HRESULT GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    void SetGammaRamp(UINT swap_chain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(UINT swap_chain, D3DGAMMARAMP* ramp) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* shared_handle) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* shared_handle) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** texture, void* shared_handle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* shared_handle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              void* shared_handle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                      void* shared_handle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* shared_handle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void* shared_handle) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* destination) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* destination,
                        const RECT* destination_rect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* destination,
                          const POINT* destination_point) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override;

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;

    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;

    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader, ID3DXBuffer** errors) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader, ID3DXBuffer** errors) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting) override;
    HRESULT GetStreamSourceFreq(UINT stream, UINT* setting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_vertex, UINT vertex_count,
                                 UINT start_index, UINT primitive_count) override;

private:
    GlDevice(IDirect3D9* owner, std::unique_ptr<Context> context, HWND window);
    HRESULT create_swap_chain(const D3DPRESENT_PARAMETERS& parameters);
    // With a window: full screen at the mode's size and rate, or back to a window.
    void apply_window_mode();
    void bind_render_targets();
    void apply_render_state(D3DRENDERSTATETYPE state);
    void apply_sampler_state(DWORD sampler, D3DSAMPLERSTATETYPE type);
    void set_default_states();
    HRESULT prepare_draw();
    // Binds the pixel stage's program unless it is bound.
    void use_pixel_program(unsigned program);
    HRESULT create_shader(Stage stage, const DWORD* function, GlProgram*& program, ID3DXBuffer** errors);
    // A program linked from the open span's binary for the code, or 0 (none, or refused).
    unsigned program_from_binary(Stage stage, const std::string& code);
    // Holds the program for the open span's report.
    void note_made_program(GlProgram* program);
    void apply_viewport();
    void apply_blend_factors();
    void apply_blend_equation();
    void apply_depth_bias();
    void apply_colour_masks();
    // Blits and read-back copy bytes as they are: no sRGB conversion on the way.
    void pause_srgb_write();
    void resume_srgb_write();
    // Attaches a colour or depth surface to the read or draw framebuffer's slot.
    // With srgb, a colour surface goes through its sRGB view when it has one.
    void attach(unsigned framebuffer_target, unsigned attachment, GlSurface* surface, bool srgb = false);
    // Binds a stage's texture, through its sRGB view when the stage decodes sRGB.
    void bind_texture(DWORD stage);

    IDirect3D9* _owner;
    std::unique_ptr<Context> _context;
    HWND _window = nullptr;
    platform::ThreadId _thread = 0;
    D3DPRESENT_PARAMETERS _parameters{};

    unsigned _framebuffer = 0;      // draws: render targets 0-3 and depth-stencil
    unsigned _read_framebuffer = 0; // read-back of any surface
    unsigned _copy_framebuffer = 0; // the destination of StretchRect
    unsigned _vertex_array = 0;
    unsigned _pipeline = 0;
    std::array<unsigned, max_samplers> _samplers{};

    GlSurface* _back_buffer = nullptr;
    GlSurface* _auto_depth = nullptr;
    std::array<GlSurface*, max_render_targets> _render_targets{};
    GlSurface* _depth_stencil = nullptr;

    D3DVIEWPORT9 _viewport{};
    RECT _scissor{};
    D3DGAMMARAMP _gamma{};
    std::array<DWORD, D3DRS_COUNT> _render_states{};
    std::array<std::array<DWORD, D3DSAMP_COUNT>, max_samplers> _sampler_states{};
    std::array<std::array<DWORD, D3DTSS_COUNT>, 8> _stage_states{};
    std::array<IDirect3DBaseTexture9*, max_samplers> _textures{};

    GlVertexShader* _vertex_shader = nullptr;
    GlPixelShader* _pixel_shader = nullptr;
    unsigned _pixel_program = 0; // bound to the pipeline: the shader's program or its twin
    GlVertexDeclaration* _declaration = nullptr;
    struct Stream {
        GlVertexBuffer* buffer = nullptr;
        UINT offset = 0;
        UINT stride = 0;
    };
    std::array<Stream, max_streams> _streams{};
    std::array<UINT, max_streams> _frequencies{};
    GlIndexBuffer* _indices = nullptr;
    bool _attributes_dirty = true;
    uint32_t _enabled_attributes = 0;
    bool _in_scene = false;
    bool _anisotropy = false;
    bool _lost = false;
    int _default_resources = 0;

    std::vector<GlProgram*> _programs;
    ProgramBinarySpan _binary_span;
};

} // namespace d3d9::gl
