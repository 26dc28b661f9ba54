#pragma once
// Stores for saved games. A writing store collects every byte in memory and
// hands the whole save to the disk archive in one write when flushed; a
// reading store serves the disk archive directly. A store is writing or
// reading for its whole life, and one thread uses it at a time.
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/datastore.h"
#include "korvelx/utility/files/memory_datastore.h"

#include <memory>

namespace kvl {

class FileSystem;

// The script table that the save system attaches to a save: held with the
// store and released with it, never called.
class SavedGameCallback {
public:
    virtual ~SavedGameCallback() = default;
};

class SavedGameDataStore : public DataStore {
public:
    // The size of the saved data (0 while writing).
    virtual uint64_t saved_size() { return 0; }
    // Writes what was collected; errors of the disk pass out.
    virtual void flush() {}
    // Replaces (and releases) any previous callback.
    void set_callback(std::unique_ptr<SavedGameCallback> callback) { _callback = std::move(callback); }
    SavedGameCallback* callback() const { return _callback.get(); }

private:
    std::unique_ptr<SavedGameCallback> _callback;
};

class SavedGameDataStoreDiskFile : public SavedGameDataStore {
public:
    // Shares the disk archive's store.
    SavedGameDataStoreDiskFile(const Archive& archive, bool for_read);
    // Writing to path of files: each flush replaces the file whole
    // (temporary file, then rename), so the previous save stays whole
    // until the new one is complete.
    SavedGameDataStoreDiskFile(FileSystem& files, const std::string& path);
    // Flushes a writing store; a failure is logged here, since nothing may
    // leave a destructor. Savers that must know call flush (or close the
    // archive) first; after a failed whole-file flush nothing is retried here.
    ~SavedGameDataStoreDiskFile() override;

    uint32_t write(uint64_t position, const void* source, uint32_t length) override;
    // Reads at most up to the saved size; returns the count read.
    uint32_t read(uint64_t position, void* destination, uint32_t length) override;
    // An archive's close flushes, so that its caller sees a failed save.
    bool close() override;
    uint64_t saved_size() override;
    void flush() override;

private:
    Archive _archive;
    FileSystem* _files = nullptr;
    std::string _path;
    MemoryDataStore _buffer;
    bool _for_read;
    bool _unsaved = false; // written since the last flush
    bool _failed = false;  // the last flush to the file failed
};

} // namespace kvl
