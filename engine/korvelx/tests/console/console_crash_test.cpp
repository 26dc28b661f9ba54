#include "console_test_client.h"

#include "korvelx/utility/console/console_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using testing::AllOf;
using testing::HasSubstr;

// The crash report reaches a connected console client as one "ERR" chunk.
TEST(ConsoleCrashDeathTest, ClientReceivesTheCrashReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kvl::ConsoleServerOptions options;
            options.port = 0;
            kvl::ConsoleServer server(0, false, options);
            kvl::test::ConsoleTestClient client(server.port());
            for (int i = 0; i < 1000 && server.client_count() == 0; ++i)
                server.update();
            // Shows what the client receives to the death test.
            std::thread reader([&client] {
                std::size_t shown = 0;
                while (client.poll(100)) {
                    for (; shown < client.chunks().size(); ++shown) {
                        const std::string& line = client.chunks()[shown].line;
                        std::fprintf(stderr, "console %s: %s\n", client.chunks()[shown].channel.c_str(),
                                     line.substr(0, line.find('\n')).c_str());
                    }
                }
            });
            reader.detach();
            std::thread([] { throw std::runtime_error("escaped"); }).join();
        },
        testing::ExitedWithCode(255),
        AllOf(HasSubstr("ERR: [CrashHandler] An exception has occured: C++ exception (0xe06d7363)\n"),
              HasSubstr("ERR: Crash in application: C++ exception\n")));
}

} // namespace
