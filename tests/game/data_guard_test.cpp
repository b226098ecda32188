// The data check over the game's content: copies of the shipped assets with one fault each
// are refused with the file, the object and the field, and the toy listing names the cubes
// every toy class sits on and then the toy classes on no cube.
#include "platform/app/check_data.h"
#include "platform/core/log.h"
#include "platform/scene/registry.h"
#include "support/assets_copy.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tc;

namespace {

using FaultyCopy = tc::testing::AssetsCopy;

// Runs the data check on one assets folder and hands back the printed report for the caller to
// search. Logging to stderr is off while the check runs, so the faults the tests plant do not fill
// the test output, and is turned on again afterwards. A wrong exit code is recorded without
// stopping, so the caller still gets the text and can show it in its own failure message.
std::string Check(const std::string& root, bool toyList, int expectCode) {
    Log::SetStderr(false);
    std::ostringstream out;
    EXPECT_EQ(CheckData(out, root, toyList), expectCode);
    Log::SetStderr(true);
    return out.str();
}

// Every case gets a fresh copy of the assets with one piece of text in one file replaced, so no
// fault can hide or cause another. The replaced text has to match the shipped file, down to the
// line break and indentation in the volume case; a change of layout in that asset calls for the
// same change here.
TEST(DataGuardTest, RefusesCubesAndShopsWithOneFaultEach) {
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        // Compared as the start of a report line. Where the text stops after a colon, as in the
        // cap_nowhere and music_nowhere cases, the file, object and field are fixed and the
        // wording of the reason is left free.
        const char* line;  // the problem reported
    } cases[] = {
        {"templates/cubes/SpeakerCube.json", R"({"GunAudio": {}})", R"({"GunAudios": {}})",
         "templates/cubes/SpeakerCube.json: SpeakerCube/Boombox: there is no component type \"GunAudios\""},
        {"templates/cubes/PlainCube.json", "\"overrides\": {", R"("overrides": {"": {"Soundswitch": {"buton": null}},)",
         "templates/cubes/PlainCube.json: PlainCube/Soundswitch front 0: Soundswitch: field \"buton\" is not set, and the "
         "toy does not work without it"},
        {"templates/shop/CubeShop.json", R"("Values": [0,)", R"("Values": [-5,)",
         "templates/shop/CubeShop.json: CubeShop: CubeSelect: Values[0] = -5 is out of range 0..100000"},
        {"templates/shop/CubeShop.json", R"("lvlValues": [0,)", R"("lvlValues": [1000,)",
         "templates/shop/CubeShop.json: CubeShop: CubeSelect: lvlValues[0] = 1000 is out of range 0..100"},
        {"templates/shop/BackShop.json", R"("Values": [0,)", R"("Values": [0, 250000,)",
         "templates/shop/BackShop.json: BackShop: BackSelect: Values[1] = 250000 is out of range 0..100000"},
        {"templates/cubes/PlainCube.json", R"("material": "cap_coral")", R"("material": "cap_nowhere")",
         "templates/cubes/PlainCube.json: PlainCube/Soundswitch front 0/Buton/Cap: MeshRenderer.material: "},
        {"templates/cubes/SpeakerCube.json", R"("clip": "music_play")", R"("clip": "music_nowhere")",
         "templates/cubes/SpeakerCube.json: SpeakerCube/Boombox: AudioSource.clip: "},
        {"templates/cubes/SpeakerCube.json", "\"volume\": 0.12,\n            \"outputAudioMixerGroup\": \"Music\"",
         "\"volume\": 0.12", "templates/cubes/SpeakerCube.json: SpeakerCube/Boombox: AudioSource: field "
         "\"outputAudioMixerGroup\" plays past the sound switches; set it to \"Music\" or \"Sfx\""},
        {"templates/switches/Justflip.json", "\"outputAudioMixerGroup\": \"Sfx\"", "\"outputAudioMixerGroup\": \"Master\"",
         "templates/switches/Justflip.json: Justflip: AudioSource: field \"outputAudioMixerGroup\" plays past"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FaultyCopy copy(c.file, c.from, c.to);
        const std::string out = Check(copy.root, false, 1);
        // A line break is put before both the report and the expected text, so a match can only
        // begin at the start of a line, the first one included. The same words in the middle of
        // another problem do not count.
        EXPECT_NE(("\n" + out).find(std::string("\n") + c.line), std::string::npos) << out;
    }
}

// The flow and the finds: a scene name the data gives (a button's changeScene, a shop's
// levelName) or a class loads must be in the build list; the play scene's background loader
// lists its shop's backgrounds; and a scene holds what the behaviours on it (and the toys of
// the cube it builds to play) look up by name or tag. Each broken copy is refused with the
// file, the object and the class or Type.field.
TEST(DataGuardTest, RefusesScenesTheFlowCannotReachAndScenesLackingWhatTheirBehavioursFind) {
    // A case may need several edits to leave a single fault. "Coin XP" is renamed both on the
    // object and in the field asa that names it, so what still fails is the lookup by the fixed
    // name. One edit can also give several problems: a wrong levelName in the cube shop's template
    // is reported for the template and again for the shop in HomeScene.
    struct Case {
        std::vector<FaultyCopy::Edit> edits;
        std::vector<std::string> lines;  // among the problems reported
    } cases[] = {
        {{{"scenes/HomeScene.json", R"("op": "changeScene", "arg": "BackgroundScene")", R"("op": "changeScene", "arg": "Backdrops")"}},
         {"scenes/HomeScene.json: CubeShop/Canvas/Backgrounds: Button.onClick: call 0: changeScene loads the scene "
          "\"Backdrops\", which scenes/build.json lacks"}},
        {{{"templates/shop/CubeShop.json", R"("levelName": "gamescene")", R"("levelName": "game scene")"}},
         {"templates/shop/CubeShop.json: CubeShop: CubeSelect.levelName: loads the scene \"game scene\", which "
          "scenes/build.json lacks",
          "scenes/HomeScene.json: CubeShop: CubeSelect.levelName: loads the scene \"game scene\", which scenes/build.json lacks"}},
        {{{"templates/shop/BackShop.json", R"("levelName": "gamescene")", R"("levelName": "Play")"}},
         {"templates/shop/BackShop.json: BackShop: BackSelect.levelName: loads the scene \"Play\", which scenes/build.json lacks"}},
        {{{"scenes/build.json", R"("Shop",)", ""}}, {"scenes/build.json: the game loads scene \"Shop\" ("}},
        {{{"scenes/build.json", R"("OrvaneAdsExample",)", ""}},
         {"scenes/build.json: the game loads scene \"OrvaneAdsExample\" (SetupExample), which the list lacks"}},
        {{{"scenes/gamescene.json", R"("shop": "BackShop", "boks": ["Meadow", )", R"("shop": "BackShop", "boks": [)"}},
         {"scenes/gamescene.json: BackLoader: BackLoader: boks (6 backgrounds) differ from the backgrounds of its shop "
          "\"BackShop\" (7)"}},
        {{{"scenes/gamescene.json", R"("shop": "BackShop")", R"("shop": "CubeShop")"}},
         {"scenes/gamescene.json: BackLoader: BackLoader: its shop \"CubeShop\" has no BackSelect"}},
        {{{"scenes/gamescene.json", R"("name": "Coin XP")", R"("name": "Coin Jar")"},
          {"scenes/gamescene.json", R"("asa": "Coin XP")", R"("asa": "Coin Jar")"}},
         {"scenes/gamescene.json: Level Show: LevelUpShow: finds the object \"Coin XP\", which the scene lacks",
          "scenes/gamescene.json: CubeLoader: CubeLoader: finds the object \"Coin XP\", which the scene lacks"}},
        {{{"scenes/gamescene.json", R"({"name": "Vibration", "tag": "vibratemanager"})", R"({"name": "Vibration"})"}},
         {"scenes/gamescene.json: CubeLoader: CubeLoader: finds an object tagged \"vibratemanager\", which the scene lacks"}},
        {{{"scenes/ViewTest.json", R"("tag": "Player")", R"("tag": "Untagged")"},
          {"scenes/ViewTest.json", R"({"CameraMove": {"canDrag": true,)", R"({"LockSurface": {}}, {"CameraMove": {"canDrag": true,)"}},
         {"scenes/ViewTest.json: Main Camera: CameraMove: finds an object tagged \"Player\", which the scene lacks",
          "scenes/ViewTest.json: Main Camera: LockSurface: finds an object tagged \"Player\", which the scene lacks"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        FaultyCopy copy(c.edits);
        // The expected code stays 1 even where two problems are listed, so it says that the data
        // was refused and not how many faults there are.
        const std::string out = Check(copy.root, false, 1);
        // Each expected line must be in the report, in whatever order; further problems that
        // follow from the same edit are allowed.
        for (const std::string& line : c.lines)
            EXPECT_NE(("\n" + out).find("\n" + line), std::string::npos) << line << "\n" << out;
    }
}

// The listing names every toy class once: with its cubes, or on the closing line of the
// toys placed on no cube. A cube taken away takes its toys with it.
TEST(DataGuardTest, ListsEveryToyClassWithItsCubesAndEndsWithTheUnplaced) {
    // Splits a report into a map from toy class to its cubes and a list of the unplaced classes.
    // Reading starts at the listing's heading, so problems printed before it are skipped. With no
    // heading, find gives npos and substr throws, which fails the test.
    auto parse = [](const std::string& out, std::map<std::string, std::string>& placed, std::vector<std::string>& unplaced) {
        std::istringstream in(out.substr(out.find("toy classes and the cubes they sit on:\n")));
        std::string line, last;
        std::getline(in, line);
        // Runs over the indented lines and leaves the first line that is not indented in line,
        // which is then checked as the closing one. "  ParamSpeaker: SpeakerCube" has its colon at
        // 14, so the 12 characters from position 2 become the key and "SpeakerCube" the value.
        while (std::getline(in, line) && line.starts_with("  ")) {
            const size_t colon = line.find(": ");
            placed[line.substr(2, colon - 2)] = line.substr(colon + 2);
        }
        EXPECT_TRUE(line.starts_with("placed on no cube: ")) << line;
        // 19 is the length of "placed on no cube: ". The rest is cut at the commas, and the space
        // after each comma is dropped.
        std::istringstream names(line.substr(19));
        for (std::string n; std::getline(names, n, ',');) unplaced.push_back(n.substr(n.starts_with(" ") ? 1 : 0));
        // A lone "none" means an empty list, and must not be counted as a class when the sizes are
        // added up below.
        if (unplaced == std::vector<std::string>{"none"}) unplaced.clear();
    };

    const std::string out = Check(TOYCUBE_SOURCE_DIR "/assets", true, 0);
    std::map<std::string, std::string> placed;
    std::vector<std::string> unplaced;
    parse(out, placed, unplaced);
    size_t toys = 0;
    // Types that are no toys, or that have no create function, are not expected in the listing.
    for (const ComponentType* t : Registry::Types())
        if (Registry::Info(*t)->toy && t->create) {
            ++toys;
            // The sum is 1 only when the class is in exactly one of the two places: 0 means it was
            // forgotten, 2 that it is both placed and unplaced, or unplaced twice.
            EXPECT_EQ(placed.count(t->name) + std::count(unplaced.begin(), unplaced.end(), t->name), 1u) << t->name;
        }
    // The loop above finds missing toys; equal totals also rule out names in the listing that are
    // not toys.
    EXPECT_EQ(placed.size() + unplaced.size(), toys) << out;
    // Indexing the map adds an empty entry for a missing class, so these lookups have to come
    // after the sizes are compared.
    EXPECT_EQ(placed["ParamSpeaker"], "SpeakerCube");
    EXPECT_NE(placed["Soundswitch"].find("PlainCube"), std::string::npos);
    EXPECT_NE(placed["ConsoleItemWheel"].find("ConsoleCube"), std::string::npos);

    FaultyCopy noSpeakers("templates/cubes/SpeakerCube.json", "", "");
    std::map<std::string, std::string> placed2;
    std::vector<std::string> unplaced2;
    // The faulty copy is refused with code 1, yet the listing must still be printed whole.
    // ParamSpeaker sat on SpeakerCube alone, so it has to move from the map to the unplaced names.
    parse(Check(noSpeakers.root, true, 1), placed2, unplaced2);
    EXPECT_EQ(placed2.count("ParamSpeaker"), 0u);
    EXPECT_EQ(std::count(unplaced2.begin(), unplaced2.end(), "ParamSpeaker"), 1);
}

}  // namespace
