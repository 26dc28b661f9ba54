// The render-template database on template files read through the virtual
// file system: method choice, merging and unloading of configurations,
// sorting, technique numbers, declarations and the script classes.
#include "korvelx/materials/render_template_database.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include "../files/temp_folder.h"
#include "../script/script_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kvl::idstring;
using kvl::RenderTemplate;
using kvl::RenderTemplateDatabase;
using kvl::script_test::eval;
using kvl::script_test::run;

std::string template_file(const std::string& templates) {
    return "<korvel_render_system><render_templates>" + templates + "</render_templates></korvel_render_system>";
}

// A template with one technique "default" drawn by the method of that name.
std::string simple_template(const std::string& name, const std::string& method, int sort_value = 0) {
    return "<render_template name=\"" + name + "\" sort_value=\"" + std::to_string(sort_value) +
           "\"><technique name=\"default\"><method name=\"" + method + "\"/></technique></render_template>";
}

class TemplateFiles : public ::testing::Test {
protected:
    TemplateFiles() : _files(std::make_unique<kvl::DiskFileSystem>(folder.path())) {}

    void write(const std::string& name, const std::string& text) { folder.write(name, text); }
    // The shader name of a template's technique, or "<none>" without the template.
    std::string shader_of(const std::string& name, const std::string& technique = "default") const {
        const RenderTemplate* t = database.find(idstring(name.c_str()));
        if (!t)
            return "<none>";
        const int32_t index = database.technique_index(idstring(technique.c_str()));
        if (index < 0 || static_cast<size_t>(index) >= const_cast<RenderTemplate*>(t)->entries().size())
            return "";
        return const_cast<RenderTemplate*>(t)->entries()[static_cast<size_t>(index)].first.to_string();
    }
    std::vector<std::string> names_in_order() const {
        std::vector<std::string> names;
        for (const auto& t : database.templates())
            names.push_back(t->name().to_string());
        return names;
    }

    kvl_test::TempFolder folder;
    kvl::VirtualFileSystem _files;
    RenderTemplateDatabase database;
};

TEST(RenderTemplateRequirements, ClausesAgainstAMap) {
    kvl::VariantMap caps;
    caps[idstring("a")] = kvl::Variant(true);
    caps[idstring("off")] = kvl::Variant(false);
    caps[idstring("b")] = kvl::Variant(int32_t(1));
    caps[idstring("mode")] = kvl::Variant("low");
    caps[idstring("text_true")] = kvl::Variant("true");
    const struct {
        const char* text;
        bool met;
    } cases[] = {
        {"", true},          {"a", true},           {"off", false},         {"missing", false},
        {"text_true", false}, {"a|b=1", true},      {"a|b=2", false},       {"off|b=1", false},
        {"b=1|a", true},     {"quality=2", false},  {"mode=high", false},   {"mode=low", true},
        {"b=1x", true},      {"b=01", true},        {"quality=2147483647", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl::requirements_met(c.text, &caps), c.met) << c.text;
    EXPECT_TRUE(kvl::requirements_met("anything=2", nullptr));
}

TEST_F(TemplateFiles, TheFirstPassingMethodOfATechniqueIsRecorded) {
    kvl::VariantMap caps;
    caps[idstring("sm3")] = kvl::Variant(true);
    kvl::RenderingEnvironment environment(false);
    environment.capabilities = &caps;
    (*environment.render_settings)[idstring("quality")] = kvl::Variant(int32_t(1));
    write("t.xml", template_file(R"(
        <render_template name="T">
          <technique name="default">
            <method name="xbox" platforms="XENON"/>
            <method name="lit_sm3" platforms="XENON PCD3D9" required_caps="sm3" required_settings="quality=1"/>
            <method name="lit"/>
          </technique>
          <technique name="shadow_caster">
            <method name="deep" required_settings="quality=2"/>
            <method name="fancy" required_caps="sm4"/>
          </technique>
          <technique><method name="nameless_technique"/></technique>
          <technique name="depth">
            <method platforms="PCD3D9"/>
            <method name="depth_only"/>
          </technique>
        </render_template>)"));
    database.load_config("t.xml", 0);
    EXPECT_EQ(shader_of("T"), "lit_sm3");
    // The failing technique is numbered only if another template names it.
    EXPECT_EQ(database.technique_index("shadow_caster"), -1);
    EXPECT_EQ(shader_of("T", "depth"), "depth_only");
    EXPECT_EQ(database.techniques(), (std::vector<idstring>{"default", "depth"}));
    EXPECT_EQ(database.find("T")->entries().size(), 2u);
}

TEST_F(TemplateFiles, LoadingTheSameFileTwiceChangesOnlyItsPriority) {
    write("a.xml", template_file(simple_template("T", "first")));
    database.load_config("a.xml", 1);
    EXPECT_EQ(database.generation(), 1u);
    write("a.xml", template_file(simple_template("T", "changed_on_disk")));
    kvl::LogCapture log;
    database.load_config("a.xml", 0);
    EXPECT_TRUE(log.contains("INF", "[RenderTemplateDatabase] Config file: a.xml already loaded. Changing priority."));
    EXPECT_EQ(database.generation(), 1u);
    EXPECT_EQ(shader_of("T"), "first");
    EXPECT_EQ(database.config("a.xml")->priority, 0);
    // Priority 0 now: it unloads.
    database.unload_config("a.xml");
    EXPECT_EQ(database.find("T"), nullptr);
    EXPECT_TRUE(log.contains("INF", "[RenderTemplateDatabase] RenderTemplateDatabase: a.xml unloaded. "));
    EXPECT_EQ(database.generation(), 2u);
}

TEST_F(TemplateFiles, TheMostRecentlyLoadedDefinitionWins) {
    write("a.xml", template_file(simple_template("T", "from_a") + simple_template("OnlyA", "a")));
    write("b.xml", template_file(simple_template("T", "from_b")));
    database.load_config("a.xml", 0);
    database.load_config("b.xml", 0);
    EXPECT_EQ(shader_of("T"), "from_b");
    database.unload_config("b.xml");
    EXPECT_EQ(shader_of("T"), "from_a");
    database.load_config("b.xml", 0);
    database.unload_config("a.xml");
    EXPECT_EQ(shader_of("T"), "from_b");
    EXPECT_EQ(shader_of("OnlyA"), "<none>");
    database.unload_config("b.xml");
    EXPECT_TRUE(database.templates().empty());
    // Techniques are never forgotten.
    EXPECT_EQ(database.technique_index("default"), 0);
}

TEST_F(TemplateFiles, RefusedUnloadsLeaveTheDatabaseAsItWas) {
    write("start.xml", template_file(simple_template("T", "lit")));
    database.load_config("start.xml", 1);
    kvl::LogCapture log;
    database.unload_config("start.xml");
    database.unload_config("never.xml");
    EXPECT_TRUE(log.contains("WRN", "[RenderTemplateDatabase] Failed unloading template database with name: "
                                    "start.xml - database write protected!"));
    EXPECT_TRUE(log.contains("WRN", "[RenderTemplateDatabase] Failed unloading RenderTemplateDatabase: never.xml, "
                                    "no template database with that name loaded. "));
    EXPECT_EQ(shader_of("T"), "lit");
    EXPECT_EQ(database.generation(), 1u);
}

TEST_F(TemplateFiles, EqualSortValuesKeepTheirOrder) {
    write("s.xml", template_file(simple_template("A", "a", 5) + simple_template("B", "b", -1) +
                                 simple_template("C", "c", 5)));
    database.load_config("s.xml", 0);
    EXPECT_EQ(names_in_order(), (std::vector<std::string>{"B", "A", "C"}));
    for (size_t i = 0; i < database.templates().size(); ++i)
        EXPECT_EQ(database.find(database.templates()[i]->name()), database.templates()[i].get());
}

TEST_F(TemplateFiles, FilesThatLoadNothing) {
    write("other.xml", "<render_system><render_templates>" + simple_template("T", "lit") +
                           "</render_templates></render_system>");
    write("empty.xml", "");
    kvl::LogCapture log;
    for (const char* name : {"other.xml", "missing.xml", "empty.xml"}) {
        database.load_config(name, 0);
        EXPECT_EQ(database.config(name), nullptr) << name;
    }
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(database.generation(), 0u);
    EXPECT_TRUE(database.templates().empty());
}

TEST_F(TemplateFiles, ARepeatedNameContinuesTheFirstDefinition) {
    write("r.xml", template_file(R"(
        <render_template name="T" sort_value="4" bind_shader_parameters="true">
          <technique name="default"><method name="one"/></technique>
          <shader_input_declaration><variable name="a"/></shader_input_declaration>
        </render_template>
        <render_template name="T">
          <technique name="shadow"><method name="two"/></technique>
          <technique name="default"><method name="three"/></technique>
          <shader_input_declaration><variable name="b"/></shader_input_declaration>
        </render_template>)"));
    database.load_config("r.xml", 0);
    const RenderTemplate* t = database.find("T");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sort_value(), 0);
    EXPECT_FALSE(t->bind_shader_parameters());
    // A later pair of a technique replaces the earlier one.
    EXPECT_EQ(shader_of("T"), "three");
    EXPECT_EQ(shader_of("T", "shadow"), "two");
    ASSERT_NE(t->declaration(), nullptr);
    EXPECT_EQ(t->declaration()->variables.size(), 2u);
}

TEST_F(TemplateFiles, TechniquesAreNumberedInTheOrderFirstMet) {
    // Names within a file walk in text order, files from the last loaded.
    write("a.xml", template_file(R"(<t name="Z"><technique name="zeta"><method name="m"/></technique></t>
                                    <t name="Y"><technique name="gamma"><method name="m"/></technique>
                                                <technique name="alpha"><method name="m"/></technique></t>)"));
    write("b.xml", template_file(R"(<t name="A"><technique name="beta"><method name="m"/></technique></t>)"));
    database.load_config("a.xml", 0);
    database.load_config("b.xml", 0);
    EXPECT_EQ(database.techniques(), (std::vector<idstring>{"gamma", "alpha", "zeta", "beta"}));
    EXPECT_EQ(database.technique_count(), 4u);
    // Y's table reaches index 1 only; Z's has the empty name below index 2.
    EXPECT_EQ(database.find("Y")->entries().size(), 2u);
    ASSERT_EQ(database.find("Z")->entries().size(), 3u);
    EXPECT_TRUE(database.find("Z")->entries()[0].first.empty());
    database.unload_config("a.xml");
    EXPECT_EQ(database.technique_index("zeta"), 2);
    EXPECT_EQ(database.find("A")->entries().size(), 4u);
}

TEST_F(TemplateFiles, DeclarationsReadEveryVariableAndChannel) {
    write("d.xml", template_file(R"(
        <render_template name="T">
          <shader_input_declaration>
            <variable type="matrix" name="m"/>
            <variable name="s" min="-1" max="2.5" ui_type="slider"/>
            <variable type="vector3" name="v" default="1 2 3" step="0.5"/>
            <variable type="texture" name="tex" expects_gamma_corrected="true"/>
            <variable type="texture" name="plain" expects_gamma_corrected="TRUE"/>
            <vertex_declaration>
              <channel component="1" type="3"/>
              <ignored/>
              <custom_channel component="20">
                <a ui_name="x" min="1" max="2" step="0.1" default="1.5"/><b ui_name="y"/><c/><d/><e ui_name="late"/>
              </custom_channel>
            </vertex_declaration>
          </shader_input_declaration>
        </render_template>)"));
    database.load_config("d.xml", 0);
    const kvl::ShaderInputDeclaration* d = database.find("T")->declaration();
    ASSERT_NE(d, nullptr);
    using D = kvl::ShaderInputDeclaration;
    ASSERT_EQ(d->variables.size(), 5u);
    EXPECT_EQ(d->variables[0].type, D::SCALAR);
    const auto& s = dynamic_cast<const D::ScalarVariableSettings&>(*d->variables[1].settings);
    EXPECT_EQ(s.min, -1.0f);
    EXPECT_EQ(s.max, 2.5f);
    EXPECT_EQ(s.step, 0.0f);
    EXPECT_EQ(s.default_value, 0.0f);
    const auto& v = dynamic_cast<const D::Vector3VariableSettings&>(*d->variables[2].settings);
    EXPECT_EQ(v.default_value, kvl::Vector3(1, 2, 3));
    EXPECT_EQ(v.min, kvl::Vector3());
    EXPECT_TRUE(dynamic_cast<const D::TextureVariableSettings&>(*d->variables[3].settings).expects_gamma_corrected);
    EXPECT_FALSE(dynamic_cast<const D::TextureVariableSettings&>(*d->variables[4].settings).expects_gamma_corrected);
    ASSERT_EQ(d->channels.size(), 2u);
    EXPECT_EQ(d->channels[0].component, 1);
    EXPECT_EQ(d->channels[0].type, 3);
    EXPECT_EQ(d->channels[0].custom, nullptr);
    EXPECT_EQ(d->channels[1].component, 20);
    EXPECT_EQ(d->channels[1].type, 0);
    ASSERT_NE(d->channels[1].custom, nullptr);
    const auto& custom = *d->channels[1].custom;
    EXPECT_EQ(custom[0].ui_name, idstring("x"));
    EXPECT_EQ(custom[0].default_value, 1.5f);
    EXPECT_EQ(custom[1].ui_name, idstring("y"));
    EXPECT_EQ(custom[1].min, 0.0f);
    EXPECT_TRUE(custom[3].ui_name.empty());
}

class TemplateScripts : public TemplateFiles {
protected:
    TemplateScripts() {
        write("v.xml", template_file(R"(
            <render_template name="lit:FOG" bind_shader_parameters="true">
              <technique name="default"><method name="lit"/></technique>
              <shader_input_declaration>
                <variable type="matrix" name="m" min="3"/>
                <variable type="vector3" name="v" ui_name="Colour" default="1 2 3"/>
                <variable type="texture" name="t" ui_type="picker" expects_gamma_corrected="true"/>
              </shader_input_declaration>
            </render_template>
            <render_template name="bare"/>)"));
        database.load_config("v.xml", 0);
        database.push(L);
        lua_setglobal(L, "db");
    }

    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

TEST_F(TemplateScripts, NamesAndDefines) {
    EXPECT_EQ(eval(L, "db:render_template_name_from_defines('lit', {'SKIN', 'FOG'})"), "lit:FOG:SKIN");
    EXPECT_EQ(eval(L, "db:render_template_name_from_defines('lit')"), "lit");
    EXPECT_EQ(eval(L, "db:render_template_name_from_defines('lit', {})"), "lit");
    run(L, "r = db:render_template_name_to_defines('lit:FOG:SKIN')");
    EXPECT_EQ(eval(L, "r.shader .. '/' .. #r.defines .. '/' .. r.defines[1] .. '/' .. r.defines[2]"), "lit/2/FOG/SKIN");
    run(L, "r = db:render_template_name_to_defines('plain')");
    EXPECT_EQ(eval(L, "r.shader .. '/' .. #r.defines"), "plain/0");
    EXPECT_EQ(eval(L, "db.type_name"), "RenderTemplateDatabase");
}

TEST_F(TemplateScripts, TemplatesAndTheirVariables) {
    run(L, "t = db:render_template('lit:FOG')");
    EXPECT_EQ(eval(L, "t:name()"), "lit:FOG");
    EXPECT_EQ(eval(L, "t:bind_shader_parameters()"), "true");
    EXPECT_EQ(eval(L, "db:render_template('nothing')"), "nil");
    run(L, "vs = t:variables()");
    EXPECT_EQ(eval(L, "#vs"), "3");
    EXPECT_EQ(eval(L, "vs[1].type .. ' ' .. vs[1].name .. ' ' .. vs[1].ui_type .. ' ' .. vs[1].min .. ' ' .. vs[1].max"),
              "scalar m scalar 3 0");
    EXPECT_EQ(eval(L, "vs[2].type .. ' ' .. vs[2].ui_name .. ' ' .. type(vs[2].default) .. ' ' .. type(vs[2].min)"),
              "vector3 Colour userdata userdata");
    EXPECT_EQ(eval(L, "vs[3].type .. ' ' .. vs[3].ui_type .. ' ' .. tostring(vs[3].expects_gamma_corrected)"),
              "texture picker true");
    EXPECT_EQ(eval(L, "vs[3].min"), "nil");
    EXPECT_EQ(eval(L, "#db:render_template('bare'):variables()"), "0");
}

TEST_F(TemplateScripts, AHandleFollowsItsTemplateAcrossRebuilds) {
    run(L, "t = db:render_template('bare')");
    write("more.xml", template_file(simple_template("another", "m", -5)));
    database.load_config("more.xml", 0);
    EXPECT_EQ(eval(L, "t:name()"), "bare");
    EXPECT_EQ(database.templates().front()->name(), idstring("another"));
    run(L, "u = db:render_template('another')");
    database.unload_config("more.xml");
    EXPECT_EQ(eval(L, "u:alive()"), "false");
    EXPECT_EQ(eval(L, "t:alive()"), "true");
}

} // namespace
