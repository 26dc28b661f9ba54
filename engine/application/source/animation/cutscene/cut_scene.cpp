#include "animation/cutscene/cut_scene.h"

#include "animation/blending/animation_blender.h"
#include "animation/blending/animator.h"
#include "animation/definitions/animatable_set.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <unordered_map>

namespace cut_scene_detail {

const char* const source = "engine/application/source/animation/cutscene";

} // namespace cut_scene_detail

namespace animation {

CutScene::CutScene(const std::vector<std::string>& files) {
    if (files.empty())
        kvl::throw_check_failure(cut_scene_detail::source, 24, "_chunks.size() > 0", "No cutscene files specified.");
    _chunks.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        CutSceneChunk& chunk = _chunks[i];
        chunk.name = kvl::idstring(files[i].c_str());
        chunk.start = i == 0 ? 0.0f : _chunks[i - 1].start + _chunks[i - 1].length;
        chunk.animation = load_named_animation(files[i], cut_scene_detail::source);
        chunk.length = chunk.animation.root->length();
    }
}

CutScene::~CutScene() { detach_all(); }

void CutScene::detach_all() {
    // Blenders must not keep pointing here once the cut scene goes or stops.
    for (auto& [blender, binding] : _bindings)
        if (blender->cutscene() == this)
            blender->detach_cutscene();
    _bindings.clear();
}

void CutScene::play(const std::map<std::string, Unit*>& units, const std::map<std::string, std::string>& blend_sets) {
    _playing = true;
    _time = 0.0f;
    _chunk = 0;
    _chunk_time = 0.0f;
    const BlobImage& first = *_chunks.front().animation.root;
    std::unordered_map<std::string, int32_t> bone_index;
    for (uint32_t b = first.bone_count(); b-- > 0;)
        bone_index[first.bone_name(b)] = static_cast<int32_t>(b);
    for (const auto& [key, unit] : units) {
        SceneModel* model = unit ? unit->scene_model() : nullptr;
        SceneModelAnimator* animator = model ? model->animator() : nullptr;
        // A dead unit or one without an animator has no pose to drive.
        if (animator == nullptr)
            continue;
        AnimationBlender& blender = animator->blender();
        const AnimatableSet* set = blender.animatable_set();
        const BlendSet* blend_set = nullptr;
        if (const auto named = blend_sets.find(key); named != blend_sets.end())
            blend_set = set->blend_set(kvl::idstring(named->second.c_str()));
        CutSceneBinding binding;
        binding.unit = unit;
        binding.bone_map.assign(static_cast<size_t>(set->count()), -1);
        for (int32_t i = 0; i < set->count(); ++i) {
            if (blend_set && blend_set->weight(i) <= 0.0f)
                continue;
            const auto found = bone_index.find(key + set->name(i).to_string());
            if (found != bone_index.end())
                binding.bone_map[static_cast<size_t>(i)] = found->second;
        }
        blender.attach_cutscene(this);
        _bindings[&blender] = std::move(binding);
    }
}

void CutScene::stop() {
    _playing = false;
    detach_all();
}

ChunkTime CutScene::find_chunk(float t) const {
    size_t i = 0;
    while (i + 1 < _chunks.size() && t > _chunks[i].start + _chunks[i].length)
        ++i;
    return {static_cast<int32_t>(i), t - _chunks[i].start};
}

void CutScene::set_time(float t) {
    _time = t;
    const ChunkTime at = find_chunk(t);
    _chunk = at.chunk;
    _chunk_time = at.time;
}

void CutScene::update(float step) {
    if (!_playing || _paused)
        return;
    set_time(_time + step);
}

float CutScene::length() const { return _chunks.back().start + _chunks.back().length; }

std::vector<std::string> CutScene::bones() const {
    const BlobImage& first = *_chunks.front().animation.root;
    std::vector<std::string> names;
    for (uint32_t b = 0; b < first.bone_count(); ++b)
        names.emplace_back(first.bone_name(b));
    return names;
}

bool CutScene::position(const std::string& bone, float t, kvl::Vector3& out) const {
    const ChunkTime at = find_chunk(t);
    const BlobImage& root = *_chunks[static_cast<size_t>(at.chunk)].animation.root;
    const int32_t index = root.find_bone(bone);
    if (index < 0)
        return false;
    root.position_track(static_cast<uint32_t>(index)).evaluate(out, at.time);
    return true;
}

bool CutScene::rotation(const std::string& bone, float t, kvl::GQuat& out) const {
    const ChunkTime at = find_chunk(t);
    const BlobImage& root = *_chunks[static_cast<size_t>(at.chunk)].animation.root;
    const int32_t index = root.find_bone(bone);
    if (index < 0)
        return false;
    root.rotation_track(static_cast<uint32_t>(index)).evaluate(out, at.time);
    return true;
}

void CutScene::sample(AnimationBlender& blender, std::vector<PoseEntry>& pose) const {
    const auto found = _bindings.find(&blender);
    if (found == _bindings.end() || pose.empty())
        return;
    const BlobImage& root = *_chunks[static_cast<size_t>(_chunk)].animation.root;
    const std::vector<int32_t>& map = found->second.bone_map;
    for (size_t i = 0; i < pose.size() && i < map.size(); ++i) {
        PoseEntry& entry = pose[i];
        const int32_t b = map[i];
        if (b < 0) {
            entry.changed = 0;
            continue;
        }
        // The map was made against the first chunk; a later chunk with fewer
        // bones leaves the entry as it was.
        if (static_cast<uint32_t>(b) >= root.bone_count())
            continue;
        entry.changed = 1;
        root.position_track(static_cast<uint32_t>(b)).evaluate(entry.position, _chunk_time);
        root.rotation_track(static_cast<uint32_t>(b)).evaluate(entry.rotation, _chunk_time);
    }
}

void CutScene::update_all() {
    const float step = kvl::TimerManager::instance()->game_animation().delta();
    kvl::InstanceList<CutScene>::for_each([step](CutScene& scene) { scene.update(step); });
}

void CutScene::delete_all() {
    while (CutScene* head = kvl::InstanceList<CutScene>::head())
        delete head;
}

} // namespace animation
