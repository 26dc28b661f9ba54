#pragma once
// What the sample's screenshot tests share around a shot: the Lua lines that
// log the sample's camera in the frame a shot is taken, the test's camera
// read back from them, and the files a test looked at copied to the folder
// KVL_SAMPLE_SHOT_DIR names, to look at them.
#include "game_console.h"
#include "sample_view_camera.h"
#include "scene_pixels.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace sample_shot_camera {

// Lua, in the frame of a shot: "[scene] eye", "[scene] target" and "[scene] fov".
inline const char* const camera_lines = R"lua(
        local function line(name, v) print(string.format("[scene] %s %.9g %.9g %.9g", name, v.x, v.y, v.z)) end
        line("eye", sample_world.eye)
        line("target", sample_world.looked_at)
        print(string.format("[scene] fov %.9g", sample_world.camera:fov()))
)lua";

// The camera those lines logged, for a shot of that size; none when a line is missing.
inline std::optional<sample_view_camera::TestCamera> logged_camera(const shell_test::GameConsole& console,
                                                                   uint32_t width, uint32_t height) {
    using shell_test::scene_pixels::scene_line;
    double eye[3], target[3], fov = 0;
    if (!scene_line(console, "eye", 3, eye) || !scene_line(console, "target", 3, target) ||
        !scene_line(console, "fov", 1, &fov))
        return std::nullopt;
    return sample_view_camera::TestCamera({eye[0], eye[1], eye[2]}, {target[0], target[1], target[2]}, fov, width,
                                          height);
}

// Copies the files to KVL_SAMPLE_SHOT_DIR when it is set.
inline void keep_for_viewing(const std::vector<std::filesystem::path>& files) {
    const char* keep = std::getenv("KVL_SAMPLE_SHOT_DIR");
    if (keep == nullptr)
        return;
    for (const std::filesystem::path& file : files)
        std::filesystem::copy_file(file, std::filesystem::path(keep) / file.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
}

} // namespace sample_shot_camera
