#pragma once
// The common part of every modifier kind: the parameter record read from a
// modifier element of a definition file (shared by every instance of the
// effect) and the modifier made from it for one instance, which binds its
// targets before the kind draws.
#include "texgen/texture_effect_instance_interface.h"

#include "korvelx/collections/idstring.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kvl {
class CustomSP;
class Material;
class Node;
class RenderDevice;
class RenderTemplate;
class Texture;
} // namespace kvl

namespace tg {

class EffectInstanceInterface;
class Modifier;

class ModifierParameters {
public:
    ModifierParameters() = default;
    ModifierParameters(const ModifierParameters&) = delete;
    ModifierParameters& operator=(const ModifierParameters&) = delete;
    virtual ~ModifierParameters() = default;

    // Reads the common attributes; a kind runs it first and may refuse the
    // element by answering false.
    virtual bool load_from_xml(const kvl::Node& node);
    virtual std::unique_ptr<Modifier> create_modifier(EffectInstanceInterface& instance) = 0;

    // The name scripts find the modifier under; empty for none.
    kvl::idstring scriptable;
    kvl::idstring depth_stencil_target;
    kvl::idstring render_template;
    kvl::idstring dst;
    kvl::idstring material;
    bool visible = true;
    // A target that must have been drawn into since its last clear for the
    // modifier to run.
    kvl::idstring skip_not_dirty;
};

class Modifier {
public:
    // Resolves the template, the targets and the material through the instance.
    Modifier(ModifierParameters& parameters, EffectInstanceInterface& instance);
    Modifier(const Modifier&) = delete;
    Modifier& operator=(const Modifier&) = delete;
    virtual ~Modifier() = default;

    // The modifier's own shader variables; none by default.
    virtual kvl::CustomSP* custom_sp() { return nullptr; }
    // The object scripts reach the modifier through.
    virtual std::unique_ptr<TextureEffectInstanceInterface::ModifierScriptInterface> create_script_interface();
    // Binds the destination (else the setup's simple destination, else the
    // environment's current target) and the depth-stencil target.
    virtual void render(EffectInstanceInterface& instance, kvl::RenderDevice& device);

    // Looks the template up again when the template database was rebuilt
    // since the last lookup.
    void refresh_render_template();

    ModifierParameters& parameters() const { return *_parameters; }
    kvl::RenderTemplate* render_template() const { return _render_template; }
    kvl::idstring render_template_name() const { return _render_template_name; }
    kvl::Texture* destination() const { return _destination; }
    kvl::Texture* depth_stencil_target() const { return _depth_stencil_target; }
    kvl::Material* material() const { return _material; }
    // Written by scripts on the main thread, read where the generator renders.
    bool visible() const { return _visible.load(std::memory_order_relaxed); }
    void set_visible(bool visible) { _visible.store(visible, std::memory_order_relaxed); }

protected:
    // Looks the named template up and records the database's generation.
    void look_up_render_template(kvl::idstring name);

private:
    ModifierParameters* _parameters;
    kvl::RenderTemplate* _render_template = nullptr;
    kvl::idstring _render_template_name;
    uint32_t _template_generation = 0;
    kvl::Texture* _destination = nullptr;
    kvl::Texture* _depth_stencil_target = nullptr;
    kvl::Material* _material = nullptr;
    std::atomic<bool> _visible{true};
};

// Makes the record's modifier for the instance and, when the record has a
// scriptable name, enters the modifier's script object in the instance's
// script object (the first of a name stays).
std::unique_ptr<Modifier> make_modifier(ModifierParameters& parameters, EffectInstanceInterface& instance);

} // namespace tg
