#pragma once
// The animation cutter: cuts, joins, merges, pauses, renames, strips and
// compresses animations, and saves them as compiled files. Every operation
// leaves its inputs as they are and returns a new animation. It keeps no
// state, so the data compiler's worker threads may call it at once.
#include "animation/cutscene/animation_holder.h"

#include "korvelx/utility/auto_created_singleton.h"
#include "korvelx/script/binding/script_reference.h"

#include <map>
#include <string>
#include <vector>

struct CompressionSettings {
    float position_tolerance = 1.0f;
    float rotation_tolerance = 0.01f;
    bool pack_positions = true;
    bool pack_rotations = true;
};

class AnimationCutter : public kvl::AutoCreatedSingleton<AnimationCutter, kvl::EmptySingeltonTagStruct>,
                        public kvl::ScriptReference<AnimationCutter> {
public:
    static constexpr uint32_t TYPE_ID = 0xF4435DD4;
    static constexpr const char* TYPE_NAME = "AnimationCutter";

    using Loaded = animation::LoadedAnimation;

    Loaded load(const std::string& name) const;
    Loaded load_holder(kvl::Archive& archive, bool compiled) const;
    Loaded duplicate(const BlobImage& source) const;
    Loaded cut(const BlobImage& source, float start, float end) const;
    Loaded join(const BlobImage& first, const BlobImage& second) const;
    Loaded pause(float duration) const;
    Loaded add_prefix(const BlobImage& source, const std::string& prefix) const;
    Loaded merge(const BlobImage& first, const BlobImage& second) const;
    Loaded strip(const BlobImage& source, const std::vector<std::string>& keep) const;
    // Fits each track within its bone's tolerances, which hold at the points
    // the fitter measures: a little under 30 a second, none inside a span
    // shorter than 1/30 s. Tracks sampled faster (60 Hz) may stray from the
    // result between those points by more than the tolerance, whatever it is.
    Loaded compress(const BlobImage& source, const CompressionSettings& defaults,
                    const std::map<std::string, CompressionSettings>& bone_options) const;
    void save_blob(const kvl::inplace::Blob& image, kvl::Archive& archive, bool swap) const;
    // Opens path for writing through the file system and saves.
    void save(const kvl::inplace::Blob& image, const std::string& path, bool swap) const;

    static void register_script_methods(kvl::script::ClassBinding<AnimationCutter>& binding);

private:
    friend class kvl::AutoCreatedSingleton<AnimationCutter, kvl::EmptySingeltonTagStruct>;
    AnimationCutter() { register_instance(this); }
};
