#pragma once
// What the engine knows of the graphics hardware for quality choices. There is no
// driver query or vendor table of GPUs yet: the video memory reads as 512 MB and the
// category as HIGHEND, each until a test or a later query sets it.
#include <cstdint>
#include <optional>

namespace kvl {

class SystemInfo {
public:
    enum GpuCategory : int32_t { HIGHEND = 0, RECOMMENDED = 1, MINIMAL = 2 };

    static int32_t video_memory_mb();
    // HIGHEND, with "[SystemInfo] Failed detecting GPU power. Defaulting to HIGHEND." on
    // the info channel, when the category is not known.
    static int32_t gpu_category();

    // nullopt: unknown again.
    static void set_video_memory_mb(std::optional<int32_t> megabytes);
    static void set_gpu_category(std::optional<int32_t> category);
};

} // namespace kvl
