// Clip animations and animators: timing over a clip's length, wrap modes, the animator's
// last play in a frame, tracks on children, clip files.
#include "platform/anim/animation.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/fx/light.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/scene/assets.h"
#include "platform/scene/scene_data.h"
#include "support/engine_fixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tc;
using tc::testing::EngineTest;
using json = nlohmann::json;

namespace {

// A clip moving the object's x from 0 to 1 over 0.5 s.
std::shared_ptr<AnimationClip> slide(const char* name, WrapMode wrap = WrapMode::Once,
                                     Interpolation ip = Interpolation::Linear) {
    auto c = std::make_shared<AnimationClip>(name, 0.5f, wrap);
    // The empty path aims the track at the animated object itself. Both keys span the whole clip,
    // so with linear easing x is simply time / 0.5: after 0.25 s it is 0.5.
    c->AddTrack("", AnimProperty::LocalPosition, ip).Key(0, Vector3(0, 0, 0)).Key(0.5f, Vector3(1, 0, 0));
    return c;
}

// Copies out the data of the recorded events of one kind, in recorded order, so a test can check
// both how many there were and their sequence.
std::vector<json> eventsOf(std::string_view kind) {
    std::vector<json> out;
    for (auto& e : Events::All())
        if (e.kind == kind) out.push_back(e.data);
    return out;
}

using AnimTest = EngineTest;

// The first step after Play shows the first pose; each later frame moves on 1/60 s.
TEST_F(AnimTest, AClipPlaysForItsLengthAndWrapsByItsMode) {
    struct Case {
        WrapMode wrap;
        Interpolation ip;
        // Frames run after the one that shows the first pose, so the clip's time is this / 60 s:
        // 15 gives 0.25 s, and 30 gives 0.5 s, the full length.
        int framesAfterFirst;
        float x;
        bool playing;
    };
    // The Smooth row follows 3t² - 2t³: 6 frames are 0.1 s, t = 0.1 / 0.5 = 0.2, and 0.12 - 0.016
    // = 0.104. PingPong takes 1 s there and back, so 40 frames (0.667 s) are 0.167 s into the
    // return, x = 1 - 1/3, and 75 frames (1.25 s) are 0.25 s into the next way out, x = 0.5.
    const Case cases[] = {
        {WrapMode::Once, Interpolation::Linear, 0, 0.0f, true},
        {WrapMode::Once, Interpolation::Linear, 15, 0.5f, true},
        {WrapMode::Once, Interpolation::Linear, 29, 29 / 30.0f, true},
        {WrapMode::Once, Interpolation::Linear, 30, 1.0f, false},   // reached its length: last pose, over
        {WrapMode::Once, Interpolation::Linear, 45, 1.0f, false},   // holds it
        {WrapMode::Once, Interpolation::Smooth, 6, 0.104f, true},  // eased: 0.2 of the way in time
        {WrapMode::Loop, Interpolation::Linear, 40, 1 / 3.0f, true},      // 0.667 s: 0.167 into the second turn
        {WrapMode::PingPong, Interpolation::Linear, 40, 2 / 3.0f, true},  // on its way back
        {WrapMode::PingPong, Interpolation::Linear, 75, 0.5f, true},      // 1.25 s: forward again
    };
    for (const Case& c : cases) {
        GameObject* go = world().Create("Slider");
        auto* anim = go->AddComponent<Animation>();
        anim->clip = slide("slide", c.wrap, c.ip);
        ASSERT_TRUE(anim->Play());
        EXPECT_TRUE(anim->IsPlaying("slide"));
        // The extra 1 is the step that shows time 0; without it every row would be checked 1/60 s
        // too early.
        frame(1 + c.framesAfterFirst);
        // Names the row in the failure messages of the checks below it, until this turn of the
        // loop ends.
        SCOPED_TRACE(::testing::Message() << "wrap " << int(c.wrap) << ", " << c.framesAfterFirst << " frames");
        EXPECT_NEAR(go->transform()->localPosition().x, c.x, 1e-4f);
        EXPECT_EQ(anim->IsPlaying("slide"), c.playing);
        EXPECT_EQ(anim->isPlaying(), c.playing);
        EXPECT_FALSE(anim->IsPlaying("other"));
        // Removed at once, not at the end of a frame, so the next row starts with no earlier
        // slider in the world.
        world().DestroyImmediate(go);
    }
}

// Only one clip plays at a time on an Animation. A call that cannot start a clip returns false and
// leaves the one playing as it was.
TEST_F(AnimTest, PlayingByNameStartsOverAndStopsTheOtherClip) {
    GameObject* go = world().Create("Flip");
    auto* anim = go->AddComponent<Animation>();
    anim->AddClip(slide("flip1"));
    anim->AddClip(slide("flip2"));

    ASSERT_TRUE(anim->Play("flip1"));
    // 20 frames bring flip1 to 19 / 60 = 0.317 s, x about 0.63, so the 0 read after the switch can
    // only be flip2's own first pose.
    frame(20);
    ASSERT_TRUE(anim->Play("flip2"));
    EXPECT_TRUE(anim->IsPlaying("flip2"));
    EXPECT_FALSE(anim->IsPlaying("flip1"));
    frame(1);
    EXPECT_NEAR(go->transform()->localPosition().x, 0.0f, 1e-6f);  // flip2 from its start

    // An unknown name is logged and refused, and flip2 must still be playing afterwards.
    EXPECT_FALSE(anim->Play("flip3"));
    EXPECT_TRUE(Log::Contains("Animation on \"Flip\" has no clip \"flip3\"."));
    EXPECT_TRUE(anim->IsPlaying("flip2"));
    // AddClip only makes clips known by name; Play without a name needs the clip field, which this
    // test leaves unset.
    EXPECT_FALSE(anim->Play());  // no default clip

    anim->Stop("flip1");  // not the one playing
    EXPECT_TRUE(anim->isPlaying());
    anim->Stop();
    EXPECT_FALSE(anim->isPlaying());

    // Disabled or inactive: nothing plays.
    go->SetActive(false);
    EXPECT_FALSE(anim->Play("flip1"));
    EXPECT_FALSE(anim->isPlaying());

    // Only the two plays that started are recorded: the unknown name, the missing default and the
    // play on the inactive object leave no event.
    auto played = eventsOf("animation");
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0], (json{{"object", "Flip"}, {"clip", "flip1"}}));
    EXPECT_EQ(played[1], (json{{"object", "Flip"}, {"clip", "flip2"}}));
}

// Like the light switch: a press plays "onoff1", then the off branch "onoff2" in the
// same frame; only the last shows and is recorded.
struct Lever : Behaviour {
    // Not owned. The test must set it before a frame in which plays holds a name, since Update
    // uses it without a check.
    Animator* anim = nullptr;
    // State names the test queues between frames; the next Update requests them in this order.
    std::vector<std::string> plays;
    void Update() override {
        for (auto& s : plays) anim->Play(s);
        // Each name is requested once. If the list stayed, every later frame would ask for the
        // same states again and override what the test plays between frames.
        plays.clear();
    }
};

TEST_F(AnimTest, TheLastAnimatorPlayInAFrameWins) {
    GameObject* go = world().Create("Lever");
    auto* anim = go->AddComponent<Animator>();
    // Each pose holds its own constant x, so reading x tells which state is shown; only y moves
    // during the 0.2 s.
    auto pose = [](const char* name, float x) {
        auto c = std::make_shared<AnimationClip>(name, 0.2f);
        c->AddTrack("", AnimProperty::LocalPosition).Key(0, Vector3(x, 0, 0)).Key(0.2f, Vector3(x, 1, 0));
        return c;
    };
    // State and clip names differ on purpose of the check: currentState must give "onoff1", the
    // state, and not "a", the clip.
    anim->AddState("onoff1", pose("a", 1));
    anim->AddState("onoff2", pose("b", 2));
    anim->AddState("idle", pose("c", 3));
    auto* lever = go->AddComponent<Lever>();
    lever->anim = anim;

    // The unknown name comes last, to show that a refused request does not displace the valid one
    // before it.
    lever->plays = {"onoff1", "onoff2", "nosuch"};
    // One frame is enough: the plays made in Update are taken up by the animator's step later in
    // the same frame, so the pose is already visible.
    frame();
    EXPECT_EQ(anim->currentState(), "onoff2");
    EXPECT_TRUE(anim->IsInState("onoff2"));
    EXPECT_FLOAT_EQ(go->transform()->localPosition().x, 2.0f);
    EXPECT_TRUE(Log::Contains("Animator on \"Lever\" has no state \"nosuch\"."));

    // A Play between frames counts for the next frame; the Update's play comes later.
    anim->Play("idle");
    lever->plays = {"onoff1"};
    frame();
    EXPECT_EQ(anim->currentState(), "onoff1");

    // A request waits for the step: the state read before it is the old one.
    anim->Play("idle");
    EXPECT_EQ(anim->currentState(), "onoff1");
    frame();
    EXPECT_EQ(anim->currentState(), "idle");
    EXPECT_TRUE(anim->isPlaying());
    // The clip's time was 0 on the frame that entered the state, so 13 more frames make 0.217 s,
    // just past its 0.2 s.
    frame(13);
    EXPECT_FALSE(anim->isPlaying());  // its 0.2 s clip is over; the state stays
    EXPECT_EQ(anim->currentState(), "idle");

    // Six requests were made but three states entered. "onoff1" and the first "idle" were replaced
    // before a step took them up, and "nosuch" was refused, so none of those is recorded.
    std::vector<std::string> states;
    for (auto& e : eventsOf("animator")) states.push_back(e["state"]);
    EXPECT_EQ(states, (std::vector<std::string>{"onoff2", "onoff1", "idle"}));
}

TEST_F(AnimTest, AnAnimatorEntersItsDefaultStateWhenEnabled) {
    GameObject* go = world().Create("Disc");
    // Inactive before the component is added, so that the animator is first enabled by
    // SetActive(true), when its states and defaultState are already filled in.
    go->SetActive(false);
    auto* anim = go->AddComponent<Animator>();
    anim->AddState("tronstick", slide("spin", WrapMode::Loop));
    anim->defaultState = "tronstick";
    anim->Play("tronstick");  // inactive: ignored
    go->SetActive(true);
    frame();
    EXPECT_EQ(anim->currentState(), "tronstick");
    go->SetActive(false);
    // Deactivating clears the state immediately, with no frame in between. An animator enabled
    // again therefore does not resume from the old state.
    EXPECT_EQ(anim->currentState(), "");
    EXPECT_FALSE(anim->isPlaying());
    // One entry in all: the ignored Play recorded nothing, and neither did leaving the state.
    EXPECT_EQ(Events::Count("animator"), 1);
}

// Tracks reach children by path, switch objects and lights, and tint the renderer's own
// material. A track that switches objects off while the step runs stops what it hides.
TEST_F(AnimTest, TracksDriveChildrenFlagsLightsAndColours) {
    GameObject* root = world().Create("Lamp");
    GameObject* lid = world().Create("Lid", nullptr, root->transform());
    GameObject* bulb = world().Create("Bulb", nullptr, lid->transform());
    auto* light = bulb->AddComponent<Light>();
    light->setEnabled(false);
    // Drops what the setup recorded, such as the light being switched off, so the count at the end
    // covers the clip's run alone.
    Events::Clear();
    auto shared = std::make_shared<Material>("Glass", Color(0.2f, 0.2f, 0.2f, 1));
    auto* renderer = bulb->AddComponent<MeshRenderer>();
    renderer->setSharedMaterial(shared);
    auto* bulbAnim = bulb->AddComponent<Animation>();
    // A looping clip never ends by itself, so when it is found stopped later, hiding the lid must
    // be the cause.
    bulbAnim->clip = slide("wobble", WrapMode::Loop);

    auto clip = std::make_shared<AnimationClip>("lighton", 1.0f);
    clip->AddTrack("Lid/Bulb", AnimProperty::LightEnabled).Key(0, false).Key(0.5f, true);
    clip->AddTrack("Lid/Bulb", AnimProperty::MaterialColor).Key(0, Color(0, 0, 0, 1)).Key(1, Color(1, 0.5f, 0, 1));
    clip->AddTrack("Lid", AnimProperty::LocalRotation).Key(0, Vector3(0, 0, 0)).Key(1, Vector3(0, 180, 0));
    clip->AddTrack("Lid", AnimProperty::Active).Key(0, true).Key(0.75f, false);
    // A path that leads nowhere costs only this track: Play still succeeds with a logged warning,
    // and the other tracks run.
    clip->AddTrack("Missing/Child", AnimProperty::LocalScale).Key(0, Vector3(2));
    auto* anim = root->AddComponent<Animation>();
    anim->clip = clip;
    ASSERT_TRUE(anim->Play());
    ASSERT_TRUE(bulbAnim->Play());
    EXPECT_TRUE(Log::Contains("Animation clip \"lighton\" on \"Lamp\": there is no \"Missing/Child\" below it."));

    // The first frame is time 0 and 30 more reach 0.5 s: the light's second key is just due, the
    // colour's red is halfway at 0.5, and the lid has turned 90 of its 180 degrees.
    frame(1 + 30);  // 0.5 s
    EXPECT_TRUE(light->enabled());
    EXPECT_NEAR(renderer->drawnMaterial()->color.r, 0.5f, 1e-4f);
    // The tint must go to a material of the renderer's own. Writing to the shared one would
    // recolour every object that uses it.
    EXPECT_NE(renderer->drawnMaterial(), shared.get());
    EXPECT_FLOAT_EQ(shared->color.r, 0.2f);  // the shared material is left alone
    EXPECT_NEAR(lid->transform()->localEulerAngles().y, 90.0f, 1e-2f);

    frame(15);  // 0.75 s: the lid and the bulb under it go dark
    EXPECT_FALSE(lid->activeSelf());
    EXPECT_FALSE(bulbAnim->isPlaying());
    // The clip sits on the root, above the lid it hides, so it runs on to its own end at 1 s.
    EXPECT_TRUE(anim->isPlaying());
    EXPECT_TRUE(Light::Live().empty());
    // 20 more frames bring the time to 65 / 60 = 1.083 s, past the 1 s length.
    frame(20);
    EXPECT_FALSE(anim->isPlaying());

    auto lights = eventsOf("light");
    ASSERT_EQ(lights.size(), 1u);  // switched on; hidden with the lid is no switch
    EXPECT_EQ(lights[0], (json{{"object", "Lamp/Lid/Bulb"}, {"on", true}}));
}

TEST_F(AnimTest, ClipTextIsReadOrRefusedWithTheReason) {
    std::string error;
    auto clip = AnimationClip::Parse("lamp", R"({
        // comments are allowed
        "wrap": "PingPong",
        "tracks": [
          {"path": "Bulb", "property": "materialColor", "interpolation": "Smooth",
           "keys": [[0, "#FF000080"], [0.5, 0, 1, 0]]},
          {"property": "active", "keys": [[0, true], [0.25, false]]}
        ]})",
                                      &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->name, "lamp");
    EXPECT_EQ(clip->wrapMode, WrapMode::PingPong);
    // The text gives no length, so it comes from the latest key of any track: 0.5 in the first,
    // against 0.25 in the second.
    EXPECT_FLOAT_EQ(clip->length, 0.5f);
    ASSERT_EQ(clip->tracks.size(), 2u);
    // The eight-digit colour carries alpha in its last pair: 0x80 is 128, stored as 128 / 255.
    EXPECT_NEAR(clip->tracks[0].keys[0].value.w, 128 / 255.0f, 1e-6f);
    EXPECT_EQ(clip->tracks[0].keys[1].value, Vector4(0, 1, 0, 1));  // alpha defaults to 1
    // At 0.2 s the flag still has the value of the key at 0; blending towards the key at 0.25
    // would give 0.2. Flags are kept in x as 1 or 0.
    EXPECT_EQ(clip->tracks[1].Sample(0.2f).x, 1.0f);                // flags step, never blend

    struct Bad {
        const char* text;
        const char* reason;
    };
    // Messages start with the file label, then the track and key, both counted from 0. The Loop
    // row is well formed apart from its length: its only key is at 0, so the length is 0 and there
    // is nothing to wrap round.
    const Bad bad[] = {
        {R"({"tracks": [)", "f.json: not valid JSON"},
        {R"({"tracks": [], "speed": 2})", "f.json: unknown key \"speed\""},
        {R"({"tracks": [{"property": "position", "keys": [[0, 1, 2, 3]]}]})", "f.json: track 0: \"property\" must be one of"},
        {R"({"tracks": [{"property": "localScale", "keys": [[0, 1, 2]]}]})",
         "f.json: track 0: key 0: a key must be [time, x, y, z]"},
        {R"({"tracks": [{"property": "localScale", "keys": [[0.5, 1, 1, 1], [0.2, 1, 1, 1]]}]})",
         "f.json: track 0: key 1: keys must be in time order"},
        {R"({"tracks": [{"property": "active", "keys": [[0, 1]]}]})", "f.json: track 0: key 0: a key must be [time, true or false]"},
        {R"({"tracks": [{"property": "materialColor", "keys": [[0, "#12345"]]}]})", "f.json: track 0: key 0: a key must be"},
        {R"({"tracks": [{"property": "localScale", "keys": []}]})", "f.json: track 0: \"keys\" must be a list of at least one key"},
        {R"({"wrap": "Loop", "tracks": [{"property": "active", "keys": [[0, true]]}]})",
         "f.json: a Loop or PingPong clip needs a length above 0"},
        {R"({"wrap": "Forever", "tracks": []})", "f.json: \"wrap\" must be \"Once\", \"Loop\" or \"PingPong\""},
    };
    for (const Bad& b : bad) {
        // Cleared so that a message left from the row before cannot satisfy this one.
        error.clear();
        EXPECT_FALSE(AnimationClip::Parse("f", b.text, &error, "f.json")) << b.text;
        // rfind from position 0 matches only at the start, so a reason may be cut short here but
        // must open the message.
        EXPECT_EQ(error.rfind(b.reason, 0), 0u) << error;
    }

    // Asset names never leave the clip folder.
    EXPECT_FALSE(AnimationClip::Load("../scenes/build", &error));
    EXPECT_EQ(error, "\"../scenes/build\" is not an animation clip name");
}

TEST_F(AnimTest, EveryShippedClipLoads) {
    const std::filesystem::path folder = std::filesystem::path(TOYCUBE_SOURCE_DIR) / "assets" / "anim";
    int files = 0;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().extension() != ".json") continue;
        // Turns a path back into the name Load takes: flip/flip1.json below the folder becomes
        // "flip/flip1", with forward slashes on every platform.
        std::string name = std::filesystem::relative(entry.path(), folder).replace_extension().generic_string();
        std::string error;
        auto clip = AnimationClip::Load(name, &error);
        ASSERT_TRUE(clip) << error;
        EXPECT_GT(clip->length, 0.0f) << name;
        ++files;
    }
    // Without this the test would pass on a folder that holds no clips.
    EXPECT_GT(files, 0);
    std::string error;
    auto flip = AnimationClip::Load("flip/flip1", &error);
    ASSERT_TRUE(flip) << error;
    EXPECT_EQ(flip->name, "flip1");  // named after the file, not the folder
}

TEST_F(AnimTest, AnimationsAndAnimatorsLoadFromSceneData) {
    std::vector<std::string> errors;
    // A state can be written as a bare clip name, as a name with a clip, or as a name alone; the
    // list holds one of each.
    auto plan = scenedata::PlanScene(R"({"objects": [{"name": "Switch", "components": [
        {"Animation": {"clip": "press", "clips": ["flip/flip1", "flip/flip2"], "playAutomatically": true}},
        {"Animator": {"defaultState": "idle",
                      "states": ["lever/onoff1", {"name": "idle", "clip": "spin"}, {"name": "still"}]}}]}]})",
                                     "scenes/T.json", errors);
    ASSERT_TRUE(plan) << ::testing::PrintToString(errors);
    auto roots = scenedata::BuildScene(*plan, nullptr);
    ASSERT_EQ(roots.size(), 1u);
    auto* anim = roots[0]->GetComponent<Animation>();
    auto* animator = roots[0]->GetComponent<Animator>();
    ASSERT_TRUE(anim && animator);
    // Checked before any frame: playAutomatically has already started the default clip while the
    // scene was built.
    EXPECT_TRUE(anim->IsPlaying("press"));
    EXPECT_TRUE(anim->GetClip("flip2"));
    ASSERT_EQ(animator->states.size(), 3u);
    // A bare clip name gives the state its last part, so "lever/onoff1" is entered as "onoff1".
    EXPECT_EQ(animator->states[0].name, "onoff1");
    EXPECT_EQ(animator->states[1].clip->name, "spin");
    // A state without a clip is valid and keeps a null clip, so code that reads a state's clip
    // must allow for that.
    EXPECT_EQ(animator->states[2].clip, nullptr);
    frame();
    EXPECT_EQ(animator->currentState(), "idle");

    struct Bad {
        const char* states;
        const char* reason;
    };
    const Bad bad[] = {
        {R"([{"clip": "spin"}])", "an animator state needs a \"name\" text"},
        {R"(["lever/nosuch"])", "lever/nosuch"},
        {R"([{"name": "a", "speed": 2}])", "not \"speed\""},
        {R"([3])", "a clip name or"},
    };
    for (const Bad& b : bad) {
        // Emptied for each row, because the check below expects exactly one error from this plan.
        errors.clear();
        std::string text = std::string(R"({"objects": [{"name": "S", "components": [{"Animator": {"states": )") +
                           b.states + "}}]}]}";
        EXPECT_FALSE(scenedata::PlanScene(text, "scenes/T.json", errors)) << b.states;
        ASSERT_EQ(errors.size(), 1u) << b.states;
        EXPECT_NE(errors[0].find("Animator.states"), std::string::npos) << errors[0];
        // The reason may stand anywhere in the message here, unlike in the clip text test, where
        // it must come first.
        EXPECT_NE(errors[0].find(b.reason), std::string::npos) << errors[0];
    }
}

}  // namespace
