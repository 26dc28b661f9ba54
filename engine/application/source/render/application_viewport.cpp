#include "application_viewport.h"

ApplicationViewPort::ApplicationViewPort(float x, float y, float width, float height) {
    set_rectangle(kvl::RelativeViewport{x, y, width, height});
}

PostProcessor::Effect& ApplicationViewPort::find_or_create_effect(const PostProcessor& processor) {
    for (const auto& [owner, effect] : _effects)
        if (owner == &processor)
            return *effect;
    _effects.emplace_back(&processor, std::make_unique<PostProcessor::Effect>(processor));
    return *_effects.back().second;
}
