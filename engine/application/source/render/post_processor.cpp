#include "post_processor.h"

#include "application_viewport.h"
#include "texgen/texture_effect_instance_interface.h"
#include "texgen/texture_generator.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/render/render_target.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/utility/error.h"

#include <vector>

namespace {

constexpr const char* post_processor_source = "post_processor";

// The target the layer draws into: the environment's, or the frame's own
// buffer when it names none.
kvl::Texture* current_render_target(kvl::RenderDevice& device) {
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (environment && environment->color_target)
        return environment->color_target;
    return device.back_buffer();
}

} // namespace

PostProcessor::PostProcessor(kvl::idstring name, kvl::Texture* target) : name(name), target(target) {}

PostProcessor::~PostProcessor() = default;

void PostProcessor::init(const std::string& path) {
    if (_texture_generator)
        kvl::throw_check_failure(post_processor_source, __LINE__, "!_texture_generator",
                                 "[PostProcessor] Can only initialize a post processor one time!");
    std::shared_ptr<tg::TextureGenerator> generator = make_texture_generator();
    kvl::Node root;
    kvl::xmlparse::open_file(root, path);
    const kvl::idstring interned = kvl::idstring::from_string(path);
    generator->load(root, interned);
    _texture_generator = std::move(generator);
    file = interned;
}

std::shared_ptr<tg::TextureGenerator> PostProcessor::make_texture_generator() {
    return std::make_shared<tg::TextureGenerator>();
}

void PostProcessor::render(kvl::RenderDevice& device) {
    if (!visible)
        return;
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    // A layer drawn outside a viewport has no effect to draw.
    auto* viewport = environment ? dynamic_cast<ApplicationViewPort*>(environment->viewport) : nullptr;
    if (!viewport)
        return;
    viewport->find_or_create_effect(*this).render(device);
}

PostProcessor::Effect::Effect(const PostProcessor& processor) {
    const kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    _instance_view = environment && environment->threaded() ? &_render_instance : &_main_instance;
    set_source(processor);
}

PostProcessor::Effect::~Effect() { release_instance(); }

void PostProcessor::Effect::set_source(const PostProcessor& processor) {
    // Threaded, the generator keeps the old instance until the freeze hands
    // the render copy the new one.
    release_instance();
    _name = processor.default_effect;
    _generator = processor._texture_generator;
    if (tg::TextureGenerator* generator = processor._texture_generator.get())
        _main_instance = generator->create_effect_instance(_name, _parameters);
    schedule_render_state(1);
}

void PostProcessor::Effect::release_instance() {
    if (std::shared_ptr<tg::TextureGenerator> generator = _generator.lock())
        if (_main_instance)
            generator->destroy_effect_instance(_main_instance);
    _main_instance = nullptr;
}

void PostProcessor::Effect::freeze(uint32_t flags) {
    if (flags & 1)
        _render_instance = _main_instance;
}

void PostProcessor::Effect::render(kvl::RenderDevice& device) {
    tg::TextureEffectInstanceInterface* instance = *_instance_view;
    std::shared_ptr<tg::TextureGenerator> generator = _generator.lock();
    if (!instance || !generator)
        return;
    tg::EffectInstanceSetup& setup = instance->setup();
    kvl::Texture* current = current_render_target(device);
    // Lent for this call only: the next call may draw into another target.
    struct LentSources {
        tg::EffectInstanceSetup& setup;
        bool first, second;
        ~LentSources() {
            if (first) setup.source = nullptr;
            if (second) setup.destination = nullptr;
        }
    } lent{setup, setup.source == nullptr, setup.destination == nullptr};
    if (lent.first) setup.source = current;
    if (lent.second) setup.destination = current;
    generator->render(device, std::vector<tg::TextureEffectInstanceInterface*>{instance});
}
