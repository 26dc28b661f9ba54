#include "animation/data/animation_cache.h"

#include "animation/data/animation_file.h"

#include "korvelx/config/database/main_database.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/text/name_tests.h"

#include <string>

namespace animation_cache_detail {

const char* const source = "engine/application/source/animation/animationset";

// The file that holds the animation: the compiled twin of an object file, a
// compiled file itself, or the database's "animation_blob" or "animation"
// entry of that name.
std::string resolve_animation_path(kvl::idstring name) {
    const std::string text = name.to_string();
    if (kvl::ends_with(text, ".korvel"))
        return kvl::inplace::blob_file_name(text, 0);
    if (kvl::is_blob_name(text))
        return text;
    if (kvl::MainDatabase* database = kvl::MainDatabase::instance()) {
        const kvl::DatabaseEntry& blob = database->lookup(kvl::idstring("animation_blob"), name);
        if (blob.valid())
            return kvl::combine_paths(database->root(), blob.file_name());
        const kvl::DatabaseEntry& object = database->lookup(kvl::idstring("animation"), name);
        if (object.valid())
            return kvl::inplace::blob_file_name(kvl::combine_paths(database->root(), object.file_name()), 0);
    }
    kvl::throw_check_failure(source, 130, "entry.valid()", "Animation not found in database " + text);
}

} // namespace animation_cache_detail

namespace animation {

void CachedAnimation::read_packed() {
    _path = animation_cache_detail::resolve_animation_path(_name);
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    // A missing file keeps what was read before (the disk refuses to open it).
    if (files == nullptr || !files->exists(_path))
        return;
    kvl::Archive archive = files->open(_path, "r", "", 0);
    if (!kvl::is_valid_archive(archive))
        return;
    const uint64_t size = archive.size();
    archive.check_count(size, 1);
    auto bytes = std::make_unique<unsigned char[]>(static_cast<size_t>(size));
    archive.checked_read(bytes.get(), static_cast<uint32_t>(size));
    archive.close();
    _packed = std::move(bytes);
    _packed_size = static_cast<uint32_t>(size);
}

void CachedAnimation::make_resident() {
    if (_resident)
        return;
    // A file that never opened has nothing to inflate.
    if (!_packed)
        kvl::throw_check_failure(animation_cache_detail::source, __LINE__, "_packed", "Could not open file " + _path);
    std::unique_ptr<kvl::inplace::Blob> image = load_compressed_blob(_packed.get(), _packed_size, _path);
    _blob.emplace(*image, _path);
    _image = std::move(image);
    _resident = true;
}

void CachedAnimation::unload() {
    if (!_resident)
        return;
    _blob.reset();
    _image.reset();
    _resident = false;
}

AnimationCache::~AnimationCache() {
    _idle_by_animation.clear();
    _idle_by_stamp.clear();
    _database.clear();
}

AnimationCache::Record& AnimationCache::preload(kvl::idstring name) {
    const auto found = _database.find(name);
    if (found != _database.end()) {
        ++found->second.preload_count;
        return found->second;
    }
    auto animation = std::make_unique<CachedAnimation>(name);
    animation->read_packed();
    Record& record = _database[name];
    record.animation = std::move(animation);
    record.preload_count = 1;
    return record;
}

void AnimationCache::release(kvl::idstring name) {
    const auto found = _database.find(name);
    if (found == _database.end() || found->second.preload_count <= 0)
        return;
    if (--found->second.preload_count == 0 && found->second.use_count == 0)
        erase(found);
}

void AnimationCache::erase(std::map<kvl::idstring, Record>::iterator it) {
    leave_idle(it->second.animation.get());
    _database.erase(it);
}

CachedAnimation* AnimationCache::use(kvl::idstring name) {
    const auto found = _database.find(name);
    if (found == _database.end())
        kvl::throw_check_failure(animation_cache_detail::source, 250, "it != _database.end()",
                                 "Animation not preloaded " + name.to_string());
    Record& record = found->second;
    CachedAnimation* animation = record.animation.get();
    if (is_idle(animation)) {
        leave_idle(animation);
    } else if (!animation->resident()) {
        animation->make_resident();
        ++_inflates;
    }
    ++record.use_count;
    return animation;
}

void AnimationCache::unuse(CachedAnimation* animation) {
    const auto found = _database.find(animation->name());
    if (found == _database.end() || found->second.animation.get() != animation)
        kvl::throw_check_failure(animation_cache_detail::source, 260, "it != _database.end()", "");
    Record& record = found->second;
    if (record.use_count <= 0)
        kvl::throw_check_failure(animation_cache_detail::source, 263, "it->second.use_count >= 0", "");
    if (--record.use_count > 0)
        return;
    // Its last preload went while it was in use: nothing keeps it now.
    if (record.preload_count == 0)
        erase(found);
    else
        make_idle(animation);
}

void AnimationCache::read_packed_again(kvl::idstring name) {
    const auto found = _database.find(name);
    if (found != _database.end())
        found->second.animation->read_packed();
}

const AnimationCache::Record* AnimationCache::record(kvl::idstring name) const {
    const auto found = _database.find(name);
    return found == _database.end() ? nullptr : &found->second;
}

void AnimationCache::make_idle(CachedAnimation* animation) {
    if (animation->image_size() > ANIMATION_CACHE_IDLE_IMAGE_LIMIT) {
        animation->unload();
        return;
    }
    ++_stamp;
    _idle_by_animation[animation] = _stamp;
    _idle_by_stamp[_stamp] = animation;
    _idle_bytes += animation->image_size();
    while (_idle_bytes > ANIMATION_CACHE_IDLE_BYTES_LIMIT) {
        CachedAnimation* oldest = _idle_by_stamp.begin()->second;
        leave_idle(oldest);
        oldest->unload();
    }
}

void AnimationCache::leave_idle(CachedAnimation* animation) {
    const auto found = _idle_by_animation.find(animation);
    if (found == _idle_by_animation.end())
        return;
    _idle_by_stamp.erase(found->second);
    _idle_by_animation.erase(found);
    _idle_bytes -= animation->image_size();
}

} // namespace animation
