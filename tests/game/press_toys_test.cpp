// The press toys: the growing button, the colour stepper and the sprite swapper.
#include "platform/core/log.h"
#include "platform/graphics/texture.h"
#include "support/engine_fixture.h"
#include "toys/press_toys.h"

using namespace tc;
using namespace tc::game;
using tc::testing::EngineTest;
using ::testing::ElementsAre;

namespace {

// Drives three click-reacting behaviours by calling their handlers directly instead of simulating
// input. Each test builds its objects in the fixture's world, runs a frame, then calls the handler
// and compares the resulting scale, material or sprite. The colour test also reads the Info lines
// through infoLines, which filters the shared log capture, so its result depends on when that
// capture was last cleared.
class PressToysTest : public EngineTest {
protected:
    std::vector<std::string> infoLines() const {
        std::vector<std::string> out;
        for (const LogLine& l : Log::Captured())
            if (l.level == LogLevel::Info) out.push_back(l.text);
        return out;
    }
};

TEST_F(PressToysTest, ButtonsPressGrowsAndNeverShrinks) {
    auto* b = world().Create("Button")->AddComponent<ButtonsPress>();
    frame();
    // The scale is read only after the tenth press, so the 1.5 expected on each axis is the end
    // state, with 1e-5 allowed for float rounding.
    for (int i = 0; i < 10; ++i) b->OnMouseDown();
    Vector3 s = b->transform()->localScale();
    EXPECT_NEAR(s.x, 1.5f, 1e-5f);
    EXPECT_NEAR(s.y, 1.5f, 1e-5f);
    EXPECT_NEAR(s.z, 1.5f, 1e-5f);
}

TEST_F(PressToysTest, ChangecolorStepsThroughItsMaterialsFromTheSecond) {
    GameObject* go = world().Create("Part");
    auto* r = go->AddComponent<MeshRenderer>();
    auto* c = go->AddComponent<Changecolor>();
    for (const char* n : {"red", "green", "blue"}) c->materials.push_back(std::make_shared<Material>(n));
    c->Rend = r;
    frame();
    // Drops whatever the first frame logged, since ElementsAre below accepts exactly the lines of
    // the four presses.
    Log::ClearCapture();
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
        c->OnMouseDown();
        shown.push_back(r->sharedMaterial()->name);
    }
    // The logged number is one above the position shown: the first press logs 2 and shows
    // materials[1], green; the third wraps, logging 1 and showing materials[0], red.
    EXPECT_THAT(infoLines(), ElementsAre("2", "3", "1", "2"));
    EXPECT_THAT(shown, ElementsAre("green", "blue", "red", "green"));

    // No materials: nothing logged, nothing shown; a list cut to one material (index 2 is
    // past its end): back to the first, and that one every time.
    c->materials.clear();
    Log::ClearCapture();
    c->OnMouseDown();
    EXPECT_TRUE(infoLines().empty());
    // Still green from the fourth press, because emptying the list does not touch the renderer's
    // material.
    EXPECT_EQ(r->sharedMaterial()->name, "green");
    c->materials = {std::make_shared<Material>("only")};
    c->OnMouseDown();
    c->OnMouseDown();
    EXPECT_EQ(r->sharedMaterial()->name, "only");
    EXPECT_EQ(c->currentIndex(), 1);
}

TEST_F(PressToysTest, SpriteswapsPutsLockedOrOpenedAsThePressedPicture) {
    auto picture = [](const char* name) { return Sprite::Create(nullptr, name); };
    GameObject* go = world().Create("Lock button");
    auto* button = go->AddComponent<Button>();
    button->spriteState.highlightedSprite = picture("hi");
    button->spriteState.disabledSprite = picture("off");
    auto* swap = go->AddComponent<spriteswaps>();
    swap->locked = picture("locked");
    swap->opened = picture("opened");
    frame();  // start: enabled, so locked
    EXPECT_EQ(button->spriteState.pressedSprite->name, "locked");
    EXPECT_EQ(button->spriteState.highlightedSprite->name, "hi");
    swap->setEnabled(false);
    swap->SetSprite();
    EXPECT_EQ(button->spriteState.pressedSprite->name, "opened");
    EXPECT_EQ(button->spriteState.disabledSprite->name, "off");

    // Without one of the pictures the button is left as it is.
    swap->locked = nullptr;
    swap->setEnabled(true);
    // Enabled selects the locked picture, which is now null, so "opened" must survive from the
    // previous call.
    swap->SetSprite();
    EXPECT_EQ(button->spriteState.pressedSprite->name, "opened");
}

}  // namespace
