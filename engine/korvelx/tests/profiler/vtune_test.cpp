#include "korvelx/utility/log.h"
#include "korvelx/utility/profiler/vtune.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string endpoint_path(const std::string& name) {
    return (fs::path(::testing::TempDir()) / (name + "_" + std::to_string(getpid()))).string();
}

// A tool on the other end of the endpoint.
class EndpointClient {
public:
    EndpointClient(kvl::VTune& bridge, const std::string& path)
        : _bridge(bridge), _handle(platform::local_endpoint_connect(path)) {
        EXPECT_NE(_handle, platform::kInvalidEndpoint) << platform::last_endpoint_error_text();
    }
    ~EndpointClient() { platform::local_endpoint_close(_handle); }

    bool send(const std::string& message) {
        bool would_block = false;
        return platform::local_message_send(_handle, message.data(), message.size(), would_block) ==
               static_cast<int>(message.size());
    }

    // Runs frames until the answer arrives; the answer without its zero byte,
    // or "<closed>" when the bridge ended the connection.
    std::string ask(const std::string& request) {
        EXPECT_TRUE(send(request + std::string(1, '\0')));
        return answer();
    }

    std::string answer() {
        char buffer[kvl::VTune::buffer_size];
        for (int i = 0; i < 100; ++i) {
            _bridge.update();
            bool truncated = false;
            bool would_block = false;
            const int n = platform::local_message_receive(_handle, buffer, sizeof(buffer), truncated, would_block);
            if (n == 0)
                return "<closed>";
            if (n > 0) {
                EXPECT_EQ(buffer[n - 1], '\0');
                return std::string(buffer, static_cast<std::size_t>(n - 1));
            }
        }
        ADD_FAILURE() << "no answer";
        return std::string();
    }

private:
    kvl::VTune& _bridge;
    platform::EndpointHandle _handle;
};

TEST(VTune, WithoutTheLibrarySupportIsDisabled) {
    kvl::LogCapture capture;
    kvl::VTune bridge;
    int disabled = 0;
    for (const auto& line : capture.lines())
        disabled += line.channel == "INF" && line.text == "[VTune] VTune support disabled\n";
    EXPECT_EQ(disabled, 1);
    bridge.pause();
    bridge.resume();
    bridge.name_thread("kvlMain");
    bridge.name_thread(nullptr);
    bridge.update(); // no server: nothing to do
    EXPECT_FALSE(bridge.remote_server_active());
}

TEST(VTune, EndpointAnswersResumePauseAndFps) {
    kvl::VTune bridge;
    const std::string path = endpoint_path("vtune_answers");
    bridge.start_remote_server(path);
    ASSERT_TRUE(bridge.remote_server_active());
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EndpointClient client(bridge, path);
    EXPECT_EQ(client.ask("resume"), "resumed");
    bridge.update();
    bridge.update();
    // Frames counted since the resume: the two above and the one that answers.
    const std::string paused = client.ask("pause");
    EXPECT_EQ(paused.rfind("Frames: 3 Time: ", 0), 0u) << paused;
    EXPECT_NE(paused.find(" FPS: "), std::string::npos) << paused;

    EXPECT_EQ(client.ask("fps"), "");
    const std::string rate = client.ask("fps");
    EXPECT_FALSE(rate.empty());
    EXPECT_GT(std::stod(rate), 0.0) << rate;

    EXPECT_EQ(client.ask(std::string("resume\0trailing", 15)), "resumed");
    EXPECT_EQ(client.ask("status"), "Unknown command!");

    bridge.stop_remote_server();
    EXPECT_FALSE(fs::exists(path));
}

TEST(VTune, OverlongRequestEndsOnlyThatConnection) {
    kvl::VTune bridge;
    const std::string path = endpoint_path("vtune_overlong");
    bridge.start_remote_server(path);
    ASSERT_TRUE(bridge.remote_server_active());
    {
        EndpointClient greedy(bridge, path);
        EXPECT_TRUE(greedy.send(std::string(kvl::VTune::buffer_size + 10, 'x')));
        EXPECT_EQ(greedy.answer(), "<closed>");
    }
    EndpointClient next(bridge, path);
    EXPECT_EQ(next.ask("resume"), "resumed");
}

TEST(VTune, TwoToolsAreServedAtOnce) {
    kvl::VTune bridge;
    const std::string path = endpoint_path("vtune_two");
    bridge.start_remote_server(path);
    EndpointClient first(bridge, path);
    EndpointClient second(bridge, path);
    EXPECT_EQ(first.ask("resume"), "resumed");
    EXPECT_EQ(second.ask("bogus"), "Unknown command!");
    EXPECT_EQ(first.ask("nothing"), "Unknown command!");
}

TEST(VTune, StaleEndpointIsReplacedButALiveOneIsNot) {
    const std::string path = endpoint_path("vtune_stale");
    // A socket file whose process is gone.
    const platform::EndpointHandle stale = platform::local_endpoint_listen(path, 1);
    ASSERT_NE(stale, platform::kInvalidEndpoint);
    platform::local_endpoint_close(stale);

    kvl::VTune live;
    live.start_remote_server(path);
    EXPECT_TRUE(live.remote_server_active());

    kvl::LogCapture capture;
    kvl::VTune other;
    other.start_remote_server(path);
    EXPECT_FALSE(other.remote_server_active());
    EXPECT_TRUE(capture.contains("ERR", "[VTune] Cannot create pipe: "));
    EndpointClient client(live, path);
    EXPECT_EQ(client.ask("resume"), "resumed");
}

} // namespace
