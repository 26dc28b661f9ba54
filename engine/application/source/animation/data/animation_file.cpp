#include "animation/data/animation_file.h"

#include "animation/data/animation_blob.h"
#include "animation/data/blob_image.h"

#include "korvelx/controllers/animation_data.h"
#include "korvelx/controllers/composite_controllers.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/controllers/key_events.h"
#include "korvelx/controllers/keyed_controllers.h"
#include "korvelx/objects/object_database.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/linear/compression.h"

#include <cstring>
#include <string>
#include <vector>

namespace animation_file_detail {

const char* const source = "engine/application/source/animation/animationdata";

template <class Key, class Value>
void append_sampled_key(std::vector<Key>& keys, float time, const Value& value, bool step) {
    Key key{};
    key.time = time;
    key.value = value;
    key.step = step ? 1 : 0;
    keys.push_back(key);
}

template <class Track>
Track* sampled_track(const std::vector<typename Track::KeyType>& keys, kvl::BlockArena& arena) {
    Track* track = create_track<Track>(arena);
    track->keys.allocate(static_cast<uint32_t>(keys.size()), arena);
    if (!keys.empty())
        std::memcpy(static_cast<void*>(track->keys.data()), keys.data(), sizeof(keys[0]) * keys.size());
    return track;
}

// The keys of a linear or step controller; false for a controller of
// another kind.
template <class Linear, class Step, class Key, class Controller>
bool keyed_controller_keys(Controller* controller, std::vector<Key>& keys) {
    if (controller == nullptr)
        return false;
    const uint32_t id = controller->type_id();
    if (id == Linear::TYPE_ID) {
        for (const auto& key : static_cast<Linear*>(controller)->track.keys())
            append_sampled_key(keys, key.time, key.value, false);
        return true;
    }
    if (id == Step::TYPE_ID) {
        for (const auto& key : static_cast<Step*>(controller)->track.keys())
            append_sampled_key(keys, key.time, key.value, true);
        return true;
    }
    return false;
}

// The sampled keys of a bone's controller; none for a controller of a kind
// not listed, or one without keys, so that the caller uses the rest pose.
template <class Const, class Linear, class Step, class Composite, class Key>
std::vector<Key> controller_keys(kvl::Controller* controller) {
    std::vector<Key> keys;
    if (controller == nullptr)
        return keys;
    const uint32_t id = controller->type_id();
    if (id == Const::TYPE_ID) {
        append_sampled_key(keys, 0.0f, static_cast<Const*>(controller)->value, true);
    } else if (id == Composite::TYPE_ID) {
        for (const auto& member : static_cast<Composite*>(controller)->track.keys())
            if (!keyed_controller_keys<Linear, Step>(member.controller, keys))
                kvl::throw_check_failure(source, __LINE__, "false", "Unknown controller " + std::to_string(id));
    } else {
        keyed_controller_keys<Linear, Step>(controller, keys);
    }
    return keys;
}

kvl::Controller* bone_controller(const kvl::Object3D& bone, size_t channel) {
    const auto& controllers = bone.controllers();
    return channel < controllers.size() ? controllers[channel] : nullptr;
}

PositionData* bone_position_track(const kvl::Object3D& bone, kvl::BlockArena& arena) {
    std::vector<SampledPositionKey> keys =
        controller_keys<kvl::ConstVector3Controller, kvl::LinearVector3Controller, kvl::StepVector3Controller,
                        kvl::CompositeVector3Controller, SampledPositionKey>(bone_controller(bone, 0));
    // A controller without keys would leave a track that has no value at all.
    if (keys.empty())
        append_sampled_key(keys, 0.0f, bone.local_transform().translation(), true);
    return sampled_track<SampledPositionData>(keys, arena);
}

RotationData* bone_rotation_track(const kvl::Object3D& bone, kvl::BlockArena& arena) {
    std::vector<SampledRotationKey> keys =
        controller_keys<kvl::ConstRotationController, kvl::QuatLinearRotationController,
                        kvl::QuatStepRotationController, kvl::CompositeRotationController, SampledRotationKey>(
            bone_controller(bone, 1));
    if (keys.empty())
        append_sampled_key(keys, 0.0f, kvl::GQuat::from_matrix(bone.local_transform()), true);
    return sampled_track<SampledRotationData>(keys, arena);
}

struct ArchiveCloser {
    kvl::Archive& archive;
    ~ArchiveCloser() {
        if (!archive.closed())
            archive.close();
    }
};

} // namespace animation_file_detail

std::unique_ptr<kvl::inplace::Blob> AnimationFile::from_object_file(kvl::Archive& archive) {
    namespace detail = animation_file_detail;
    const std::string file_name = archive.name();
    kvl::ObjectDatabase database;
    {
        detail::ArchiveCloser closer{archive};
        database.load_content(archive);
    }

    const kvl::AnimationData* animation_data = nullptr;
    uint32_t beat_count = 0, trigger_count = 0, bone_count = 0;
    std::vector<const kvl::KeyEvents*> event_lists;
    std::vector<const kvl::Object3D*> bones;
    for (const kvl::PersistentObject* object : database.objects) {
        if (object->is_a(kvl::AnimationData::TYPE_ID)) {
            animation_data = static_cast<const kvl::AnimationData*>(object);
        } else if (object->is_a(kvl::KeyEvents::TYPE_ID)) {
            for (const kvl::KeyEvent* event : static_cast<const kvl::KeyEvents*>(object)->events())
                ++(event->is_trigger() ? trigger_count : beat_count);
        } else if (object->is_a(kvl::Object3D::TYPE_ID) && dynamic_cast<const kvl::Object3D*>(object)) {
            ++bone_count;
        }
    }
    if (animation_data == nullptr)
        kvl::throw_check_failure(detail::source, __LINE__, "animation_data",
                                 "[AnimationFile] File " + file_name + " did not contain animation data.");

    kvl::BlockArena arena(ANIMATION_ARENA_BLOCK_SIZE);
    AnimationBlob* root = AnimationBlob::create(arena);
    root->length = animation_data->length;
    root->bones.allocate(bone_count, arena);
    root->_positions.allocate(bone_count, arena);
    root->_rotations.allocate(bone_count, arena);
    root->beats.allocate(beat_count, arena);
    root->triggers.allocate(trigger_count, arena);

    uint32_t bone = 0, beat = 0, trigger = 0;
    for (const kvl::PersistentObject* object : database.objects) {
        if (object->is_a(kvl::AnimationData::TYPE_ID))
            continue;
        if (object->is_a(kvl::KeyEvents::TYPE_ID)) {
            for (const kvl::KeyEvent* event : static_cast<const kvl::KeyEvents*>(object)->events()) {
                BlobEvent& entry = event->is_trigger() ? root->triggers[trigger++] : root->beats[beat++];
                entry.time = event->time();
                entry.name = arena.intern_string(event->name());
            }
        } else if (object->is_a(kvl::Object3D::TYPE_ID)) {
            const auto* node = dynamic_cast<const kvl::Object3D*>(object);
            if (node == nullptr)
                continue;
            root->bones[bone] = arena.intern_string(node->name().to_string());
            root->_positions[bone].set(detail::bone_position_track(*node, arena));
            root->_rotations[bone].set(detail::bone_rotation_track(*node, arena));
            ++bone;
        }
    }
    return make_blob_image(*root, arena);
}

namespace animation_file_detail {

std::unique_ptr<kvl::inplace::Blob> checked_image(std::unique_ptr<kvl::inplace::Blob> blob,
                                                  const std::string& file_name) {
    BlobImage image(*blob, file_name);
    set_blob_image_base(blob->data());
    return blob;
}

} // namespace animation_file_detail

std::unique_ptr<kvl::inplace::Blob> load_compressed_blob(const void* bytes, uint32_t length,
                                                         const std::string& file_name) {
    namespace detail = animation_file_detail;
    if (length < 4)
        kvl::throw_check_failure(detail::source, __LINE__, "length >= 4",
                                 "[AnimationFile] Compiled animation " + file_name + " is too short");
    const uint32_t size = kvl::compression::trailing_length(bytes, length);
    // Checked before anything is allocated: the size word is the file's own claim.
    if (size > MAX_ANIMATION_IMAGE_BYTES || uint64_t{size} > uint64_t{length} * MAX_ANIMATION_INFLATE_RATIO)
        kvl::throw_check_failure(detail::source, __LINE__, "size <= length * 1032",
                                 "[AnimationFile] Compiled animation " + file_name + " claims " +
                                     std::to_string(size) + " bytes from " + std::to_string(length));
    auto blob = std::make_unique<kvl::inplace::Blob>(::operator new(size), size, true);
    // zlib's refusal says what broke, not where: the file is named here.
    try {
        kvl::compression::inflate(blob->data(), size, bytes, length);
    } catch (const kvl::ErrorWithCStack& error) {
        kvl::throw_check_failure(detail::source, __LINE__, "inflated",
                                 "[AnimationFile] Compiled animation " + file_name +
                                     " is damaged: its compressed stream does not inflate (" + error.what() + ")");
    }
    return detail::checked_image(std::move(blob), file_name);
}

std::unique_ptr<kvl::inplace::Blob> load_blob_or_image(const void* bytes, uint32_t length,
                                                       const std::string& file_name) {
    if (length >= sizeof(kvl::inplace::Header)) {
        kvl::inplace::Header header;
        std::memcpy(&header, bytes, sizeof(header));
        if (header.tag1 == ANIMATION_BLOB_TAG && header.tag2 == 0 && header.size == length) {
            auto blob = std::make_unique<kvl::inplace::Blob>(::operator new(length), length, true);
            std::memcpy(blob->data(), bytes, length);
            return animation_file_detail::checked_image(std::move(blob), file_name);
        }
    }
    return load_compressed_blob(bytes, length, file_name);
}

void save_blob(const kvl::inplace::Blob& animation, kvl::Archive& archive, bool swap) {
    // The walk below follows the image's offsets: they are checked first.
    const BlobImage checked(animation, archive.name());
    const uint32_t size = checked.size();
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(animation.data()),
                                    static_cast<const unsigned char*>(animation.data()) + size);
    prepare_blob_image_for_save(copy.data(), swap);
    std::vector<unsigned char> packed(size_t{size} * 2 + 100);
    const uint32_t written =
        kvl::compression::deflate(packed.data(), static_cast<uint32_t>(packed.size()), copy.data(), size);
    archive.checked_write(packed.data(), written);
}
