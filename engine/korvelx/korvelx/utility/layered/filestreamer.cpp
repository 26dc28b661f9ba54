#include "korvelx/utility/layered/filestreamer.h"

#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "platform/threads/thread.h"

#include <algorithm>
#include <limits>

namespace kvl {

std::atomic<bool> file_streaming_hold{true};

namespace {
constexpr uint32_t idle_wait_ms = 30;
} // namespace

// ---------------------------------------------------------------- requests

FileRequest::FileRequest(const std::string& path) : _path(path) { KVL_CHECK_MSG(!_path.empty(), "Empty path"); }

FileRequest::~FileRequest() noexcept(false) {
    // A request the streamer still holds keeps its buffer: the worker may be writing it.
    const int32_t status = _status;
    if (status == REQSTAT_QUEUED || status == REQSTAT_LOADING || status == REQSTAT_LOADED) {
        // Reported without a throw while another exception unwinds: the
        // streamer then lets go of the request before its memory goes.
        fail_check_in_destructor(_uncaught_at_construction, KVL_SOURCE_PATH, __LINE__,
                                 "_status != REQSTAT_QUEUED && _status != REQSTAT_LOADING && _status != REQSTAT_LOADED",
                                 "request in queue");
        if (FileRequestManager* manager = Singleton<FileRequestManager>::instance())
            manager->forget_request(this);
    }
    free_buffer();
}

void FileRequest::check_unissued() const { KVL_CHECK_MSG(_status == REQSTAT_NONE, "bad status"); }

void FileRequest::set_callback(FileRequestCallback callback, void* user_data) {
    check_unissued();
    _callback = callback;
    _user_data = user_data;
}

void FileRequest::set_position(uint32_t bytes) {
    check_unissued();
    _position = bytes;
}

void FileRequest::set_size(uint32_t bytes) {
    check_unissued();
    _size = bytes;
}

void FileRequest::set_priority(uint32_t priority) {
    check_unissued();
    _priority = priority;
}

void FileRequest::free_buffer() {
    delete[] _buffer;
    _buffer = nullptr;
}

void FileRequest::queue() {
    KVL_CHECK_MSG(_status == REQSTAT_NONE, "request already queued");
    set_status(REQSTAT_QUEUED);
    KVL_CHECK_MSG(!_buffer, "request already open");
    if (_size != 0)
        _buffer = new uint8_t[_size];
}

void FileRequest::unqueue() {
    KVL_CHECK_MSG((_status != REQSTAT_NONE), "request not added");
    set_status(REQSTAT_NONE);
}

void FileRequest::load() {
    KVL_CHECK_MSG(_status == REQSTAT_QUEUED, "request already processed");
    // Any failure leaves the request in REQSTAT_ERROR, so that its client
    // can still release it.
    try {
        // Streamed reads are not recorded in the file-access log.
        FileAccessSuspension suspension;
        VirtualFileSystem* vfs = VirtualFileSystem::instance();
        Archive archive = vfs ? vfs->open(_path, "r", "", 0) : Archive();
        if (!is_valid_archive(archive)) {
            set_status(REQSTAT_ERROR);
            return;
        }
        const uint64_t file_size = archive.size();
        const uint64_t position = _position;
        KVL_CHECK_MSG(position < file_size, "invalid position");
        uint64_t count = file_size - position;
        if (_size != 0)
            count = std::min<uint64_t>(count, _size);
        count = std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max());
        _size = static_cast<uint32_t>(count);
        if (count == 0) {
            set_status(REQSTAT_ERROR);
            return;
        }
        try {
            // A buffer made when the request was queued keeps its larger size.
            if (!_buffer)
                _buffer = new uint8_t[_size];
            set_status(REQSTAT_LOADING);
            archive.set_position(static_cast<int64_t>(position), 0);
            _size = archive.checked_read(_buffer, _size);
            set_status(REQSTAT_LOADED);
        } catch (const DiskError&) {
            log_err << "[FileRequestManager] Error downloading " << _path << std::endl;
            free_buffer();
            set_status(REQSTAT_ERROR);
        }
        archive.close();
    } catch (...) {
        set_status(REQSTAT_ERROR);
        throw;
    }
}

void FileRequest::finish(bool call_back) {
    const int32_t status = _status;
    if (status == REQSTAT_ERROR) {
        // A failure of a read on the worker surfaces where the request is finished.
        if (call_back && _failure) {
            std::exception_ptr failure = _failure;
            _failure = nullptr;
            std::rethrow_exception(failure);
        }
        return;
    }
    KVL_CHECK_MSG((_status == REQSTAT_LOADED) || (_status == REQSTAT_ERROR), "request already added");
    set_status(REQSTAT_COMPLETED);
    if (call_back && _callback)
        _callback(this, _user_data);
}

// ---------------------------------------------------------------- manager

FileRequestManager* FileRequestManager::instance() {
    if (FileRequestManager* manager = Singleton<FileRequestManager>::instance())
        return manager;
    static platform::CriticalSection creation{4000};
    platform::ScopedLock hold(creation);
    if (FileRequestManager* manager = Singleton<FileRequestManager>::instance())
        return manager;
    return new FileRequestManager();
}

FileRequestManager::FileRequestManager() { register_instance(this); }

FileRequestManager::~FileRequestManager() {
    // Only a started worker can answer an exit request; pausing before start
    // leaves no thread to wait for.
    if (_worker_started && thread_status() != THREADSTATUS_STOPPED) {
        _thread_status.store(THREADSTATUS_EXIT_REQUESTED, std::memory_order_release);
        _wake.set();
        while (thread_status() != THREADSTATUS_STOPPED)
            platform::sleep_ms(1);
    }
    // The clients own their requests: they get them back unissued.
    for (uint32_t i = _requests.count(); i-- > 0;)
        _requests[i]->unqueue();
    for (uint32_t i = _loaded.count(); i-- > 0;)
        _loaded[i]->unqueue();
}

uint32_t FileRequestManager::thread_entry(void* manager) {
    static_cast<FileRequestManager*>(manager)->thread_main();
    return 0;
}

void FileRequestManager::start() {
    KVL_CHECK_MSG(!_worker_started, "file streamer already started");
    ThreadManager* threads = ThreadManager::instance();
    _thread_status.store(THREADSTATUS_RUNNING, std::memory_order_release);
    const ThreadId h = threads ? threads->create_thread("kvlFileStreamer", &FileRequestManager::thread_entry, this,
                                                        THREAD_PRIORITY_NORMAL, 0)
                               : INVALID_THREAD_ID;
    if (h == INVALID_THREAD_ID)
        _thread_status.store(THREADSTATUS_STOPPED, std::memory_order_release);
    KVL_CHECK_MSG(h != INVALID_THREAD_ID, "Could not create thread");
    _worker_started = true;
}

void FileRequestManager::add_request(FileRequest* request) {
    KVL_CHECK_MSG(request, "attempt to add null request");
    {
        platform::ScopedLock hold(_lock);
        request->queue();
        const bool added = _requests.find(request) < _requests.count() || _loaded.find(request) < _loaded.count() ||
                           request == _active_request;
        if (added)
            throw_check_failure(KVL_SOURCE_PATH, __LINE__,
                                "(std::find(_requests.begin(), _requests.end(), request) == _requests.end()) && "
                                "std::find(_loaded.begin(), _loaded.end(), request) == _loaded.end() && "
                                "request != _active_request",
                                "request already added");
        uint32_t at = 0;
        while (at < _requests.count() && _requests[at]->priority() >= request->priority())
            ++at;
        _requests.insert(at, request);
    }
    _wake.set();
}

void FileRequestManager::cancel_request(FileRequest* request) {
    if (!request)
        return;
    platform::ScopedLock hold(_lock);
    if (uint32_t at = _requests.find(request); at < _requests.count()) {
        _requests.erase(at);
        request->unqueue();
        delete request;
    } else if (request == _active_request) {
        KVL_CHECK(_cancel_request == 0);
        // The worker deletes it when its read ends.
        _cancel_request = request;
    } else if (uint32_t at = _loaded.find(request); at < _loaded.count()) {
        _loaded.erase(at);
        request->finish(false);
        delete request;
    } else {
        delete request;
    }
}

void FileRequestManager::forget_request(FileRequest* request) {
    platform::ScopedLock hold(_lock);
    wait_while_loading(request);
    if (_cancel_request == request)
        _cancel_request = nullptr;
    if (uint32_t at = _requests.find(request); at < _requests.count())
        _requests.erase(at);
    if (uint32_t at = _loaded.find(request); at < _loaded.count())
        _loaded.erase(at);
}

void FileRequestManager::wait_while_loading(const FileRequest* request) {
    while (_loading && _active_request == request) {
        _lock.leave();
        platform::sleep_ms(1);
        _lock.enter();
    }
}

void FileRequestManager::complete_request(FileRequest* request) {
    KVL_CHECK_MSG(request, "attempt to complete null request");
    if (request->completed())
        return;
    platform::ScopedLock hold(_lock);
    // A request that was never added is queued here and served at once.
    if (request->status() == REQSTAT_NONE) {
        request->queue();
        request->load();
        request->finish(true);
        return;
    }
    wait_while_loading(request);
    if (uint32_t at = _loaded.find(request); at < _loaded.count()) {
        _loaded.erase(at);
        request->finish(true);
    } else if (uint32_t at = _requests.find(request); at < _requests.count()) {
        _requests.erase(at);
        request->load();
        request->finish(true);
    }
}

void FileRequestManager::finish_loaded() {
    while (!_loaded.empty()) {
        FileRequest* request = _loaded.pop_front();
        request->finish(true);
    }
}

void FileRequestManager::update() {
    if (thread_status() == THREADSTATUS_PAUSED)
        return;
    platform::ScopedLock hold(_lock);
    finish_loaded();
}

namespace {
std::atomic<FileRequestManager::FlushPause> g_flush_pause{nullptr};
} // namespace

void FileRequestManager::set_flush_pause(FlushPause pause) { g_flush_pause.store(pause); }

bool FileRequestManager::reading() const {
    platform::ScopedLock hold(_lock);
    return _loading != 0;
}

void FileRequestManager::flush() {
    KVL_CHECK_MSG(_thread_status != THREADSTATUS_PAUSED, "Cannot flush FileRequestManager while paused");
    for (;;) {
        update();
        if (const FlushPause pause = g_flush_pause.load())
            pause();
        bool worker_reading = false;
        {
            platform::ScopedLock hold(_lock);
            if (_loading) {
                worker_reading = true;
            } else {
                // The worker may have ended a read since update(): that
                // request is delivered before the queue counts as served.
                if (!_loaded.empty())
                    continue;
                if (_requests.empty())
                    return;
                FileRequest* request = _requests.pop_front();
                request->load();
                request->finish(true);
            }
        }
        if (worker_reading)
            platform::sleep_ms(1);
    }
}

bool FileRequestManager::pause() {
    KVL_CHECK_MSG(_thread_status != THREADSTATUS_EXIT_REQUESTED, "can't pause exiting thread");
    _thread_status.store(THREADSTATUS_PAUSED, std::memory_order_release);
    return true;
}

bool FileRequestManager::unpause() {
    KVL_CHECK_MSG(_thread_status != THREADSTATUS_EXIT_REQUESTED, "can't unpause exiting thread");
    _thread_status.store(THREADSTATUS_RUNNING, std::memory_order_release);
    _wake.set();
    return true;
}

void FileRequestManager::load_on_worker(FileRequest* request) {
    try {
        request->load();
    } catch (...) {
        // Not this thread's to handle: whoever finishes the request sees it.
        request->_failure = std::current_exception();
    }
}

void FileRequestManager::thread_main() {
    ThreadRegistry::register_thread(FILESTREAMER_THREAD);
    while (thread_status() != THREADSTATUS_EXIT_REQUESTED) {
        if (thread_status() == THREADSTATUS_PAUSED || file_streaming_hold.load(std::memory_order_acquire)) {
            _wake.wait(idle_wait_ms);
            continue;
        }
        FileRequest* request = nullptr;
        {
            platform::ScopedLock hold(_lock);
            KVL_CHECK_MSG(!_active_request, "invalid worker thread state");
            if (!_requests.empty()) {
                _loading = 1;
                request = _requests.pop_front();
                _active_request = request;
            }
        }
        if (!request) {
            _wake.wait(idle_wait_ms);
            continue;
        }
        load_on_worker(request);
        {
            platform::ScopedLock hold(_lock);
            if (_cancel_request) {
                KVL_CHECK(_cancel_request == _active_request);
                request->unqueue();
                delete request;
                _cancel_request = nullptr;
            } else {
                _loaded.push_back(request);
            }
            _active_request = nullptr;
            _loading = 0;
        }
    }
    ThreadRegistry::unregister_thread(FILESTREAMER_THREAD);
    // The last touch of this object: the destructor may go ahead once it is seen.
    _thread_status.store(THREADSTATUS_STOPPED, std::memory_order_release);
}

} // namespace kvl
