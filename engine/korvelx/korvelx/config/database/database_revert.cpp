// Revert of a writeable database's local changes: the files of MODIFY
// changes go back to their committed state; every selected change is dropped.
#include "korvelx/config/database/database.h"

#include "korvelx/config/database/working_copy_path.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/version_control/version_control_system.h"

namespace kvl {

bool Database::revert(const EntrySet& selection) {
    try {
        VersionControlSystem* vcs = VersionControlSystem::instance();
        for (auto change = _local_changes.begin(); change != _local_changes.end();) {
            if (!selection.open_for(change->entry)) {
                ++change;
                continue;
            }
            if (change->operation == LocalChange::MODIFY) {
                KVL_CHECK_MSG(vcs, "No version control system");
                vcs->revert({working_copy_path(*this, "/" + change->entry.file_name())});
            }
            change = _local_changes.erase(change);
        }
        save(false, EntrySet());
        load(EntrySet());
        notify_changed();
        return true;
    } catch (const std::exception& error) {
        log_err << "Failure reverting local changes: " << error.what() << std::endl;
        return false;
    }
}

} // namespace kvl
