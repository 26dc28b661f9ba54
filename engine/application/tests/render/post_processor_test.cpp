// Post processors on the recording device: one effect per viewport, made on
// first draw (or when a viewport is prepared for its setup), its instance
// drawn at once unthreaded and from the next freeze threaded, the current
// target lent as the sources it lacks; init once; a definition file that
// cannot be read is an ERR line and no post processor.
#include "post_processor_fixture.h"

#include "failure_text.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {
namespace post_processor_recording_test {

using kvl::idstring;
using post_processor_test::definition_text;
using post_processor_test::FixturePostProcessor;
using post_processor_test::invert_runs;

class PostProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("kvl_post_processor_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        write("effects.xml", definition_text);
        invert_runs().clear();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path) << text;
        return path.string();
    }
    std::unique_ptr<FixturePostProcessor> processor(const char* effect = "invert") {
        auto made = std::make_unique<FixturePostProcessor>(idstring("pp"), nullptr);
        made->default_effect = idstring(effect);
        made->init((folder / "effects.xml").string());
        return made;
    }
    // The processor's layer drawn in the viewport, as the device runs it.
    void draw_in(ApplicationViewPort* viewport, PostProcessor& drawn, kvl::RenderDevice& device) {
        kvl::RenderingEnvironment::instance()->viewport = viewport;
        drawn.after_draw(device);
        kvl::RenderingEnvironment::instance()->viewport = nullptr;
    }
    std::vector<std::string> run_labels() const {
        std::vector<std::string> labels;
        for (const auto& run : invert_runs())
            labels.push_back(run.label);
        return labels;
    }

    std::filesystem::path folder;
    ApplicationViewPort first{0.0f, 0.0f, 1.0f, 1.0f}, second{0.0f, 0.0f, 0.5f, 0.5f};
};

TEST_F(PostProcessorTest, EachViewportHasItsOwnEffectAndASecondDrawReusesIt) {
    texgen_test::GeneratorWorld world;
    auto drawn = processor();
    draw_in(&first, *drawn, world.device);
    draw_in(&second, *drawn, world.device);
    draw_in(&first, *drawn, world.device);
    ASSERT_EQ(first.effects().size(), 1u);
    ASSERT_EQ(second.effects().size(), 1u);
    const PostProcessor::Effect& one = *first.effects()[0].second;
    const PostProcessor::Effect& two = *second.effects()[0].second;
    EXPECT_EQ(first.effects()[0].first, drawn.get());
    EXPECT_EQ(one.name(), idstring("invert"));
    ASSERT_NE(one.main_instance(), nullptr);
    ASSERT_NE(two.main_instance(), nullptr);
    EXPECT_NE(one.main_instance(), two.main_instance());
    EXPECT_EQ(drawn->texture_generator()->instances().size(), 2u);
    EXPECT_EQ(run_labels(), (std::vector<std::string>{"invert", "invert", "invert"}));

    // A second post processor comes after the first in the viewport's list.
    auto other = processor("other");
    draw_in(&first, *other, world.device);
    ASSERT_EQ(first.effects().size(), 2u);
    EXPECT_EQ(first.effects()[1].first, other.get());
    EXPECT_EQ(run_labels().back(), "other");
}

TEST_F(PostProcessorTest, HiddenOrOutsideAViewportItMakesNoEffectAndWithoutItsEffectNameItDrawsNothing) {
    texgen_test::GeneratorWorld world;
    auto drawn = processor();
    drawn->visible = false;
    draw_in(&first, *drawn, world.device);
    EXPECT_TRUE(first.effects().empty());
    drawn->visible = true;
    world.device.calls.clear();
    draw_in(nullptr, *drawn, world.device);
    EXPECT_TRUE(world.device.calls.empty());
    EXPECT_TRUE(invert_runs().empty());
    EXPECT_TRUE(drawn->texture_generator()->instances().empty());

    // An effect name the definition lacks: an effect without an instance, which draws nothing.
    auto absent = processor("absent");
    world.device.calls.clear();
    draw_in(&first, *absent, world.device);
    ASSERT_EQ(first.effects().size(), 1u);
    EXPECT_EQ(first.effects()[0].second->main_instance(), nullptr);
    EXPECT_TRUE(world.device.calls.empty());
}

TEST_F(PostProcessorTest, ANewInstanceIsDrawnAtOnceUnthreadedAndFromTheNextFreezeThreaded) {
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        invert_runs().clear();
        {
            texgen_test::GeneratorWorld world(threaded);
            auto drawn = processor();
            ApplicationViewPort viewport(0.0f, 0.0f, 1.0f, 1.0f);
            world.layers.prepare_viewport(idstring("DEFAULT"), viewport);
            draw_in(&viewport, *drawn, world.device);
            const PostProcessor::Effect& effect = *viewport.effects().at(0).second;
            EXPECT_EQ(effect.viewed_instance(), threaded ? nullptr : effect.main_instance());
            EXPECT_EQ(invert_runs().size(), threaded ? 0u : 1u);
            world.freezer.freeze(false);
            if (threaded) {
                EXPECT_EQ(effect.render_instance(), effect.main_instance());
            }
            draw_in(&viewport, *drawn, world.device);
            EXPECT_EQ(invert_runs().size(), threaded ? 1u : 2u);
        }
    }
}

TEST_F(PostProcessorTest, ANewSourceReleasesTheOldInstanceAndTheFreezeHandsOverTheNewOne) {
    for (const bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        invert_runs().clear();
        texgen_test::GeneratorWorld world(threaded);
        auto invert = processor("invert");
        auto other = processor("other");
        tg::TextureGenerator& first = *invert->texture_generator();
        tg::TextureGenerator& second = *other->texture_generator();
        {
            PostProcessor::Effect effect(*invert);
            world.freezer.freeze(false);
            tg::TextureEffectInstanceInterface* old_instance = effect.main_instance();
            ASSERT_NE(old_instance, nullptr);
            EXPECT_EQ(first.instances().size(), 1u);

            effect.set_source(*other);
            EXPECT_TRUE(first.instances().empty()) << "the first instance went back";
            ASSERT_EQ(second.instances().size(), 1u);
            EXPECT_EQ(effect.main_instance(), &second.instances().front()->interface());
            EXPECT_EQ(effect.name(), idstring("other"));
            // Until the freeze the render thread goes on with the old one.
            EXPECT_EQ(effect.viewed_instance(), threaded ? old_instance : effect.main_instance());
            world.freezer.freeze(false);
            if (threaded) {
                EXPECT_EQ(effect.render_instance(), effect.main_instance());
            }
            EXPECT_EQ(effect.viewed_instance(), effect.main_instance());
            effect.render(world.device);
            EXPECT_EQ(run_labels(), (std::vector<std::string>{"other"}));
        }
        EXPECT_TRUE(second.instances().empty()) << "destruction released the instance";
        world.freezer.freeze(false);
    }
}

TEST_F(PostProcessorTest, AnInstanceWithoutSourcesIsLentTheCurrentTargetForTheDraw) {
    texgen_test::GeneratorWorld world;
    kvl::SimpleRenderTarget scene_target;
    auto drawn = processor();
    // The frame's own buffer, then a target the environment names.
    draw_in(&first, *drawn, world.device);
    world.environment.color_target = &scene_target;
    draw_in(&first, *drawn, world.device);
    world.environment.color_target = nullptr;
    ASSERT_EQ(invert_runs().size(), 2u);
    EXPECT_EQ(invert_runs()[0].source, &world.device.back);
    EXPECT_EQ(invert_runs()[0].destination, &world.device.back);
    EXPECT_EQ(invert_runs()[1].source, &scene_target);
    EXPECT_EQ(invert_runs()[1].destination, &scene_target);
    const tg::EffectInstanceSetup& setup = first.effects().at(0).second->main_instance()->setup();
    EXPECT_EQ(setup.source, nullptr);
    EXPECT_EQ(setup.destination, nullptr);
}

TEST_F(PostProcessorTest, InitTwiceFailsItsCheckAndKeepsTheFirstDefinition) {
    texgen_test::GeneratorWorld world;
    auto drawn = processor();
    const tg::TextureGenerator* loaded = drawn->texture_generator();
    const std::string second_file = write("second.xml", "<post_effects><effect name=\"second\"/></post_effects>");
    const std::string failure = kvl_test::error_text([&] { drawn->init(second_file); });
    EXPECT_NE(failure.find("[PostProcessor] Can only initialize a post processor one time!"), std::string::npos)
        << failure;
    EXPECT_EQ(drawn->texture_generator(), loaded);
    EXPECT_EQ(drawn->file, idstring::from_string((folder / "effects.xml").string()));
    EXPECT_EQ(loaded->effects().count(idstring("second")), 0u);
    EXPECT_EQ(loaded->effects().count(idstring("invert")), 1u);
}

TEST_F(PostProcessorTest, TheLayersFileLoadsEachDefinitionAndSkipsOneThatCannotBeRead) {
    texgen_test::GeneratorWorld world;
    kvl::LogCapture log;
    const std::string effects = (folder / "effects.xml").string();
    const std::string missing = (folder / "missing.xml").string();
    const std::string broken = write("broken.xml", "<post_effects><effect name=\"invert\">");
    const std::string layers = write("layers.xml", "<korvel_layers><layer_setup name=\"s\">"
                                                   "<layer name=\"a\" sort=\"independent\"/>"
                                                   "<post_processor name=\"lost\" file=\"" + missing +
                                                   "\" target=\"back_buffer\"/>"
                                                   "<post_processor name=\"damaged\" file=\"" + broken +
                                                   "\" target=\"back_buffer\"/>"
                                                   "<post_processor name=\"fine\" file=\"" + effects +
                                                   "\" target=\"back_buffer\" default_effect=\"invert\"/>"
                                                   "</layer_setup></korvel_layers>");
    world.layers.load(layers);
    size_t lost = 0, damaged = 0;
    for (const kvl::LogCapture::Line& line : log.lines())
        if (line.channel == "ERR") {
            lost += line.text.find("[LayerManager] post_processor lost: failed loading " + missing) != std::string::npos;
            damaged += line.text.find("[LayerManager] post_processor damaged: failed loading " + broken) !=
                       std::string::npos;
        }
    EXPECT_EQ(lost, 1u);
    EXPECT_EQ(damaged, 1u);
    const LayerManager::LayerSetup* setup = world.layers.find_setup(idstring("s"));
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(setup->post_processors.size(), 1u);
    const PostProcessor& fine = *setup->post_processors.at(idstring("fine"));
    EXPECT_EQ(fine.file, idstring::from_string(effects));
    EXPECT_EQ(setup->layers.at(0).callbacks, std::vector<kvl::RenderLayer::Callback*>{const_cast<PostProcessor*>(&fine)});

    // Preparing a viewport for the setup makes its effect before any draw.
    world.layers.prepare_viewport(idstring("s"), first);
    ASSERT_EQ(first.effects().size(), 1u);
    EXPECT_EQ(first.effects()[0].first, &fine);
    EXPECT_NE(first.effects()[0].second->main_instance(), nullptr);
    world.layers.prepare_viewport(idstring("s"), first);
    EXPECT_EQ(first.effects().size(), 1u);
}

} // namespace post_processor_recording_test
} // namespace
