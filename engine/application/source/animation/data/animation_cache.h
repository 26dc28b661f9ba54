#pragma once
// The animation cache: the process-wide store of animation file data in two
// tiers. Packed bytes stay while any animation set entry preloads the file;
// the unpacked image stays while any animation uses it, and afterwards in an
// idle list of bounded size from which the next user takes it back without
// inflating it again, or which evicts it, oldest first.
#include "animation/data/blob_image.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/collections/inplace.h"
#include "korvelx/utility/auto_created_singleton.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace animation {

// Images larger than this never wait in the idle list.
constexpr uint32_t ANIMATION_CACHE_IDLE_IMAGE_LIMIT = 51200;
// The idle list is trimmed while its images sum to more than this.
constexpr uint32_t ANIMATION_CACHE_IDLE_BYTES_LIMIT = 204800;

// One animation file: its packed bytes and, while resident, its image.
class CachedAnimation {
public:
    explicit CachedAnimation(kvl::idstring name) : _name(name) {}

    kvl::idstring name() const { return _name; }
    // The file the name resolved to.
    const std::string& path() const { return _path; }
    bool resident() const { return _resident; }
    uint32_t packed_size() const { return _packed_size; }
    // The checked image while resident, else null.
    const BlobImage* blob() const { return _blob ? &*_blob : nullptr; }
    // The image's bytes, header included; 0 without an image.
    uint32_t image_size() const { return _image ? _image->size() : 0; }

    // Resolves the name and reads the file's bytes; a file that does not
    // open leaves the packed bytes as they were.
    void read_packed();
    // Inflates and checks the packed bytes (nothing when resident). Without
    // packed bytes it fails with "Could not open file " and the path.
    void make_resident();
    void unload();

private:
    kvl::idstring _name;
    std::string _path;
    bool _resident = false;
    uint32_t _packed_size = 0;
    std::unique_ptr<unsigned char[]> _packed;
    std::unique_ptr<kvl::inplace::Blob> _image;
    std::optional<BlobImage> _blob;
};

class AnimationCache : public kvl::AutoCreatedSingleton<AnimationCache> {
public:
    struct Record {
        std::unique_ptr<CachedAnimation> animation;
        int32_t use_count = 0;
        int32_t preload_count = 0;
    };

    AnimationCache() { register_instance(this); }
    AnimationCache(const AnimationCache&) = delete;
    AnimationCache& operator=(const AnimationCache&) = delete;
    ~AnimationCache();

    // Reads the file's packed bytes on its first preload, else counts one more.
    Record& preload(kvl::idstring name);
    // One preload less. The record goes at 0, unless animations still use it:
    // it then goes with the last unuse.
    void release(kvl::idstring name);
    // Counts a user and makes the image resident (taking it back from the
    // idle list when it waits there).
    CachedAnimation* use(kvl::idstring name);
    // One user less; the last one leaves the image idle.
    void unuse(CachedAnimation* animation);
    // Reads the packed bytes of a preloaded file again (a changed file); the
    // image in use stays until it is made again.
    void read_packed_again(kvl::idstring name);

    // Reading: the record of a name (null when not preloaded), the idle list.
    const Record* record(kvl::idstring name) const;
    uint32_t idle_bytes() const { return _idle_bytes; }
    bool is_idle(const CachedAnimation* animation) const { return _idle_by_animation.count(animation) != 0; }
    // Inflates made since the cache was created.
    uint32_t inflate_count() const { return _inflates; }

private:
    void make_idle(CachedAnimation* animation);
    void leave_idle(CachedAnimation* animation);
    void erase(std::map<kvl::idstring, Record>::iterator it);

    std::map<kvl::idstring, Record> _database;
    uint32_t _idle_bytes = 0;
    int32_t _stamp = 0;
    std::map<const CachedAnimation*, int32_t> _idle_by_animation;
    std::map<int32_t, CachedAnimation*> _idle_by_stamp;
    uint32_t _inflates = 0;
};

} // namespace animation
