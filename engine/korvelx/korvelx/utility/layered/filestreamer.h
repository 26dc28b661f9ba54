#pragma once
// The file streamer: one worker thread, "kvlFileStreamer", reads whole files
// or byte ranges through the virtual file system in the background, highest
// priority first. Completion callbacks never run on the worker: update (once
// a frame, main thread), complete_request and flush run them on their caller.
//
// A request is owned by its client, but once added it is released only
// through cancel_request, which deletes it (also after it completed).
#include "korvelx/utility/memory/ring_queue.h"
#include "korvelx/utility/singleton.h"
#include "platform/threads/critical_section.h"
#include "platform/threads/event.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

namespace kvl {

enum FileRequestStatus : int32_t {
    REQSTAT_NONE = 0,
    REQSTAT_QUEUED = 1,
    REQSTAT_LOADING = 2,
    REQSTAT_LOADED = 3,
    REQSTAT_COMPLETED = 4,
    REQSTAT_ERROR = 5,
};

class FileRequest;
using FileRequestCallback = void (*)(FileRequest* request, void* user_data);

class FileRequest {
public:
    // An empty path is a failed check.
    explicit FileRequest(const std::string& path);
    // A request still in the streamer's hands is a failed check (reported
    // without a throw while another exception unwinds, and then withdrawn).
    ~FileRequest() noexcept(false);
    FileRequest(const FileRequest&) = delete;
    FileRequest& operator=(const FileRequest&) = delete;

    // The setters work only before the request is added.
    void set_callback(FileRequestCallback callback, void* user_data);
    void set_position(uint32_t bytes);
    // 0 reads to the end of the file.
    void set_size(uint32_t bytes);
    // Higher numbers are served first.
    void set_priority(uint32_t priority);

    const std::string& path() const { return _path; }
    // Once read, the number of bytes read (the buffer may be larger).
    uint32_t size() const { return _size; }
    uint32_t position() const { return _position; }
    uint32_t priority() const { return _priority; }
    const uint8_t* buffer() const { return _buffer; }
    int32_t status() const { return _status.load(std::memory_order_acquire); }
    bool completed() const { return status() == REQSTAT_COMPLETED; }

private:
    friend class FileRequestManager;

    void check_unissued() const;
    void queue();
    void unqueue();
    void load();
    void finish(bool call_back);
    void free_buffer();
    void set_status(int32_t status) { _status.store(status, std::memory_order_release); }

    std::string _path;
    FileRequestCallback _callback = nullptr;
    void* _user_data = nullptr;
    uint32_t _position = 0;
    uint32_t _size = 0;
    uint32_t _priority = 0;
    uint8_t* _buffer = nullptr;
    // Read by clients on any thread while the worker changes it.
    std::atomic<int32_t> _status{REQSTAT_NONE};
    // A failure of a read made on the worker, raised where the request is finished.
    std::exception_ptr _failure;
    const int _uncaught_at_construction = std::uncaught_exceptions();
};

enum FileStreamerThreadStatus : int32_t {
    THREADSTATUS_RUNNING = 0,
    THREADSTATUS_PAUSED = 1,
    THREADSTATUS_EXIT_REQUESTED = 2,
    THREADSTATUS_STOPPED = 3,
};

class FileRequestManager : public Singleton<FileRequestManager> {
public:
    // The process-wide streamer, made on first use.
    static FileRequestManager* instance();

    // Becomes the process-wide streamer; no worker until start.
    FileRequestManager();
    // Stops the worker; requests still queued or loaded go back to REQSTAT_NONE.
    ~FileRequestManager();

    void start();
    void add_request(FileRequest* request);
    // Withdraws and deletes the request; one being read is deleted when its read ends.
    void cancel_request(FileRequest* request);
    // Completes the request now, on the calling thread.
    void complete_request(FileRequest* request);
    // Finishes every loaded request: their callbacks run here.
    void update();
    // Serves the whole queue on the calling thread; returns once no request
    // is queued, being read or read but not yet delivered.
    void flush();
    // True while the worker reads a request.
    bool reading() const;
    // For tests: runs in flush between the delivery of the loaded requests
    // and the look at the queue, so that a test can end a worker's read there.
    using FlushPause = void (*)();
    static void set_flush_pause(FlushPause pause);
    bool pause();
    bool unpause();

    int32_t thread_status() const { return _thread_status.load(std::memory_order_acquire); }

private:
    friend class FileRequest;

    static uint32_t thread_entry(void* manager);
    void thread_main();
    // A read made on the worker: a failure stays with the request.
    void load_on_worker(FileRequest* request);
    // Drops every hold on a request that is being destroyed; waits for a read of it to end.
    void forget_request(FileRequest* request);
    // Waits, with the lock held on entry and exit, until the worker is done reading request.
    void wait_while_loading(const FileRequest* request);
    void finish_loaded();

    mutable platform::CriticalSection _lock{4000};
    platform::Event _wake{false, false};
    RingQueue<FileRequest> _requests; // by descending priority, then arrival
    RingQueue<FileRequest> _loaded;   // in the order read
    FileRequest* _active_request = nullptr;
    FileRequest* _cancel_request = nullptr;
    int32_t _loading = 0;
    bool _worker_started = false;
    std::atomic<int32_t> _thread_status{THREADSTATUS_STOPPED};
};

// While set the worker takes no request. Set from the start; the program
// switch clears it once the first switch has ended.
extern std::atomic<bool> file_streaming_hold;

// The number of leading requests that are completed.
template <class Sequence>
uint32_t count_completed_requests(const Sequence& requests) {
    uint32_t count = 0;
    for (const auto& entry : requests) {
        if (!entry.first->completed())
            break;
        ++count;
    }
    return count;
}

} // namespace kvl
