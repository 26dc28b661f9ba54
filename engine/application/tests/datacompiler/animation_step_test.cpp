// The animation step: which settings file an animation takes, what the cutter
// makes of it as that file asks, when a blob is current, and the failures.
#include "animation_sources.h"
#include "compile_project.h"

#include "animation/data/animation_file.h"
#include "animation/data/blob_image.h"
#include "animation/data/tracks.h"
#include "datacompiler/animation_step.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/disk_filesystem.h"

#include <memory>

namespace {

using datacompiler_test::animation_source;

// The tracks of one bone of a compiled blob.
struct BoneTracks {
    uint32_t position_type = 0;
    int32_t position_keys = 0;
    uint32_t rotation_type = 0;
};

class AnimationCompile : public kvl_test::CompileProject {
protected:
    void SetUp() override {
        CompileProject::SetUp();
        datacompiler::install_animation_step();
        settings.anims = true;
        // The settings files are XML: their compiled twins are not at stake here.
        settings.xmls = false;
    }

    void animation(const std::string& relative, const std::vector<std::string>& bones = {"hips", "spine"}) {
        write(relative, animation_source(bones), 0);
    }

    BoneTracks tracks(const std::string& blob, const std::string& bone) const {
        const std::string bytes = read(blob);
        const std::unique_ptr<kvl::inplace::Blob> image =
            load_compressed_blob(bytes.data(), static_cast<uint32_t>(bytes.size()), blob);
        const BlobImage view(*image, blob);
        const int32_t index = view.find_bone(bone);
        EXPECT_GE(index, 0) << bone << " in " << blob;
        if (index < 0)
            return {};
        const auto position = view.position_track(static_cast<uint32_t>(index));
        return {position.type_id, position.count, view.rotation_track(static_cast<uint32_t>(index)).type_id};
    }

    // The "Compiling " lines of the animations.
    std::vector<std::string> compiled_animations() {
        std::vector<std::string> names;
        for (const std::string& name : compiled(compile_logged()))
            if (name.find(".korvel") != std::string::npos)
                names.push_back(name);
        return names;
    }
};

constexpr uint32_t sampled_position = SampledPositionData::TYPE_ID;
constexpr uint32_t hermite_position = HermitePositionData::TYPE_ID;
constexpr uint32_t packed_position = PackedHermitePositionData::TYPE_ID;
constexpr uint32_t sampled_rotation = SampledRotationData::TYPE_ID;
constexpr uint32_t hermite_rotation = HermiteRotationData::TYPE_ID;
constexpr uint32_t packed_rotation = PackedHermiteRotationData::TYPE_ID;

TEST_F(AnimationCompile, SettingsFilesChooseWhatTheCutterDoes) {
    // The same-name file wins over the directory's.
    animation("data/anims/walk.korvel");
    write("data/anims/walk.xml", R"(<settings no_compression="true"/>)", 0);
    // A fine root tolerance without position packing; the bone "spine" has its
    // own element, which starts from the defaults, not from the root.
    animation("data/anims/run.korvel");
    write("data/anims/animation_compression.xml",
          R"(<settings position_tolerance="0.001" pack_positions="false"><bone name="spine" pack_rotations="false"/></settings>)",
          0);
    // A cut scene is copied unchanged, also under a settings file that does
    // not mention no_compression.
    animation("data/anims/c/cutscene_intro.korvel");
    // "yes" is not "true": this cut scene is reduced with the defaults.
    animation("db/animation/c/cutscene_loud.korvel");
    write("db/animation/c/cutscene_loud.xml", R"(<settings no_compression="yes"/>)", 0);
    // The search goes up from the animation's directory.
    animation("db/animation/deep/x/fall.korvel");
    write("db/animation/deep/animation_compression.xml", R"(<settings pack_rotations="false"/>)", 0);
    // Without any settings file: the defaults.
    animation("db/animation/plain/idle.korvel");

    const std::vector<std::string> log = compile_logged();
    const std::vector<std::string> names = compiled(log);
    for (const char* line : {"data\\anims\\walk.korvel (no compression)", "data\\anims\\run.korvel",
                             "data\\anims\\c\\cutscene_intro.korvel (no compression)",
                             "db\\animation\\c\\cutscene_loud.korvel", "db\\animation\\deep\\x\\fall.korvel",
                             "db\\animation\\plain\\idle.korvel"})
        EXPECT_NE(std::find(names.begin(), names.end(), line), names.end()) << line;

    // Unchanged copies keep every authored key.
    for (const char* blob : {"compiled/win32/data/anims/walk.blb", "compiled/win32/data/anims/c/cutscene_intro.blb"}) {
        const BoneTracks hips = tracks(blob, "hips");
        EXPECT_EQ(hips.position_type, sampled_position) << blob;
        EXPECT_EQ(hips.position_keys, 31) << blob;
        EXPECT_EQ(hips.rotation_type, sampled_rotation) << blob;
    }

    // Defaults: tolerance 1 drops most keys, both packings on.
    const BoneTracks idle = tracks("compiled/win32/db/animation/plain/idle.blb", "hips");
    EXPECT_EQ(idle.position_type, packed_position);
    EXPECT_EQ(idle.rotation_type, packed_rotation);
    EXPECT_LT(idle.position_keys, 31);
    const BoneTracks loud = tracks("compiled/win32/db/animation/c/cutscene_loud.blb", "hips");
    EXPECT_EQ(loud.position_type, packed_position);
    EXPECT_EQ(loud.position_keys, idle.position_keys);

    // The root's record for hips; the defaults and its own packing for spine.
    const BoneTracks run_hips = tracks("compiled/win32/data/anims/run.blb", "hips");
    const BoneTracks run_spine = tracks("compiled/win32/data/anims/run.blb", "spine");
    EXPECT_EQ(run_hips.position_type, hermite_position);
    EXPECT_EQ(run_hips.rotation_type, packed_rotation);
    EXPECT_GT(run_hips.position_keys, idle.position_keys);
    EXPECT_EQ(run_spine.position_type, packed_position);
    EXPECT_EQ(run_spine.rotation_type, hermite_rotation);
    EXPECT_EQ(run_spine.position_keys, idle.position_keys);

    const BoneTracks fall = tracks("compiled/win32/db/animation/deep/x/fall.blb", "spine");
    EXPECT_EQ(fall.position_type, packed_position);
    EXPECT_EQ(fall.rotation_type, hermite_rotation);

    // One report target per blob, with its one source; settings files are not listed.
    EXPECT_NE(report().find("\t<target path=\"compiled\\win32\\data\\anims\\run.blb\">\r\n"
                            "\t\t<source path=\"data\\anims\\run.korvel\"/>\r\n\t</target>"),
              std::string::npos)
        << report();
    EXPECT_EQ(report().find("animation_compression.xml"), std::string::npos);
    EXPECT_EQ(stored_versions().animation, 5);
}

TEST_F(AnimationCompile, TheSearchEndsBelowTheRoot) {
    write("animation_compression.xml", "<settings/>", 0);
    write("data/anims/a/b/animation_compression.xml", "<settings/>", 0);
    write("data/anims/a/b/both.xml", "<settings/>", 0);
    write("data/animation_compression.xml", "<settings/>", 0);
    kvl::DiskFileSystem files(folder.path());
    const struct {
        const char* source;
        const char* settings;
    } cases[] = {
        {"data\\anims\\a\\b\\both.korvel", "data\\anims\\a\\b\\both.xml"},
        {"data\\anims\\a\\b\\other.korvel", "data\\anims\\a\\b\\animation_compression.xml"},
        {"data\\anims\\a\\deeper.korvel", "data\\animation_compression.xml"},
        {"core\\anims\\lonely.korvel", "core\\animation_compression.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(datacompiler::animation_settings_path(files, c.source), c.settings) << c.source;
}

TEST_F(AnimationCompile, BlobsAreCurrentUntilTheirSourceOrSettingsChange) {
    animation("data/anims/walk.korvel");
    write("data/anims/walk.xml", "<settings/>", 0);
    animation("data/anims/run.korvel");
    animation("data/anims/jump.korvel");
    write("data/anims/animation_compression.xml", "<settings/>", 0);
    // A settings file that no animation reaches.
    write("data/anims/unused/animation_compression.xml", "<settings/>", 0);
    EXPECT_EQ(compiled_animations().size(), 3u);
    EXPECT_TRUE(compiled_animations().empty());

    touch("data/anims/unused/animation_compression.xml");
    EXPECT_TRUE(compiled_animations().empty());

    touch("data/anims/animation_compression.xml");
    EXPECT_EQ(compiled_animations(), (std::vector<std::string>{"data\\anims\\jump.korvel", "data\\anims\\run.korvel"}));
    set_time("data/anims/animation_compression.xml", 0);

    // A blob with its source's time is current; one second older is not.
    const auto blob_time = time_of("compiled/win32/data/anims/walk.blb");
    std::filesystem::last_write_time(folder / "data/anims/walk.korvel", blob_time);
    EXPECT_TRUE(compiled_animations().empty());
    std::filesystem::last_write_time(folder / "data/anims/walk.korvel", blob_time + std::chrono::seconds(1));
    EXPECT_EQ(compiled_animations(), (std::vector<std::string>{"data\\anims\\walk.korvel"}));

    settings.full_rebuild = true;
    EXPECT_EQ(compiled_animations().size(), 3u);
}

TEST_F(AnimationCompile, CrossCompiledBlobsAreByteSwapped) {
    animation("data/anims/walk.korvel");
    compile();
    settings.target_platform = 1;
    compile();
    const std::string native = read("compiled/win32/data/anims/walk.blb");
    const std::string swapped = read("compiled/x360/data/anims/walk.blb");
    ASSERT_GT(native.size(), 4u);
    EXPECT_NE(native, swapped);
}

TEST_F(AnimationCompile, MalformedSettingsEndTheRunNamingTheFile) {
    const struct {
        const char* settings;
        const char* message;
    } cases[] = {
        {R"(<settings><bone name="hips"/><track name="x"/></settings>)",
         "Unknown xml node track in data\\anims\\animation_compression.xml"},
        {R"(<settings><bone position_tolerance="2"/></settings>)", "No bone name specified"},
        {R"(<settings><bone name=""/></settings>)", "No bone name specified"},
    };
    animation("data/anims/walk.korvel");
    for (const auto& c : cases) {
        write("data/anims/animation_compression.xml", c.settings, 0);
        try {
            compile();
            ADD_FAILURE() << c.settings << " compiled";
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        EXPECT_FALSE(exists("compiled/win32/data/anims/walk.blb")) << c.settings;
    }
}

TEST_F(AnimationCompile, DamagedFilesAreErrLinesAndTheRunGoesOn) {
    const struct {
        const char* name;
        const char* source;
        const char* settings;
        const char* err_names;
    } cases[] = {
        {"cut source", "data/anims/walk.korvel", nullptr, "data\\anims\\walk.korvel"},
        {"settings cut inside an element", "data/anims/walk.korvel", "<settings><bone name=\"hi", "walk.xml"},
        {"negative tolerance", "data/anims/walk.korvel", R"(<settings position_tolerance="-1"/>)", "walk.xml"},
        {"tolerance not a number", "data/anims/walk.korvel", R"(<settings><bone name="hips" rotation_tolerance="nan"/></settings>)",
         "walk.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder / "compiled");
        std::filesystem::remove_all(folder / "data/anims");
        animation("data/anims/run.korvel");
        const std::string good = animation_source({"hips"});
        write(c.source, c.settings ? good : good.substr(0, good.size() / 2), 0);
        if (c.settings)
            write("data/anims/walk.xml", c.settings, 0);
        kvl::LogCapture capture;
        compile();
        bool named = false;
        for (const kvl::LogCapture::Line& line : capture.lines())
            named = named || (line.channel == "ERR" && line.text.find(c.err_names) != std::string::npos);
        EXPECT_TRUE(named);
        EXPECT_FALSE(exists("compiled/win32/data/anims/walk.blb"));
        EXPECT_TRUE(exists("compiled/win32/data/anims/run.blb"));
        // The run finished: its version file is written.
        EXPECT_EQ(stored_versions().animation, 5);
    }
}

} // namespace
