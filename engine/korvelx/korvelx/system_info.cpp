#include "korvelx/system_info.h"

#include "korvelx/utility/log.h"

#include <atomic>

namespace kvl {

namespace {

constexpr int32_t system_info_unknown = -1;
constexpr int32_t system_info_assumed_video_memory_mb = 512;
std::atomic<int32_t> system_info_video_memory{system_info_unknown};
std::atomic<int32_t> system_info_gpu_category{system_info_unknown};

} // namespace

int32_t SystemInfo::video_memory_mb() {
    const int32_t megabytes = system_info_video_memory;
    return megabytes == system_info_unknown ? system_info_assumed_video_memory_mb : megabytes;
}

int32_t SystemInfo::gpu_category() {
    const int32_t category = system_info_gpu_category;
    if (category != system_info_unknown)
        return category;
    log_inf << "[SystemInfo] Failed detecting GPU power. Defaulting to HIGHEND." << std::endl;
    return HIGHEND;
}

void SystemInfo::set_video_memory_mb(std::optional<int32_t> megabytes) {
    system_info_video_memory = megabytes.value_or(system_info_unknown);
}

void SystemInfo::set_gpu_category(std::optional<int32_t> category) {
    system_info_gpu_category = category.value_or(system_info_unknown);
}

} // namespace kvl
