#include "korvelx/image/image_parser_registry.h"

#include <map>
#include <mutex>

namespace kvl {

namespace {
struct Registry {
    std::mutex lock;
    std::map<std::string, ImageParserFactory> factories;
};

Registry& registry() {
    static Registry instance;
    return instance;
}
} // namespace

void register_image_parser(const std::string& extension, ImageParserFactory factory) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.factories[extension] = std::move(factory);
}

std::unique_ptr<ImageParser> create_image_parser(const std::string& extension) {
    ImageParserFactory factory;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto found = r.factories.find(extension);
        if (found == r.factories.end() || !found->second)
            return nullptr;
        factory = found->second;
    }
    return factory();
}

} // namespace kvl
