#pragma once
// The pool of idle video textures that videos borrow: the smallest one with
// a size is lent first, of equal sizes the one loaded first; released
// textures return to the pool in their load order.
#include "korvelx/utility/singleton.h"

#include <string>
#include <vector>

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

    // Pooled textures belong to the manager. A texture already pooled stays
    // where it is.
    void add_to_pool(VideoTexture* texture);
    const std::vector<VideoTexture*>& pool() const { return _pool; }
    // In the order the textures were made.
    const std::vector<VideoTexture*>& all_textures() const { return _all; }
    void register_texture(VideoTexture* texture);
    void unregister_texture(VideoTexture* texture);

private:
    std::vector<VideoTexture*> _all;
    std::vector<VideoTexture*> _pool;
    RenderDevice* _device;
};

} // namespace kvl
