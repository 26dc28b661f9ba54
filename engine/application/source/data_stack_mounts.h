#pragma once
// Where the linear-file manager mounts its file systems: the root of the
// context's data stack, read list, not owned.
#include "korvelx/utility/linearfile_manager.h"
#include "korvelx/utility/priority_filesystem.h"

class DataStackMounts : public kvl::LinearFileMounts {
public:
    explicit DataStackMounts(kvl::PriorityFileSystem& stack) : _stack(stack) {}
    int32_t mount(kvl::FileSystem* file_system, int32_t priority) override {
        return _stack.mount("/", file_system, priority, false, false);
    }
    void unmount(int32_t id) override { _stack.unmount(id); }

private:
    kvl::PriorityFileSystem& _stack;
};
