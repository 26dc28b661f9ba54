#include "pc_d3d9_device/settings/render_settings_file.h"

#include "../../../korvelx/tests/files/temp_folder.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/disk_filesystem.h"

#include "korvelx/utility/xml/xml_document.h"

#include <gtest/gtest.h>

namespace {

using namespace kvl::wd3d;
using kvl_test::TempFolder;

// Two adapters; the first offers the display's own mode at two refresh rates.
HardwareConfiguration fixture_adapters() {
    return {
        {"Fixture GPU A", 0, {{800, 600, 60}, {1280, 720, 60}, {1920, 1080, 59}, {1920, 1080, 60}}},
        {"Fixture GPU B", 1, {{1024, 768, 75}}},
    };
}

const char* const fixture_default_text = "<!--\n"
                                         "\n"
                                         "\tHardware supported configurations:\n"
                                         "\n"
                                         "\tAdapter: Fixture GPU A\n"
                                         "\tAdapter index: 0\n"
                                         "\t\tModes (width x height x refresh):\n"
                                         "\t\t\t800x600x60\n"
                                         "\t\t\t1280x720x60\n"
                                         "\t\t\t1920x1080x59\n"
                                         "\t\t\t1920x1080x60\n"
                                         "\n"
                                         "\tAdapter: Fixture GPU B\n"
                                         "\tAdapter index: 1\n"
                                         "\t\tModes (width x height x refresh):\n"
                                         "\t\t\t1024x768x75\n"
                                         "\n"
                                         "-->\n"
                                         "<renderer_config>\n"
                                         "\t<d3d_device\n"
                                         "\t\tadapter = \"Fixture GPU A\"\n"
                                         "\t\tadapter_index = \"0\"\n"
                                         "\t\tresolution = \"1920 1080\"\n"
                                         "\t\twindowed = \"false\"\n"
                                         "\t\trefresh_rate = \"60\"\n"
                                         "\t/>\n"
                                         "</renderer_config>\n";

DefaultModeSource full_hd_display() {
    DefaultModeSource source;
    source.default_settings_written = true;
    source.context_fullscreen = true;
    source.registry_mode = HardwareMode{1920, 1080, 60};
    return source;
}

TEST(RenderSettingsFile, DefaultFileIsWrittenLineForLineAndReadsBack) {
    TempFolder folder;
    kvl::DiskFileSystem disk(folder.path());
    save_render_settings(disk, "renderer_settings.xml", fixture_adapters(), nullptr, full_hd_display());
    EXPECT_EQ(folder.read("renderer_settings.xml"), fixture_default_text);

    D3DRenderDeviceParameters read;
    read.windowed_mode = true;
    kvl::VariantMap settings;
    ASSERT_TRUE(parse_render_settings(disk, "renderer_settings.xml", read, settings, false));
    EXPECT_EQ(read.adapter, "Fixture GPU A");
    EXPECT_EQ(read.adapter_index, 0);
    EXPECT_EQ(read.resolution_size[0], 1920.0f);
    EXPECT_EQ(read.resolution_size[1], 1080.0f);
    EXPECT_FALSE(read.windowed());
    EXPECT_EQ(read.refresh_rate(), 60);
    EXPECT_EQ(settings[kvl::idstring("aspect_ratio")], kvl::Variant(0.0f));
}

TEST(RenderSettingsFile, GivenParametersAreWrittenWithTheEnumeratedDescription) {
    D3DRenderDeviceParameters parameters;
    parameters.adapter = "whatever the file said";
    parameters.adapter_index = 1;
    parameters.resolution_size[0] = 1024.7f;
    parameters.resolution_size[1] = 768.2f;
    parameters.windowed_mode = true;
    parameters.refresh_rate_hz = 75;
    const auto device = choose_settings_device(fixture_adapters(), &parameters, DefaultModeSource{});
    ASSERT_TRUE(device);
    const std::string text = render_settings_text(fixture_adapters(), &*device);
    EXPECT_NE(text.find("\t\tadapter = \"Fixture GPU B\"\n\t\tadapter_index = \"1\"\n\t\tresolution = \"1024 768\"\n"
                        "\t\twindowed = \"true\"\n\t\trefresh_rate = \"75\"\n"),
              std::string::npos)
        << text;
}

// An adapter index that names no adapter cannot be written as given: the default mode is.
TEST(RenderSettingsFile, AdapterIndexOutsideTheListWritesTheDefaultMode) {
    for (int32_t index : {-1, 2, 7}) {
        D3DRenderDeviceParameters parameters;
        parameters.adapter_index = index;
        parameters.resolution_size[0] = 640;
        parameters.resolution_size[1] = 480;
        DefaultModeSource source;
        source.registry_mode = HardwareMode{1280, 720, 60};
        const auto device = choose_settings_device(fixture_adapters(), &parameters, source);
        ASSERT_TRUE(device) << index;
        EXPECT_EQ(device->adapter_index, 0);
        EXPECT_EQ(device->adapter, "Fixture GPU A");
        EXPECT_EQ(device->width, 1280.0f);
        EXPECT_EQ(device->height, 720.0f);
        EXPECT_TRUE(device->windowed);
    }
}

TEST(RenderSettingsFile, NearestModeTable) {
    struct Case {
        std::vector<HardwareMode> modes;
        HardwareMode reference;
        HardwareMode expected;
    };
    const Case cases[] = {
        {{{1280, 720, 60}, {1920, 1080, 59}, {1920, 1080, 60}}, {1920, 1080, 60}, {1920, 1080, 60}},
        // Equally near: the one listed first.
        {{{1920, 1080, 59}, {1920, 1080, 61}}, {1920, 1080, 60}, {1920, 1080, 59}},
        {{{1920, 1080, 61}, {1920, 1080, 59}}, {1920, 1080, 60}, {1920, 1080, 61}},
        {{{800, 600, 60}, {1024, 768, 60}}, {1280, 720, 60}, {1024, 768, 60}},
    };
    for (const Case& c : cases) {
        const auto chosen = nearest_mode(c.modes, c.reference);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(*chosen, c.expected) << c.expected.width << "x" << c.expected.height << "x" << c.expected.refresh_rate;
    }
    EXPECT_FALSE(nearest_mode({}, {1280, 720, 60}));
}

TEST(RenderSettingsFile, DisplayWithoutAModeTakes1280x720At60) {
    DefaultModeSource source;
    source.default_settings_written = true;
    const auto device = choose_settings_device(fixture_adapters(), nullptr, source);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->width, 1280.0f);
    EXPECT_EQ(device->height, 720.0f);
    EXPECT_EQ(device->refresh_rate, 60);
}

TEST(RenderSettingsFile, NoAdapterWritesTheCommentAndReadingKeepsTheMode) {
    TempFolder folder;
    kvl::DiskFileSystem disk(folder.path());
    save_render_settings(disk, "renderer_settings.xml", {}, nullptr, full_hd_display());
    EXPECT_EQ(folder.read("renderer_settings.xml"),
              "<!--\n\n\tHardware supported configurations:\n\n-->\n<renderer_config>\n"
              "<!-- FAILED WRITING DEFAULT CONFIGURATION, NO AVAILABLE DISPLAY MODES ON ANY ADAPTERS -->\n"
              "</renderer_config>\n");
    // An adapter without modes cannot give a default mode either.
    EXPECT_FALSE(choose_settings_device({{"empty", 0, {}}}, nullptr, full_hd_display()));

    D3DRenderDeviceParameters parameters;
    parameters.adapter = "kept";
    parameters.resolution_size[0] = 800;
    parameters.resolution_size[1] = 600;
    kvl::VariantMap settings;
    ASSERT_TRUE(parse_render_settings(disk, "renderer_settings.xml", parameters, settings, false));
    EXPECT_EQ(parameters.adapter, "kept");
    EXPECT_EQ(parameters.resolution_size[0], 800.0f);
}

TEST(RenderSettingsFile, EmptyPathWritesTheDefaultName) {
    TempFolder folder;
    kvl::DiskFileSystem disk(folder.path());
    save_render_settings(disk, "", fixture_adapters(), nullptr, full_hd_display());
    EXPECT_EQ(folder.read("renderer_settings.xml"), fixture_default_text);
}

TEST(RenderSettingsFile, DescriptionWithMarkupCharactersReadsBack) {
    TempFolder folder;
    kvl::DiskFileSystem disk(folder.path());
    HardwareConfiguration adapters = {{"R&D \"<fast>\" GPU", 0, {{1280, 720, 60}}}};
    save_render_settings(disk, "settings.xml", adapters, nullptr, full_hd_display());
    D3DRenderDeviceParameters parameters;
    kvl::VariantMap settings;
    ASSERT_TRUE(parse_render_settings(disk, "settings.xml", parameters, settings, false));
    EXPECT_EQ(parameters.adapter, "R&D \"<fast>\" GPU");
}

TEST(RenderSettingsFile, WindowDependentFieldsAreReadOnlyBeforeTheWindowExists) {
    TempFolder folder;
    folder.write("s.xml", "<renderer_config><d3d_device adapter=\"B\" adapter_index=\"1\" resolution=\"1024 768\" "
                          "windowed=\"true\" refresh_rate=\"75\" aspect_ratio=\"1.5\"/></renderer_config>");
    kvl::DiskFileSystem disk(folder.path());
    D3DRenderDeviceParameters parameters;
    parameters.resolution_size[0] = 640;
    parameters.resolution_size[1] = 480;
    parameters.refresh_rate_hz = 60;
    kvl::VariantMap settings;
    ASSERT_TRUE(parse_render_settings(disk, "s.xml", parameters, settings, true));
    EXPECT_EQ(parameters.adapter, "B");
    EXPECT_EQ(parameters.adapter_index, 1);
    EXPECT_EQ(parameters.resolution_size[0], 640.0f);
    EXPECT_FALSE(parameters.windowed());
    EXPECT_EQ(parameters.refresh_rate(), 60);
    EXPECT_FALSE(settings.has(kvl::idstring("aspect_ratio")));

    ASSERT_TRUE(parse_render_settings(disk, "s.xml", parameters, settings, false));
    EXPECT_EQ(parameters.resolution_size[0], 1024.0f);
    EXPECT_EQ(parameters.resolution_size[1], 768.0f);
    EXPECT_TRUE(parameters.windowed());
    EXPECT_EQ(parameters.refresh_rate(), 75);
    EXPECT_EQ(settings[kvl::idstring("aspect_ratio")], kvl::Variant(1.5f));
}

TEST(RenderSettingsFile, MissingAttributesTakeTheReadersDefaults) {
    TempFolder folder;
    folder.write("s.xml", "<renderer_config><d3d_device/><other/></renderer_config>");
    kvl::DiskFileSystem disk(folder.path());
    D3DRenderDeviceParameters parameters;
    parameters.adapter = "old";
    parameters.adapter_index = 3;
    parameters.resolution_size[0] = 640;
    parameters.windowed_mode = true;
    parameters.refresh_rate_hz = 75;
    kvl::VariantMap settings;
    ASSERT_TRUE(parse_render_settings(disk, "s.xml", parameters, settings, false));
    EXPECT_EQ(parameters.adapter, "");
    EXPECT_EQ(parameters.adapter_index, 0);
    EXPECT_EQ(parameters.resolution_size[0], 0.0f);
    EXPECT_TRUE(parameters.windowed());
    EXPECT_EQ(parameters.refresh_rate(), 75);
}

TEST(RenderSettingsFile, BrokenOrMissingFileIsRewrittenAndRead) {
    const char* const broken[] = {nullptr, "", "<renderer_config><d3d_device", "not xml at all <<<"};
    for (const char* bytes : broken) {
        TempFolder folder;
        if (bytes)
            folder.write("renderer_settings.xml", bytes);
        kvl::DiskFileSystem disk(folder.path());
        D3DRenderDeviceParameters parameters;
        kvl::VariantMap settings;
        DefaultModeSource source = full_hd_display();
        source.default_settings_written = false;
        EXPECT_TRUE(read_or_rewrite_render_settings(disk, "renderer_settings.xml", fixture_adapters(), parameters,
                                                    settings, false, source))
            << (bytes ? bytes : "(missing)");
        EXPECT_EQ(folder.read("renderer_settings.xml"), fixture_default_text);
        EXPECT_EQ(parameters.resolution_size[0], 1920.0f);
        EXPECT_FALSE(parameters.windowed());
    }
}

TEST(RenderSettingsFile, ReadableFileStaysByteForByte) {
    TempFolder folder;
    const std::string user_file = "<renderer_config>\n  <d3d_device adapter_index=\"0\" resolution=\"800 600\" "
                                  "windowed=\"true\" refresh_rate=\"0\"/>\n</renderer_config>\n";
    folder.write("renderer_settings.xml", user_file);
    kvl::DiskFileSystem disk(folder.path());
    D3DRenderDeviceParameters parameters;
    kvl::VariantMap settings;
    EXPECT_FALSE(read_or_rewrite_render_settings(disk, "renderer_settings.xml", fixture_adapters(), parameters,
                                                 settings, false, DefaultModeSource{}));
    EXPECT_EQ(folder.read("renderer_settings.xml"), user_file);
    EXPECT_EQ(parameters.resolution_size[0], 800.0f);
}

TEST(RenderSettingsFile, DefaultThatCannotBePutInPlaceRaises) {
    TempFolder folder;
    kvl::DiskFileSystem disk(folder.path());
    D3DRenderDeviceParameters parameters;
    kvl::VariantMap settings;
    // The folder named as the file cannot be written: the default cannot be put in place.
    folder.make_dir("settings.xml");
    EXPECT_ANY_THROW(read_or_rewrite_render_settings(disk, "settings.xml", fixture_adapters(), parameters, settings,
                                                     false, full_hd_display()));
}

// The read switches the "Compiling xml file" lines off and gives the switch
// back as it found it, also when it ends by an error.
TEST(RenderSettingsFile, TheXmlCompileSwitchComesBackAlsoAfterAnError) {
    const bool before = kvl::XMLDocument::compile_enabled;
    for (const bool setting : {true, false}) {
        kvl::XMLDocument::compile_enabled = setting;
        TempFolder folder;
        kvl::DiskFileSystem disk(folder.path());
        D3DRenderDeviceParameters parameters;
        kvl::VariantMap settings;
        folder.make_dir("settings.xml");
        EXPECT_ANY_THROW(read_or_rewrite_render_settings(disk, "settings.xml", fixture_adapters(), parameters,
                                                         settings, false, full_hd_display()));
        EXPECT_EQ(kvl::XMLDocument::compile_enabled, setting);
        folder.write("renderer_settings.xml", "<renderer_config><d3d_device resolution=\"800 600\"/></renderer_config>");
        read_or_rewrite_render_settings(disk, "renderer_settings.xml", fixture_adapters(), parameters, settings, false,
                                        DefaultModeSource{});
        EXPECT_EQ(kvl::XMLDocument::compile_enabled, setting);
    }
    kvl::XMLDocument::compile_enabled = before;
}

TEST(RenderSettingsFile, VariableKindTable) {
    using kvl::Variant;
    struct Case {
        const char* name;
        Variant before; // nil: no entry yet
        const char* text;
        Variant expected;
    };
    const Case cases[] = {
        {"new_number", Variant(), "0.5", Variant(0.5f)},
        {"new_zero", Variant(), "0", Variant(0.0f)},
        {"new_string", Variant(), "yes", Variant("yes")},
        {"new_true", Variant(), "true", Variant(true)},
        {"new_false", Variant(), "false", Variant(false)},
        {"int_setting", Variant(int32_t(8)), "3.9", Variant(int32_t(3))},
        {"bool_setting", Variant(true), "yes", Variant(false)},
        {"bool_setting_true", Variant(false), "true", Variant(true)},
        {"number_setting", Variant(1.0f), "2.25", Variant(2.25f)},
        {"string_setting", Variant("high"), "0.5", Variant("0.5")},
    };
    kvl::VariantMap settings;
    std::string file = "<renderer_config><render_settings>";
    for (const Case& c : cases) {
        if (!c.before.is_nil())
            settings[kvl::idstring(c.name)] = c.before;
        file += std::string("<variable name=\"") + c.name + "\" value=\"" + c.text + "\"/>";
    }
    // Without both attributes an element changes nothing.
    file += "<variable name=\"no_value\"/><variable value=\"1\"/><other name=\"x\" value=\"1\"/>";
    file += "</render_settings></renderer_config>";
    TempFolder folder;
    folder.write("s.xml", file);
    kvl::DiskFileSystem disk(folder.path());
    D3DRenderDeviceParameters parameters;
    ASSERT_TRUE(parse_render_settings(disk, "s.xml", parameters, settings, false));
    for (const Case& c : cases)
        EXPECT_EQ(settings[kvl::idstring(c.name)], c.expected) << c.name;
    EXPECT_FALSE(settings.has(kvl::idstring("no_value")));
    EXPECT_FALSE(settings.has(kvl::idstring("x")));
}

} // namespace
