#pragma once
// What users of the texture generator (post processors, the radiosity
// generator) and its modifiers see of it: the generator's operations, the
// words an instance is created with, and an instance as its modifiers ask it
// for targets, filters and materials.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {
class CustomSP;
class Material;
class Node;
class RenderDevice;
class Texture;
} // namespace kvl

namespace tg {

class FilterDefinition;
class ModifierParameters;
class TextureEffectInstanceInterface;

// Makes a new parameter record of one modifier kind.
using ModifierFactory = std::unique_ptr<ModifierParameters> (*)();

// Copied into the instance's script object when the instance is made.
struct EffectInstanceSetup {
    // Nothing reads it.
    uint32_t reserved = 0;
    // Used where a modifier names a source the instance does not know.
    kvl::Texture* source = nullptr;
    // Drawn into by modifiers that name no dst, when it is a simple render target.
    kvl::Texture* destination = nullptr;
    // Added to the parameter sources of every quad the instance draws; may be null.
    kvl::CustomSP* shader_parameters = nullptr;
};

class TextureGeneratorInterface {
public:
    virtual ~TextureGeneratorInterface() = default;
    // Reads a definition file; the name keys its material configuration
    // when the file's "materials" element names none.
    virtual void load(const kvl::Node& root, kvl::idstring name) = 0;
    // The new instance's script object, or null when no effect has the name.
    virtual TextureEffectInstanceInterface* create_effect_instance(kvl::idstring effect,
                                                                   const EffectInstanceSetup& setup) = 0;
    // A pointer that names no instance is ignored.
    virtual void destroy_effect_instance(TextureEffectInstanceInterface* instance) = 0;
    // A tag already registered keeps its factory.
    virtual void register_modifier(kvl::idstring tag, ModifierFactory factory) = 0;
    // Draws the named instances in list order.
    virtual void render(kvl::RenderDevice& device, const std::vector<TextureEffectInstanceInterface*>& instances) = 0;
    virtual kvl::Texture* render_target(kvl::idstring name) = 0;
};

// An instance of an effect as its modifiers see it.
class EffectInstanceInterface {
public:
    virtual ~EffectInstanceInterface() = default;
    virtual TextureEffectInstanceInterface& interface() = 0;
    // The effect's render target of the name, null when absent.
    virtual kvl::Texture* render_target(kvl::idstring name) = 0;
    // The generator's filter of the name, null when absent.
    virtual const FilterDefinition* filter(kvl::idstring name) = 0;
    // A copy of the named material of the generator's configuration made for
    // this instance, null when there is no such material.
    virtual kvl::Material* material(kvl::idstring name) = 0;
};

} // namespace tg
