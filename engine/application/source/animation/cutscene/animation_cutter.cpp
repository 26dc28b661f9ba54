#include "animation/cutscene/animation_cutter.h"

#include "animation/data/animation_blob.h"
#include "animation/data/animation_file.h"
#include "animation/data/hermite_fitting.h"
#include "animation/data/track_packing.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"

#include <algorithm>
#include <cstring>

namespace animation_cutter_detail {


using animation::LoadedAnimation;

const char* const source = "engine/application/source/animation/animationcutter";

void cutter_check(bool ok, int line, const char* expression, const std::string& message = "") {
    if (!ok)
        kvl::throw_check_failure(source, line, expression, message);
}

// Event times are stored as fractions of the animation's length; the rules
// of the cutter are in seconds.
float event_seconds(float fraction, float length) { return fraction * length; }
float event_fraction(float seconds, float length) { return length == 0.0f ? 0.0f : seconds / length; }

struct Edit {
    kvl::BlockArena arena{ANIMATION_ARENA_BLOCK_SIZE};
    AnimationBlob* root = nullptr;
};

LoadedAnimation finish(const Edit& edit, const std::string& name) {
    return animation::adopt_animation_image(make_blob_image(*edit.root, edit.arena), name);
}

void set_events(kvl::inplace::Array<BlobEvent>& target, const std::vector<BlobEvent>& events,
                kvl::BlockArena& arena) {
    target = kvl::inplace::Array<BlobEvent>();
    target.allocate(static_cast<uint32_t>(events.size()), arena);
    for (uint32_t i = 0; i < events.size(); ++i)
        target[i] = {events[i].time, arena.intern_string(events[i].name ? events[i].name : "")};
}

// The events of table in seconds.
std::vector<BlobEvent> events_in_seconds(const kvl::inplace::Array<BlobEvent>& table, float length) {
    std::vector<BlobEvent> out;
    for (uint32_t i = 0; i < table.count(); ++i)
        out.push_back({event_seconds(table[i].time, length), table[i].name});
    return out;
}

void to_fractions(std::vector<BlobEvent>& events, float length) {
    for (BlobEvent& e : events)
        e.time = event_fraction(e.time, length);
}

SampledPositionData& sampled_position(const TrackRef& ref, int line, const char* expression) {
    cutter_check(ref.track != nullptr && ref.type_id == SampledPositionData::TYPE_ID, line, expression);
    return *static_cast<SampledPositionData*>(ref.position());
}

SampledRotationData& sampled_rotation(const TrackRef& ref, int line, const char* expression) {
    cutter_check(ref.track != nullptr && ref.type_id == SampledRotationData::TYPE_ID, line, expression);
    return *static_cast<SampledRotationData*>(ref.rotation());
}

// The first track's keys, its last key again at the first length, then the
// second's moved by that length with the first of them a step.
template <class Track>
Track* joined_track(const Track& a, const Track& b, float first_length, kvl::BlockArena& arena) {
    Track* track = create_track<Track>(arena);
    const uint32_t na = a.keys.count(), nb = b.keys.count();
    track->keys.allocate(na + nb + (na > 0 ? 1 : 0), arena);
    uint32_t at = 0;
    for (uint32_t k = 0; k < na; ++k)
        track->keys[at++] = a.keys[k];
    if (na > 0) {
        track->keys[at] = a.keys[na - 1];
        track->keys[at++].time = first_length;
    }
    for (uint32_t k = 0; k < nb; ++k) {
        track->keys[at] = b.keys[k];
        track->keys[at].time += first_length;
        if (k == 0)
            track->keys[at].step = 1;
        ++at;
    }
    return track;
}

template <class Track>
Track* shifted_track(const Track& a, float shift, kvl::BlockArena& arena) {
    Track* track = create_track<Track>(arena);
    track->keys.allocate(a.keys.count(), arena);
    for (uint32_t k = 0; k < a.keys.count(); ++k) {
        track->keys[k] = a.keys[k];
        if (shift != 0.0f) {
            track->keys[k].time += shift;
            if (k == 0)
                track->keys[k].step = 1;
        }
    }
    return track;
}

void allocate_bones(AnimationBlob& root, uint32_t count, kvl::BlockArena& arena) {
    root.bones.allocate(count, arena);
    root._positions.allocate(count, arena);
    root._rotations.allocate(count, arena);
}

} // namespace animation_cutter_detail

using namespace animation_cutter_detail;

AnimationCutter::Loaded AnimationCutter::load(const std::string& name) const {
    return animation::load_named_animation(name, source);
}

AnimationCutter::Loaded AnimationCutter::load_holder(kvl::Archive& archive, bool compiled) const {
    return animation::load_animation_archive(archive, compiled, archive.name());
}

AnimationCutter::Loaded AnimationCutter::duplicate(const BlobImage& source_image) const {
    auto image = std::make_unique<kvl::inplace::Blob>(::operator new(source_image.size()), source_image.size(), true);
    std::memcpy(image->data(), source_image.bytes(), source_image.size());
    set_blob_image_base(image->data());
    return animation::adopt_animation_image(std::move(image), "duplicate");
}

AnimationCutter::Loaded AnimationCutter::cut(const BlobImage& source_image, float start, float end) const {
    Edit edit;
    edit.root = AnimationBlob::from_image(source_image, edit.arena);
    AnimationBlob& root = *edit.root;
    const float source_length = root.length;
    root.length = end - start;
    for (kvl::inplace::Array<BlobEvent>* table : {&root.beats, &root.triggers}) {
        std::vector<BlobEvent> kept;
        for (const BlobEvent& e : events_in_seconds(*table, source_length))
            if (!(start > e.time || e.time > end))
                kept.push_back({e.time - start, e.name});
        to_fractions(kept, root.length);
        set_events(*table, kept, edit.arena);
    }
    for (uint32_t i = 0; i < root.bones.count(); ++i) {
        sampled_position(root._positions[i], __LINE__, "copy->_positions[i]->type_id() == SampledPositionData::TYPE_ID")
            .cut(start, end);
        sampled_rotation(root._rotations[i], __LINE__, "copy->_rotations[i]->type_id() == SampledRotationData::TYPE_ID")
            .cut(start, end);
    }
    return finish(edit, "cut");
}

AnimationCutter::Loaded AnimationCutter::join(const BlobImage& first_image, const BlobImage& second_image) const {
    Edit edit;
    const AnimationBlob* first = AnimationBlob::from_image(first_image, edit.arena);
    const AnimationBlob* second = AnimationBlob::from_image(second_image, edit.arena);
    const bool first_is_master = first->bones.count() > 0;
    const AnimationBlob& master = first_is_master ? *first : *second;
    const bool one_sided = first->bones.count() == 0 || second->bones.count() == 0;
    edit.root = AnimationBlob::create(edit.arena);
    AnimationBlob& root = *edit.root;
    root.length = first->length + second->length;
    const kvl::inplace::Array<BlobEvent>* tables[2][2] = {{&first->beats, &second->beats},
                                                          {&first->triggers, &second->triggers}};
    kvl::inplace::Array<BlobEvent>* targets[2] = {&root.beats, &root.triggers};
    for (int t = 0; t < 2; ++t) {
        std::vector<BlobEvent> events = events_in_seconds(*tables[t][0], first->length);
        for (BlobEvent e : events_in_seconds(*tables[t][1], second->length)) {
            e.time += first->length;
            events.push_back(e);
        }
        to_fractions(events, root.length);
        set_events(*targets[t], events, edit.arena);
    }
    const uint32_t count = master.bones.count();
    allocate_bones(root, count, edit.arena);
    for (uint32_t i = 0; i < count; ++i) {
        root.bones[i] = edit.arena.intern_string(master.bones[i]);
        if (one_sided) {
            const float shift = first_is_master ? 0.0f : first->length;
            root._positions[i].set(shifted_track(
                sampled_position(master._positions[i], __LINE__,
                                 "master->_positions[i1]->type_id() == SampledPositionData::TYPE_ID"),
                shift, edit.arena));
            root._rotations[i].set(shifted_track(
                sampled_rotation(master._rotations[i], __LINE__,
                                 "master->_rotations[i1]->type_id() == SampledRotationData::TYPE_ID"),
                shift, edit.arena));
            continue;
        }
        const int32_t j = second->find_bone(master.bones[i]);
        cutter_check(j >= 0, __LINE__, "i2 >= 0",
                     std::string("Bone ") + master.bones[i] + " is missing from the second animation");
        const auto u = static_cast<uint32_t>(j);
        root._positions[i].set(joined_track(
            sampled_position(first->_positions[i], __LINE__, "b1->_positions[i1]->type_id() == SampledPositionData::TYPE_ID"),
            sampled_position(second->_positions[u], __LINE__, "b2->_positions[i2]->type_id() == SampledPositionData::TYPE_ID"),
            first->length, edit.arena));
        root._rotations[i].set(joined_track(
            sampled_rotation(first->_rotations[i], __LINE__, "b1->_rotations[i1]->type_id() == SampledRotationData::TYPE_ID"),
            sampled_rotation(second->_rotations[u], __LINE__, "b2->_rotations[i2]->type_id() == SampledRotationData::TYPE_ID"),
            first->length, edit.arena));
    }
    return finish(edit, "join");
}

AnimationCutter::Loaded AnimationCutter::pause(float duration) const {
    Edit edit;
    edit.root = AnimationBlob::create(edit.arena);
    edit.root->length = duration;
    allocate_bones(*edit.root, 0, edit.arena);
    edit.root->beats.allocate(0, edit.arena);
    edit.root->triggers.allocate(0, edit.arena);
    return finish(edit, "pause");
}

AnimationCutter::Loaded AnimationCutter::add_prefix(const BlobImage& source_image, const std::string& prefix) const {
    Edit edit;
    edit.root = AnimationBlob::from_image(source_image, edit.arena);
    AnimationBlob& root = *edit.root;
    for (uint32_t i = 0; i < root.triggers.count(); ++i)
        root.triggers[i].name = edit.arena.intern_string(prefix + root.triggers[i].name);
    for (uint32_t i = 0; i < root.bones.count(); ++i)
        root.bones[i] = edit.arena.intern_string(prefix + root.bones[i]);
    return finish(edit, "add_prefix");
}

AnimationCutter::Loaded AnimationCutter::merge(const BlobImage& first_image, const BlobImage& second_image) const {
    Edit edit;
    const AnimationBlob* first = AnimationBlob::from_image(first_image, edit.arena);
    const AnimationBlob* second = AnimationBlob::from_image(second_image, edit.arena);
    edit.root = AnimationBlob::create(edit.arena);
    AnimationBlob& root = *edit.root;
    root.length = second->length > first->length ? second->length : first->length;
    const std::vector<BlobEvent> a = events_in_seconds(first->triggers, first->length);
    const std::vector<BlobEvent> b = events_in_seconds(second->triggers, second->length);
    std::vector<BlobEvent> merged;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        // On equal times the second's event comes first.
        if (i < a.size() && (j == b.size() || b[j].time > a[i].time))
            merged.push_back(a[i++]);
        else
            merged.push_back(b[j++]);
    }
    to_fractions(merged, root.length);
    set_events(root.triggers, merged, edit.arena);
    root.beats.allocate(0, edit.arena);
    const uint32_t n1 = first->bones.count(), n2 = second->bones.count();
    allocate_bones(root, n1 + n2, edit.arena);
    for (uint32_t k = 0; k < n1 + n2; ++k) {
        const AnimationBlob& from = k < n1 ? *first : *second;
        const uint32_t at = k < n1 ? k : k - n1;
        root.bones[k] = edit.arena.intern_string(from.bones[at]);
        root._positions[k] = from._positions[at];
        root._rotations[k] = from._rotations[at];
    }
    return finish(edit, "merge");
}

AnimationCutter::Loaded AnimationCutter::strip(const BlobImage& source_image, const std::vector<std::string>& keep) const {
    Edit edit;
    const AnimationBlob* from = AnimationBlob::from_image(source_image, edit.arena);
    std::vector<bool> kept(from->bones.count(), false);
    for (const std::string& name : keep)
        if (const int32_t b = from->find_bone(name); b >= 0)
            kept[static_cast<size_t>(b)] = true;
    edit.root = AnimationBlob::create(edit.arena);
    AnimationBlob& root = *edit.root;
    root.length = from->length;
    root.beats = from->beats;
    root.triggers = from->triggers;
    allocate_bones(root, static_cast<uint32_t>(std::count(kept.begin(), kept.end(), true)), edit.arena);
    uint32_t at = 0;
    for (uint32_t i = 0; i < from->bones.count(); ++i)
        if (kept[i]) {
            root.bones[at] = from->bones[i];
            root._positions[at] = from->_positions[i];
            root._rotations[at] = from->_rotations[i];
            ++at;
        }
    return finish(edit, "strip");
}

AnimationCutter::Loaded AnimationCutter::compress(const BlobImage& source_image, const CompressionSettings& defaults,
                                                  const std::map<std::string, CompressionSettings>& bone_options) const {
    Edit edit;
    edit.root = AnimationBlob::from_image(source_image, edit.arena);
    AnimationBlob& root = *edit.root;
    for (uint32_t i = 0; i < root.bones.count(); ++i) {
        const auto own = bone_options.find(root.bones[i]);
        const CompressionSettings& settings = own != bone_options.end() ? own->second : defaults;
        const SampledPositionData& positions = sampled_position(
            root._positions[i], __LINE__, "b1->_positions[i1]->type_id() == SampledPositionData::TYPE_ID");
        const SampledRotationData& rotations = sampled_rotation(
            root._rotations[i], __LINE__, "b1->_rotations[i1]->type_id() == SampledRotationData::TYPE_ID");
        HermitePositionData* position = fit_position_track(positions, settings.position_tolerance, edit.arena);
        HermiteRotationData* rotation = fit_rotation_track(rotations, settings.rotation_tolerance, edit.arena);
        if (settings.pack_positions)
            root._positions[i].set(pack_position_track(*position, edit.arena));
        else
            root._positions[i].set(position);
        if (settings.pack_rotations)
            root._rotations[i].set(pack_rotation_track(*rotation, edit.arena));
        else
            root._rotations[i].set(rotation);
    }
    return finish(edit, "compress");
}

void AnimationCutter::save_blob(const kvl::inplace::Blob& image, kvl::Archive& archive, bool swap) const {
    ::save_blob(image, archive, swap);
}

void AnimationCutter::save(const kvl::inplace::Blob& image, const std::string& path, bool swap) const {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    kvl::Archive archive;
    // Written whole: a failed save leaves the old file as it was.
    if (files)
        archive = files->open_whole(path);
    cutter_check(kvl::is_valid_archive(archive), __LINE__, "a", "Could not open file " + path);
    save_blob(image, archive, swap);
    kvl::commit_whole_file(archive);
}
