// Interface widgets: texts, images and the controls the player presses.
//
//   Graphic      something drawn in an element's rectangle (Text, Image); a raycast
//                target by default, so it takes presses for the control it belongs to
//   Selectable   the base of every control: interactable flag, the sprite state (the
//                pictures shown while highlighted, pressed, selected, disabled)
//   Button       onClick, run when a press is released over the button it began on
//   Toggle       isOn, flipped by a click; onValueChanged
//   Slider       value between minValue and maxValue, set by pressing and dragging
//   InputField   text typed while it has the focus; onValueChanged, onEndEdit
//
// Widget data is public and plain, so the renderer reads it as it is. Values with rules
// (a slider's range, a toggle's listeners, a field's character limit) have setters. The
// player's presses reach controls through Ui (ui.h), never directly. Listeners are run
// in the order they were added, designer bindings first; a listener added while an event
// runs waits for the next one, a removed one is skipped at once. A designer binding
// without an argument of its own, to an operation that takes the event's kind of value,
// gets the event's value (a toggle bound to Slowmo(bool) passes isOn).
//
// Pictures are sprite assets: a field of type std::shared_ptr<Sprite> is written in scene
// data as the name of a texture (a picture file "textures/<name>.png" or a procedural
// texture of the texture library); null is no picture. Depends on layout.h, the type
// registry and the texture library.
#pragma once

#include "platform/scene/registry.h"
#include "platform/ui/layout.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tc {

class Texture;

// A picture: the whole of a texture. Loaded by name as an asset, or made by code.
struct Sprite {
    std::string name;
    std::shared_ptr<Texture> texture;

    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, std::string name = {});
};
using SpritePtr = std::shared_ptr<Sprite>;

namespace detail {
// Runs designer-bound calls, handing `dynamic` (when not null) to calls that take it.
void InvokeBindings(const EventList& list, const OpArg* dynamic);
// Logs a listener that threw, so one faulty listener never stops the frame.
void ListenerFailed(const char* what);
inline OpArg DynamicArg(bool v) { return OpArg::Flag(v); }
inline OpArg DynamicArg(float v) { return OpArg::Number(v); }
inline OpArg DynamicArg(const std::string& v) { return OpArg::Text(v); }
}  // namespace detail

// Listeners of one interface event: designer bindings from the scene data, then
// listeners added by code. A copy (a cloned widget) keeps the bindings only: listeners
// added by code belong to the object that added them.
template <class... A>
class UiEvent {
public:
    using Fn = std::function<void(A...)>;

    UiEvent() = default;
    UiEvent(const UiEvent& o) : bindings(o.bindings) {}
    UiEvent& operator=(const UiEvent& o) {
        bindings = o.bindings;
        return *this;
    }

    // Returns a handle for RemoveListener.
    int AddListener(Fn fn) { return add(nullptr, std::move(fn)); }
    // A listener that is dropped once `owner` is destroyed.
    int AddListener(const Object& owner, Fn fn) { return add(&owner, std::move(fn)); }
    void RemoveListener(int handle) {
        for (auto& l : listeners_)
            if (l->id == handle) l->removed = true;
        sweep();
    }
    void RemoveAllListeners() {
        for (auto& l : listeners_) l->removed = true;
        sweep();
    }
    int listenerCount() const {
        int n = 0;
        for (auto& l : listeners_) n += !l->removed;
        return n;
    }

    void Invoke(A... args) {
        if constexpr (sizeof...(A) == 0) {
            detail::InvokeBindings(bindings, nullptr);
        } else {
            OpArg dynamic = detail::DynamicArg(args...);
            detail::InvokeBindings(bindings, &dynamic);
        }
        ++invoking_;
        for (size_t i = 0, n = listeners_.size(); i < n; ++i) {
            Listener* l = listeners_[i].get();
            if (l->removed) continue;
            if (l->owned && !l->owner) {
                l->removed = true;
                continue;
            }
            try {
                l->fn(args...);
            } catch (const std::exception& e) {
                detail::ListenerFailed(e.what());
            } catch (...) {
                detail::ListenerFailed("unknown exception");
            }
        }
        --invoking_;
        sweep();
    }

    // Operations bound in the scene data.
    EventList bindings;

private:
    struct Listener {
        int id;
        bool owned;
        bool removed = false;
        Ref<Object> owner;
        Fn fn;
    };
    int add(const Object* owner, Fn fn) {
        auto l = std::make_unique<Listener>(
            Listener{nextId_++, owner != nullptr, false, const_cast<Object*>(owner), std::move(fn)});
        listeners_.push_back(std::move(l));
        return listeners_.back()->id;
    }
    void sweep() {
        if (invoking_) return;
        std::erase_if(listeners_, [](const auto& l) { return l->removed; });
    }
    // Heap entries, so a listener that adds another never sees itself moved.
    std::vector<std::unique_ptr<Listener>> listeners_;
    int nextId_ = 1;
    int invoking_ = 0;
};

// ---- graphics ---------------------------------------------------------------------------

class Graphic : public Component {
public:
    enum class Kind { Text, Image };
    const Kind kind;
    Color color{1, 1, 1, 1};
    // Takes presses (for the control it belongs to) and hides what lies behind it.
    bool raycastTarget = true;

protected:
    explicit Graphic(Kind k) : kind(k) {}
    Graphic(const Graphic&) = default;
};

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

class Text final : public Graphic {
public:
    Text() : Graphic(Kind::Text) {}
    Text(const Text&) = default;

    std::string text;
    int fontSize = 14;  // canvas units
    TextAnchor alignment = TextAnchor::UpperLeft;
};

class Image final : public Graphic {
public:
    enum class Type { Simple, Filled };
    enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };

    Image() : Graphic(Kind::Image) {}
    Image(const Image&) = default;

    SpritePtr sprite;
    // Shown instead of `sprite` while set: the sprite state of a control writes it.
    SpritePtr overrideSprite;
    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    bool fillClockwise = true;
    float fillAmount = 1;  // 0..1, for the Filled type
    bool keepProportions = false;

    const SpritePtr& activeSprite() const { return overrideSprite ? overrideSprite : sprite; }
    // fillAmount kept to 0..1 (anything else draws as the nearest end).
    float clampedFill() const;
};

// ---- controls -------------------------------------------------------------------------------

enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

// The pictures of a control's states; the normal picture is the target image's sprite.
// An empty picture shows the normal one.
struct SpriteState {
    SpritePtr highlightedSprite;
    SpritePtr pressedSprite;
    SpritePtr selectedSprite;
    SpritePtr disabledSprite;
    bool operator==(const SpriteState&) const = default;
};

class Selectable : public Component {
public:
    bool interactable = true;
    // The image whose picture follows the state (the Image on the same object unless set).
    Ref<Image> targetGraphic;
    SpriteState spriteState;

    // Interactable, enabled and on an active object.
    bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
    // The state as the player sees it now.
    SelectionState currentState() const;
    // Writes the picture of the current state into the target image (Ui does this after
    // every pointer step and before drawing; a change of `interactable` or of the
    // sprite state shows then).
    void ApplyState();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

protected:
    Selectable() = default;
    Selectable(const Selectable&) = default;

private:
    friend class Ui;
    // The pointer, as Ui hands it over (screen pixels). `over` tells whether the pointer
    // is over this control (and nothing covers it) at the release.
    virtual void pointerDown(Vector2) {}
    virtual void pointerDrag(Vector2) {}
    virtual void pointerUp(Vector2, bool over) { (void)over; }
    // A press released over the control it began on, while the control is interactable.
    virtual void click() {}
    // The press went to something else: a focused field ends its edit.
    virtual void deselect() {}
};

// The tint of a control's picture while it cannot be used (a reward still counting down,
// a background not owned yet), for controls whose states are colours, not pictures.
inline constexpr Color kGreyedControl{0.66f, 0.68f, 0.73f, 1};

class Button final : public Selectable {
public:
    Button() = default;
    Button(const Button&) = default;

    UiEvent<> onClick;

private:
    void click() override;
};

class Toggle final : public Selectable {
public:
    Toggle() = default;
    Toggle(const Toggle&) = default;

    // Shown while the toggle is on (the check mark).
    Ref<Graphic> graphic;
    UiEvent<bool> onValueChanged;

    bool isOn() const { return isOn_; }
    // Runs the listeners when the value changes.
    void setIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);

    void Awake() override;
    void Start() override;

private:
    TC_REGISTRY_ACCESS(Toggle);
    void click() override;
    void show();
    bool isOn_ = false;
};

class Slider final : public Selectable {
public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    Slider() = default;
    Slider(const Slider&) = default;

    Direction direction = Direction::LeftToRight;
    // Stretched from the start of the slider to the value, and placed at the value.
    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    UiEvent<float> onValueChanged;

    float value() const { return value_; }
    // Kept between the bounds (rounded with wholeNumbers); the listeners run when the
    // value changes. A value that is not a number is refused with an error.
    void setValue(float v);
    void SetValueWithoutNotify(float v);
    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    bool wholeNumbers() const { return whole_; }
    // Changing a bound or the rounding keeps the value inside (and notifies if it moves).
    void setMinValue(float v);
    void setMaxValue(float v);
    void setWholeNumbers(bool on);
    // 0 at minValue, 1 at maxValue (0 when both are equal).
    float normalizedValue() const;
    void setNormalizedValue(float t);

    void Awake() override;
    void Start() override;

private:
    TC_REGISTRY_ACCESS(Slider);
    void pointerDown(Vector2 p) override;
    void pointerDrag(Vector2 p) override;
    void pointerUp(Vector2 p, bool over) override;
    void set(float v, bool notify);
    float clampValue(float v) const;
    void fromPointer(Vector2 p);
    void show();
    float value_ = 0;
    float min_ = 0;
    float max_ = 1;
    bool whole_ = false;
    float valueAtPress_ = 0;
};

class InputField final : public Selectable {
public:
    InputField() = default;
    InputField(const InputField&) = default;

    // Shows the text; the placeholder shows while the text is empty.
    Ref<Text> textComponent;
    Ref<Graphic> placeholder;
    // Most characters the text may hold; 0 is no limit.
    int characterLimit = 0;
    UiEvent<const std::string&> onValueChanged;
    UiEvent<const std::string&> onEndEdit;

    const std::string& text() const { return text_; }
    // Cut to characterLimit (whole characters); the listeners run when the text changes.
    void setText(std::string_view t);
    void SetTextWithoutNotify(std::string_view t);

    // Focus: typed text goes into the field until the edit ends (Return, or a press
    // anywhere else), which runs onEndEdit.
    bool isFocused() const { return focused_; }
    void ActivateInputField();
    void DeactivateInputField();
    // Typing while focused (Ui forwards the keyboard): text is UTF-8.
    void Type(std::string_view typed);
    void Backspace();

    void Awake() override;
    void Start() override;
    void OnDisable() override;

private:
    TC_REGISTRY_ACCESS(InputField);
    void pointerDown(Vector2) override { ActivateInputField(); }
    void deselect() override { DeactivateInputField(); }
    void set(std::string_view t, bool notify);
    void show();
    std::string text_;
    bool focused_ = false;
};

// ---- scene data ------------------------------------------------------------------------------

// An interface event in scene data is its list of bound calls. On an event with a value,
// a call without "arg" to an operation that takes that kind of value is kept without an
// argument, and gets the event's value when it runs.
class UiEventCodec final : public Codec {
public:
    UiEventCodec(EventList* (*list)(void*), OpArg::Kind dynamic) : list_(list), dynamic_(dynamic) {}
    std::string expected() const override;
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override;
    nlohmann::json write(const void* value) const override;
    void remap(void* value, const CloneMap& map) const override;
    bool holdsReferences() const override { return true; }
    const EventList* calls(const void* value) const override { return list_(const_cast<void*>(value)); }

private:
    EventList* (*list_)(void*);
    OpArg::Kind dynamic_;
};

template <class... A>
struct CodecFor<UiEvent<A...>> {
    static const Codec& get() {
        OpArg::Kind dynamic = OpArg::Kind::None;
        if constexpr (sizeof...(A) == 1) dynamic = detail::DynamicArg(std::remove_cvref_t<A>{}...).kind;
        static const UiEventCodec codec([](void* v) { return v ? &static_cast<UiEvent<A...>*>(v)->bindings : nullptr; },
                                        dynamic);
        return codec;
    }
};

// {"highlightedSprite": "name", "pressedSprite": ..., "selectedSprite": ..., "disabledSprite": ...}
template <>
struct CodecFor<SpriteState> {
    static const Codec& get();
};

}  // namespace tc
