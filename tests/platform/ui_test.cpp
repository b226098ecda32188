// The interface: canvas scaling and rect layout, clicks through the real input, sprite
// states, sliders, toggles, input fields, listeners, the immediate-mode pass, the draw
// walk and the scenario's "click" step.
#include "platform/app/ad_overlay.h"
#include "platform/app/scenario.h"
#include "platform/core/events.h"
#include "platform/core/recorded_event.h"
#include "platform/input/input.h"
#include "platform/input/pointer.h"
#include "platform/core/screen.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"
#include "platform/prefs/player_prefs.h"
#include "platform/scene/registry.h"
#include "platform/scene/scene_data.h"
#include "platform/services/ad_network.h"
#include "platform/services/video_ads.h"
#include "platform/ui/gui.h"
#include "platform/ui/ui.h"
#include "support/alloc_counter.h"
#include "support/engine_fixture.h"

#include <cstring>

using namespace tc;
using json = nlohmann::json;

namespace {

// The picture has no texture, which is enough here because the tests tell sprites apart by name.
SpritePtr sprite(const char* name) { return Sprite::Create(nullptr, name); }

// Canvas units: the element's lower-left corner at (x, y), w x h.
RectTransform* place(GameObject* go, Rect r) {
    // Takes an existing RectTransform or adds one, so the helper works on bare objects and on ones
    // that are already laid out.
    auto* rt = go->GetComponent<RectTransform>();
    if (!rt) rt = go->AddComponent<RectTransform>();
    // With both anchors and the pivot at the parent's lower-left corner, sizeDelta is the plain
    // size and anchoredPosition the plain corner. Tests that need other anchors overwrite these
    // afterwards.
    rt->anchorMin = rt->anchorMax = rt->pivot = Vector2(0, 0);
    rt->sizeDelta = Vector2(r.width, r.height);
    rt->anchoredPosition = Vector2(r.x, r.y);
    return rt;
}

class UiTest : public tc::testing::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // At this size the canvas scale is 1, so canvas units and screen pixels coincide, and the
        // tests can press at the same coordinates they used to place an element.
        Screen::SetSize(1080, 1920);
        canvas_ = world().Create("Canvas");
        canvas_->AddComponent<Canvas>();
    }
    void TearDown() override {
        // The screen size is shared by the whole program, so it is put back before the next test
        // can see it.
        Screen::Reset();
        EngineTest::TearDown();
    }

    GameObject* element(const char* name, Rect r, GameObject* parent = nullptr) {
        GameObject* go = world().Create(name, nullptr, (parent ? parent : canvas_)->transform());
        place(go, r);
        return go;
    }
    // A button with an image, counting its clicks.
    Button* button(const char* name, Rect r, GameObject* parent = nullptr) {
        GameObject* go = element(name, r, parent);
        go->AddComponent<Image>();
        auto* b = go->AddComponent<Button>();
        // The listener keeps the pointer to the name, not a copy of the text. Pass a string
        // literal or something else that outlives the button.
        b->onClick.AddListener([this, name] { clicks_.push_back(name); });
        return b;
    }

    ScriptedInput& in() { return Input::Scripted(); }
    void moveTo(Vector2 p) {
        in().MoveMouse(p);
        frame();
    }
    void press(Vector2 p) {
        // The move and the button change go into the same frame, so the press is handled at the
        // new position. A full click therefore takes two frames, one for the press and one for the
        // release.
        in().MoveMouse(p);
        in().MouseDown(0);
        frame();
    }
    void release(Vector2 p) {
        in().MoveMouse(p);
        in().MouseUp(0);
        frame();
    }
    void click(Vector2 p) {
        press(p);
        release(p);
    }

    GameObject* canvas_ = nullptr;
    std::vector<std::string> clicks_;
};

void expectRect(const Rect& have, const Rect& want, const std::string& what) {
    EXPECT_NEAR(have.x, want.x, 1e-3) << what;
    EXPECT_NEAR(have.y, want.y, 1e-3) << what;
    EXPECT_NEAR(have.width, want.width, 1e-3) << what;
    EXPECT_NEAR(have.height, want.height, 1e-3) << what;
}

// ---- layout --------------------------------------------------------------------------------------

TEST_F(UiTest, CanvasScalesToFitAndElementsFollowTheirAnchors) {
    // The expected scales follow from a canvas designed for 1080 x 1920. At 540 x 1200 the width
    // gives 0.5 and the height 0.625, and Fit takes the smaller, so nothing is cut off. At 1280 x
    // 720 the height wins with 720 / 1920 = 0.375, while Match::Width takes 1280 / 1080 whatever
    // the height.
    struct Screenful {
        int w, h;
        Canvas::Match match;
        float scale;  // expected screen pixels per canvas unit
    } screens[] = {
        {1080, 1920, Canvas::Match::Fit, 1.0f},
        {540, 1200, Canvas::Match::Fit, 0.5f},    // relatively taller: the width fits
        {1280, 720, Canvas::Match::Fit, 0.375f},  // relatively wider: the height fits
        {1280, 720, Canvas::Match::Width, 1280.0f / 1080},
        {540, 1200, Canvas::Match::Height, 0.625f},
    };
    Canvas* canvas = canvas_->GetComponent<Canvas>();

    GameObject* centre = element("Centre", {});
    auto* rt = centre->GetComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = Vector2(0.5f, 0.5f);
    rt->sizeDelta = {200, 100};

    GameObject* corner = element("Corner", {});
    rt = corner->GetComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = Vector2(1, 1);
    rt->sizeDelta = {300, 150};
    // The offset runs from the canvas's upper-right corner to the element's own: left edge W - 300
    // - 20 = W - 320, lower edge H - 150 - 40 = H - 190.
    rt->anchoredPosition = {-20, -40};

    GameObject* inset = element("Inset", {}, corner);
    inset->GetComponent<RectTransform>()->StretchToParent();
    // On a stretched element sizeDelta is added to the parent's size: 300 x 150 becomes 280 x 130,
    // with a margin of 10 on each side.
    inset->GetComponent<RectTransform>()->sizeDelta = {-20, -20};

    GameObject* bar = element("Bar", {});
    rt = bar->GetComponent<RectTransform>();
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 0};
    rt->pivot = {0.5f, 0};
    // Anchored to both sides horizontally but to the bottom edge vertically, so the width is
    // relative (W - 40) and the height absolute (200). The centred pivot leaves 20 free on the
    // left and on the right.
    rt->sizeDelta = {-40, 200};
    rt->anchoredPosition = {0, 10};

    // Scaled twice about its centre; its child sits on its lower-left corner.
    GameObject* grown = element("Grown", {});
    rt = grown->GetComponent<RectTransform>();
    rt->anchorMin = rt->anchorMax = rt->pivot = Vector2(0.5f, 0.5f);
    rt->sizeDelta = {100, 50};
    // Scaling about the centred pivot grows the 100 x 50 element to 200 x 100 around the same
    // middle. The child inherits the scale, so its 10 x 10 becomes 20 x 20.
    grown->transform()->setLocalScale({2, 2, 1});
    GameObject* dot = element("Dot", {0, 0, 10, 10}, grown);

    for (const Screenful& s : screens) {
        Screen::SetSize(s.w, s.h);
        canvas->match = s.match;
        std::string at = fmt::format("{}x{} match {}", s.w, s.h, int(s.match));
        ASSERT_NEAR(canvas->scaleFactor(), s.scale, 1e-5) << at;
        // For 1280 x 720 under Fit the canvas is 1280 / 0.375, about 3413, units wide and 1920
        // high. The canvas grows beyond its design size on the side that has room to spare.
        float W = s.w / s.scale, H = s.h / s.scale;  // the canvas in canvas units
        struct Want {
            GameObject* go;
            Rect canvasRect;
        } wants[] = {
            {centre, {W / 2 - 100, H / 2 - 50, 200, 100}},
            {corner, {W - 320, H - 190, 300, 150}},
            {inset, {W - 310, H - 180, 280, 130}},
            {bar, {20, 10, W - 40, 200}},
            {grown, {W / 2 - 100, H / 2 - 50, 200, 100}},
            {dot, {W / 2 - 100, H / 2 - 50, 20, 20}},
        };
        for (const Want& w : wants) {
            Rect r = w.canvasRect;
            // The wants are in canvas units while screenRect answers in pixels, so each side is
            // multiplied by the scale.
            Rect screen{r.x * s.scale, r.y * s.scale, r.width * s.scale, r.height * s.scale};
            expectRect(w.go->GetComponent<RectTransform>()->screenRect(), screen, at + " " + w.go->name());
        }
    }
}

TEST_F(UiTest, TheWalkIsInDrawOrderAndSkipsWhatIsHidden) {
    auto* over = world().Create("Over");
    // The higher sorting order puts this whole canvas after the fixture's own one in the walk.
    over->AddComponent<Canvas>()->sortingOrder = 5;
    element("OverImage", {0, 0, 10, 10}, over)->AddComponent<Image>();

    GameObject* panel = element("Panel", {0, 0, 500, 500});
    panel->AddComponent<Image>();
    element("Label", {0, 0, 50, 50}, panel)->AddComponent<Text>()->text = "hi";
    // Two ways of being hidden are tried: here only the component is disabled, while "Off" below
    // is an inactive object with an enabled image.
    element("Hidden", {0, 0, 50, 50}, panel)->AddComponent<Image>()->setEnabled(false);
    GameObject* off = element("Off", {0, 0, 50, 50}, panel);
    off->AddComponent<Image>();
    off->SetActive(false);
    element("Last", {0, 0, 50, 50})->AddComponent<Image>();

    frame();
    Ui::Refresh();
    std::vector<std::string> order;
    // An element without a text is taken for an image; the suffix shows that the walk reports the
    // right component as well as the right object. A parent comes before its children, and a
    // sibling such as "Last" after the whole panel.
    for (const UiElement& e : Ui::Elements()) order.push_back(e.object->name() + (e.text() ? ":text" : ":image"));
    EXPECT_EQ(order, (std::vector<std::string>{"Panel:image", "Label:text", "Last:image", "OverImage:image"}));
}

// ---- clicks --------------------------------------------------------------------------------------

TEST_F(UiTest, AButtonClicksOnlyWhenReleasedOverTheButtonItWasPressedOn) {
    button("A", {100, 100, 200, 100});
    button("B", {400, 100, 200, 100});
    // The first two points lie inside one button each (A spans x 100 to 300, B 400 to 600), and
    // the third lies on neither.
    const Vector2 onA{150, 150}, onB{450, 150}, away{800, 800};
    struct Case {
        const char* name;
        std::vector<std::pair<char, Vector2>> steps;  // 'p'ress, 'm'ove, 'r'elease
        std::vector<std::string> clicks;
    } cases[] = {
        {"press and release on A", {{'p', onA}, {'r', onA}}, {"A"}},
        {"released elsewhere", {{'p', onA}, {'r', away}}, {}},
        {"released on another button", {{'p', onA}, {'r', onB}}, {}},
        {"pressed elsewhere, released on A", {{'p', away}, {'r', onA}}, {}},
        {"slid off and back", {{'p', onA}, {'m', away}, {'m', onA}, {'r', onA}}, {"A"}},
    };
    for (const Case& c : cases) {
        clicks_.clear();
        // Events pile up over the whole test, so each case compares against the count before its
        // own steps.
        int events = Events::Count("click");
        for (auto [kind, at] : c.steps) {
            if (kind == 'p') press(at);
            if (kind == 'm') moveTo(at);
            if (kind == 'r') release(at);
        }
        EXPECT_EQ(clicks_, c.clicks) << c.name;
        // A click must be both heard by the listener and recorded as an event, and a press that
        // comes to nothing must leave neither.
        EXPECT_EQ(Events::Count("click") - events, int(c.clicks.size())) << c.name;
    }
    EXPECT_EQ(Events::All().back().data["object"], "Canvas/A");
}

TEST_F(UiTest, NoClickWhileNotInteractableAndThePressGoesOnToTheWorld) {
    Button* a = button("A", {100, 100, 200, 100});
    const Vector2 onA{150, 150};

    a->interactable = false;
    press(onA);
    EXPECT_FALSE(Pointer::interfaceHoldsPress());  // the world gets this press
    release(onA);
    EXPECT_TRUE(clicks_.empty());

    // Becomes not interactable while held.
    a->interactable = true;
    press(onA);
    EXPECT_TRUE(Pointer::interfaceHoldsPress());
    // The press was already taken by the interface. The click still has to fail, because the state
    // at the release counts too.
    a->interactable = false;
    release(onA);
    EXPECT_TRUE(clicks_.empty());

    // A panel over the button hides it, even though the panel is no control.
    a->interactable = true;
    // Added after the button under the same canvas, so it is drawn on top; its 1080 x 400 area
    // includes the pressed point.
    element("Cover", {0, 0, 1080, 400})->AddComponent<Image>();
    click(onA);
    EXPECT_TRUE(clicks_.empty());
    EXPECT_EQ(Events::Count("click"), 0);
}

TEST_F(UiTest, SpriteStatesFollowThePointer) {
    Button* a = button("A", {100, 100, 200, 100});
    // The order is highlighted, pressed, selected, disabled, as the names expected below show.
    a->spriteState = {sprite("hl"), sprite("pr"), sprite("sel"), sprite("dis")};
    Image* image = a->GetComponent<Image>();
    image->sprite = sprite("normal");
    auto shown = [&] { return image->activeSprite() ? image->activeSprite()->name : std::string("none"); };
    const Vector2 onA{150, 150}, away{800, 800};

    frame();
    EXPECT_EQ(shown(), "normal");
    moveTo(onA);
    EXPECT_EQ(shown(), "hl");
    press(onA);
    EXPECT_EQ(shown(), "pr");
    moveTo(away);  // still held, but off the button
    // The press has already selected the button, so when the pointer slides off it shows the
    // selected picture and not the normal one.
    EXPECT_EQ(shown(), "sel");
    moveTo(onA);
    EXPECT_EQ(shown(), "pr");
    // A new pressed picture shows at once (as a sprite-swapping companion does it).
    a->spriteState.pressedSprite = sprite("locked");
    frame();
    EXPECT_EQ(shown(), "locked");
    release(onA);
    // The pointer is still over the button, yet the selected picture wins over the highlighted
    // one.
    EXPECT_EQ(shown(), "sel");
    press(away);  // a press on nothing deselects
    release(away);
    EXPECT_EQ(shown(), "normal");
    a->interactable = false;
    frame();
    EXPECT_EQ(shown(), "dis");
    a->interactable = true;
    // The button is no longer selected by now, so pointing at it would ask for exactly this
    // missing picture.
    a->spriteState.highlightedSprite = nullptr;  // no picture: the normal one
    moveTo(onA);
    EXPECT_EQ(shown(), "normal");
}

// ---- sliders, toggles, input fields ----------------------------------------------------------------

TEST_F(UiTest, SliderKeepsItsValueInsideItsBounds) {
    GameObject* go = element("Slider", {100, 100, 400, 50});
    auto* s = go->AddComponent<Slider>();
    std::vector<float> heard;
    s->onValueChanged.AddListener([&](float v) { heard.push_back(v); });
    struct Case {
        float min, max;
        bool whole;
        float set, want;
    } cases[] = {
        {0, 1, false, 0.25f, 0.25f}, {0, 1, false, 7, 1},     {0, 1, false, -3, 0},
        {0, 10, true, 3.6f, 4},      {0, 10, true, 12.4f, 10}, {5, 5, false, 9, 5},
        {10, 0, false, 20, 10},  // bounds given the wrong way round still hold the value
    };
    for (const Case& c : cases) {
        // Every case starts from the same state: wide bounds, no rounding and a value that no case
        // expects. Rounding has to be off before -999.5 is set, and the bounds have to be wide
        // enough to hold it; otherwise the start value would already be changed.
        s->setMinValue(-1000);
        s->setMaxValue(1000);
        s->setWholeNumbers(false);
        s->SetValueWithoutNotify(-999.5f);
        s->setMinValue(c.min);
        s->setMaxValue(c.max);
        s->setWholeNumbers(c.whole);
        // Narrowing the bounds may already have moved the value and called the listener; those
        // calls are not part of the case.
        heard.clear();
        s->setValue(c.set);
        // Rounding and bounds work together: 3.6 becomes 4 in a whole-number slider, 12.4 is held
        // at 10, and equal bounds of 5 leave 5 as the only value.
        EXPECT_EQ(s->value(), c.want) << c.min << ".." << c.max << " set " << c.set;
    }

    // The value is only heard when it changes; a smaller maximum pulls it in.
    s->setMinValue(0);
    s->setMaxValue(100);
    s->setWholeNumbers(false);
    s->setValue(80);
    heard.clear();
    s->setValue(80);
    s->setMaxValue(50);
    s->setValue(std::nanf(""));
    // Setting 80 again is silent, the smaller maximum moves the value to 50 and is heard once, and
    // the value that is not a number is refused and logged without touching the 50.
    EXPECT_EQ(heard, std::vector<float>{50});
    EXPECT_EQ(s->value(), 50);
    EXPECT_TRUE(Log::Contains("Slider \"Slider\": refused the value nan (not a finite number)"));
}

TEST_F(UiTest, DraggingASliderSetsItsValueAndRecordsTheChangeOnce) {
    GameObject* go = element("Volume", {100, 100, 400, 50});
    go->AddComponent<Image>();
    auto* s = go->AddComponent<Slider>();
    s->setMaxValue(10);
    s->setWholeNumbers(true);
    GameObject* fill = element("Fill", {}, go);
    // Links the bar to the slider, which then sizes it to the share of the value between the
    // bounds.
    s->fillRect = fill->GetComponent<RectTransform>();
    fill->GetComponent<RectTransform>()->StretchToParent();

    press({200, 120});  // a quarter along
    // The slider runs from x = 100 to 500, so 200 is (200 - 100) / 400 = 0.25 of the way. Of a
    // range of 10 that is 2.5, and whole numbers make it 3.
    EXPECT_EQ(s->value(), 3);
    moveTo({400, 120});
    // 300 / 400 of 10 is 7.5, which rounds up to 8.
    EXPECT_EQ(s->value(), 8);
    moveTo({900, 120});  // past the end
    EXPECT_EQ(s->value(), 10);
    release({900, 120});
    // The value changed three times during the drag, but the whole drag leaves a single event with
    // the final value.
    ASSERT_EQ(Events::Count("slider"), 1);
    EXPECT_EQ(Events::All().back().data, json({{"object", "Canvas/Volume"}, {"value", 10.0}}));
    expectRect(fill->GetComponent<RectTransform>()->screenRect(), {100, 100, 400, 50}, "full");
    s->setValue(5);
    // 5 of 10 fills half of the 400 wide slider. The bar follows a value set by code at once,
    // without a frame in between.
    expectRect(fill->GetComponent<RectTransform>()->screenRect(), {100, 100, 200, 50}, "half");
}

TEST_F(UiTest, ToggleFlipsOnAClickAndTellsItsListeners) {
    GameObject* go = element("Slowmo", {100, 100, 100, 100});
    go->AddComponent<Image>();
    GameObject* check = element("Check", {0, 0, 10, 10}, go);
    auto* mark = check->AddComponent<Image>();
    auto* t = go->AddComponent<Toggle>();
    // The check mark is shown only while the toggle is on, hence the disabled mark after the first
    // frame.
    t->graphic = mark;
    std::vector<bool> heard;
    t->onValueChanged.AddListener([&](bool on) { heard.push_back(on); });
    frame();
    EXPECT_FALSE(mark->enabled());

    click({150, 150});
    click({150, 150});
    t->setIsOn(false);  // no change: nothing heard
    // Changes the state and the mark but calls no listener, so the list below still holds just the
    // two clicks.
    t->SetIsOnWithoutNotify(true);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    EXPECT_TRUE(t->isOn());
    EXPECT_TRUE(mark->enabled());
    // Only the player's clicks are recorded. The two changes made by code add no event, so the
    // last one still says false although the toggle is on by now.
    ASSERT_EQ(Events::Count("toggle"), 2);
    EXPECT_EQ(Events::All().back().data, json({{"object", "Canvas/Slowmo"}, {"isOn", false}}));
}

TEST_F(UiTest, InputFieldTakesTypedTextUpToItsLimitAndEndsTheEditOnReturn) {
    GameObject* go = element("GameId", {100, 100, 400, 80});
    go->AddComponent<Image>();
    auto* shown = element("Text", {0, 0, 400, 80}, go)->AddComponent<Text>();
    auto* f = go->AddComponent<InputField>();
    f->textComponent = shown;
    f->characterLimit = 5;
    std::vector<std::string> changed, ended;
    f->onValueChanged.AddListener([&](const std::string& s) { changed.push_back(s); });
    f->onEndEdit.AddListener([&](const std::string& s) { ended.push_back(s); });

    // Whole characters count: "é" is two bytes and one character.
    f->setText("héllo wörld");
    // The limit of 5 applies to text set by code as well: the first five characters stay, which
    // are six bytes. A limit counted in bytes would lose the last letter.
    EXPECT_EQ(f->text(), "héllo");
    EXPECT_EQ(shown->text, "héllo");
    f->setText("");

    in().KeyDown(KeyCode::Alpha1);  // not focused: typing goes nowhere
    in().KeyUp(KeyCode::Alpha1);
    frame();
    click({150, 150});
    EXPECT_TRUE(f->isFocused());
    for (KeyCode k : {KeyCode::Alpha1, KeyCode::Alpha2, KeyCode::Alpha3, KeyCode::Backspace, KeyCode::Alpha4,
                      KeyCode::Alpha5, KeyCode::Alpha6, KeyCode::Alpha7}) {
        // Down and up arrive within one frame, and the key must still be typed. Each key gets its
        // own frame, so the changes are heard one at a time.
        in().KeyDown(k);
        in().KeyUp(k);
        frame();
    }
    // The keys build 1, 12, 123, back to 12, then 124, 1245 and 12456. The 7 would be a sixth
    // character and is dropped.
    EXPECT_EQ(f->text(), "12456");
    in().KeyDown(KeyCode::Return);
    frame();
    EXPECT_FALSE(f->isFocused());
    EXPECT_EQ(ended, std::vector<std::string>{"12456"});
    // The first two entries come from setText. The refused 7 and the closing Return leave no
    // entry, since neither changed the text.
    EXPECT_EQ(changed, (std::vector<std::string>{"héllo", "", "1", "12", "123", "12", "124", "1245", "12456"}));

    // A press anywhere else ends the edit too.
    click({150, 150});
    click({900, 900});
    EXPECT_EQ(ended.size(), 2u);
}

// ---- listeners --------------------------------------------------------------------------------------

TEST_F(UiTest, ListenersAddedOrRemovedDuringAnEventAndListenersOfDestroyedObjects) {
    UiEvent<> ev;
    std::vector<std::string> heard;
    int second = 0;
    ev.AddListener([&] {
        heard.push_back("first");
        // The listener refers to the variable itself, because the number of the second listener is
        // known only after it has been added further down. Removing it here, before its turn, must
        // already silence it in the running event.
        ev.RemoveListener(second);
        ev.AddListener([&] { heard.push_back("late"); });
    });
    second = ev.AddListener([&] { heard.push_back("second"); });
    GameObject* owner = world().Create("Owner");
    // This form ties the listener to the object: once the owner is gone, the listener is no longer
    // called, without being removed by hand.
    ev.AddListener(*owner, [&] { heard.push_back("owned"); });

    ev.Invoke();
    // "late" was added while the event was running, so it waits for the next one.
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "owned"}));
    world().Destroy(owner);
    // The frame lets the destruction take effect before the event is raised again.
    frame();
    heard.clear();
    ev.Invoke();
    // The first listener runs again: it removes a number that is already gone, which does no harm,
    // and adds another "late" that is not heard yet. So "late" appears once, not twice.
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "late"}));
}

// A behaviour whose operations the scene data binds to interface events.
struct Settings : Behaviour {
    // Holds the operations in the order they were called, with their argument, so one list can
    // show both the order and the values handed over.
    std::vector<std::string> calls;
    void Slowmo(bool on) { calls.push_back(on ? "Slowmo(true)" : "Slowmo(false)"); }
    void Open() { calls.push_back("Open()"); }
};
// Registers the behaviour under the name the scene data uses and offers its two operations by
// name; the bindings in the menu below find them this way.
TC_REGISTER(Settings, "UiTestSettings") {
    t.op("Slowmo", &Settings::Slowmo);
    t.op("Open", &Settings::Open);
}

// An interface written as scene data: pictures by name, a sprite state, click bindings,
// and a toggle whose binding without an argument takes the toggle's value.
const char* kMenu = R"({"objects": [
    {"name": "Settings", "components": [{"UiTestSettings": {}}]},
    {"name": "Menu", "components": [{"Canvas": {"match": "Width"}}], "children": [
        {"name": "Open", "components": [
            {"RectTransform": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                               "sizeDelta": [200, 100], "anchoredPosition": [100, 100]}},
            {"Image": {"sprite": "white"}},
            {"Button": {"spriteState": {"pressedSprite": "checker"},
                        "onClick": [{"target": "Settings", "op": "Open"}]}}]},
        {"name": "Slowmo", "components": [
            {"RectTransform": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                               "sizeDelta": [100, 100], "anchoredPosition": [400, 100]}},
            {"Image": {}},
            {"Toggle": {"onValueChanged": [{"target": "Settings", "op": "Slowmo"},
                                           {"target": "Settings", "op": "Slowmo", "arg": true},
                                           {"target": "Settings", "op": "Open"}]}}]}]}]})";

TEST_F(UiTest, SceneDataBindsClicksAndHandsTheToggleValueOn) {
    std::vector<std::string> errors;
    // Planning only checks the text and collects the errors. The objects appear with BuildScene,
    // so a refused text creates nothing.
    auto plan = scenedata::PlanScene(kMenu, "scenes/Menu.json", errors);
    ASSERT_TRUE(plan) << ::testing::PrintToString(errors);
    scenedata::BuildScene(*plan, nullptr);
    auto* settings = world().Find("Settings")->GetComponent<Settings>();
    auto* toggle = world().Find("Menu/Slowmo")->GetComponent<Toggle>();
    // A listener added by code next to the bound ones; the lists below show that it is called
    // after them.
    toggle->onValueChanged.AddListener([&](bool) { settings->calls.push_back("code"); });
    Image* open = world().Find("Menu/Open")->GetComponent<Image>();
    ASSERT_TRUE(open->sprite && open->sprite->texture);
    EXPECT_EQ(open->sprite->name, "white");

    press({150, 150});
    EXPECT_EQ(open->activeSprite()->name, "checker");
    release({150, 150});
    click({450, 150});
    click({450, 150});
    // Each click on the toggle calls its bindings in the order written: Slowmo with the toggle's
    // value, Slowmo with the fixed true, Open without the value it has no use for, then the code
    // listener. On the second click only the first call changes to false.
    EXPECT_EQ(settings->calls, (std::vector<std::string>{"Open()", "Slowmo(true)", "Slowmo(true)", "Open()", "code",
                                                        "Slowmo(false)", "Slowmo(true)", "Open()", "code"}));

    // A clone keeps the bindings, not the listeners added by code.
    GameObject* copy = world().Clone(*toggle->gameObject(), toggle->transform()->parent());
    settings->calls.clear();
    copy->GetComponent<Toggle>()->setIsOn(true);
    EXPECT_EQ(settings->calls, (std::vector<std::string>{"Slowmo(true)", "Slowmo(true)", "Open()"}));

    // Each case swaps one fragment of the valid menu for a wrong one, so the expected error can
    // only come from that change.
    struct Bad {
        const char* from;
        const char* to;
        const char* error;
    } bad[] = {
        {R"("sprite": "white")", R"("sprite": "nowhere")", "no picture \"nowhere\""},
        {R"("pressedSprite")", R"("pushedSprite")", "\"pushedSprite\" is not a picture of the sprite state"},
        {R"("op": "Slowmo", "arg": true)", R"("op": "Slowmo", "arg": 3)", "Slowmo takes a flag, given a number"},
        {R"({"target": "Settings", "op": "Open"}]}}]},)", R"({"target": "Settings", "op": "Open", "arg": 1}]}}]},)",
         "Open takes nothing, given a number"},
    };
    for (const Bad& b : bad) {
        std::string text = kMenu;
        size_t at = text.find(b.from);
        // Catches a menu that was edited without adapting this table; replacing at a position that
        // was not found would throw instead of naming the fragment.
        ASSERT_NE(at, std::string::npos) << b.from;
        text.replace(at, strlen(b.from), b.to);
        errors.clear();
        EXPECT_FALSE(scenedata::PlanScene(text, "scenes/Menu.json", errors)) << b.to;
        // A text may give more than one error, so the expected one is looked for anywhere among
        // them.
        std::string all;
        for (auto& e : errors) all += e + "\n";
        EXPECT_NE(all.find(b.error), std::string::npos) << all;
    }
}

// ---- the immediate-mode pass ---------------------------------------------------------------------

struct Hud : Behaviour {
    int jumps = 0;
    void OnGUI() override {
        GUI::Label(Rect(5, 5, 200, 50), "Press any key to start");
        // The button is drawn and asked in one call; it answers true in the pass that sees the
        // release, so each click is counted once.
        if (GUI::Button(Rect(5, 60, 250, 75), "Jump")) ++jumps;
    }
};

TEST_F(UiTest, ImmediateModeButtonsClickAndTakeThePressBeforeTheCanvas) {
    auto* hud = world().Create("Hud")->AddComponent<Hud>();
    // A canvas button under the immediate-mode button (top-left 5..255 x 60..135).
    button("Under", {0, 1920 - 200, 400, 200});
    frame();
    ASSERT_EQ(GUI::Commands().size(), 2u);
    // The commands are those of the latest pass, in the order of the calls: first the label, then
    // the button.
    EXPECT_EQ(GUI::TextOf(GUI::Commands()[0]), "Press any key to start");
    EXPECT_EQ(GUI::Commands()[1].rect, Rect(5, 60, 250, 75));
    // Called outside OnGUI, the button just answers false.
    EXPECT_FALSE(GUI::Button(Rect(0, 0, 10, 10), "outside the pass"));

    // The immediate-mode pass measures y from the top, the pointer from the bottom. 1920 - 100 is
    // therefore 100 from the top, inside the button's 60 to 135, and it also lies on the canvas
    // button below.
    const Vector2 onJump{100, 1920 - 100}, away{900, 100};
    press(onJump);
    EXPECT_TRUE(Pointer::interfaceHoldsPress());
    EXPECT_TRUE(GUI::Commands()[1].active);
    // A press alone is no click, although the button already shows as active.
    EXPECT_EQ(hud->jumps, 0);
    release(onJump);
    EXPECT_EQ(hud->jumps, 1);
    frame();
    EXPECT_EQ(hud->jumps, 1);  // true in one pass only
    press(onJump);
    release(away);
    press(away);
    release(onJump);
    // Neither pressing on the button and releasing elsewhere nor the reverse counts, the same rule
    // as for canvas buttons.
    EXPECT_EQ(hud->jumps, 1);
    EXPECT_TRUE(clicks_.empty());
    ASSERT_EQ(Events::Count("click"), 1);
    // Such a click is recorded under "gui" with the button's text, because there is no object
    // whose path could be given.
    EXPECT_EQ(Events::All().back().data, json({{"gui", "Jump"}}));
}

// The window's full-screen ad: drawn over the game by the pass, it stays until the player
// presses its Close, and that press never reaches the canvas under it.
TEST_F(UiTest, AFullScreenAdInTheWindowWaitsForThePlayersClose) {
    ShowAdsInWindow(true);
    struct Hide {
        // Runs at the end of the test even when a failed ASSERT leaves it early, so the ads do not
        // stay in window mode for the tests that follow.
        ~Hide() { HideAdsInWindow(); }
    } hide;
    button("Under", {700, 1920 - 200, 380, 200});  // under the Close control, top right
    AdNetwork::Initialize([](const AdInitStatus&) {});
    auto ad = InterstitialAd::Create("unit");
    ad->LoadAd(AdRequest{});
    // Loading takes some frames. The limit of 60 keeps the test from hanging if the ad never
    // arrives; the check below then reports it.
    for (int i = 0; i < 60 && !ad->IsLoaded(); ++i) frame();
    ASSERT_TRUE(ad->IsLoaded());
    ad->Show();
    // 180 frames of 1/60 second are three seconds.
    for (int i = 0; i < 180; ++i) frame();  // long past the headless length of an ad
    ASSERT_TRUE(AdNetwork::Overlay().showing);

    const GUI::Command* close = nullptr;
    for (const GUI::Command& c : GUI::Commands())
        if (GUI::TextOf(c) == "Close") close = &c;
    ASSERT_NE(close, nullptr);
    // Turned into pointer coordinates and copied before the press, because the press runs a frame
    // and the next pass makes new commands, after which the pointer must no longer be used.
    const Vector2 at{close->rect.center().x, 1920 - close->rect.center().y};
    press(at);
    release(at);
    frame();
    EXPECT_FALSE(AdNetwork::Overlay().showing);
    EXPECT_TRUE(clicks_.empty());
    frame();
    for (const GUI::Command& c : GUI::Commands()) EXPECT_NE(GUI::TextOf(c), "Close");
}

// Every ad screen takes every press while it is up, drawn or not: a press on the ad where
// a button sits clicks nothing, during the ad or after it closes, a collider under it
// hears nothing, and a behaviour reading the input itself sees no button, touch or
// motion. Once the ad is gone the same presses and drag reach all three.
TEST_F(UiTest, EveryAdScreenTakesEveryPressWhileItIsUp) {
    struct Hit : Behaviour {
        int downs = 0;
        void OnMouseDown() override { ++downs; }
    };
    // What a behaviour that reads the input itself hears (an orbit camera, a drag toy).
    struct Reader : Behaviour {
        int downs = 0, touched = 0;
        // Adds up the size of the motion, so that moves to the left and to the right cannot cancel
        // each other out.
        float moved = 0;
        void Update() override {
            downs += Input::GetMouseButtonDown(0);
            touched += Input::touchCount();
            moved += std::abs(Input::GetAxis("Mouse X"));
        }
    };
    Reader* reader = world().Create("Reader")->AddComponent<Reader>();
    // Makes the mouse appear as a touch as well, so one set of presses tests both ways of reading
    // the input.
    Input::setSimulateTouchesWithMouse(true);
    GameObject* camera = world().Create("Camera");
    camera->AddComponent<Camera>();
    // The camera sits in front of the cube at the origin, so the middle of the 1080 x 1920 screen,
    // (540, 960), lands on the cube.
    camera->transform()->setPosition({0, 0, -10});
    camera->setTag("MainCamera");
    GameObject* cube = world().Create("Cube");
    cube->AddComponent<BoxCollider>()->size = {40, 40, 1};
    Hit* hit = cube->AddComponent<Hit>();
    button("Play", {340, 300, 400, 160});  // low on the screen, away from the cube
    const Vector2 onPlay{540, 380}, onCube{540, 960};

    enum class Kind { Interstitial, Rewarded, Video };
    // All three kinds run through the same steps with the same objects, which is why the counters
    // are cleared at the start of each round.
    for (Kind kind : {Kind::Interstitial, Kind::Rewarded, Kind::Video}) {
        SCOPED_TRACE(int(kind));
        clicks_.clear();
        hit->downs = 0;
        reader->downs = reader->touched = 0;
        reader->moved = 0;
        // Declared outside the branch so that the ad objects stay alive until the end of the
        // round, while their screen is up.
        std::shared_ptr<InterstitialAd> inter;
        std::shared_ptr<RewardedAd> rewarded;
        if (kind == Kind::Video) {
            VideoAds::Initialize("12345", false);
            engine().RunSeconds(1.6);
            ASSERT_TRUE(VideoAds::IsReady());
            VideoAds::Show(std::nullopt, {});
        } else {
            AdNetwork::Initialize([](const AdInitStatus&) {});
            inter = InterstitialAd::Create("unit");
            rewarded = RewardedAd::Create("unit");
            inter->LoadAd(AdRequest{});
            rewarded->LoadAd(AdRequest{});
            engine().RunSeconds(0.6);
            if (kind == Kind::Interstitial) inter->Show();
            else rewarded->Show();
        }
        frame();
        // Interstitial and rewarded ads report through the overlay and the video through its own
        // flag, so one of the two is enough.
        ASSERT_TRUE(AdNetwork::Overlay().showing || VideoAds::isShowing());
        press(onPlay);
        release(onPlay);
        press(onCube);
        // The drag is needed for "Mouse X" to have something to report; a press on one spot would
        // leave it at zero anyway and prove nothing.
        moveTo(onCube + Vector2(200, 0));  // a drag across the ad
        release(onCube);
        EXPECT_TRUE(Ui::covered());
        EXPECT_EQ(reader->downs, 0);
        EXPECT_EQ(reader->touched, 0);
        EXPECT_EQ(reader->moved, 0);
        engine().RunSeconds(6);  // the ad ends by itself
        EXPECT_FALSE(Ui::covered());
        // Checked only after the ad has gone, so a press that was merely put off and delivered
        // later would be found too.
        EXPECT_TRUE(clicks_.empty());
        EXPECT_EQ(hit->downs, 0);
        click(onPlay);
        press(onCube);
        moveTo(onCube + Vector2(200, 0));
        release(onCube);
        EXPECT_EQ(clicks_, std::vector<std::string>{"Play"});
        // Only the second press reaches the cube; the one on Play belongs to the button.
        EXPECT_EQ(hit->downs, 1);
        // The behaviour that reads the input itself counts both presses, including the one the
        // button took: only an ad hides the input from it.
        EXPECT_EQ(reader->downs, 2);
        EXPECT_GT(reader->touched, 0);
        EXPECT_GT(reader->moved, 0);
    }
}

// The window's video screen: its film and countdown, Skip once the network allows it,
// Close at the end; each is a press on the screen, and the result reaches the caller.
TEST_F(UiTest, TheVideoScreenInTheWindowOffersSkipThenClose) {
    ShowAdsInWindow(true);
    struct Hide {
        ~Hide() { HideAdsInWindow(); }
    } hide;
    // The returned pointer leads into the list of the current pass. Look the command up again
    // after every frame instead of keeping it.
    auto find = [](std::string_view text) -> const GUI::Command* {
        for (const GUI::Command& c : GUI::Commands())
            if (GUI::TextOf(c) == text) return &c;
        return nullptr;
    };
    auto pressGui = [&](const GUI::Command* c) {
        const Vector2 at{c->rect.center().x, 1920 - c->rect.center().y};
        press(at);
        release(at);
    };
    VideoAds::Initialize("12345", false);
    engine().RunSeconds(1.6);
    // Two rounds on one network: the first leaves through Skip, the second watches to the end, and
    // each must give its own result.
    for (VideoShowResult want : {VideoShowResult::Skipped, VideoShowResult::Finished}) {
        SCOPED_TRACE(VideoShowResultName(want));
        std::vector<VideoShowResult> results;
        // Gives the network time to have a video ready again after the previous round.
        engine().RunSeconds(1.1);
        ASSERT_TRUE(VideoAds::IsReady());
        VideoShowOptions options;
        options.resultCallback = [&](VideoShowResult r) { results.push_back(r); };
        VideoAds::Show(std::nullopt, std::move(options));
        engine().RunSeconds(1.5);
        EXPECT_TRUE(find("Ad 0:04"));
        // After 1.5 seconds the countdown runs but there is no way out yet. One second later Skip
        // is offered.
        EXPECT_FALSE(find("Skip"));  // not yet allowed
        EXPECT_FALSE(find("Close"));
        engine().RunSeconds(1);
        ASSERT_TRUE(find("Skip"));
        if (want == VideoShowResult::Skipped) {
            pressGui(find("Skip"));
        } else {
            // Far longer than the countdown, which shows that in the window the video does not
            // close by itself as it does without one.
            engine().RunSeconds(10);  // the window waits for the player at the end
            ASSERT_TRUE(VideoAds::isShowing());
            EXPECT_TRUE(find("Ad over"));
            EXPECT_FALSE(find("Skip"));
            ASSERT_TRUE(find("Close"));
            pressGui(find("Close"));
        }
        frame();
        EXPECT_FALSE(VideoAds::isShowing());
        // Compares the whole list, so a callback made twice fails as well as a wrong result.
        EXPECT_EQ(results, std::vector<VideoShowResult>{want});
        EXPECT_TRUE(clicks_.empty());
    }
}

// ---- steady frames and the scenario ----------------------------------------------------------------

TEST_F(UiTest, ASteadyFrameWithAnInterfaceAllocatesNothing) {
    world().Create("Hud")->AddComponent<Hud>();
    for (int i = 0; i < 20; ++i) {
        // Five columns and four rows without overlap; button 7, for example, sits at x = 2 * 200 =
        // 400 and y = 1 * 150 = 150.
        Button* b = button("B", {float(i % 5) * 200, float(i / 5) * 150, 180, 130});
        b->spriteState = {sprite("hl"), sprite("pr"), sprite("sel"), sprite("dis")};
        auto* label = element("Label", {0, 0, 180, 130}, b->gameObject())->AddComponent<Text>();
        // Too long for the space a string keeps inside itself, so copying it in any frame would
        // show up as an allocation.
        label->text = "A label longer than a short string";
    }
    element("Slider", {0, 900, 400, 50})->AddComponent<Slider>();
    // Lets the starts and the growth of the lists happen before the counting begins.
    frame(5);
    // Puts the pointer over the first button, so the counted frames include one in its highlighted
    // state.
    moveTo({50, 50});
    moveTo({60, 60});
    tc::testing::StartCountingAllocations();
    frame(60);
    EXPECT_EQ(tc::testing::StopCountingAllocations(), 0u);
}

// Uses no fixture, because the scenario runner sets up its own engine and hands it to the callback
// below.
TEST(UiScenario, ClickStepPressesLikeAPlayerAndFailsClearly) {
    // Five steps fail on purpose; their messages are kept out of the test output until the run is
    // over.
    Log::SetStderr(false);
    SceneManager::Reset();
    // Steps are counted from 1. Steps 3 to 7 must each fail for a different reason without
    // stopping the run, and step 8 then shows that none of them recorded a click: the count is
    // still the 1 from the first step.
    json s = json::parse(R"({"start_scene": "Menu", "steps": [
        {"click": "Canvas/Play"},
        {"expect": {"event": "click", "count": 1}},
        {"click": "Canvas/Nowhere"},
        {"click": "Canvas/Hidden"},
        {"click": "Canvas/Locked"},
        {"click": "Canvas/Covered"},
        {"click": "Canvas/Label"},
        {"expect": {"event": "click", "count": 1}}
    ]})");
    json report;
    int code = Scenario::Run(s, report, {}, [](Engine&) {
        SceneManager::SetBuildList({"Menu"});
        SceneManager::RegisterBuilder("Menu", [](Scene&) {
            World& w = World::Get();
            GameObject* canvas = w.Create("Canvas");
            canvas->AddComponent<Canvas>();
            auto make = [&](const char* name, Rect r) {
                GameObject* go = w.Create(name, nullptr, canvas->transform());
                place(go, r);
                go->AddComponent<Image>();
                return go;
            };
            auto* play = make("Play", {100, 100, 200, 100})->AddComponent<Button>();
            // Leaves a trace in the preferences, which the report contains, so the test can see
            // after the run that the listener was really called.
            play->onClick.AddListener([] { PlayerPrefs::SetInt("Played", 1); });
            make("Hidden", {100, 300, 200, 100})->AddComponent<Button>();
            // The object stays in the scene but inactive, so the step must say "inactive" and not
            // that there is no such object.
            w.Find("Canvas/Hidden")->SetActive(false);
            make("Locked", {100, 500, 200, 100})->AddComponent<Button>()->interactable = false;
            make("Covered", {100, 700, 200, 100})->AddComponent<Button>();
            // Made after "Covered" and so drawn above it. It spans y 650 to 850 and covers only
            // that button, whose middle is at (100 + 100, 700 + 50) = (200, 750), the point named
            // in the message.
            make("Cover", {0, 650, 1080, 200});
            // Has an image but no button: it can be seen and hit, yet there is nothing to click.
            make("Label", {100, 900, 200, 100});
        });
    });
    Log::SetStderr(true);
    EXPECT_EQ(code, 1) << report.dump(2);
    EXPECT_EQ(report["prefs"]["Played"], 1);
    json failed = {
        "step 3: cannot click: there is no object \"Canvas/Nowhere\"",
        "step 4: cannot click: \"Canvas/Hidden\" is inactive",
        "step 5: cannot click: \"Canvas/Locked\" is not interactable",
        "step 6: cannot click: \"Canvas/Covered\" is covered by \"Canvas/Cover\" at (200, 750)",
        "step 7: cannot click: \"Canvas/Label\" has no button",
    };
    // The whole list is compared, so an extra failure or a different order is found as well.
    EXPECT_EQ(report["failed"], failed) << report.dump(2);
    bool recorded = false;
    // Looks through all events, since others may be recorded before or after the click.
    for (auto& e : report["events"]) recorded |= e["kind"] == "click" && e["data"]["object"] == "Canvas/Play";
    EXPECT_TRUE(recorded);
}

}  // namespace
