#include "korvelx/utility/files/file_access_logger.h"

#include "korvelx/utility/files/path.h"
#include "platform/files/file.h"

namespace kvl {

FileAccessLogger::FileAccessLogger() { register_instance(this); }

FileAccessLogger::~FileAccessLogger() { close(); }

bool FileAccessLogger::open(const std::string& path) {
    platform::ScopedLock lock(_lock);
    if (_stream.is_open())
        _stream.close();
    _stream.clear();
    _stream.rdbuf()->pubsetbuf(_buffer, sizeof _buffer);
    // Binary, so that the lines end in exactly the CR LF that we write.
    _stream.open(platform::os_path(path), std::ios::out | std::ios::trunc | std::ios::binary);
    _is_open.store(true, std::memory_order_release);
    return true;
}

void FileAccessLogger::close() {
    if (!is_open())
        return;
    platform::ScopedLock lock(_lock);
    _stream.flush();
    _stream.close();
    _is_open.store(false, std::memory_order_release);
}

void FileAccessLogger::write_line(const std::string& line) {
    _stream << line << "\r\n";
    _stream.flush();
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
