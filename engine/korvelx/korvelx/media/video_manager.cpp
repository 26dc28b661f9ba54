#include "korvelx/media/video_manager.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/xml/xml_document.h"
#include "korvelx/media/video_texture.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace kvl {

VideoManager::VideoManager(RenderDevice* device, bool) : _device(device) { register_instance(this); }

VideoManager::~VideoManager() {
    std::vector<VideoTexture*> pooled;
    pooled.swap(_pool);
    for (VideoTexture* texture : pooled)
        delete texture;
    _all.clear();
}

namespace {

// The longest edge a pooled texture may have: a 4K video frame fits, and a
// texture stays far below what a 32-bit size can describe (256 MiB at most).
constexpr int64_t video_pool_max_edge = 8192;

// One size parameter as a whole decimal number; false for any other text.
bool video_pool_read_size(const std::string& text, int64_t& out) {
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    const auto [at, error] = std::from_chars(begin, end, out);
    return error == std::errc() && at == end;
}

// What is wrong with a node's sizes, or nothing; the sizes read.
std::string video_pool_size_fault(const std::string& x, const std::string& y, int64_t& width, int64_t& height) {
    if (!video_pool_read_size(x, width) || !video_pool_read_size(y, height))
        return "not a whole number";
    if (width < 0 || height < 0)
        return "negative";
    if (width > video_pool_max_edge || height > video_pool_max_edge)
        return "larger than " + std::to_string(video_pool_max_edge) + " x " + std::to_string(video_pool_max_edge);
    return {};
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
        if (!node.has_parameter(size_x) || !node.has_parameter(size_y)) {
            log_err << "[VideoManager] Missing size parameter for texture" << std::endl;
            continue;
        }
        const std::string& x = node.parameter(size_x);
        const std::string& y = node.parameter(size_y);
        int64_t width = 0, height = 0;
        const std::string fault = video_pool_size_fault(x, y, width, height);
        if (!fault.empty()) {
            log_err << "[VideoManager] Refused video texture of size " << x << " x " << y << " in node "
                    << node.name().to_string() << ": " << fault << std::endl;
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
    _pool.erase(std::find(_pool.begin(), _pool.end(), best));
    return best;
}

void VideoManager::release(VideoTexture* texture) {
    log_inf << "[VideoManager] Received video texture to pool" << std::endl;
    texture->set_video(nullptr);
    add_to_pool(texture);
}

void VideoManager::add_to_pool(VideoTexture* texture) {
    if (std::find(_pool.begin(), _pool.end(), texture) != _pool.end())
        return;
    // Before the first pooled texture made after it; one the manager never
    // saw made goes last.
    const auto rank = [this](VideoTexture* t) { return std::find(_all.begin(), _all.end(), t) - _all.begin(); };
    const auto own = rank(texture);
    _pool.insert(std::find_if(_pool.begin(), _pool.end(), [&](VideoTexture* t) { return rank(t) > own; }), texture);
}

void VideoManager::register_texture(VideoTexture* texture) {
    if (std::find(_all.begin(), _all.end(), texture) == _all.end())
        _all.push_back(texture);
}

void VideoManager::unregister_texture(VideoTexture* texture) {
    _all.erase(std::remove(_all.begin(), _all.end(), texture), _all.end());
    _pool.erase(std::remove(_pool.begin(), _pool.end(), texture), _pool.end());
}

} // namespace kvl
