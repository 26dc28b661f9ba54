#include "datacompiler/animation_step.h"

#include "datacompiler/context.h"
#include "datacompiler/directory_paths.h"
#include "datacompiler/report.h"
#include "datacompiler/steps.h"
#include "datacompiler/target_files.h"

#include "animation/cutscene/animation_cutter.h"

#include "korvelx/collections/inplace.h"
#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/korvel.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/log.h"

#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>
#include <vector>

namespace datacompiler {

namespace {

constexpr const char* animation_step_source = "engine/application/source/datacompiler/animation_step";

// What one animation's settings file asks for.
struct AnimationSettings {
    CompressionSettings animation;
    std::map<std::string, CompressionSettings> bones;
    bool no_compression = false;
};

// A tolerance the fitter can work with: finite and not below 0 (below 0 it
// would split forever).
bool usable_tolerance(float value) { return std::isfinite(value) && value >= 0.0f; }

// The four parameters of a record that the element sets; false when a
// tolerance is unusable.
bool read_record(const kvl::Node& element, CompressionSettings& record) {
    element.get_parameter(kvl::idstring("position_tolerance"), record.position_tolerance);
    element.get_parameter(kvl::idstring("rotation_tolerance"), record.rotation_tolerance);
    element.get_parameter(kvl::idstring("pack_positions"), record.pack_positions);
    element.get_parameter(kvl::idstring("pack_rotations"), record.pack_rotations);
    return usable_tolerance(record.position_tolerance) && usable_tolerance(record.rotation_tolerance);
}

std::string read_text(kvl::FileSystem& files, const std::string& path) {
    kvl::Archive in = files.open(path, "r", "", 0);
    if (!kvl::is_valid_archive(in))
        throw std::runtime_error("Could not open " + path);
    std::string text(static_cast<size_t>(in.size()), '\0');
    if (!text.empty())
        in.checked_read(text.data(), static_cast<uint32_t>(text.size()));
    return text;
}

// The settings file's elements over settings. An element other than "bone"
// or a bone without a name ends the run; a tolerance the cutter cannot use is
// thrown as std::runtime_error, for an ERR line.
void apply_settings(const kvl::Node& root, const std::string& path, AnimationSettings& settings) {
    root.get_parameter(kvl::idstring("no_compression"), settings.no_compression);
    if (!read_record(root, settings.animation))
        throw std::runtime_error("a tolerance is below 0 or not a number");
    static const kvl::idstring bone_name("bone");
    for (const kvl::Node& bone : root.children()) {
        if (bone.name() != bone_name)
            kvl::throw_check_failure(animation_step_source, __LINE__, "bone.name() == ID(bone)",
                                     "Unknown xml node " + bone.name().to_string() + " in " + path);
        std::string name;
        bone.get_parameter(kvl::idstring("name"), name);
        if (name.empty())
            kvl::throw_check_failure(animation_step_source, __LINE__, "!name.empty()",
                                     "No bone name specified in " + path);
        // A bone starts from the defaults, not from the animation's record.
        CompressionSettings record;
        if (!read_record(bone, record))
            throw std::runtime_error("a tolerance of bone " + name + " is below 0 or not a number");
        settings.bones[name] = record;
    }
}

// The blob file's bytes for the image.
std::vector<char> blob_bytes(const kvl::inplace::Blob& image, bool swap) {
    kvl::Archive memory("memory", new kvl::MemoryDataStore(), 0, 0, true);
    AnimationCutter::instance()->save_blob(image, memory, swap);
    std::vector<char> bytes(static_cast<size_t>(memory.size()));
    memory.set_position(0, 0);
    if (!bytes.empty())
        memory.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// The engine singletons the animation reader needs, made only when missing
// and deleted by the step that made them.
class AnimationStep : public AnimationCompiler {
public:
    void create_engine() override {
        if (!kvl::RenderStateFreezer::instance())
            _freezer = new kvl::RenderStateFreezer(false);
        if (!kvl::Korvel::instance())
            _engine = new kvl::Korvel();
        if (!kvl::RenderingEnvironment::instance())
            _environment = new kvl::RenderingEnvironment(false);
        // Made here, before the workers share it.
        AnimationCutter::instance();
    }
    void delete_engine() override {
        delete _engine;
        _engine = nullptr;
        delete _freezer;
        _freezer = nullptr;
        delete _environment;
        _environment = nullptr;
    }
    void compile(const std::string& source, Context& context) override { compile_animation(source, context); }

private:
    kvl::RenderStateFreezer* _freezer = nullptr;
    kvl::Korvel* _engine = nullptr;
    kvl::RenderingEnvironment* _environment = nullptr;
};

} // namespace

std::string animation_settings_path(kvl::FileSystem& files, const std::string& source) {
    std::string settings = replace_extension(source, ".xml");
    if (files.exists(settings))
        return settings;
    settings = join_backslash(directory_part(settings), "animation_compression.xml");
    while (!files.exists(settings)) {
        const std::string parent = directory_part(directory_part(settings));
        if (parent.empty())
            break;
        settings = join_backslash(parent, "animation_compression.xml");
    }
    return settings;
}

void compile_animation(const std::string& source, Context& context) {
    kvl::FileSystem& files = *context.file_system;
    const std::string blob = kvl::inplace::blob_file_name(source, context.settings->target_platform);
    const std::string settings_path = animation_settings_path(files, source);
    const bool has_settings = files.exists(settings_path);
    if (!context.rebuild_all(&Versions::animation) && files.exists(blob) &&
        files.last_modified(source) <= files.last_modified(blob) &&
        !(has_settings && files.last_modified(settings_path) > files.last_modified(blob)))
        return;

    AnimationSettings settings;
    settings.no_compression = source.find("\\c\\cutscene_") != std::string::npos;
    if (has_settings) {
        kvl::Node root;
        bool usable = true;
        try {
            kvl::parse_xml_into(root, read_text(files, settings_path), settings_path);
        } catch (const std::exception& error) {
            kvl::log_err << "[DataCompiler] Damaged animation settings " << settings_path << " for " << source
                         << ": " << error.what() << std::endl;
            usable = false;
        }
        try {
            if (usable)
                apply_settings(root, settings_path, settings);
        } catch (const kvl::ErrorWithCStack&) {
            throw;
        } catch (const std::exception& error) {
            kvl::log_err << "[DataCompiler] Damaged animation settings " << settings_path << " for " << source
                         << ": " << error.what() << std::endl;
            usable = false;
        }
        if (!usable)
            return;
    }

    *context.log << ("Compiling " + source + (settings.no_compression ? " (no compression)" : "") + "\n")
                 << std::flush;
    const std::string normalized = kvl::normalize_path(source, false, false);
    const AnimationCutter& cutter = *AnimationCutter::instance();
    std::vector<char> bytes;
    // A source the reader refuses leaves its old blob, if any, and the run
    // goes on: the game then logs the missing animation where it is used.
    try {
        kvl::Archive in = files.open(normalized, "r", "", 0);
        if (!kvl::is_valid_archive(in))
            throw std::runtime_error("Could not open in file " + source);
        const AnimationCutter::Loaded loaded = cutter.load_holder(in, false);
        const AnimationCutter::Loaded result = settings.no_compression
                                                   ? cutter.duplicate(*loaded.root)
                                                   : cutter.compress(*loaded.root, settings.animation, settings.bones);
        bytes = blob_bytes(*result.image, context.byte_swap());
    } catch (const std::exception& error) {
        kvl::log_err << "[DataCompiler] Could not compile animation " << source << ": " << error.what() << std::endl;
        return;
    }
    write_compiled_file(files, blob, bytes.data(), bytes.size());
    write_report_target(context, blob, {normalized});
}

void install_animation_step() {
    Steps steps = installed_steps();
    steps.animation_compiler = std::make_shared<AnimationStep>();
    install_steps(std::move(steps));
}

} // namespace datacompiler
