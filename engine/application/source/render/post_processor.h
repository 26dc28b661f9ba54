#pragma once
// A post processor as the layers file names it: a full-screen effect of a
// texture-generator definition drawn over what its layer's viewport drew.
// The definition is loaded once; every viewport that draws the post processor
// gets an effect of its own (an instance with its own parameters), which the
// render thread draws from the copy the last freeze took.
#include "texgen/texture_generator_interface.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/render/render_device.h"
#include "korvelx/render/render_state_object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tg {
class TextureEffectInstanceInterface;
class TextureGenerator;
} // namespace tg

class ApplicationViewPort;

class PostProcessor : public kvl::RenderLayer::Callback {
public:
    class Effect : public kvl::RenderStateObject {
    public:
        // Instantiates the post processor's effect through its generator
        // (none when the definition lacks the name) and schedules the freeze.
        explicit Effect(const PostProcessor& processor);
        Effect(const Effect&) = delete;
        Effect& operator=(const Effect&) = delete;
        // Gives the instance back to the generator while it lives.
        ~Effect() override;

        // Draws the processor's effect from now on: the instance made for the
        // previous one goes back to its generator and a new one is made; the
        // render thread takes it at the next freeze.
        void set_source(const PostProcessor& processor);

        // Draws the instance the view names; a source the instance was made
        // without is the current render target for the call.
        void render(kvl::RenderDevice& device);
        // Bit 0: the render thread's instance becomes the main one.
        void freeze(uint32_t flags) override;

        kvl::idstring name() const { return _name; }
        // The creation record, all none: the instance's sources are lent at each draw.
        const tg::EffectInstanceSetup& parameters() const { return _parameters; }
        tg::TextureEffectInstanceInterface* main_instance() const { return _main_instance; }
        tg::TextureEffectInstanceInterface* render_instance() const { return _render_instance; }
        // What render draws: the render copy with the threaded renderer, else the main instance.
        tg::TextureEffectInstanceInterface* viewed_instance() const { return *_instance_view; }

    private:
        void release_instance();

        kvl::idstring _name;
        tg::EffectInstanceSetup _parameters;
        std::weak_ptr<tg::TextureGenerator> _generator;
        tg::TextureEffectInstanceInterface* _main_instance = nullptr;
        tg::TextureEffectInstanceInterface* _render_instance = nullptr;
        tg::TextureEffectInstanceInterface* const* _instance_view;
    };

    PostProcessor(kvl::idstring name, kvl::Texture* target);
    ~PostProcessor() override;
    PostProcessor(const PostProcessor&) = delete;
    PostProcessor& operator=(const PostProcessor&) = delete;

    // Reads the definition file whole and loads it under the path. A second
    // call fails its check and keeps the first definition; a file that cannot
    // be read or parsed throws the reader's error and leaves none.
    void init(const std::string& path);
    // Draws the effect of the environment's current viewport; nothing while
    // hidden or outside a viewport.
    void render(kvl::RenderDevice& device);
    void after_draw(kvl::RenderDevice& device) override { render(device); }

    tg::TextureGenerator* texture_generator() const { return _texture_generator.get(); }

    kvl::idstring name;
    kvl::Texture* target;
    // The definition file as loaded; empty until init.
    kvl::idstring file;
    kvl::idstring default_effect;
    bool visible = true;

protected:
    // The generator init loads the definition into, with the kinds it knows.
    virtual std::shared_ptr<tg::TextureGenerator> make_texture_generator();

private:
    std::shared_ptr<tg::TextureGenerator> _texture_generator;
};
