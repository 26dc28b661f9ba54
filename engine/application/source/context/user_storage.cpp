#include "user_storage.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/utf8.h"
#include "platform/files/file.h"
#include "platform/files/known_folders.h"
#include "platform/files/whole_file.h"

#include <string>

namespace {

// Records are paths, far below this; reading the whole file lets records
// of any length match.
constexpr uint64_t record_read_limit = 64 * 1024;

std::string folder_for(const std::string& base, const std::string& short_name) {
    return base + "/" + short_name;
}

void make_folder(const std::string& folder) {
    if (platform::make_directories(folder) != 0)
        throw kvl::ErrorWithCStack("[AppEnv] Cannot create directory " + folder + " in the user storage.");
}

std::string utf16le_bytes(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

enum class ReadResult { matched, different, unreadable };

// Whether the list file holds exactly the record's bytes.
ReadResult compare_record(const std::string& file, const std::string& record) {
    int error = 0;
    const int fd = platform::open_file(file, platform::file_access_read, platform::FileCreation::open_existing,
                                       false, error);
    if (fd < 0)
        return ReadResult::unreadable;
    std::string bytes(record_read_limit, '\0');
    const int64_t count = platform::read_file_at(fd, bytes.data(), bytes.size(), 0, error);
    platform::close_file(fd);
    if (count < 0)
        return ReadResult::unreadable;
    // Whole UTF-16 characters only, as the list holds them.
    bytes.resize(static_cast<size_t>(count) & ~size_t{1});
    return bytes == record ? ReadResult::matched : ReadResult::different;
}

} // namespace

bool is_safe_short_name(const std::string& short_name) {
    if (short_name.empty() || short_name == "." || short_name.find("..") != std::string::npos)
        return false;
    for (const char c : short_name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

std::string make_local_user_storage(const std::string& short_name) {
    if (!is_safe_short_name(short_name))
        throw kvl::ErrorWithCStack("[AppEnv] Refusing the short name " + kvl::quoted(short_name) +
                                   " as a user storage folder.");
    const std::string base = platform::user_data_folder();
    if (base.empty())
        throw kvl::ErrorWithCStack("[AppEnv] Cannot get user storage folder.");
    const std::string folder = folder_for(base, short_name);
    make_folder(folder);
    return folder;
}

void add_to_user_storage_list(const std::string& short_name, const std::string& path) {
    if (!is_safe_short_name(short_name))
        throw kvl::ErrorWithCStack("[AppEnv] Refusing the short name " + kvl::quoted(short_name) +
                                   " as a user storage folder.");
    const std::string record = utf16le_bytes(kvl::utf8_to_wide(kvl::normalize_path(path, false, true)));
    const std::string shared = platform::shared_data_folder();
    if (shared.empty())
        return;
    const std::string folder = folder_for(shared, short_name);
    make_folder(folder);
    const std::string list_directory = kvl::normalize_path(folder, true, true);

    uint32_t number = 0;
    for (;; ++number) {
        const ReadResult result = compare_record(list_directory + std::to_string(number), record);
        if (result == ReadResult::matched)
            return;
        if (result == ReadResult::unreadable)
            break;
    }

    // Whole or not at all: a torn record would read as another path.
    const std::string target = list_directory + std::to_string(number);
    platform::WholeFile file;
    int error = platform::begin_whole_file(target, file);
    if (error == 0)
        error = platform::write_whole_file(file, record.data(), record.size(), 0);
    if (error == 0)
        error = platform::commit_whole_file(file);
    if (error != 0) {
        platform::abandon_whole_file(file);
        kvl::log_wrn << "[AppEnv] Cannot write " << platform::os_path(target) << " of the user storage list: error "
                     << error
                     << std::endl;
    }
}
