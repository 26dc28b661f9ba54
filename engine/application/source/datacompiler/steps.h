#pragma once
// The compile steps whose work belongs to other subsystems: the font
// converter, the Ogg summary of the sound engine, the texture custom data of
// database entries, the animation compile and the collision cooking. The
// program installs them once before it compiles; a step that has nothing
// installed is left out of the run like a step whose switch is off, so its
// stored version stays as it was.
#include "korvelx/config/database/entry_custom_data.h"
#include "korvelx/utility/files/archive.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace datacompiler {

class Context;

using Bytes = std::vector<uint8_t>;

// A source file's compiled bytes; byte_swap writes for the other byte order.
using Converter = std::function<Bytes(kvl::Archive& source, bool byte_swap)>;

// The summary blob of the main database's Ogg waves.
using OggInfoBuilder = std::function<Bytes(bool byte_swap)>;

// Compiles animation object files into animation blobs.
class AnimationCompiler {
public:
    virtual ~AnimationCompiler() = default;
    // Creates the engine singletons the animation reader needs, unless they
    // exist already.
    virtual void create_engine() = 0;
    // Deletes what create_engine created.
    virtual void delete_engine() = 0;
    // One source path of the step's list; runs on worker threads.
    virtual void compile(const std::string& source, Context& context) = 0;
};

// Cooks the collision meshes of the database's objects.
using Cooker = std::function<void(Context& context)>;

struct Steps {
    Converter font_converter;
    OggInfoBuilder ogg_info_builder;
    kvl::CustomDataFactory texture_custom_data;
    std::shared_ptr<AnimationCompiler> animation_compiler;
    Cooker physx_cooker;
};

// Replaces the installed steps; call before a compile, never during one.
void install_steps(Steps steps);
const Steps& installed_steps();

} // namespace datacompiler
