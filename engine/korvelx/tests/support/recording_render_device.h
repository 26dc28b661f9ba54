#pragma once
// Test-side render device that records the atoms it is given, in order, with
// whether they came indexed, and the name of every operation called, in
// order. Setters keep their values so that the getters answer them back, as a
// device with state does; it draws nothing. The immediate flag stands for a
// device that ignores sort depths.
#include "korvelx/render/empty_render_device.h"
#include "korvelx/materials/instance_sp.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/scene/model_render_atom.h"
#include "korvelx/render/rendering_environment.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvl_test {

class RecordingRenderDevice : public kvl::EmptyRenderDevice {
public:
    struct Submission {
        kvl::RenderAtom atom;
        bool indexed = false;
        // The rendering environment's scene words when the atom came.
        const kvl::Light* shadow_caster = nullptr;
        const kvl::LightSet* light_set = nullptr;
        const kvl::SceneBase* scene = nullptr;
        // An instanced atom's stream frequencies as the device sets them:
        // the instance count as indexed data, the step as instance data
        // (1, 1 for an atom without instancing words).
        uint32_t frequencies[2] = {1, 1};
    };

    const kvl::ImageFormat& frame_format() override {
        note("frame_format");
        return _format;
    }
    void submit_indexed_atom(const kvl::RenderAtom& atom) override {
        note("submit_indexed_atom");
        submissions.push_back(submission_of(atom, true));
    }
    void submit_atom(const kvl::RenderAtom& atom) override {
        note("submit_atom");
        submissions.push_back(submission_of(atom, false));
    }
    bool immediate_mode() const override { return immediate; }
    void set_immediate_mode(bool on) override {
        note("set_immediate_mode");
        immediate = on;
    }

    void close() override { note("close"); }
    bool set_up_mode(kvl::RenderDeviceParameters&) override {
        note("set_up_mode");
        return set_up_result;
    }
    void set_viewport(const kvl::RelativeViewport& rectangle) override {
        note("set_viewport");
        viewport_changes.push_back({rectangle, submissions.size()});
        viewport_rectangle = rectangle;
    }
    const kvl::RelativeViewport* viewport() override { return &viewport_rectangle; }
    void load_indices(kvl::IndexProducer*) override { note("load_indices"); }
    void load_geometry(kvl::GeometryProducer*) override { note("load_geometry"); }
    void update_texture(kvl::Texture*) override { note("update_texture"); }
    void unload_indices(kvl::IndexProducer*) override { note("unload_indices"); }
    void unload_geometry(kvl::GeometryProducer*) override { note("unload_geometry"); }
    void forget_texture(kvl::Texture*) override { note("forget_texture"); }
    bool read_texture(void*, kvl::Texture*) override {
        note("read_texture");
        return false;
    }
    void resolve_render_templates(kvl::RenderTemplateDatabase&) override { note("resolve_render_templates"); }
    void set_named_textures(const NamedTextures& textures) override {
        note("set_named_textures");
        named = textures;
    }
    const NamedTextures& named_textures() override { return named; }
    void set_user_word(uint32_t word) override {
        note("set_user_word");
        stored_user_word = word;
    }
    uint32_t user_word() override { return stored_user_word; }
    void set_gamma_ramp(const kvl::GammaRamp& ramp) override {
        note("set_gamma_ramp");
        gamma = ramp;
    }
    kvl::RenderLayers* layers() override { return layer_list; }
    void set_layers(kvl::RenderLayers* list) override {
        note("set_layers");
        layer_list = list;
    }
    void set_skip_layer_callbacks(bool skip) override {
        note("set_skip_layer_callbacks");
        skip_callbacks = skip;
    }
    bool skip_layer_callbacks() override { return skip_callbacks; }
    void set_wireframe(bool on) override {
        note("set_wireframe");
        wireframe_on = on;
    }
    bool wireframe() override { return wireframe_on; }
    void set_render_target(uint32_t, kvl::RenderTarget*) override { note("set_render_target"); }
    void set_depth_buffer(kvl::RenderTarget*) override { note("set_depth_buffer"); }
    void begin_scene() override { note("begin_scene"); }
    void clear(uint32_t flags) override {
        note("clear");
        last_clear_flags = flags;
    }
    void render_layers() override { note("render_layers"); }
    bool present() override {
        note("present");
        // Held screenshots get the frame's pixels, as a device serves them at present.
        for (const HeldScreenshot& held : held_screenshots) {
            std::memcpy(held.pixels, frame_pixels.data(), frame_pixels.size());
            held.callback(held.user_data, true);
        }
        held_screenshots.clear();
        return present_result;
    }
    bool request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) override {
        note("request_screenshot");
        if (serve_screenshots) {
            held_screenshots.push_back({callback, pixels, user_data});
            return true;
        }
        return EmptyRenderDevice::request_screenshot(callback, pixels, user_data);
    }
    // The frame a serving device reports and copies into screenshots.
    void set_frame(const kvl::ImageFormat& format, std::vector<uint8_t> pixels) {
        _format = format;
        frame_pixels = std::move(pixels);
        serve_screenshots = true;
    }

    std::vector<Submission> submissions;
    bool immediate = false;
    // Operation names in call order (getters other than frame_format are
    // not recorded: drawing code asks them freely).
    std::vector<std::string> calls;
    bool set_up_result = true;
    bool present_result = true;
    kvl::RelativeViewport viewport_rectangle;
    NamedTextures named;
    uint32_t stored_user_word = 0;
    kvl::RenderLayers* layer_list = nullptr;
    bool skip_callbacks = false;
    bool wireframe_on = false;
    uint32_t last_clear_flags = 0;
    kvl::GammaRamp gamma;
    // Off: screenshots fail at once, as the empty device's do.
    bool serve_screenshots = false;
    std::vector<uint8_t> frame_pixels;
    struct HeldScreenshot {
        ScreenshotCallback callback;
        void* pixels;
        void* user_data;
    };
    std::vector<HeldScreenshot> held_screenshots;

    // Viewport rectangles as set, each with the number of atoms submitted
    // before it; the device answers with the last one, (0, 0, 1, 1) at first.
    struct ViewportChange {
        kvl::RelativeViewport rectangle;
        size_t atoms_before = 0;
    };
    std::vector<ViewportChange> viewport_changes;

private:
    void note(const char* operation) { calls.emplace_back(operation); }
    static Submission submission_of(const kvl::RenderAtom& atom, bool indexed) {
        Submission made{atom, indexed};
        if (kvl::InstanceSP* words = atom.parameters ? atom.parameters->instance_source() : nullptr) {
            made.frequencies[0] = words->instance_count() | 0x40000000u;
            made.frequencies[1] = words->instance_step() | 0x80000000u;
        }
        if (const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance()) {
            made.shadow_caster = environment->global_shadow_caster;
            made.light_set = environment->light_set;
            made.scene = environment->scene;
        }
        return made;
    }

    kvl::ImageFormat _format;
};

} // namespace kvl_test
