#include "../files/temp_folder.h"
#include "failure_text.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/layered/filestreamer.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "platform/threads/event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace {

using kvl_test::TempFolder;
using kvl_test::error_text;

std::string pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed * 7) & 0xff);
    return bytes;
}

// A disk folder in a priority file system installed as the virtual file
// system, as the engine reads. Opens of the gated path stop until the gate is
// opened, so a test can hold the worker inside a read.
class GatedDisk : public kvl::DiskFileSystem {
public:
    explicit GatedDisk(const std::string& root) : DiskFileSystem(root) {}
    kvl::Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override {
        if (path == "gated.bin") {
            entered.set();
            gate.wait();
        }
        return DiskFileSystem::open(path, mode, tag, hint);
    }
    platform::Event entered{true, false};
    platform::Event gate{true, false};
};

struct Streaming {
    TempFolder folder;
    GatedDisk* disk = new GatedDisk(folder.path());
    kvl::PriorityFileSystem* stack = new kvl::PriorityFileSystem;
    kvl::VirtualFileSystem vfs{std::unique_ptr<kvl::FileSystem>(stack)};

    Streaming() {
        stack->mount("", disk, 300, false, true);
        kvl::file_streaming_hold = false;
    }
    ~Streaming() { kvl::file_streaming_hold = true; }
};

struct Completion {
    std::vector<kvl::FileRequest*> order;
    std::vector<std::thread::id> threads;
};

void record(kvl::FileRequest* request, void* data) {
    auto* completion = static_cast<Completion*>(data);
    completion->order.push_back(request);
    completion->threads.push_back(std::this_thread::get_id());
}

kvl::FileRequest* make_request(const std::string& path, uint32_t priority, Completion* completion,
                               uint32_t position = 0, uint32_t size = 0) {
    auto* request = new kvl::FileRequest(path);
    request->set_priority(priority);
    request->set_position(position);
    request->set_size(size);
    request->set_callback(record, completion);
    return request;
}

// Waits on the main loop's pace until the worker has delivered count callbacks.
void update_until(kvl::FileRequestManager& streamer, const Completion& completion, size_t count) {
    for (int i = 0; i < 60000 && completion.order.size() < count; ++i) {
        streamer.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(FileStreamer, ServesMixedPrioritiesInOrderWithCallbacksOnUpdate) {
    kvl::ThreadManager threads("kvlMain");
    Streaming s;
    for (int f = 0; f < 10; ++f)
        s.folder.write("f" + std::to_string(f) + ".bin", pattern(3000 + f * 100, f));
    kvl::file_streaming_hold = true;
    kvl::FileRequestManager streamer;
    streamer.start();
    Completion completion;
    std::vector<kvl::FileRequest*> requests;
    for (int i = 0; i < 200; ++i) {
        const int f = i % 10;
        requests.push_back(make_request("f" + std::to_string(f) + ".bin", (i * 7) % 5, &completion,
                                        static_cast<uint32_t>(i), i % 3 == 0 ? 0u : 500u));
        streamer.add_request(requests.back());
    }
    // Held: everything waits in the queue, so the worker sees the whole order.
    kvl::file_streaming_hold = false;
    update_until(streamer, completion, 200);
    ASSERT_EQ(completion.order.size(), 200u);

    std::vector<kvl::FileRequest*> expected = requests;
    std::stable_sort(expected.begin(), expected.end(),
                     [](auto* a, auto* b) { return a->priority() > b->priority(); });
    EXPECT_EQ(completion.order, expected);
    for (std::thread::id id : completion.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(kvl::count_completed_requests(std::vector<std::pair<kvl::FileRequest*, int>>{
                  {requests[0], 0}, {requests[1], 0}}),
              2u);
    for (int i = 0; i < 200; ++i) {
        kvl::FileRequest* r = requests[i];
        const int f = i % 10;
        const std::string file = pattern(3000 + f * 100, f);
        const size_t expected_size = i % 3 == 0 ? file.size() - i : 500;
        ASSERT_TRUE(r->completed()) << i;
        ASSERT_EQ(r->size(), expected_size) << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->buffer()), r->size()), file.substr(i, expected_size))
            << i;
        streamer.cancel_request(r); // also how a finished request is released
    }
}

TEST(FileStreamer, EqualPrioritiesKeepTheirArrivalOrder) {
    Streaming s;
    s.folder.write("a.bin", "abc");
    kvl::FileRequestManager streamer; // no worker: flush serves the queue here
    Completion completion;
    kvl::FileRequest* first = make_request("a.bin", 5, &completion);
    kvl::FileRequest* second = make_request("a.bin", 5, &completion);
    kvl::FileRequest* urgent = make_request("a.bin", 9, &completion);
    for (kvl::FileRequest* r : {first, second, urgent})
        streamer.add_request(r);
    streamer.flush();
    EXPECT_EQ(completion.order, (std::vector<kvl::FileRequest*>{urgent, first, second}));
    for (kvl::FileRequest* r : {first, second, urgent})
        streamer.cancel_request(r);
}

TEST(FileStreamer, CancellingTheActiveRequestDeletesItWhenItsReadEnds) {
    kvl::ThreadManager threads("kvlMain");
    Streaming s;
    s.folder.write("gated.bin", pattern(1000, 1));
    s.folder.write("other.bin", "other");
    kvl::FileRequestManager streamer;
    streamer.start();
    Completion completion;
    kvl::FileRequest* active = make_request("gated.bin", 1, &completion);
    streamer.add_request(active);
    ASSERT_TRUE(s.disk->entered.wait(60000));
    streamer.cancel_request(active); // returns while the worker still reads it
    EXPECT_NE(error_text([&] { streamer.cancel_request(active); }).find("_cancel_request == 0"), std::string::npos);
    kvl::FileRequest* next = make_request("other.bin", 1, &completion);
    streamer.add_request(next);
    s.disk->gate.set();
    streamer.flush();
    streamer.update();
    EXPECT_EQ(completion.order, (std::vector<kvl::FileRequest*>{next}));
    streamer.cancel_request(next);
}

TEST(FileStreamer, CompleteRequestWaitsForTheWorkersRead) {
    kvl::ThreadManager threads("kvlMain");
    Streaming s;
    s.folder.write("gated.bin", "gated");
    kvl::FileRequestManager streamer;
    streamer.start();
    Completion completion;
    kvl::FileRequest* active = make_request("gated.bin", 1, &completion);
    streamer.add_request(active);
    ASSERT_TRUE(s.disk->entered.wait(60000));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.disk->gate.set();
    });
    streamer.complete_request(active);
    opener.join();
    EXPECT_TRUE(active->completed());
    EXPECT_EQ(completion.order, (std::vector<kvl::FileRequest*>{active}));
    streamer.cancel_request(active);
}

// The worker ends its read after flush's last delivery and before flush looks
// at the queue: flush must still deliver that request before it returns.
struct LateRead {
    static kvl::FileRequestManager* streamer;
    static GatedDisk* disk;
    static int pauses;
    static void end_the_read() {
        if (pauses++ > 0)
            return;
        disk->gate.set();
        for (int i = 0; i < 60000 && streamer->reading(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};
kvl::FileRequestManager* LateRead::streamer = nullptr;
GatedDisk* LateRead::disk = nullptr;
int LateRead::pauses = 0;

TEST(FileStreamer, FlushDeliversAReadThatEndsAfterItsLastUpdate) {
    kvl::ThreadManager threads("kvlMain");
    Streaming s;
    s.folder.write("gated.bin", "gated");
    kvl::FileRequestManager streamer;
    streamer.start();
    Completion completion;
    kvl::FileRequest* late = make_request("gated.bin", 1, &completion);
    streamer.add_request(late);
    ASSERT_TRUE(s.disk->entered.wait(60000));
    ASSERT_TRUE(streamer.reading());
    LateRead::streamer = &streamer;
    LateRead::disk = s.disk;
    LateRead::pauses = 0;
    kvl::FileRequestManager::set_flush_pause(&LateRead::end_the_read);
    streamer.flush();
    kvl::FileRequestManager::set_flush_pause(nullptr);
    EXPECT_FALSE(streamer.reading());
    EXPECT_TRUE(late->completed());
    EXPECT_EQ(completion.order, (std::vector<kvl::FileRequest*>{late}));
    EXPECT_EQ(completion.threads, (std::vector<std::thread::id>{std::this_thread::get_id()}));
    streamer.cancel_request(late);
}

TEST(FileStreamer, FailuresAndMisuse) {
    Streaming s;
    s.folder.write("five.bin", "12345");
    kvl::FileRequestManager streamer;
    Completion completion;

    kvl::FileRequest* missing = make_request("none.bin", 0, &completion);
    streamer.add_request(missing);
    streamer.complete_request(missing);
    EXPECT_EQ(missing->status(), kvl::REQSTAT_ERROR);
    streamer.cancel_request(missing);

    kvl::FileRequest* at_end = make_request("five.bin", 0, &completion, 5);
    streamer.add_request(at_end);
    EXPECT_NE(error_text([&] { streamer.complete_request(at_end); }).find("invalid position"), std::string::npos);
    EXPECT_EQ(at_end->status(), kvl::REQSTAT_ERROR);
    streamer.cancel_request(at_end);

    // More than is left: what is left, in a buffer of the asked size.
    kvl::FileRequest* rest = make_request("five.bin", 0, &completion, 3, 100);
    streamer.add_request(rest);
    EXPECT_NE(error_text([&] { streamer.add_request(rest); }).find("request already queued"), std::string::npos);
    EXPECT_NE(error_text([&] { rest->set_size(1); }).find("bad status"), std::string::npos);
    streamer.complete_request(rest);
    EXPECT_EQ(rest->size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest->buffer()), 2), "45");
    streamer.cancel_request(rest);
    EXPECT_EQ(completion.order.size(), 1u);

    EXPECT_NE(error_text([] { kvl::FileRequest empty(""); }).find("Empty path"), std::string::npos);
    EXPECT_NE(error_text([&] { streamer.add_request(nullptr); }).find("attempt to add null request"),
              std::string::npos);

    // A request never added is served at once.
    kvl::FileRequest* direct = make_request("five.bin", 0, &completion);
    streamer.complete_request(direct);
    EXPECT_TRUE(direct->completed());
    streamer.cancel_request(direct);

    EXPECT_TRUE(streamer.pause());
    kvl::FileRequest* paused = make_request("five.bin", 0, &completion);
    streamer.add_request(paused);
    EXPECT_NE(error_text([&] { streamer.flush(); }).find("Cannot flush FileRequestManager while paused"),
              std::string::npos);
    EXPECT_TRUE(streamer.unpause());
    streamer.flush();
    EXPECT_TRUE(paused->completed());
    streamer.cancel_request(paused);
}

// A failure of a read on the worker surfaces where the request is finished,
// not on the worker (where it would end the process).
TEST(FileStreamer, AWorkerReadFailureSurfacesInUpdate) {
    kvl::ThreadManager threads("kvlMain");
    Streaming s;
    s.folder.write("five.bin", "12345");
    kvl::FileRequestManager streamer;
    streamer.start();
    Completion completion;
    kvl::FileRequest* bad = make_request("five.bin", 0, &completion, 9);
    streamer.add_request(bad);
    for (int i = 0; i < 60000 && bad->status() != kvl::REQSTAT_ERROR; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string text;
    for (int i = 0; i < 60000 && text.empty(); ++i) {
        text = error_text([&] { streamer.update(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(text.find("invalid position"), std::string::npos);
    streamer.update();
    streamer.cancel_request(bad);
}

void throwing_callback(kvl::FileRequest*, void*) { throw std::runtime_error("callback failed"); }

// A throwing load or callback leaves the lock free for other threads.
TEST(FileStreamer, ThrowsLeaveTheLockFree) {
    Streaming s;
    s.folder.write("five.bin", "12345");
    kvl::FileRequestManager streamer;
    auto other_thread_adds = [&] {
        auto* request = new kvl::FileRequest("five.bin");
        std::thread([&] { streamer.add_request(request); }).join();
        streamer.cancel_request(request);
    };

    auto* throwing = new kvl::FileRequest("five.bin");
    throwing->set_callback(throwing_callback, nullptr);
    streamer.add_request(throwing);
    EXPECT_THROW(streamer.flush(), std::runtime_error);
    other_thread_adds();
    streamer.cancel_request(throwing);

    auto* bad = new kvl::FileRequest("five.bin");
    bad->set_position(5);
    streamer.add_request(bad);
    EXPECT_THROW(streamer.complete_request(bad), kvl::ErrorWithCStack);
    other_thread_adds();
    streamer.cancel_request(bad);

    auto* again = new kvl::FileRequest("five.bin");
    again->set_callback(throwing_callback, nullptr);
    streamer.add_request(again);
    EXPECT_THROW(streamer.complete_request(again), std::runtime_error);
    other_thread_adds();
    streamer.cancel_request(again);
}

TEST(FileStreamer, TeardownHandsQueuedRequestsBack) {
    Streaming s;
    s.folder.write("five.bin", "12345");
    kvl::FileRequest queued("five.bin");
    {
        kvl::FileRequestManager streamer;
        EXPECT_EQ(kvl::FileRequestManager::instance(), &streamer);
        EXPECT_TRUE(streamer.pause()); // before start: no worker to wait for
        streamer.add_request(&queued);
        EXPECT_EQ(queued.status(), kvl::REQSTAT_QUEUED);
    }
    EXPECT_EQ(queued.status(), kvl::REQSTAT_NONE);
}

// A queued request deleted while another exception unwinds reports the failed
// check on ERR instead of throwing, which would end the process, and leaves
// the streamer: serving the queue and the streamer's teardown no longer reach it.
TEST(FileStreamer, AQueuedRequestDeletedDuringUnwindingLeavesTheStreamer) {
    Streaming s;
    s.folder.write("five.bin", "12345");
    Completion completion;
    kvl::FileRequest kept("five.bin");
    kept.set_callback(record, &completion);
    {
        kvl::FileRequestManager streamer;
        kvl::LogCapture log;
        try {
            std::unique_ptr<kvl::FileRequest> request(make_request("five.bin", 2, &completion));
            streamer.add_request(request.get());
            streamer.add_request(&kept);
            throw std::runtime_error("first failure");
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(log.contains("ERR", "request in queue"));
        streamer.flush();
        EXPECT_EQ(completion.order, std::vector<kvl::FileRequest*>{&kept});
    }
    EXPECT_EQ(kept.status(), kvl::REQSTAT_COMPLETED);
}

} // namespace
