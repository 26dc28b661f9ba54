#include "korvelx/utility/files/virtual_filesystem.h"

#include "korvelx/utility/error.h"

#include <atomic>

namespace kvl {

namespace {
std::atomic<VirtualFileSystem*> g_instance{nullptr};
}

VirtualFileSystem::VirtualFileSystem(std::unique_ptr<FileSystem> top) : _top(std::move(top)) {
    KVL_CHECK_MSG(_top != nullptr, "[VirtualFileSystem] No file system to hold");
    g_instance.store(this, std::memory_order_release);
}

VirtualFileSystem::~VirtualFileSystem() {
    VirtualFileSystem* self = this;
    g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

VirtualFileSystem* VirtualFileSystem::instance() { return g_instance.load(std::memory_order_acquire); }

bool file_exists(const std::string& path) {
    VirtualFileSystem* vfs = VirtualFileSystem::instance();
    return vfs && vfs->exists(path);
}

} // namespace kvl
