/*
 * Plays animation clips on scene objects in step with the engine. Animation and Animator enlist in
 * one shared list through wake, and the animate hook walks it, calling Advance on each component.
 * Advance drives a ClipPlayer, which samples the clip's tracks and writes them to the targets it
 * bound when the clip started. A component leaves the list once it has nothing left to play.
 * Because writing a pose can run game code that changes the list or the player, the list uses null
 * holes and the player a serial number. The last part reads animator states from scene data and
 * registers both components.
 */
#include "platform/anim/animation.h"

#include "platform/core/frame_hooks.h"
#include "platform/core/modules.h"
#include "platform/core/events.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/fx/light.h"
#include "platform/fx/record.h"
#include "platform/graphics/mesh_renderer.h"
#include "platform/scene/registry.h"

#include <nlohmann/json.hpp>

namespace tc {

// ---- the animation step --------------------------------------------------------------
//
// The components with a clip to play, in the order they started. A track may switch an
// object off or on while the step walks the list, and with it other animated components:
// one that leaves leaves a hole (swept after the walk), one that joins is appended and
// waits for the next step. So every component advances at most once per step.

struct AnimationStep {
    // A listed component's stepIndex_ is its position here, and -1 means it is not listed. The
    // pointers are not owning.
    std::vector<AnimatedComponent*> items;
    size_t holes = 0;
    bool walking = false;

    static AnimationStep& Get() {
        static AnimationStep step;
        return step;
    }

    void add(AnimatedComponent& c) {
        // Adding a listed component again does nothing, so wake may be called on every play.
        if (c.stepIndex_ >= 0) return;
        c.stepIndex_ = int32_t(items.size());
        items.push_back(&c);
    }
    void remove(AnimatedComponent& c) {
        if (c.stepIndex_ < 0) return;
        // Clearing the slot instead of erasing it leaves the other components' indexes and a
        // running walk undisturbed. Outside a walk the hole is closed at once.
        items[size_t(c.stepIndex_)] = nullptr;
        c.stepIndex_ = -1;
        ++holes;
        if (!walking) sweep();
    }
    // Packs the list in place and keeps its order: A, null, C becomes A, C, and C's index goes
    // from 2 to 1. Each moved component must get its new index, or a later remove would clear the
    // wrong slot.
    void sweep() {
        if (holes == 0) return;
        size_t n = 0;
        for (AnimatedComponent* c : items)
            if (c) {
                c->stepIndex_ = int32_t(n);
                items[n++] = c;
            }
        items.resize(n);
        holes = 0;
    }
    void run(float dt) {
        walking = true;
        // The count is taken before the first Advance, so components appended during the walk
        // wait. Slots are read by index because an append may reallocate the vector.
        const size_t count = items.size();
        for (size_t i = 0; i < count; ++i)
            if (AnimatedComponent* c = items[i]) c->Advance(dt);
        walking = false;
        sweep();
    }
    void clear() {
        // The indexes must be reset too. A component left with an old index would be turned away
        // by add, and its remove would reach into the emptied list.
        for (AnimatedComponent* c : items)
            if (c) c->stepIndex_ = -1;
        items.clear();
        holes = 0;
    }
};

// The list holds raw pointers, so a component has to take itself out before it is gone.
AnimatedComponent::~AnimatedComponent() { sleep(); }
void AnimatedComponent::wake() { AnimationStep::Get().add(*this); }
void AnimatedComponent::sleep() { AnimationStep::Get().remove(*this); }

// Animations (and particles, in their own module) advance in the engine's animate hook.
static const bool kAnimationModule = RegisterModule(
    "animation",
    [](FrameHooks& hooks) {
        // The list is a static that outlives a single run of the module, so it is emptied before
        // the hook is added and again in the module's other callback.
        AnimationStep::Get().clear();
        hooks.animate.Add("animation", [] { AnimationStep::Get().run(Time::deltaTime()); });
    },
    [] { AnimationStep::Get().clear(); });

// ---- playing one clip --------------------------------------------------------------------

void ClipPlayer::Start(std::shared_ptr<AnimationClip> clip, Transform& root) {
    // Each Start and Stop raises the serial. A Step or apply still on the call stack compares it
    // to notice that playback changed underneath.
    ++serial_;
    clip_ = std::move(clip);
    time_ = 0;
    fresh_ = true;
    // Starting with a null clip ends playback and leaves no bindings.
    playing_ = clip_ != nullptr;
    bindings_.clear();
    if (!clip_) return;
    // Binding i belongs to track i. A track whose target is not found keeps an empty binding,
    // which apply skips, so the others still play.
    bindings_.resize(clip_->tracks.size());
    for (size_t i = 0; i < clip_->tracks.size(); ++i) {
        const AnimTrack& track = clip_->tracks[i];
        // An empty path means the root itself. Paths are resolved once per Start, so an object
        // renamed or added later is not picked up until the clip starts again.
        Transform* target = track.path.empty() ? &root : root.Find(track.path);
        if (!target) {
            Log::Warning("Animation clip \"{}\" on \"{}\": there is no \"{}\" below it.", clip_->name,
                         ObjectPath(*root.gameObject()), track.path);
            continue;
        }
        Binding& b = bindings_[i];
        b.target = target;
        // Only these two properties need a component. The others are written through the transform
        // or its object.
        if (track.property == AnimProperty::LightEnabled || track.property == AnimProperty::MaterialColor) {
            Component* part = nullptr;
            if (track.property == AnimProperty::LightEnabled) part = target->GetComponent<Light>();
            else part = target->GetComponent<Renderer>();
            if (!part)
                Log::Warning("Animation clip \"{}\": \"{}\" has no {} for its {} track.", clip_->name,
                             ObjectPath(*target->gameObject()),
                             track.property == AnimProperty::LightEnabled ? "Light" : "renderer",
                             PropertyName(track.property));
            b.part = part;
        }
    }
}

void ClipPlayer::Stop() {
    // Raising the serial also cuts short a pose that is being written. The clip, the time and the
    // bindings are kept, and the objects stay as they were last posed.
    ++serial_;
    playing_ = false;
}

void ClipPlayer::Step(float dt) {
    if (!playing_) return;
    // The first step shows the pose at time 0 and ignores its dt. With steps of 0.1, the first
    // three poses are at 0, 0.1 and 0.2.
    if (fresh_)
        fresh_ = false;
    else
        time_ += dt;
    const bool ended = clip_->EndedAt(time_);
    const uint32_t serial = serial_;
    // A finished clip is posed at exactly its length, so the last pose does not depend on how far
    // the final step overshot.
    apply(ended ? clip_->length : clip_->WrapTime(time_));
    // If the pose made game code start another clip, playing_ now belongs to that clip and must
    // not be cleared.
    if (ended && serial == serial_) playing_ = false;
}

// Writes one pose, track by track, in the clip's order. The local shared pointer keeps the clip
// alive even when a callback replaces clip_ halfway through.
void ClipPlayer::apply(float clipTime) {
    // Writing a flag may run game code (OnEnable, OnDisable) that plays or stops this
    // very player: then the rest of this pose no longer belongs to what is playing.
    const std::shared_ptr<AnimationClip> clip = clip_;
    const uint32_t serial = serial_;
    // The smaller count keeps the index inside both arrays if the clip's track list changed size
    // after Start.
    const size_t n = std::min(clip->tracks.size(), bindings_.size());
    for (size_t i = 0; i < n && serial == serial_; ++i) {
        Transform* t = bindings_[i].target.get();
        if (!t) continue;
        const AnimTrack& track = clip->tracks[i];
        const Vector4 v = track.Sample(clipTime);
        switch (track.property) {
            case AnimProperty::LocalPosition: t->setLocalPosition(Vector3(v)); break;
            case AnimProperty::LocalRotation: t->setLocalEulerAngles(Vector3(v)); break;
            case AnimProperty::LocalScale: t->setLocalScale(Vector3(v)); break;
            case AnimProperty::Active: {
                // Flags are sampled as numbers and switch at one half: 0.49 is off, 0.5 is on. The
                // flag is written only when it differs, so a steady track does not switch the
                // object again on every step.
                const bool on = v.x >= 0.5f;
                if (t->gameObject()->activeSelf() != on) t->gameObject()->SetActive(on);
                break;
            }
            case AnimProperty::LightEnabled:
                if (Component* light = bindings_[i].part.get()) {
                    const bool on = v.x >= 0.5f;
                    if (light->enabled() != on) light->setEnabled(on);
                }
                break;
            case AnimProperty::MaterialColor:
                // The cast relies on Start, which binds a Renderer or null for this property.
                if (auto* r = static_cast<Renderer*>(bindings_[i].part.get()))
                    r->material()->color = Color(v.x, v.y, v.z, v.w);
                break;
        }
    }
}

// ---- Animation -----------------------------------------------------------------------------

AnimationClip* Animation::GetClip(std::string_view clipName) const {
    // The list is searched before the single clip, null entries are skipped, and the first of
    // several equal names wins. The returned pointer is borrowed from this component.
    for (const auto& c : clips)
        if (c && c->name == clipName) return c.get();
    if (clip && clip->name == clipName) return clip.get();
    return nullptr;
}

// Needs a non-null clip, which its callers check. No pose is written here: the first one appears
// when the step next advances this component.
bool Animation::start(const std::shared_ptr<AnimationClip>& c) {
    if (!isActiveAndEnabled()) return false;
    player_.Start(c, *transform());
    wake();
    // The record is built only when someone wants it, which saves making the object path on every
    // play.
    if (Events::Wanted("animation")) Events::Record("animation", {{"object", ObjectPath(*gameObject())}, {"clip", c->name}});
    return true;
}

bool Animation::Play() { return clip && start(clip); }

bool Animation::Play(std::string_view clipName) {
    // Searches in the same order as GetClip, but passes on the shared pointer so that the player
    // co-owns the clip.
    for (const auto& c : clips)
        if (c && c->name == clipName) return start(c);
    if (clip && clip->name == clipName) return start(clip);
    Log::Warning("Animation on \"{}\" has no clip \"{}\".", ObjectPath(*gameObject()), clipName);
    return false;
}

void Animation::Stop() {
    player_.Stop();
    sleep();
}

void Animation::Stop(std::string_view clipName) {
    // A different clip that is playing is left alone.
    if (IsPlaying(clipName)) Stop();
}

bool Animation::IsPlaying(std::string_view clipName) const {
    // The player is playing only with a non-null clip, so testing playing() first guards the name
    // lookup.
    return player_.playing() && player_.clip()->name == clipName;
}

void Animation::OnEnable() {
    // Playback begins from time 0 at each enable, since OnDisable has stopped it and nothing is
    // resumed.
    if (playAutomatically) Play();
}

void Animation::OnDisable() { Stop(); }

void Animation::Advance(float dt) {
    player_.Step(dt);
    // Tested after the step, so a clip restarted by the pose just written keeps the component
    // listed. If that pose already put it to sleep, the second call does nothing.
    if (!player_.playing()) sleep();
}

// ---- Animator --------------------------------------------------------------------------------

int Animator::find(std::string_view stateName) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == stateName) return int(i);
    return -1;
}

const std::string& Animator::currentState() const {
    // The result is a reference, so the answer for no current state has to be an object that
    // outlives the call.
    static const std::string none;
    return currentIndex_ >= 0 && currentIndex_ < int(states.size()) ? states[size_t(currentIndex_)].name : none;
}

// Only notes the request; Advance starts the clip. Of several calls before the next step, the last
// one wins. An unknown name is reported even when the animator is inactive, and leaves the current
// state playing.
void Animator::Play(std::string_view stateName) {
    const int i = find(stateName);
    if (i < 0) {
        Log::Warning("Animator on \"{}\" has no state \"{}\".", ObjectPath(*gameObject()), stateName);
        return;
    }
    if (!isActiveAndEnabled()) return;
    pendingIndex_ = i;
    wake();
}

void Animator::OnEnable() {
    // A state that was already requested takes precedence over the default.
    if (pendingIndex_ < 0 && !defaultState.empty()) {
        pendingIndex_ = find(defaultState);
        if (pendingIndex_ < 0)
            Log::Warning("Animator on \"{}\" has no default state \"{}\".", ObjectPath(*gameObject()), defaultState);
    }
    if (pendingIndex_ >= 0) wake();
}

void Animator::OnDisable() {
    player_.Stop();
    // Both indexes are forgotten, so the next enable begins with the default state and not with
    // the one that was interrupted.
    currentIndex_ = pendingIndex_ = -1;
    sleep();
}

void Animator::Advance(float dt) {
    if (pendingIndex_ >= 0) {
        const int i = pendingIndex_;
        // The request is cleared before the clip starts and is posed, so a Play made by game code
        // during that pose is kept for the next step.
        pendingIndex_ = -1;
        // The list of states may have become shorter since Play looked up the index, so it is
        // checked again.
        if (i < int(states.size())) {
            currentIndex_ = i;
            player_.Start(states[size_t(i)].clip, *transform());
            if (Events::Wanted("animator")) Events::Record("animator", {{"object", ObjectPath(*gameObject())}, {"state", states[size_t(i)].name}});
        }
    }
    player_.Step(dt);
    // A waiting request keeps the animator listed even though nothing is playing. After a clip
    // ends, currentIndex_ stays, so currentState() still names that state.
    if (!player_.playing() && pendingIndex_ < 0) sleep();
}

// ---- scene data ------------------------------------------------------------------------------

// A state in scene data: {"name": "onoff1", "clip": "lever/onoff1"}, or just the clip's
// asset name when the state is named after its clip.
namespace {
class AnimatorStateCodec final : public Codec {
public:
    std::string expected() const override { return "a clip name or {\"name\": state, \"clip\": clip name}"; }
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override {
        // A null value is the check before the real read: read into a scratch state.
        AnimatorState scratch;
        auto& state = value ? *static_cast<AnimatorState*>(value) : scratch;
        const Codec& clipCodec = CodecOf<std::shared_ptr<AnimationClip>>();
        if (in.is_string()) {
            if (!clipCodec.read(in, &state.clip, r)) return false;
            // The text itself serves as the name when the clip codec succeeds but leaves the clip
            // null.
            state.name = state.clip ? state.clip->name : in.get<std::string>();
            return true;
        }
        if (!in.is_object()) return r.Fail("expected " + expected() + ", found " + in.dump());
        if (!in.contains("name") || !in["name"].is_string() || in["name"].get<std::string>().empty())
            return r.Fail("an animator state needs a \"name\" text");
        // Unknown keys are refused, so a misspelled "clip" fails the read instead of giving a
        // state without a clip.
        for (auto& [key, v] : in.items())
            if (key != "name" && key != "clip")
                return r.Fail("an animator state has only \"name\" and \"clip\", not \"" + key + "\"");
        state.name = in["name"].get<std::string>();
        // The target may hold an earlier clip. Clearing it first means that a missing or null
        // "clip" gives a state with no clip.
        state.clip.reset();
        return !in.contains("clip") || in["clip"].is_null() || clipCodec.read(in["clip"], &state.clip, r);
    }
    nlohmann::json write(const void* value) const override {
        const auto& state = *static_cast<const AnimatorState*>(value);
        // The object form is written even for a state read from a plain string, so a name that
        // differs from the clip's is kept.
        return {{"name", state.name}, {"clip", CodecOf<std::shared_ptr<AnimationClip>>().write(&state.clip)}};
    }
};
}  // namespace

// Lets code that looks up a codec by type find the one for AnimatorState. The static instance
// keeps the returned reference valid.
template <>
struct CodecFor<AnimatorState> {
    static const Codec& get() {
        static const AnimatorStateCodec codec;
        return codec;
    }
};

TC_REGISTER(Animation, "Animation") {
    t.field("clip", &Animation::clip);
    t.field("clips", &Animation::clips);
    t.field("playAutomatically", &Animation::playAutomatically);
    // Play is overloaded, so each cast picks one version, and the version taking a name is
    // registered as PlayClip to keep the two apart.
    t.op("Play", static_cast<bool (Animation::*)()>(&Animation::Play));
    t.op("PlayClip", static_cast<bool (Animation::*)(std::string_view)>(&Animation::Play));
    t.op("Stop", static_cast<void (Animation::*)()>(&Animation::Stop));
}

TC_REGISTER(Animator, "Animator") {
    // Only the setup is registered. The current and pending states are left out, as they belong to
    // a running animator.
    t.field("states", &Animator::states);
    t.field("defaultState", &Animator::defaultState);
    t.op("Play", &Animator::Play);
}

}  // namespace tc
