// The localizer reached from the main thread while the loading screen's
// thread loads and files texts: every lookup sees a whole text (run under
// tsan for the lock).
#include "../../../korvelx/tests/files/temp_folder.h"

#include "context/localizer.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/threads/thread_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace localizer_threads_test {

using kvl::idstring;

TEST(LocalizerThreads, MainLookupsWhileTheLoadingThreadLoads) {
    kvl::ThreadRegistry::register_thread(kvl::MAIN_THREAD);
    kvl_test::TempFolder folder;
    constexpr int FILES = 40;
    for (int i = 0; i < FILES; ++i)
        folder.write("s" + std::to_string(i) + ".xml",
                     "<strings><string id=\"t\" value=\"text " + std::to_string(i) + "\"/><string id=\"u" +
                         std::to_string(i) + "\" value=\"u\"/></strings>");
    Localizer* localizer = Localizer::instance();
    localizer->add(idstring("t"), "text start", idstring());

    int loaded = 0;
    std::atomic<bool> done{false};
    std::thread loading([&] {
        kvl::ThreadRegistry::register_thread(kvl::LOADING_THREAD);
        for (int i = 0; i < FILES; ++i)
            loaded += localizer->load(folder / ("s" + std::to_string(i) + ".xml"), "g") ? 1 : 0;
        kvl::ThreadRegistry::unregister_thread(kvl::LOADING_THREAD);
        done = true;
    });
    int whole = 0, lookups = 0;
    while (!done) {
        const std::string text = localizer->text(idstring("t"));
        whole += text.rfind("text ", 0) == 0 ? 1 : 0;
        ++lookups;
        localizer->exists(idstring("u3"));
    }
    loading.join();
    EXPECT_EQ(loaded, FILES);
    EXPECT_EQ(whole, lookups);
    EXPECT_EQ(localizer->text(idstring("t")), "text " + std::to_string(FILES - 1));
    EXPECT_EQ(localizer->ids(idstring("g")).size(), size_t(FILES) + 1) << "t once, then u0 to u39";
    delete Localizer::instance();
    kvl::ThreadRegistry::unregister_thread(kvl::MAIN_THREAD);
}

} // namespace localizer_threads_test
