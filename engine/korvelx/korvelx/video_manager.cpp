#include "korvelx/video_manager.h"

#include "korvelx/utility/log.h"
#include "korvelx/video_texture.h"

#include <cstdint>

namespace kvl {

VideoManager::VideoManager(RenderDevice* device, bool) : _device(device) { register_instance(this); }

VideoManager::~VideoManager() {
    std::set<VideoTexture*> pooled;
    pooled.swap(_pool);
    for (VideoTexture* texture : pooled)
        delete texture;
    _all.clear();
}

VideoTexture* VideoManager::acquire(BinkVideo* video) {
    VideoTexture* best = nullptr;
    uint64_t best_area = 0;
    for (VideoTexture* texture : _pool) {
        const auto& d = texture->description();
        if (d.width < 1 || d.height < 1)
            continue;
        const uint64_t area = static_cast<uint64_t>(d.width) * d.height;
        if (!best || area < best_area) {
            best = texture;
            best_area = area;
        }
    }
    if (!best)
        return nullptr;
    log_inf << "[VideoManager] Gave video texture from pool" << std::endl;
    best->set_video(video);
    _pool.erase(best);
    return best;
}

void VideoManager::release(VideoTexture* texture) {
    log_inf << "[VideoManager] Received video texture to pool" << std::endl;
    texture->set_video(nullptr);
    _pool.insert(texture);
}

} // namespace kvl
