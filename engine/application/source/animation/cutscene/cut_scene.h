#pragma once
// A cut scene plays one authored animation over several units at once. Its
// animation is a list of chunks played back to back on one clock; each bound
// unit's blender takes its whole pose from the cut scene while it plays,
// finding its bones under the unit's key prefix in the first chunk.
#include "animation/blending/pose_entry.h"
#include "animation/cutscene/loaded_animation.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/collections/instance_list.h"
#include "korvelx/script/binding/script_reference.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Unit;

namespace animation {

class AnimationBlender;

struct CutSceneChunk {
    kvl::idstring name;
    LoadedAnimation animation;
    float start = 0.0f;
    float length = 0.0f;
};

struct CutSceneBinding {
    Unit* unit = nullptr;
    // Per animatable of the unit's set: the first chunk's bone, or -1.
    std::vector<int32_t> bone_map;
};

// Where a time falls: the chunk and the time inside it.
struct ChunkTime {
    int32_t chunk = 0;
    float time = 0.0f;
};

class CutScene : public kvl::ScriptReference<CutScene>, public kvl::InstanceList<CutScene> {
public:
    static constexpr uint32_t TYPE_ID = 0x724764AD;
    static constexpr const char* TYPE_NAME = "CutScene";

    // Loads every name as one chunk, in order; none fails its check.
    explicit CutScene(const std::vector<std::string>& files);
    ~CutScene() override;

    // Binds each unit (by its key) to the cut scene and starts it at 0. A
    // blend-set name per key, when given, leaves bones of weight 0 free.
    void play(const std::map<std::string, Unit*>& units, const std::map<std::string, std::string>& blend_sets);
    void stop();
    void pause() { _paused = true; }
    void unpause() { _paused = false; }
    void set_time(float t);
    void update(float step);

    ChunkTime find_chunk(float t) const;
    float length() const;
    std::vector<std::string> bones() const;
    // Nothing (false) for a bone the chunk lacks.
    bool position(const std::string& bone, float t, kvl::Vector3& out) const;
    bool rotation(const std::string& bone, float t, kvl::GQuat& out) const;

    // The pose of the blender's unit at the cut scene's time.
    void sample(AnimationBlender& blender, std::vector<PoseEntry>& pose) const;
    // A dying blender forgets the cut scene.
    void drop_binding(AnimationBlender* blender) { _bindings.erase(blender); }

    bool playing() const { return _playing; }
    bool paused() const { return _paused; }
    bool at_end() const { return _playing && _time > length(); }
    float time() const { return _time; }
    int32_t chunk() const { return _chunk; }
    float chunk_time() const { return _chunk_time; }
    const std::vector<CutSceneChunk>& chunks() const { return _chunks; }
    const std::map<AnimationBlender*, CutSceneBinding>& bindings() const { return _bindings; }

    // Advances every cut scene by the frame's "game_animation" step.
    static void update_all();
    // Deletes every cut scene, as a program switch does.
    static void delete_all();

    static void register_script_methods(kvl::script::ClassBinding<CutScene>& binding);

private:
    void detach_all();

    std::vector<CutSceneChunk> _chunks;
    bool _playing = false;
    bool _paused = false;
    float _time = 0.0f;
    int32_t _chunk = 0;
    float _chunk_time = 0.0f;
    std::map<AnimationBlender*, CutSceneBinding> _bindings;
};

} // namespace animation
