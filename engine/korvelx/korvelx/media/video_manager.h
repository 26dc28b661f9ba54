#pragma once
// The pool of idle video textures that videos borrow: the smallest one with
// a size is lent first; released textures return to the pool.
#include "korvelx/utility/singleton.h"

#include <set>
#include <string>

namespace kvl {

class BinkVideo;
class RenderDevice;
class VideoTexture;

class VideoManager : public Singleton<VideoManager, EmptySingeltonTagStruct> {
public:
    VideoManager(RenderDevice* device, bool flag);
    // Deletes the textures still pooled.
    ~VideoManager();

    // Adds one idle texture per child of the file's root that has "size_x"
    // and "size_y"; a missing file leaves the pool as it is.
    void load_texture_pool(const std::string& path);

    VideoTexture* acquire(BinkVideo* video);
    void release(VideoTexture* texture);
    void update() {}

    // Pooled textures belong to the manager.
    void add_to_pool(VideoTexture* texture) { _pool.insert(texture); }
    const std::set<VideoTexture*>& pool() const { return _pool; }
    const std::set<VideoTexture*>& all_textures() const { return _all; }
    void register_texture(VideoTexture* texture) { _all.insert(texture); }
    void unregister_texture(VideoTexture* texture) {
        _all.erase(texture);
        _pool.erase(texture);
    }

private:
    std::set<VideoTexture*> _all;
    std::set<VideoTexture*> _pool;
    RenderDevice* _device;
};

} // namespace kvl
