// The ambient-cube file: a 32-bit count, then per light its range, its
// position and the six side colours (four floats each), little-endian.
#include "scene/scene_manager.h"

#include "korvelx/scene/light.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstring>
#include <string>
#include <vector>

namespace ps3_name_collision {

namespace {

constexpr size_t AMBIENT_CUBE_RECORD_BYTES = 4 * (1 + 3 + 6 * 4);

void append_ambient_cube_float(std::string& bytes, float value) {
    char raw[4];
    std::memcpy(raw, &value, 4);
    bytes.append(raw, 4);
}

} // namespace

void SceneManager::save_ambient_cubes(const std::vector<kvl::Light*>& lights, const std::string& path) {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files)
        return;
    kvl::log_inf << "[SceneManager] Saving " << lights.size() << " ambient cubes to " << path << std::endl;
    std::string bytes;
    const uint32_t count = static_cast<uint32_t>(lights.size());
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (const kvl::Light* light : lights) {
        append_ambient_cube_float(bytes, light->far_range());
        const kvl::Vector3 position = light->position();
        append_ambient_cube_float(bytes, position.x);
        append_ambient_cube_float(bytes, position.y);
        append_ambient_cube_float(bytes, position.z);
        for (const auto& side : light->ambient_cube())
            for (float channel : side)
                append_ambient_cube_float(bytes, channel);
    }
    kvl::write_whole_file(*files, path, bytes);
}

void SceneManager::load_ambient_cubes(const std::string& path, const kvl::Vector3& offset) {
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    if (!files || !files->exists(path))
        return;
    kvl::Archive archive = files->open(path, "r", "", 0);
    std::vector<char> bytes(archive.size());
    if (!bytes.empty())
        archive.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint32_t count = 0;
    if (bytes.size() >= 4)
        std::memcpy(&count, bytes.data(), 4);
    // Only the last record's last alpha may be missing; a count the file
    // cannot hold otherwise is refused before any light is made.
    const uint64_t needed = 4 + uint64_t(count) * AMBIENT_CUBE_RECORD_BYTES;
    if (bytes.size() < 4 || (count > 0 && bytes.size() + 4 < needed)) {
        kvl::log_err << "[SceneManager] Corrupt ambient cube file " << path << std::endl;
        return;
    }
    size_t at = 4;
    auto next = [&](float fallback) {
        float value = fallback;
        if (at + 4 <= bytes.size())
            std::memcpy(&value, bytes.data() + at, 4);
        at += 4;
        return value;
    };
    for (uint32_t i = 0; i < count; ++i) {
        kvl::Light* light = create_light("ambient_cube");
        light->set_far_range(next(0.0f));
        light->update_shader_values();
        kvl::Vector3 position;
        position.x = next(0.0f);
        position.y = next(0.0f);
        position.z = next(0.0f);
        light->set_local_position(position + offset);
        kvl::AmbientCube cube{};
        for (auto& side : cube) {
            for (int c = 0; c < 3; ++c)
                side[c] = next(0.0f);
            side[3] = next(1.0f);
        }
        light->set_ambient_cube(cube);
        freeze_object(light);
    }
}

} // namespace ps3_name_collision
