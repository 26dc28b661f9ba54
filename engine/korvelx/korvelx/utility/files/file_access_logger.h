#pragma once
// Records every file the engine opens, and the boundaries between phases of
// a run, one line per event in "_file_access_log.xml". Any thread may report;
// a lock keeps each line whole. The file systems report to the one logger
// when it exists.
#include "korvelx/utility/singleton.h"
#include "platform/threads/critical_section.h"

#include <atomic>
#include "platform/files/whole_file.h"

#include <cstdint>
#include <string>

namespace kvl {

class FileAccessLogger : public Singleton<FileAccessLogger> {
public:
    static constexpr const char* file_name = "_file_access_log.xml";

    FileAccessLogger();
    ~FileAccessLogger();

    // Starts a new, empty log at path (closing one that is open). Always true;
    // when the file cannot be created later lines go nowhere. The file takes
    // its place on close.
    bool open(const std::string& path);
    void close();
    bool is_open() const { return _is_open.load(std::memory_order_acquire); }

    // An open line, unless a suspension is in force.
    void log_open(const std::string& path, const std::string& mode);
    // A boundary line, written even inside a suspension.
    void boundary(const std::string& type, const std::string& name);

private:
    friend class FileAccessSuspension;
    void write_line(const std::string& line);
    // Drops the log after a failed step, with a warning naming it.
    void fail(int error);

    platform::CriticalSection _lock{4000};
    // Written whole: the log is put in place when closed, so a run that
    // ends early leaves the previous log as it was.
    platform::WholeFile _file;
    std::string _path;
    uint64_t _written = 0;
    std::atomic<bool> _is_open{false};
    int _suspensions = 0; // under _lock; events are written while it is 0
};

// While alive, opens reported by this thread are not recorded and other
// threads' reports wait. Nests.
class FileAccessSuspension {
public:
    FileAccessSuspension();
    ~FileAccessSuspension();
    FileAccessSuspension(const FileAccessSuspension&) = delete;
    FileAccessSuspension& operator=(const FileAccessSuspension&) = delete;

private:
    FileAccessLogger* _logger = nullptr;
};

} // namespace kvl
