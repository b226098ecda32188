/*
 * Keeps the enabled canvases and controls, flattens the canvases into one list of visible
 * elements, and turns pointer and keyboard input into calls on controls. Refresh rebuilds that
 * list in draw order and HitTest reads it backwards, so the pointer steps other than the drag
 * refresh before they look up what is under the pointer. The pressed, hovered and selected
 * controls are shared state: the pointer methods write them, and the controls read them back to
 * choose their pictures. Widgets add and remove themselves as they are enabled and disabled.
 */
#include "platform/ui/ui.h"

#include "platform/core/gameobject.h"
#include "platform/input/input.h"
#include "platform/core/screen.h"
#include "platform/scene/scene_data.h"
#include "platform/ui/gui.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tc {

namespace {

struct State {
    std::vector<Canvas*> canvases;         // enabled, in the order they were enabled
    std::vector<Canvas*> sorted;           // scratch: canvases by sortingOrder
    std::vector<Selectable*> selectables;  // enabled, on active objects
    std::vector<UiElement> elements;
    Ref<Selectable> pressed, hovered, selected;
};

// Built on the first call, so it is ready whichever caller comes first, even during static
// initialization.
State& st() {
    static State s;
    return s;
}

template <class T>
void removeFrom(std::vector<T*>& list, T* item) {
    // An item that is not listed is ignored. Erasing keeps the order of the rest, which decides
    // the draw order of canvases with equal sortingOrder.
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

// What a component is to the layout. The widget classes are final, so their type
// records tell them apart without a cast per component and frame.
enum class Part { Other, Rect, Graphic, Control };

Part partOf(const Component& c) {
    static const ComponentType* const rect = &TypeOf<RectTransform>();
    static const ComponentType* const graphics[] = {&TypeOf<Image>(), &TypeOf<Text>()};
    static const ComponentType* const controls[] = {&TypeOf<Button>(), &TypeOf<Toggle>(), &TypeOf<Slider>(),
                                                    &TypeOf<InputField>()};
    const ComponentType* t = &c.type();
    if (t == rect) return Part::Rect;
    for (auto* g : graphics)
        if (t == g) return Part::Graphic;
    for (auto* k : controls)
        if (t == k) return Part::Control;
    return Part::Other;
}

// Does not ask enabled(): a disabled RectTransform still places its object. walk agrees, since it
// notes the rect before its own enabled test.
const RectTransform* rectOf(const GameObject& go) {
    for (Component* c : go.components())
        if (partOf(*c) == Part::Rect) return static_cast<const RectTransform*>(c);
    return nullptr;
}

// Adds the visible elements of `go` and its children, depth first.
void walk(GameObject& go, const UiFrame& frame, Selectable* control, const Canvas& canvas,
          std::vector<UiElement>& out) {
    const RectTransform* rt = nullptr;
    bool any = false;
    // Elements from this index on belong to this object; the second loop fills in what is known
    // only after all its components were seen.
    size_t first = out.size();
    for (Component* c : go.components()) {
        Part part = partOf(*c);
        if (part == Part::Rect) rt = static_cast<const RectTransform*>(c);
        if (!c->enabled()) continue;
        if (part == Part::Control) {
            // Replaces the control inherited from above for this object and its children. The
            // parameter is a copy, so siblings keep the parent's; a disabled control never gets
            // here and leaves the inherited one in force.
            control = static_cast<Selectable*>(c);
        } else if (part == Part::Graphic) {
            UiElement e;
            e.object = &go;
            e.graphic = static_cast<const Graphic*>(c);
            e.canvas = &canvas;
            out.push_back(e);
            any = true;
        }
    }
    // A control on this object owns its graphics, even one listed after them.
    Rect rect = frame.screenRect();
    for (size_t i = first; i < out.size(); ++i) {
        out[i].control = control;
        out[i].rect = rect;
        out[i].scale = frame.scale;
        out[i].rotation = frame.rotation;
        if (rt) out[i].pivot = rt->pivot;
    }
    // Compares the control's object because children inherit `control`: without that test every
    // bare child of a button would add a pressable element of its own.
    if (!any && control && control->gameObject() == &go) {
        UiElement e;
        e.object = &go;
        e.control = control;
        e.canvas = &canvas;
        e.rect = rect;
        e.scale = frame.scale;
        e.rotation = frame.rotation;
        if (rt) e.pivot = rt->pivot;
        out.push_back(e);
    }
    for (Transform* child : go.transform()->children()) {
        GameObject& c = *child->gameObject();
        // An inactive child hides its whole subtree, because the walk does not descend into it.
        if (!c.activeSelf()) continue;
        walk(c, frame.Child(rectOf(c), *child), control, canvas, out);
    }
}

// Searches from the parent object, as a search from the canvas's own could find the canvas itself.
// A nested canvas is reached by its root's walk; walking it here too would list its elements
// twice.
bool isRootCanvas(const Canvas& c) {
    const Transform* parent = c.transform()->parent();
    return !parent || !parent->gameObject()->GetComponentInParent<Canvas>();
}

}  // namespace

void Ui::SetScreenSize(int width, int height) { Screen::SetSize(width, height); }

// ---- what is visible -----------------------------------------------------------------------------

void Ui::Refresh() {
    State& s = st();
    s.elements.clear();
    s.sorted.assign(s.canvases.begin(), s.canvases.end());
    // Insertion sort: stable, and it allocates nothing (few canvases).
    for (size_t i = 1; i < s.sorted.size(); ++i)
        for (size_t j = i; j > 0 && s.sorted[j - 1]->sortingOrder > s.sorted[j]->sortingOrder; --j)
            std::swap(s.sorted[j - 1], s.sorted[j]);
    for (Canvas* c : s.sorted)
        if (c->isActiveAndEnabled() && isRootCanvas(*c))
            walk(*c->gameObject(), UiFrame::OfCanvas(*c), nullptr, *c, s.elements);
    // Uses the hovered control as it was before this call; PointerOver applies the states again
    // once it has the new one.
    for (size_t i = 0; i < s.selectables.size(); ++i) s.selectables[i]->ApplyState();
}

const std::vector<UiElement>& Ui::Elements() { return st().elements; }
void Ui::ClearElements() { st().elements.clear(); }

// The result points into the element list, so it is good only until the next Refresh or
// ClearElements. A graphic with raycastTarget off lets the press through to what lies below, while
// an element without a graphic can always be hit.
const UiElement* Ui::HitTest(Vector2 p) {
    auto& list = st().elements;
    for (size_t i = list.size(); i-- > 0;) {
        const UiElement& e = list[i];
        if (e.graphic && !e.graphic->raycastTarget) continue;
        if (e.rect.Contains(p)) return &e;
    }
    return nullptr;
}

// ---- the pointer ---------------------------------------------------------------------------------

// The control a press at `at` would reach: the immediate-mode pass's buttons first.
static Selectable* controlAt(Vector2 at, int& guiButton) {
    // The immediate-mode pass counts y from the top: on a screen 1920 high, y = 100 becomes 1820.
    guiButton = GUI::ButtonAt({at.x, float(Screen::height()) - at.y});
    if (guiButton >= 0 || Ui::covered()) return nullptr;
    const UiElement* hit = Ui::HitTest(at);
    return hit ? hit->control : nullptr;
}

bool Ui::PointerDown(Vector2 at) {
    State& s = st();
    Refresh();
    int gui = -1;
    Selectable* over = controlAt(at, gui);
    s.hovered = over;
    GUI::SetHover(gui);
    // Runs before the early returns, so a press on a pass button, a cover or the world deselects
    // too. Pressing the selected control again skips it. The selection is cleared first, so
    // whatever deselect() runs no longer finds the old control selected.
    if (Selectable* old = s.selected.get(); old && old != over) {
        s.selected = nullptr;
        old->deselect();
    }
    s.pressed = nullptr;
    if (gui >= 0) {
        GUI::PressButton(gui);
        return true;
    }
    if (covered()) return true;  // the cover takes the press: nothing under it hears of it
    if (!over || !over->IsInteractable()) return false;
    // Set before pointerDown, so listeners called from there already see this control as pressed
    // and selected.
    s.pressed = over;
    s.selected = over;
    over->pointerDown(at);
    return true;
}

void Ui::PointerDrag(Vector2 at) {
    // Checked at each move: a control made non-interactable during the press stops following, and
    // follows again if it is restored before the release.
    if (Selectable* p = st().pressed.get(); p && p->IsInteractable()) p->pointerDrag(at);
}

void Ui::PointerUp(Vector2 at) {
    State& s = st();
    Refresh();
    int gui = -1;
    Selectable* over = controlAt(at, gui);
    s.hovered = over;
    if (GUI::pressing()) GUI::ReleaseButton(gui);
    Selectable* p = s.pressed.get();
    // Cleared before the callbacks, so listeners run by the click no longer see a press in
    // progress.
    s.pressed = nullptr;
    if (p && p->IsInteractable()) {
        // pointerUp also comes when the pointer has left the control, which lets a slider finish a
        // drag that ended outside it; the click needs both ends on the same control.
        p->pointerUp(at, over == p);
        if (over == p) p->click();
    }
}

void Ui::PointerOver(Vector2 at, bool present) {
    State& s = st();
    Refresh();
    int gui = -1;
    s.hovered = present ? controlAt(at, gui) : nullptr;
    GUI::SetHover(gui);
    for (size_t i = 0; i < s.selectables.size(); ++i) s.selectables[i]->ApplyState();
}

// Erases first, then types, then submits: "ab" with one backspace and "c" typed gives "ac", and
// that is the text the end of the edit reports. Submitting ends the focus but does not itself
// clear the selection.
void Ui::Keyboard(std::string_view typed, int backspaces, bool submit) {
    auto* field = dynamic_cast<InputField*>(st().selected.get());
    if (!field || !field->isFocused()) return;
    for (int i = 0; i < backspaces; ++i) field->Backspace();
    field->Type(typed);
    if (submit) field->DeactivateInputField();
}

Selectable* Ui::pressed() { return st().pressed.get(); }
Selectable* Ui::hovered() { return st().hovered.get(); }
Selectable* Ui::selected() { return st().selected.get(); }

void Ui::SetSelected(Selectable* sel) {
    State& s = st();
    Selectable* old = s.selected.get();
    if (old == sel) return;
    // Stored before the old control is told, so it no longer finds itself selected. Null just
    // clears the selection.
    s.selected = sel;
    if (old) old->deselect();
}

// ---- helpers -------------------------------------------------------------------------------------

void Ui::RecordChange(std::string_view kind, const Selectable& control) { RecordChange(kind, control, nlohmann::json()); }

// Leaves before building the path and the data when nobody wants this kind. The fields of `extra`
// join "object" on one level, as in {"object": path, "isOn": true}; the null value from the
// shorter overload adds nothing.
void Ui::RecordChange(std::string_view kind, const Selectable& control, nlohmann::json extra) {
    if (!Events::Wanted(kind)) return;
    nlohmann::json data = {{"object", ObjectPath(*control.gameObject())}};
    if (extra.is_object()) data.update(extra);
    Events::Record(kind, std::move(data));
}

void Ui::AddCover(bool (*up)()) { Input::AddCover(up); }
bool Ui::covered() { return Input::covered(); }

// Only forgets: no control gets deselect() or a new picture from here.
void Ui::Reset() {
    State& s = st();
    s.canvases.clear();
    s.sorted.clear();
    s.selectables.clear();
    s.elements.clear();
    s.pressed = s.hovered = s.selected = nullptr;
    GUI::Reset();
}

// ---- used by the widgets -------------------------------------------------------------------------

void Ui::AddCanvas(Canvas& c) { st().canvases.push_back(&c); }
void Ui::RemoveCanvas(Canvas& c) {
    removeFrom(st().canvases, &c);
    removeFrom(st().sorted, &c);
}
// Does not look for duplicates, and removal takes out one entry, so each add needs its own remove.
void Ui::AddSelectable(Selectable& s) { st().selectables.push_back(&s); }
void Ui::RemoveSelectable(Selectable& s) { removeFrom(st().selectables, &s); }

}  // namespace tc
