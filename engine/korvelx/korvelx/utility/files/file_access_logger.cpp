#include "korvelx/utility/files/file_access_logger.h"

#include "korvelx/utility/files/path.h"
#include "korvelx/utility/log.h"
#include "platform/files/file.h"

namespace kvl {

FileAccessLogger::FileAccessLogger() { register_instance(this); }

FileAccessLogger::~FileAccessLogger() { close(); }

bool FileAccessLogger::open(const std::string& path) {
    close();
    platform::ScopedLock lock(_lock);
    _written = 0;
    _path = path;
    if (const int error = platform::begin_whole_file(path, _file))
        fail(error);
    _is_open.store(true, std::memory_order_release);
    return true;
}

void FileAccessLogger::close() {
    if (!is_open())
        return;
    platform::ScopedLock lock(_lock);
    if (_file.fd >= 0)
        if (const int error = platform::commit_whole_file(_file))
            fail(error);
    platform::abandon_whole_file(_file);
    _is_open.store(false, std::memory_order_release);
}

void FileAccessLogger::write_line(const std::string& line) {
    if (_file.fd < 0)
        return;
    const std::string bytes = line + "\r\n";
    // A failed write drops the whole log, never leaves a torn one.
    if (const int error = platform::write_whole_file(_file, bytes.data(), bytes.size(), _written))
        fail(error);
    _written += bytes.size();
}

void FileAccessLogger::fail(int error) {
    platform::abandon_whole_file(_file);
    log_wrn << "[FileAccessLogger] Cannot write " << _path << ": error " << error << std::endl;
}

void FileAccessLogger::log_open(const std::string& path, const std::string& mode) {
    if (!is_open())
        return;
    platform::ScopedLock lock(_lock);
    if (!is_open() || _suspensions > 0)
        return;
    write_line("   <open path=\"" + normalize_path(path, false, false) + "\" flags=\"" + mode + "\" />");
}

void FileAccessLogger::boundary(const std::string& type, const std::string& name) {
    if (!is_open())
        return;
    platform::ScopedLock lock(_lock);
    if (!is_open())
        return;
    write_line("   <boundary type=\"" + type + "\" name=\"" + name + "\"/>");
}

FileAccessSuspension::FileAccessSuspension() {
    FileAccessLogger* logger = FileAccessLogger::instance();
    if (logger && logger->is_open()) {
        logger->_lock.enter();
        ++logger->_suspensions;
        _logger = logger;
    }
}

FileAccessSuspension::~FileAccessSuspension() {
    if (_logger) {
        --_logger->_suspensions;
        _logger->_lock.leave();
    }
}

} // namespace kvl
