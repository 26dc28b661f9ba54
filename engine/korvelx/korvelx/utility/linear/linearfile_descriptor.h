#pragma once
// The tables of a linear-file descriptor (".lhd"): every file the game's
// linear files hold, every linear file with its files in stream order, and
// every directory. The tables live in the manager's arena and are never
// freed piecemeal. Descriptors are outside input: every count and index is
// checked against the file before it is used.
#include "korvelx/utility/memory/block_arena.h"
#include "korvelx/utility/threads/slot_reference.h"
#include "platform/threads/critical_section.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl::linearfile {

// Bytes of one block of a linear file's uncompressed stream.
constexpr uint32_t BlockSize = 65536;

class LinearFile;
using LinearFileReference = SlotReference<LinearFile>;

struct FileEntry {
    const char* _directory; // normalised, with its separator; "" for the root
    const char* _name;
    uint32_t _size; // 0 for a directory
    uint32_t _home; // the linear file whose stream holds the data
};

struct LinearFileInfo {
    uint32_t _index;
    const char* _name;
    uint32_t _count;
    FileEntry** _files;  // stream order; one entry may occur several times
    uint32_t* _positions; // stream position of each occurrence
};

struct DirectoryInfo {
    uint32_t _count;
    const char** _names; // sorted, parallel to _entries
    FileEntry** _entries;
};

struct Descriptor {
    std::string _name;
    std::string _directory; // the descriptor's folder, with its separator
    uint32_t _num_entries = 0;
    FileEntry* _entries = nullptr;
    uint32_t _num_linear_files = 0;
    LinearFileInfo* _linear_files = nullptr;
    uint32_t _num_dirs = 0;
    const char** _directory_names = nullptr; // sorted, parallel to _directories
    DirectoryInfo* _directories = nullptr;
    uint64_t _last_modified = 0;
    // One shared linear file per linear file, empty until first needed;
    // guarded by *_lock (the manager's).
    std::vector<LinearFileReference> _loaded;
    platform::CriticalSection* _lock = nullptr;

    // Position of the directory in _directories, or -1.
    int32_t find_directory(const char* directory) const;
    // The entry listed in the directory under the name, or null.
    FileEntry* find_entry(const char* directory, const char* name) const;
    // The shared reference of a linear file that is loaded; an empty slot
    // fails the engine's check "Accessing a deleted linear file".
    LinearFileReference linear_file_of(uint32_t index) const;
};

// Reads the descriptor at path (opened through the process-wide file system)
// into descriptor, whose _name and _directory are already set. Logs its
// counts on the info channel. A damaged descriptor fails the engine's check
// (or the archive's range error) with a text that names path.
void read_descriptor(Descriptor& descriptor, BlockArena& arena, const std::string& path);

// Bisection over a sorted array of texts (byte-wise, unsigned); -1 when absent.
int32_t find_text(const char* const* texts, uint32_t count, const char* text);

} // namespace kvl::linearfile
