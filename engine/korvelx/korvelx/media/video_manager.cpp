#include "korvelx/media/video_manager.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"
#include "korvelx/media/video_texture.h"

#include <cstdint>
#include <limits>

namespace kvl {

VideoManager::VideoManager(RenderDevice* device, bool) : _device(device) { register_instance(this); }

VideoManager::~VideoManager() {
    std::set<VideoTexture*> pooled;
    pooled.swap(_pool);
    for (VideoTexture* texture : pooled)
        delete texture;
    _all.clear();
}

namespace {

// Sizes whose pixel buffer cannot be had: negative, or more bytes than a
// texture's 32-bit pitch and size can describe.
bool video_pool_size_refused(int width, int height) {
    if (width < 0 || height < 0)
        return true;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4u;
    return bytes > std::numeric_limits<uint32_t>::max();
}

} // namespace

void VideoManager::load_texture_pool(const std::string& path) {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    Archive archive = files ? files->open(path, "r", "", 0) : open_xml_file(path);
    if (!is_valid_archive(archive)) {
        log_err << "[VideoManager] Unable to open video texture pool xml " << path << ", no textures added to pool"
                << std::endl;
        return;
    }
    Node root;
    parse_xml_into(root, read_rest(archive));
    static const idstring size_x("size_x"), size_y("size_y");
    for (const Node& node : root.children()) {
        int width = 0, height = 0;
        if (!node.get_parameter(size_x, width) || !node.get_parameter(size_y, height)) {
            log_err << "[VideoManager] Missing size parameter for texture" << std::endl;
            continue;
        }
        if (video_pool_size_refused(width, height)) {
            log_err << "[VideoManager] Refused video texture of size " << width << " x " << height << std::endl;
            continue;
        }
        add_to_pool(new VideoTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height)));
    }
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
