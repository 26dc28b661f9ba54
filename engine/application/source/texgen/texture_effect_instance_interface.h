#pragma once
// The script side of a texture-generator effect instance: the instance's
// object (visibility, the setup's shader parameters, the scriptable
// modifiers by name) and one object per scriptable modifier. The instance
// owns its object and the object owns the modifiers' objects; scripts hold
// weak handles, which read as dead once the instance is destroyed.
#include "texgen/texture_generator_interface.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"

#include <atomic>
#include <map>
#include <memory>

namespace kvl {
class CustomShaderParameterSource;
class Material;
class Model;
} // namespace kvl

namespace tg {

class Modifier;
class ModelGeometry;

class TextureEffectInstanceInterface : public kvl::ScriptReference<TextureEffectInstanceInterface> {
public:
    static constexpr uint32_t TYPE_ID = 0x2F9B78DF;
    static constexpr const char* TYPE_NAME = "TextureEffectInstanceInterface";

    class ModifierScriptInterface : public kvl::ScriptReference<ModifierScriptInterface> {
    public:
        static constexpr uint32_t TYPE_ID = 0x25656B3F;
        static constexpr const char* TYPE_NAME = "ModifierScriptInterface";

        explicit ModifierScriptInterface(Modifier* modifier) : _modifier(modifier) {}

        Modifier* modifier() const { return _modifier; }
        // The modifier's own copy of its material, or null.
        kvl::Material* material();
        bool visibility();
        void set_visibility(bool visible);

        static void register_script_methods(kvl::script::ClassBinding<ModifierScriptInterface>& binding);

    private:
        Modifier* _modifier;
    };

    explicit TextureEffectInstanceInterface(const EffectInstanceSetup& setup) : _setup(setup) {}

    // False (and the object is dropped) when the name is taken.
    bool register_modifier_script(kvl::idstring name, std::unique_ptr<ModifierScriptInterface> script);
    ModifierScriptInterface* modifier(kvl::idstring name);
    const std::map<kvl::idstring, std::unique_ptr<ModifierScriptInterface>>& modifier_scripts() const {
        return _modifier_scripts;
    }
    const EffectInstanceSetup& setup() const { return _setup; }
    // A post processor lends its current target as the sources it was made without.
    EffectInstanceSetup& setup() { return _setup; }
    // The setup's shader parameters when scripts can see them, else null.
    kvl::CustomShaderParameterSource* setup_sp();
    // Written by scripts on the main thread, read where the generator renders.
    bool visibility() const { return _visible.load(std::memory_order_relaxed); }
    void set_visibility(bool visible) { _visible.store(visible, std::memory_order_relaxed); }

    static void register_script_methods(kvl::script::ClassBinding<TextureEffectInstanceInterface>& binding);

private:
    // By interned-name identity, as scripts list them.
    std::map<kvl::idstring, std::unique_ptr<ModifierScriptInterface>> _modifier_scripts;
    EffectInstanceSetup _setup;
    std::atomic<bool> _visible{true};
};

// The script object of a model modifier: hands the modifier's geometry the
// model to draw.
class ModelScriptInterface
    : public kvl::ScriptReference<ModelScriptInterface, TextureEffectInstanceInterface::ModifierScriptInterface> {
public:
    static constexpr uint32_t TYPE_ID = 0x54B778EC;
    static constexpr const char* TYPE_NAME = "ModelScriptInterface";

    ModelScriptInterface(Modifier* modifier, ModelGeometry* geometry)
        : ScriptReference(modifier), _geometry(geometry) {}

    // A null model (nil, dead or not a model) empties the geometry.
    void set_model(kvl::Model* model);
    ModelGeometry* geometry() const { return _geometry; }

    static void register_script_methods(kvl::script::ClassBinding<ModelScriptInterface>& binding);

private:
    ModelGeometry* _geometry;
};

} // namespace tg
