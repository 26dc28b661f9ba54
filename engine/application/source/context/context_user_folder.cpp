// The context's user folder: whether it is in use, and where user files go.
#include "context.h"

#include "application/application_info.h"
#include "user_storage.h"

#include "korvelx/utility/files/path.h"

void Context::set_up_user_folder() {
    ApplicationInfo* info = ApplicationInfo::instance();
    if (_user_folder_disabled) {
        info->_use_user_folder = false;
        info->set_user_path(info->_start_directory);
    } else {
        info->_use_user_folder = true;
        info->set_user_path(user_storage_path());
    }
}

std::string Context::user_storage_path() {
    if (!_user_folder_disabled)
        return local_user_storage();
    return kvl::normalize_path(ApplicationInfo::instance()->_start_directory, false, true);
}

std::string Context::local_user_storage() {
    if (_local_user_storage.empty()) {
        _local_user_storage = make_local_user_storage(_short_name);
        register_user_storage(_local_user_storage);
    }
    return _local_user_storage;
}

void Context::register_user_storage(const std::string& path) { add_to_user_storage_list(_short_name, path); }
