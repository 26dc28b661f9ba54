#pragma once
// The definition files of the animation project: a folder of two definition
// files, a character file, database entries of the four kinds, compiled
// animation files and an object file's compiled twin.
#include "../animation_project.h"

namespace animation_test {

// A 100 cm walk: the hips move 100 along y over one second; the spine
// turns a quarter about z; the head has no track.
inline std::vector<BoneKeys> walk_bones() {
    const float s = 0.70710678f;
    return {{"hips",
             {{0.0f, {0, 0, 0}}, {0.5f, {0, 50, 0}}, {1.0f, {0, 100, 0}}},
             {{0.0f, {0, 0, 0, 1}}, {1.0f, {0, 0, 0, 1}}}},
            {"spine", {{0.0f, {0, 0, 10}}}, {{0.0f, {0, 0, 0, 1}}, {1.0f, {0, 0, s, s}}}}};
}

// Still poses whose hips stand at x = tag, to tell the files apart.
inline std::string tagged_blb(float tag) {
    return animation_blb(2.0f, {{"hips", {{0.0f, {tag, 0, 0}}}, {{0.0f, {0, 0, 0, 1}}}}});
}

inline const char* const bones_definition = R"(<anim_def>
    <animatable_set name="hero_bones">
        <bone name="hips" root="true" alignment="true"/>
        <bone name="spine" alias="upper torso"/>
        <bone name="head" alias="upper"/>
    </animatable_set>
    <blend_set name="top" animatable_set="hero_bones"><blend alias="upper" weight="0.5"/></blend_set>
    <character name="villain" file="data/characters/villain.xml"/>
    <bogus/>
</anim_def>)";

inline const char* const hero_definition = R"(<anim_def>
    <animation_set name="hero" animatable_set="hero_bones">
        <anim name="walk" file="anims/walk.blb"/>
        <anim name="wave" file="anims/walk.blb" blend_set="top"><keys first="1"/><keys second="2"/></anim>
        <anim name="jump" file="jump"/>
        <anim name="idle" file="units\hero\idle.korvel"/>
        <anim name="fall" file="fall"/>
        <note/>
        <subset file="data/subsets/extra.xml"/>
        <subset file="hero_more"/>
    </animation_set>
</anim_def>)";

inline const char* const villain_definition = R"(<anim_def>
    <animatable_set name="villain_bones"><bone name="hips" alignment="true"/></animatable_set>
    <animation_set name="villain" animatable_set="villain_bones"><anim name="walk" file="anims/villain_walk.blb"/></animation_set>
</anim_def>)";

class DefinitionProject : public AnimationProject {
protected:
    void write_project() {
        write("data/anims/a_bones.xml", bones_definition);
        write("data/anims/b_hero.xml", hero_definition);
        write("data/characters/villain.xml", villain_definition);
        write("data/subsets/extra.xml", R"(<list><anim name="run" file="anims/run.blb"/></list>)");
        write("db/subsets/hero_more.xml", R"(<list><anim name="swim" file="anims/run.blb"/></list>)");
        write("db/defs/monster.xml", R"(<anim_def><animation_set name="monster" animatable_set="hero_bones">
            <anim name="roar" file="jump"/></animation_set></anim_def>)");
        write("anims/walk.blb", animation_blb(1.0f, walk_bones()));
        write("anims/villain_walk.blb", animation_blb(1.0f, walk_bones()));
        write("anims/run.blb", tagged_blb(1.0f));
        write("db/anims/jump.blb", tagged_blb(2.0f));
        write("compiled/win32/units/hero/idle.blb", tagged_blb(3.0f));
        write("units/hero/idle.korvel", "not read: the compiled twin is");
        write("compiled/win32/db/anims/fall.blb", tagged_blb(4.0f));
        open(db_entry("animation_definition", "monster", "db/defs/monster.xml") +
             db_entry("animation_subset", "hero_more", "db/subsets/hero_more.xml") +
             db_entry("animation_blob", "jump", "db/anims/jump.blb") +
             db_entry("animation", "fall", "db/anims/fall.korvel"));
    }
};

} // namespace animation_test
