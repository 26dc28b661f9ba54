#include "korvelx/collections/inplace_compile.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include <cstring>

namespace kvl::inplace {

namespace {

// The header is sound and its used size is the file's size.
bool blob_header_sound(const Blob& blob) {
    if (blob.size() < sizeof(Header))
        return false;
    Header header;
    std::memcpy(&header, blob.data(), sizeof(Header));
    return header.size == blob.size();
}

uint32_t blob_version(const Blob& blob) {
    Header header;
    std::memcpy(&header, blob.data(), sizeof(Header));
    return header.tag2;
}

void make_blob_directories(FileSystem& files, const std::string& file) {
    for (size_t at = file.find_first_of("\\/"); at != std::string::npos; at = file.find_first_of("\\/", at + 1)) {
        if (at == 0)
            continue;
        const std::string directory = file.substr(0, at);
        if (!files.exists(directory))
            files.make_dir(directory);
    }
}

} // namespace

bool blob_range_inside(const Blob& blob, uint32_t offset, uint32_t count, uint32_t element_size,
                       uint32_t alignment) {
    if (alignment > 1 && offset % alignment != 0)
        return false;
    const uint64_t end = uint64_t{offset} + uint64_t{count} * element_size;
    return offset >= sizeof(Header) && end <= blob.size();
}

std::unique_ptr<Blob> load_or_compile(const std::string& source, uint32_t version, const CompileStep& compile,
                                      const BlobCheck& check) {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    KVL_CHECK_MSG(files != nullptr, "No file system for " + source);
    std::string reported = files->full_path(source);
    if (reported.empty())
        reported = source;
    const std::string blob_name = blob_file_name(reported, 0);

    if (files->exists(blob_name)) {
        const bool source_newer = files->exists(source) && files->last_modified(source) > files->last_modified(blob_name);
        if (!source_newer) {
            std::unique_ptr<Blob> blob = open_blob(blob_name);
            if (!blob_header_sound(*blob) || (check && blob_version(*blob) == version && !check(*blob))) {
                // Read as absent: rebuilt from the source, or refused without one.
                log_wrn << "Damaged blob " << blob_name << " is not read" << std::endl;
            } else if (blob_version(*blob) == version) {
                return blob;
            }
        }
    }

    log_inf << "Compiling " << source << " -> " << blob_name << std::endl;
    Archive in = files->open(source, "r", "", 0);
    if (!is_valid_archive(in))
        throw ErrorWithCStack("Could not open source " + source);
    std::unique_ptr<Buffer> buffer = compile(in, false);
    const uint32_t used = buffer->header()->size;

    make_blob_directories(*files, blob_name);
    Archive out = files->open_whole(blob_name);
    if (is_valid_archive(out)) {
        out.checked_write(buffer->start(), used);
        out.close();
    } else {
        log_err << "Could not write " << blob_name << std::endl;
    }
    void* copy = ::operator new(used);
    std::memcpy(copy, buffer->start(), used);
    return std::make_unique<Blob>(copy, used, true);
}

} // namespace kvl::inplace
