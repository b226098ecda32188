/*
 * Implements how the controls change, show and report their values, and how widgets are read from
 * and written to scene data. Ui delivers a press as pointerDown, pointerDrag, pointerUp and click;
 * a toggle, slider or input field then stores its new value, shows it through the graphics or
 * rects linked to it, and calls its listeners last. The pictures for hover, press and selection
 * are separate: ApplyState derives them from the pointer state that Ui holds. Loading writes
 * fields without going through the setters, so Awake puts values in order before they are shown.
 */
#include "platform/ui/widgets.h"

#include "platform/core/gameobject.h"
#include "platform/core/log.h"
#include "platform/graphics/texture.h"
#include "platform/scene/scene_data.h"
#include "platform/ui/ui.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace tc {

// ---- sprites and bindings -----------------------------------------------------------------

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, std::string name) {
    auto s = std::make_shared<Sprite>();
    // Has to read the texture's name before the pointer is moved away below. A null texture is
    // accepted, and the name then stays empty.
    if (name.empty() && texture) name = texture->name;
    s->name = std::move(name);
    s->texture = std::move(texture);
    return s;
}

// The constant exists for its initializer, which registers the loader at program start. A sprite
// asset carries the name of its texture, so the lookup goes straight to the textures.
static const bool kSpriteAssets =
    Assets::RegisterKind<Sprite>("sprite", [](const std::string& name, std::string& error) -> SpritePtr {
        std::shared_ptr<Texture> texture = Textures::Find(name);
        if (!texture) {
            error = fmt::format("no picture \"{}\" (textures/{}.png or a built-in texture)", name, name);
            return nullptr;
        }
        return Sprite::Create(std::move(texture), name);
    });

void detail::ListenerFailed(const char* what) { Log::Error("An interface listener failed: {}", what); }

// Runs the calls bound in scene data. `dynamic` is the value the event carries, or null for an
// event without one; in that case the list invokes itself.
void detail::InvokeBindings(const EventList& list, const OpArg* dynamic) {
    if (!dynamic) {
        try {
            list.Invoke();
        } catch (const std::exception& e) {
            ListenerFailed(e.what());
        }
        return;
    }
    if (list.calls.empty()) return;
    // A copy: the calls may change the list (or destroy its owner).
    std::vector<EventList::Call> bound = list.calls;
    for (const EventList::Call& call : bound) {
        // Looked up when its turn comes, so a target that is gone by then is skipped and the
        // remaining calls still run.
        Component* target = call.target.get();
        if (!target) continue;
        const OpInfo* info = call.info;
        // A call without a resolved operation finds it by name in the target's registered type.
        if (!info)
            if (const TypeInfo* t = Registry::Info(target->type())) info = t->op(call.op);
        if (!info) {
            Log::Error("{} has no operation \"{}\"", target->type().name, call.op);
            continue;
        }
        // The event's value goes only to a call that has no argument of its own and whose
        // operation takes that kind. With a toggle's flag, an operation taking a flag gets the new
        // state, a call with a fixed argument keeps it, and an operation taking nothing gets the
        // empty argument.
        bool takesValue = call.arg.kind == OpArg::Kind::None && info->arg == dynamic->kind;
        try {
            // Caught for each call separately, so one that throws does not stop those after it.
            info->call(*target, takesValue ? *dynamic : call.arg);
        } catch (const std::exception& e) {
            ListenerFailed(e.what());
        }
    }
}

// NaN is handled apart because comparisons with it are false, so a clamp cannot be relied on to
// remove it. 1.5 gives 1, NaN gives 0.
float Image::clampedFill() const { return std::isnan(fillAmount) ? 0.0f : math::Clamp01(fillAmount); }

// ---- selectables ----------------------------------------------------------------------------

SelectionState Selectable::currentState() const {
    // The order of the tests is the priority. A press also selects the control, so dragging off it
    // changes Pressed to Selected, and after a click it stays Selected, not Highlighted, while the
    // pointer rests on it.
    if (!IsInteractable()) return SelectionState::Disabled;
    if (Ui::pressed() == this && Ui::hovered() == this) return SelectionState::Pressed;
    if (Ui::selected() == this) return SelectionState::Selected;
    if (Ui::hovered() == this) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

// Writes only overrideSprite and leaves the image's own sprite alone, so going back to Normal just
// means clearing the override.
void Selectable::ApplyState() {
    Image* target = targetGraphic.get();
    if (!target) return;
    const SpritePtr* want = nullptr;
    switch (currentState()) {
        case SelectionState::Normal: break;
        case SelectionState::Highlighted: want = &spriteState.highlightedSprite; break;
        case SelectionState::Pressed: want = &spriteState.pressedSprite; break;
        case SelectionState::Selected: want = &spriteState.selectedSprite; break;
        case SelectionState::Disabled: want = &spriteState.disabledSprite; break;
    }
    // An empty picture to point at: Normal, and states that have no picture set, clear the
    // override through it.
    static const SpritePtr kNone;
    if (!want || !*want) want = &kNone;
    if (target->overrideSprite != *want) target->overrideSprite = *want;
}

void Selectable::Awake() {
    // A target chosen in the scene wins over the Image on this object. With neither, ApplyState
    // has nothing to change and returns.
    if (!targetGraphic.assigned()) targetGraphic = GetComponent<Image>();
}

void Selectable::OnEnable() {
    // From now on Ui applies the state at each refresh; the call below sets the picture without
    // waiting for the next one.
    Ui::AddSelectable(*this);
    ApplyState();
}

void Selectable::OnDisable() {
    Ui::RemoveSelectable(*this);
    ApplyState();  // a control on an inactive object shows its disabled picture
}

// ---- button -------------------------------------------------------------------------------------

void Button::click() {
    // Recorded before the listeners run, so the click comes ahead of events they cause and the
    // object path is taken before they can change the hierarchy.
    Ui::RecordChange("click", *this);
    onClick.Invoke();
}

// ---- toggle -------------------------------------------------------------------------------------

void Toggle::Awake() {
    Selectable::Awake();
    show();
}

void Toggle::Start() { show(); }

void Toggle::setIsOn(bool on) {
    // Setting the same state again is silent, which also stops two toggles that set each other
    // from looping.
    if (on == isOn_) return;
    isOn_ = on;
    // Stored and shown first, so listeners that read the toggle find the new state.
    show();
    onValueChanged.Invoke(on);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
    isOn_ = on;
    show();
}

// Records the state the toggle is about to take, then goes through setIsOn, so a player's click
// notifies listeners just as a change from code does.
void Toggle::click() {
    bool on = !isOn_;
    Ui::RecordChange("toggle", *this, {{"isOn", on}});
    setIsOn(on);
}

void Toggle::show() {
    if (Graphic* g = graphic.get()) g->setEnabled(isOn_);
}

// ---- slider -------------------------------------------------------------------------------------

void Slider::Awake() {
    Selectable::Awake();
    // Scene data writes the fields as they are: bring the value inside the bounds.
    value_ = std::isfinite(value_) ? clampValue(value_) : clampValue(min_);
    show();
}

void Slider::Start() { show(); }

// The bounds may be given in reverse (min 10, max 0); they are sorted here because std::clamp
// requires the low one first. With whole numbers, 2.4 becomes 2 and 2.5 becomes 3.
float Slider::clampValue(float v) const {
    float lo = std::min(min_, max_), hi = std::max(min_, max_);
    v = std::clamp(v, lo, hi);
    if (whole_) v = std::round(v);
    return v;
}

void Slider::set(float v, bool notify) {
    // Stops NaN here: it would pass through the clamp, differ from every value in the test below
    // and be stored.
    if (!std::isfinite(v)) {
        Log::Error("Slider \"{}\": refused the value {} (not a finite number)", name(), v);
        return;
    }
    v = clampValue(v);
    // Compared after clamping: at 10 with a maximum of 10, setting 12 changes nothing and notifies
    // nobody.
    if (v == value_) return;
    value_ = v;
    show();
    if (notify) onValueChanged.Invoke(v);
}

void Slider::setValue(float v) { set(v, true); }
void Slider::SetValueWithoutNotify(float v) { set(v, false); }

// The bound is stored first, then the value is put through set(), which notifies only if it had to
// move. The final show() is needed even if it did not: value 5 in 0..10 sits at 0.5, but with the
// minimum raised to 4 it sits at 1/6.
void Slider::setMinValue(float v) {
    if (!std::isfinite(v) || v == min_) return;
    min_ = v;
    set(value_, true);
    show();
}

// Works as setMinValue does: lowering the maximum from 10 to 4 with the value at 5 moves it to 4
// and notifies.
void Slider::setMaxValue(float v) {
    if (!std::isfinite(v) || v == max_) return;
    max_ = v;
    set(value_, true);
    show();
}

// Switching on rounds the current value and notifies if that changed it (2.6 becomes 3). Switching
// off leaves the value as it is.
void Slider::setWholeNumbers(bool on) {
    if (on == whole_) return;
    whole_ = on;
    set(value_, true);
    show();
}

float Slider::normalizedValue() const {
    // Equal bounds would divide by zero; such a slider shows as empty. Reversed bounds work, as
    // both differences change sign: 7.5 in 10..0 is -2.5 / -10 = 0.25.
    if (min_ == max_) return 0;
    return math::Clamp01((value_ - min_) / (max_ - min_));
}

void Slider::setNormalizedValue(float t) {
    if (!std::isfinite(t)) return;
    // The inverse of normalizedValue: 0.25 in 10..0 is 10 - 10 * 0.25 = 7.5. It then passes
    // through setValue, so it is rounded if need be and listeners hear of it.
    setValue(min_ + (max_ - min_) * math::Clamp01(t));
}

// Moves the linked rects by their anchors alone, so they follow the parent's size without a new
// call. Both anchors are rewritten on both axes; across the slider they span the whole parent.
void Slider::show() {
    float t = normalizedValue();
    bool vertical = direction == Direction::BottomToTop || direction == Direction::TopToBottom;
    bool reversed = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
    int axis = vertical ? 1 : 0;
    // The fill grows from the starting end: at t = 0.3 it covers 0..0.3, or 0.7..1 when reversed.
    if (RectTransform* fill = fillRect.get()) {
        Vector2 lo{0, 0}, hi{1, 1};
        if (reversed)
            lo[axis] = 1 - t;
        else
            hi[axis] = t;
        fill->anchorMin = lo;
        fill->anchorMax = hi;
    }
    if (RectTransform* handle = handleRect.get()) {
        Vector2 lo{0, 0}, hi{1, 1};
        // Both anchors meet at one point along the slider, so the handle's length there comes from
        // its sizeDelta alone.
        lo[axis] = hi[axis] = reversed ? 1 - t : t;
        handle->anchorMin = lo;
        handle->anchorMax = hi;
    }
}

// Measures along the slider's own rectangle, not the fill's or the handle's. With x = 100 and a
// width of 400, a pointer at 200 gives 0.25, or 0.75 from right to left. A pointer beyond an end
// gives a number outside 0..1, which setNormalizedValue clamps.
void Slider::fromPointer(Vector2 p) {
    auto* rt = GetComponent<RectTransform>();
    if (!rt) return;
    Rect r = rt->screenRect();
    bool vertical = direction == Direction::BottomToTop || direction == Direction::TopToBottom;
    float length = vertical ? r.height : r.width;
    // Also covers a slider on no canvas, whose screen rectangle is empty, and avoids a division by
    // zero.
    if (length <= 0) return;
    float t = vertical ? (p.y - r.y) / length : (p.x - r.x) / length;
    if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) t = 1 - t;
    setNormalizedValue(t);
}

void Slider::pointerDown(Vector2 p) {
    // Taken before the value jumps to the pressed point, so that a press without a drag still
    // counts as a change on release.
    valueAtPress_ = value_;
    fromPointer(p);
}

void Slider::pointerDrag(Vector2 p) { fromPointer(p); }

void Slider::pointerUp(Vector2, bool) {
    // One event for the whole press, wherever it is released; a drag that returns to the starting
    // value records nothing.
    if (value_ != valueAtPress_) Ui::RecordChange("slider", *this, {{"value", value_}});
}

// ---- input field --------------------------------------------------------------------------------

namespace {
// Length of the UTF-8 sequence that starts with byte c (1 for a stray byte).
size_t sequenceLength(unsigned char c) {
    // Continuation bytes (0x80 to 0xBF) and bytes from 0xF8 up count as one, so a scan over
    // malformed text still moves forward.
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
    if (c >= 0xC0) return 2;
    return 1;
}
// The first `limit` characters of a UTF-8 text (whole sequences only).
std::string_view firstCharacters(std::string_view t, int limit) {
    // A limit of zero or less means no limit.
    if (limit <= 0) return t;
    size_t at = 0;
    for (int n = 0; n < limit && at < t.size(); ++n) at += sequenceLength(static_cast<unsigned char>(t[at]));
    // A sequence cut short at the end can carry `at` past the text, hence the min. With limit 2,
    // "aéb" steps to 1 and then 3, keeping the three bytes of "aé".
    return t.substr(0, std::min(at, t.size()));
}
}  // namespace

void InputField::Awake() {
    Selectable::Awake();
    // Applies the limit to text loaded from the scene without calling listeners. The cut is a
    // prefix viewing text_ itself, so shortening the string is enough.
    if (std::string_view cut = firstCharacters(text_, characterLimit); cut.size() != text_.size())
        text_.resize(cut.size());
    show();
}

void InputField::Start() { show(); }

void InputField::OnDisable() {
    // Ends the edit first, so onEndEdit is sent while the field is still registered with Ui.
    DeactivateInputField();
    Selectable::OnDisable();
}

void InputField::set(std::string_view t, bool notify) {
    // Cut before the comparison: with limit 3, typing "d" after "abc" yields "abc" again, which
    // counts as no change and notifies nobody.
    t = firstCharacters(t, characterLimit);
    if (t == text_) return;
    text_.assign(t);
    show();
    if (notify) onValueChanged.Invoke(text_);
}

void InputField::setText(std::string_view t) { set(t, true); }
void InputField::SetTextWithoutNotify(std::string_view t) { set(t, false); }

void InputField::ActivateInputField() {
    // Sets the focus only. Ui sends keys to the selected control, so the field must also be
    // selected to receive typing.
    if (IsInteractable()) focused_ = true;
}

void InputField::DeactivateInputField() {
    if (!focused_) return;
    // Cleared before the listeners run, so one that deactivates the field again does not send
    // onEndEdit twice.
    focused_ = false;
    onEndEdit.Invoke(text_);
}

void InputField::Type(std::string_view typed) {
    if (!focused_ || typed.empty()) return;
    // One line: control characters (line breaks, tabs) are not taken.
    std::string t = text_;
    // Compared as unsigned: where char is signed, the bytes of non-ASCII characters are negative
    // and would be dropped as control characters. The whole batch goes to set() at once, giving at
    // most one notification.
    for (char c : typed)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) t.push_back(c);
    set(t, true);
}

void InputField::Backspace() {
    if (!focused_ || text_.empty()) return;
    // Starts at the last byte and steps back over continuation bytes, so a whole character goes:
    // in "aé" (61 C3 A9) it moves from A9 to C3 and keeps only "a".
    size_t at = text_.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) --at;
    set(std::string(text_, 0, at), true);
}

void InputField::show() {
    if (Text* t = textComponent.get()) t->text = text_;
    // The placeholder graphic is enabled only while there is no text.
    if (Graphic* p = placeholder.get()) p->setEnabled(text_.empty());
}

// ---- scene data ------------------------------------------------------------------------------

std::string UiEventCodec::expected() const { return CodecOf<EventList>().expected(); }

// Reads a list of bound calls, some of which may leave out the argument so as to receive the
// event's value. Only a scene reader can look up operations, so with any other reader, for an
// event without a value, or for input that is not an array, the plain list codec does all the
// work.
bool UiEventCodec::read(const nlohmann::json& in, void* value, FieldReader& r) const {
    auto* scene = dynamic_cast<SceneReader*>(&r);
    if (dynamic_ == OpArg::Kind::None || !scene || !in.is_array())
        return CodecOf<EventList>().read(in, list_(value), r);
    // Calls that take the event's value: give them a stand-in argument for the check,
    // then take it away again.
    nlohmann::json calls = in;
    std::vector<size_t> dynamic;
    for (size_t i = 0; i < calls.size(); ++i) {
        nlohmann::json& c = calls[i];
        // Entries that have an argument or are malformed stay untouched, so the list codec judges
        // them as written.
        if (!c.is_object() || c.contains("arg") || !c.contains("target") || !c["target"].is_string() ||
            !c.contains("op") || !c["op"].is_string())
            continue;
        const ComponentType* type = nullptr;
        if (c.contains("component") && c["component"].is_string())
            type = Registry::Find(c["component"].get<std::string>());
        const OpInfo* info = nullptr;
        Component* target = nullptr;
        std::string why;
        if (!scene->findOp(c["target"].get<std::string>(), type, c["op"].get<std::string>(), info, target, why) ||
            !info || info->arg != dynamic_)
            continue;
        switch (dynamic_) {
            case OpArg::Kind::Flag: c["arg"] = false; break;
            case OpArg::Kind::Number: c["arg"] = 0; break;
            default: c["arg"] = ""; break;
        }
        dynamic.push_back(i);
    }
    EventList* list = list_(value);
    if (!CodecOf<EventList>().read(calls, list, r)) return false;
    // The remembered indexes fit because the list holds one call per entry in the same order.
    // Emptying the argument is what later makes InvokeBindings pass the event's value.
    if (list)
        for (size_t i : dynamic) list->calls[i].arg = OpArg();
    return true;
}

nlohmann::json UiEventCodec::write(const void* value) const {
    // The cast only satisfies list_, which takes a non-const pointer; the list is not modified
    // here.
    return CodecOf<EventList>().write(list_(const_cast<void*>(value)));
}

void UiEventCodec::remap(void* value, const CloneMap& map) const {
    if (EventList* list = list_(value)) CodecOf<EventList>().remap(list, map);
}

namespace {

// Stores a control's state pictures as an object with up to four named sprites.
class SpriteStateCodec final : public Codec {
public:
    // Must keep the order of the array in member(): read and write use one index for both.
    static constexpr const char* kNames[4] = {"highlightedSprite", "pressedSprite", "selectedSprite", "disabledSprite"};
    static SpritePtr* member(SpriteState& s, int i) {
        SpritePtr* m[4] = {&s.highlightedSprite, &s.pressedSprite, &s.selectedSprite, &s.disabledSprite};
        return m[i];
    }

    std::string expected() const override {
        return "an object of pictures: highlightedSprite, pressedSprite, selectedSprite, disabledSprite";
    }
    bool read(const nlohmann::json& in, void* value, FieldReader& r) const override {
        if (!in.is_object()) return r.Fail("expected " + expected());
        // Filled apart from the target, so a failure halfway leaves the old value whole. Names
        // left out of the input end up as empty pictures.
        SpriteState state;
        for (auto& [key, v] : in.items()) {
            int i = 0;
            while (i < 4 && key != kNames[i]) ++i;
            // An unknown name is an error and not skipped, so a misspelt one shows up at load.
            if (i == 4)
                return r.Fail(
                    fmt::format("\"{}\" is not a picture of the sprite state (expected {})", key, expected()));
            if (!CodecOf<SpritePtr>().read(v, member(state, i), r)) return false;
        }
        if (value) *static_cast<SpriteState*>(value) = std::move(state);  // null while only checking
        return true;
    }
    nlohmann::json write(const void* value) const override {
        // A copy, because member() needs a state it can modify. Empty pictures are left out of the
        // output, and reading gives them back as empty.
        SpriteState s = *static_cast<const SpriteState*>(value);
        nlohmann::json out = nlohmann::json::object();
        for (int i = 0; i < 4; ++i)
            if (*member(s, i)) out[kNames[i]] = CodecOf<SpritePtr>().write(member(s, i));
        return out;
    }
};

}  // namespace

const Codec& CodecFor<SpriteState>::get() {
    static const SpriteStateCodec codec;
    return codec;
}

// These strings are the spelling used in scene data; changing one makes scenes that use the old
// name unreadable.
TC_REGISTER_ENUM(TextAnchor, {"UpperLeft", TextAnchor::UpperLeft}, {"UpperCenter", TextAnchor::UpperCenter},
                 {"UpperRight", TextAnchor::UpperRight}, {"MiddleLeft", TextAnchor::MiddleLeft},
                 {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
                 {"LowerLeft", TextAnchor::LowerLeft}, {"LowerCenter", TextAnchor::LowerCenter},
                 {"LowerRight", TextAnchor::LowerRight});
TC_REGISTER_ENUM(Image::Type, {"Simple", Image::Type::Simple}, {"Filled", Image::Type::Filled});
TC_REGISTER_ENUM(Image::FillMethod, {"Horizontal", Image::FillMethod::Horizontal},
                 {"Vertical", Image::FillMethod::Vertical}, {"Radial90", Image::FillMethod::Radial90},
                 {"Radial180", Image::FillMethod::Radial180}, {"Radial360", Image::FillMethod::Radial360});
TC_REGISTER_ENUM(Slider::Direction, {"LeftToRight", Slider::Direction::LeftToRight},
                 {"RightToLeft", Slider::Direction::RightToLeft}, {"BottomToTop", Slider::Direction::BottomToTop},
                 {"TopToBottom", Slider::Direction::TopToBottom});

TC_REGISTER(Text, "Text") {
    t.field("text", &Text::text);
    t.field("fontSize", &Text::fontSize);
    t.field("color", &Text::color);
    t.field("alignment", &Text::alignment);
    t.field("raycastTarget", &Text::raycastTarget);
}

TC_REGISTER(Image, "Image") {
    t.field("sprite", &Image::sprite);
    t.field("color", &Image::color);
    t.field("type", &Image::type);
    t.field("fillMethod", &Image::fillMethod);
    t.field("fillOrigin", &Image::fillOrigin);
    t.field("fillClockwise", &Image::fillClockwise);
    t.field("fillAmount", &Image::fillAmount);
    t.field("keepProportions", &Image::keepProportions);
    t.field("raycastTarget", &Image::raycastTarget);
}

// The fields every control shares.
template <class C>
static void selectableFields(TypeBuilder<C>& t) {
    // Registered through each concrete control's builder, so a field added here appears in all
    // four controls.
    t.field("interactable", &Selectable::interactable);
    t.field("targetGraphic", &Selectable::targetGraphic);
    t.field("spriteState", &Selectable::spriteState);
}

TC_REGISTER(Button, "Button") {
    selectableFields(t);
    t.field("onClick", &Button::onClick);
}

TC_REGISTER(Toggle, "Toggle") {
    selectableFields(t);
    // Bound to the stored member, not to setIsOn, so loading a scene does not call onValueChanged.
    t.field("isOn", &Toggle::isOn_);
    t.field("graphic", &Toggle::graphic);
    t.field("onValueChanged", &Toggle::onValueChanged);
}

TC_REGISTER(Slider, "Slider") {
    selectableFields(t);
    t.field("direction", &Slider::direction);
    t.field("fillRect", &Slider::fillRect);
    t.field("handleRect", &Slider::handleRect);
    // The bounds, the rounding and the value are plain writes, so their order in the scene does
    // not matter: Slider::Awake clamps once all are in place.
    t.field("minValue", &Slider::min_);
    t.field("maxValue", &Slider::max_);
    t.field("wholeNumbers", &Slider::whole_);
    t.field("value", &Slider::value_);
    t.field("onValueChanged", &Slider::onValueChanged);
}

TC_REGISTER(InputField, "InputField") {
    selectableFields(t);
    t.field("textComponent", &InputField::textComponent);
    t.field("placeholder", &InputField::placeholder);
    t.field("characterLimit", &InputField::characterLimit);
    // Also a plain write: the character limit is applied in Awake, whichever of the two was read
    // first.
    t.field("text", &InputField::text_);
    t.field("onValueChanged", &InputField::onValueChanged);
    t.field("onEndEdit", &InputField::onEndEdit);
}

}  // namespace tc
