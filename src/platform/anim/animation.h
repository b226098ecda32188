// Clip animations and animators: the components that play animation clips (clip.h) on
// their object and its children.
//
//   Animation  a set of named clips and a default clip. Play() plays the default clip,
//              Play(name) a named one, each from its start (a clip already playing starts
//              over); one clip plays at a time. IsPlaying(name) is true from the Play
//              until a Once clip has played its length, or until Stop.
//   Animator   named states, each with a clip. Play(state) asks for a state; the request
//              takes effect at the frame's animation step, so of several Plays made before
//              that step the last one wins and the others never show. currentState() is
//              the state playing since the last step. Enabling the animator enters its
//              default state (if it has one).
//
// Both advance once a frame in the engine's animation step (after the routines of the
// update, before LateUpdate), by the scaled frame time. The first step after a Play shows
// the clip's first pose; each later one moves on by the frame time. A Once clip ends on
// the step where its time reaches the length, showing its last pose. Only playing
// components are visited. Disabling the component or deactivating its object stops it
// where it stands. Playing on a disabled component or an inactive object does nothing.
//
// Each clip or state that starts is recorded: "animation" {"object", "clip"} and
// "animator" {"object", "state"}. Depends on clip.h, the core, fx/light.h (lightEnabled
// tracks) and graphics/mesh_renderer.h (materialColor tracks).
#pragma once

#include "platform/anim/clip.h"
#include "platform/core/gameobject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

// Plays one clip on an object: binds each track to its target when the clip starts, then
// writes the sampled values every step. Shared by Animation and Animator.
class ClipPlayer {
public:
    // Starts `clip` (null: nothing plays) from its first pose on the next Step.
    void Start(std::shared_ptr<AnimationClip> clip, Transform& root);
    void Stop();
    bool playing() const { return playing_; }
    const AnimationClip* clip() const { return clip_.get(); }
    double time() const { return time_; }
    // Moves on by dt (not on the first step after Start) and writes the pose; a Once clip
    // that reaches its length stops here.
    void Step(float dt);

private:
    struct Binding {
        Ref<Transform> target;
        Ref<Component> part;  // the Light or the Renderer a track needs
    };
    void apply(float clipTime);

    std::shared_ptr<AnimationClip> clip_;
    std::vector<Binding> bindings_;  // one per track of clip_
    double time_ = 0;
    uint32_t serial_ = 0;            // bumps on every Start and Stop
    bool playing_ = false;
    bool fresh_ = false;
};

// The base of the components the animation step visits.
class AnimatedComponent : public Component {
public:
    ~AnimatedComponent() override;

protected:
    AnimatedComponent() = default;
    AnimatedComponent(const AnimatedComponent& o) : Component(o) {}
    // Joins the animation step (idempotent); leaves it.
    void wake();
    void sleep();
    // One animation step.
    virtual void Advance(float dt) = 0;

private:
    friend struct AnimationStep;
    int32_t stepIndex_ = -1;
};

class Animation final : public AnimatedComponent {
public:
    Animation() = default;
    Animation(const Animation& o)
        : AnimatedComponent(o), clip(o.clip), clips(o.clips), playAutomatically(o.playAutomatically) {}

    std::shared_ptr<AnimationClip> clip;                 // the default clip
    std::vector<std::shared_ptr<AnimationClip>> clips;   // found by their names
    bool playAutomatically = false;                      // play the default clip when enabled

    // False (nothing plays) without a default clip, or when disabled or inactive.
    bool Play();
    // False with a warning in the log when there is no clip of that name.
    bool Play(std::string_view clipName);
    void Stop();
    // Stops only when that clip is the one playing.
    void Stop(std::string_view clipName);
    bool IsPlaying(std::string_view clipName) const;
    bool isPlaying() const { return player_.playing(); }
    // The clip of that name among `clips`, else the default clip if it has that name.
    AnimationClip* GetClip(std::string_view clipName) const;
    void AddClip(std::shared_ptr<AnimationClip> c) { clips.push_back(std::move(c)); }
    // Seconds the current clip has played.
    double time() const { return player_.time(); }

    void OnEnable() override;
    void OnDisable() override;

private:
    bool start(const std::shared_ptr<AnimationClip>& c);
    void Advance(float dt) override;
    ClipPlayer player_;
};

struct AnimatorState {
    std::string name;
    std::shared_ptr<AnimationClip> clip;
    bool operator==(const AnimatorState&) const = default;
};

class Animator final : public AnimatedComponent {
public:
    Animator() = default;
    Animator(const Animator& o) : AnimatedComponent(o), states(o.states), defaultState(o.defaultState) {}

    std::vector<AnimatorState> states;
    std::string defaultState;  // entered when the animator is enabled; empty: none

    // Asks for a state; the last request before the frame's animation step wins. An
    // unknown name is refused with a warning and leaves earlier requests standing.
    void Play(std::string_view stateName);
    // The state playing since the last animation step ("" for none).
    const std::string& currentState() const;
    bool IsInState(std::string_view stateName) const { return currentIndex_ >= 0 && currentState() == stateName; }
    // The current state's clip is still running (a Once clip that ended: false).
    bool isPlaying() const { return player_.playing(); }
    bool HasState(std::string_view stateName) const { return find(stateName) >= 0; }
    void AddState(std::string name, std::shared_ptr<AnimationClip> clip) {
        states.push_back({std::move(name), std::move(clip)});
    }

    void OnEnable() override;
    void OnDisable() override;

private:
    int find(std::string_view stateName) const;
    void Advance(float dt) override;
    ClipPlayer player_;
    int currentIndex_ = -1;
    int pendingIndex_ = -1;
};

}  // namespace tc
