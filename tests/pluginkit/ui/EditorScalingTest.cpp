#include <gtest/gtest.h>

#include "pluginkit/services/SettingsStore.h"
#include "pluginkit/ui/EditorScaling.h"
#include "support/GuiTestSupport.h"
#include "support/TempHome.h"
#include "support/TestEditor.h"

#include <memory>

using mirale::EditorScaling;

namespace
{
const juce::String settingsPath ("MIRALE/Kadro");

// A private HOME with the product's settings store, and editors opened in it.
struct ScalingFixture
{
    mirale::SettingsStore store { settingsPath };

    void storeRaw (const juce::String& uiSectionJson)
    {
        const auto file = store.getSettingsFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("{\"schema\": 1, \"ui\": " + uiSectionJson + "}");
    }

    juce::var storedScale() const { return store.getProperty ("ui", "scale"); }

    std::unique_ptr<KadroTest::TestEditor> open (std::function<juce::uint32()> clock = {})
    {
        auto editor = std::make_unique<KadroTest::TestEditor>();
        editor->enableScaling (settingsPath, std::move (clock));
        return editor;
    }

    KadroTest::ScopedTempHome home;
};

struct SizeCase
{
    const char* stored;      // the "ui" section as stored, or nullptr for none
    int width, height;
    const char* text;
};

// Every item of the preset menu: id, text, enabled and ticked.
struct MenuItemState
{
    int id;
    juce::String text;
    bool enabled, ticked;
};

std::vector<MenuItemState> menuItems (const EditorScaling& scaling)
{
    std::vector<MenuItemState> items;
    const auto menu = scaling.createMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked });
    }

    return items;
}

int tickedId (const EditorScaling& scaling)
{
    for (const auto& item : menuItems (scaling))
        if (item.ticked)
            return item.id;

    return 0;
}
} // namespace

// What a stored scale opens the editor at: invalid values give the default,
// values below the minimum the minimum, and the eight presets their sizes.
TEST (EditorScaling, StoredScaleGivesTheEditorItsSizeAndText)
{
    const SizeCase cases[] = {
        { nullptr, 960, 518, "UI 100%" },
        { "{}", 960, 518, "UI 100%" },
        { "{\"scale\": 3.0}", 960, 518, "UI 100%" },
        { "{\"scale\": 2.0000001}", 960, 518, "UI 100%" },
        { "{\"scale\": 0.3}", 480, 259, "UI 50%" },
        { "{\"scale\": 0.5}", 480, 259, "UI 50%" },
        { "{\"scale\": 1.15}", 1104, 596, "UI 115%" },
        { "{\"scale\": 0}", 960, 518, "UI 100%" },
        { "{\"scale\": -1.5}", 960, 518, "UI 100%" },
        { "{\"scale\": 1e999}", 960, 518, "UI 100%" },
        { "{\"scale\": \"1.5\"}", 960, 518, "UI 100%" },
        { "{\"scale\": true}", 960, 518, "UI 100%" },
        { "{\"scale\": null}", 960, 518, "UI 100%" },
        { "[1.5]", 960, 518, "UI 100%" },
        { "{\"scale\": 2}", 1920, 1036, "UI 200%" },
        { "{\"scale\": 1.5625}", 1500, 809, "UI 156%" },
        { "{\"scale\": 0.75}", 720, 388, "UI 75%" },
        { "{\"scale\": 0.9}", 864, 466, "UI 90%" },
        { "{\"scale\": 1.0}", 960, 518, "UI 100%" },
        { "{\"scale\": 1.25}", 1200, 648, "UI 125%" },
        { "{\"scale\": 1.5}", 1440, 777, "UI 150%" },
        { "{\"scale\": 1.75}", 1680, 906, "UI 175%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "no settings file");
        ScalingFixture f;

        if (c.stored != nullptr)
            f.storeRaw (c.stored);

        const auto editor = f.open();
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (editor->scaling->getButtonText(), c.text);
        EXPECT_DOUBLE_EQ (editor->scaling->getScale(), c.width / 960.0);

        // The content is drawn at the logical size, scaled to the editor.
        EXPECT_EQ (editor->content.getBounds(), juce::Rectangle<int> (0, 0, 960, 518));
        EXPECT_FLOAT_EQ (editor->content.getTransform().mat00, (float) c.width / 960.0f);
    }
}

// Activation fixes the aspect ratio and the resize limits of the editor's
// constrainer; before it nothing changes the editor or the file.
TEST (EditorScaling, ActivateSetsTheLimitsAndNothingHappensBefore)
{
    ScalingFixture f;
    f.storeRaw ("{\"scale\": 1.5}");

    KadroTest::TestEditor editor;
    EditorScaling scaling (editor, settingsPath, {});
    auto& constrainer = scaling.getConstrainer();

    scaling.applyScale (2.0);
    editor.setSize (1500, 809);
    scaling.handleEditorResized();
    scaling.resetToDefault();
    scaling.flushSettings();
    EXPECT_EQ (editor.getWidth(), 1500);
    EXPECT_DOUBLE_EQ (scaling.getScale(), 1.5);   // as stored, not yet applied
    EXPECT_DOUBLE_EQ (constrainer.getFixedAspectRatio(), 0.0);
    EXPECT_EQ (f.storedScale(), juce::var (1.5));

    scaling.activate();
    EXPECT_EQ (editor.getBounds().getWidth(), 1440);
    EXPECT_EQ (editor.getHeight(), 777);
    EXPECT_DOUBLE_EQ (constrainer.getFixedAspectRatio(), 960.0 / 518.0);
    EXPECT_EQ (constrainer.getMinimumWidth(), 480);
    EXPECT_EQ (constrainer.getMinimumHeight(), 259);
    EXPECT_EQ (constrainer.getMaximumWidth(), 1920);
    EXPECT_EQ (constrainer.getMaximumHeight(), 1036);
}

// A size given to the editor from outside (the host, or the corner) becomes
// the scale of its width; the height follows the 960 : 518 ratio.
TEST (EditorScaling, EditorResizedFromOutsideTakesTheScaleOfItsWidth)
{
    struct ResizeCase
    {
        const char* what;
        int width, height;
        int expectedWidth, expectedHeight;
        const char* text;
    };

    const ResizeCase cases[] = {
        { "corner drag to 1500", 1500, 900, 1500, 809, "UI 156%" },
        { "wider than the ratio", 1500, 600, 1500, 809, "UI 156%" },
        { "one pixel over 100 %", 961, 518, 961, 519, "UI 100%" },
        { "beyond the largest size", 2500, 1349, 1920, 1036, "UI 200%" },
        { "far beyond it", 10000, 100, 1920, 1036, "UI 200%" },
        { "below the smallest size", 300, 162, 480, 259, "UI 50%" },
        { "collapsed to nothing", 0, 0, 960, 518, "UI 100%" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScalingFixture f;
        const auto editor = f.open();

        editor->setSize (c.width, c.height);
        EXPECT_EQ (editor->getWidth(), c.expectedWidth);
        EXPECT_EQ (editor->getHeight(), c.expectedHeight);
        EXPECT_EQ (editor->scaling->getButtonText(), c.text);
        EXPECT_DOUBLE_EQ (editor->scaling->getScale(), c.expectedWidth / 960.0);

        // The host's own way in: a constrained resize of the editor.
        editor->setBoundsConstrained ({ 0, 0, c.width, c.height });
        EXPECT_TRUE (juce::Rectangle<int> (480, 259, 1441, 778).contains (editor->getWidth(), editor->getHeight()))
            << editor->getBounds().toString();
        EXPECT_EQ (editor->getHeight(), juce::roundToInt (editor->getWidth() * 518.0 / 960.0));
    }
}

// The menu offers the eight presets, all enabled with the editor's limits,
// and ticks the current one only when the scale is within half a logical
// pixel of it; choosing one applies it.
TEST (EditorScaling, PresetMenuItemsAndChoices)
{
    ScalingFixture f;
    const auto editor = f.open();
    auto& scaling = *editor->scaling;

    const auto items = menuItems (scaling);
    const int percents[] = { 75, 90, 100, 115, 125, 150, 175, 200 };
    ASSERT_EQ (items.size(), 8u);

    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].id, percents[i] + 1000);
        EXPECT_EQ (items[i].text, juce::String (percents[i]) + "%");
        EXPECT_TRUE (items[i].enabled);
        EXPECT_EQ (items[i].ticked, percents[i] == 100);
    }

    struct Choice
    {
        int itemId;
        int width, height;
        int ticked;
    };

    const Choice choices[] = {
        { 1075, 720, 388, 1075 },
        { 1090, 864, 466, 1090 },
        { 1115, 1104, 596, 1115 },
        { 1125, 1200, 648, 1125 },
        { 1150, 1440, 777, 1150 },
        { 1175, 1680, 906, 1175 },
        { 1200, 1920, 1036, 1200 },
        { 1100, 960, 518, 1100 },
        { 0, 960, 518, 1100 },        // dismissed
        { 1300, 960, 518, 1100 },     // no such preset
        { 150, 960, 518, 1100 },
    };

    for (const auto& c : choices)
    {
        SCOPED_TRACE (c.itemId);
        scaling.handleMenuResult (c.itemId);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_EQ (tickedId (scaling), c.ticked);
        EXPECT_FALSE (scaling.isMenuOpen());
    }

    // A corner drag to 961 still reads 100 %, but no preset is exactly it.
    editor->setSize (961, 519);
    EXPECT_EQ (scaling.getButtonText(), "UI 100%");
    EXPECT_EQ (tickedId (scaling), 0);
}

// Presets outside the configured limits are offered disabled and are not
// applied when chosen.
TEST (EditorScaling, PresetsOutsideTheLimitsAreDisabled)
{
    ScalingFixture f;
    KadroTest::TestEditor editor;
    mirale::EditorScalingConfig config;
    config.minScale = 0.9;
    config.maxScale = 1.5;
    EditorScaling scaling (editor, settingsPath, config);
    scaling.activate();

    for (const auto& item : menuItems (scaling))
    {
        SCOPED_TRACE (item.text);
        const auto percent = item.id - 1000;
        EXPECT_EQ (item.enabled, percent >= 90 && percent <= 150);
    }

    scaling.handleMenuResult (1175);
    EXPECT_EQ (editor.getWidth(), 960);
    scaling.handleMenuResult (1075);
    EXPECT_EQ (editor.getWidth(), 960);
    scaling.handleMenuResult (1150);
    EXPECT_EQ (editor.getWidth(), 1440);
}

namespace
{
// One tick of the control's settings timer, as the timer gives it (its
// juce::Timer base is private; a C-style cast reaches it).
void settingsTick (EditorScaling& scaling)
{
    ((juce::Timer&) scaling).timerCallback();
}
} // namespace

// Opening writes the (corrected) scale back once the change has rested for
// 250 ms; a stream of changes is written once, after it stops. The control's
// clock is the test's, and its timer ticks when the test says.
TEST (EditorScaling, ChangesAreWrittenAfterTheyRest)
{
    ScalingFixture f;
    f.storeRaw ("{\"scale\": 3.0, \"other\": \"kept\"}");
    juce::uint32 now = 1000;
    const auto editor = f.open ([&now] { return now; });
    auto& scaling = *editor->scaling;

    settingsTick (scaling);
    now += EditorScaling::settleMs - 1;
    settingsTick (scaling);
    EXPECT_EQ (f.storedScale(), juce::var (3.0));

    now += 1;
    settingsTick (scaling);
    EXPECT_TRUE (f.storedScale().isDouble());
    EXPECT_EQ (f.storedScale(), juce::var (1.0));
    EXPECT_EQ (f.store.getProperty ("ui", "other"), juce::var ("kept"));

    // A corner drag: many sizes in quick succession, none written until the
    // last has rested.
    for (int width = 1000; width <= 1400; width += 50)
    {
        editor->setSize (width, 600);
        now += 30;
        settingsTick (scaling);
        EXPECT_EQ (f.storedScale(), juce::var (1.0)) << width;
    }

    now += EditorScaling::settleMs - 31;
    settingsTick (scaling);
    EXPECT_EQ (f.storedScale(), juce::var (1.0));

    now += 1;
    settingsTick (scaling);
    EXPECT_EQ (editor->getWidth(), 1400);
    EXPECT_DOUBLE_EQ ((double) f.storedScale(), 1400 / 960.0);
}

// A change made just before the editor closes is written by the scaling's
// destructor.
TEST (EditorScaling, ClosingTheEditorWritesAPendingScale)
{
    ScalingFixture f;
    auto editor = f.open();
    ASSERT_TRUE (KadroTest::pumpWhile ([&] { return f.storedScale().isVoid(); }));

    editor->scaling->handleMenuResult (1150);
    EXPECT_EQ (f.storedScale(), juce::var (1.0));
    editor.reset();
    EXPECT_EQ (f.storedScale(), juce::var (1.5));

    // The next editor opens at it.
    editor = f.open();
    EXPECT_EQ (editor->getWidth(), 1440);
    EXPECT_EQ (editor->scaling->getButtonText(), "UI 150%");
}

// A write that fails stays pending and is tried again on the next tick; the
// store of an empty path never writes and reads everything as its default.
TEST (EditorScaling, FailedWritesAreRetried)
{
    ScalingFixture f;
    const auto file = f.store.getSettingsFile();

    // A folder where the settings file should be makes every write fail.
    ASSERT_TRUE (file.createDirectory());
    juce::uint32 now = 1000;
    auto editor = f.open ([&now] { return now; });
    editor->scaling->handleMenuResult (1125);
    now += EditorScaling::settleMs;
    settingsTick (*editor->scaling);
    settingsTick (*editor->scaling);
    EXPECT_TRUE (file.isDirectory());

    ASSERT_TRUE (file.deleteRecursively());
    settingsTick (*editor->scaling);
    EXPECT_EQ (f.storedScale(), juce::var (1.25));

    KadroTest::TestEditor disabled;
    disabled.enableScaling ({}, [&now] { return now; });
    EXPECT_EQ (disabled.getWidth(), 960);
    disabled.scaling->handleMenuResult (1200);
    EXPECT_EQ (disabled.getWidth(), 1920);
    now += EditorScaling::settleMs;
    settingsTick (*disabled.scaling);
    disabled.destroyScaling();
    EXPECT_EQ (f.storedScale(), juce::var (1.25));
}

// In free mode resizing changes the logical size at the current scale, and
// the logical size is stored and restored within its limits.
TEST (EditorScaling, FreeModeKeepsTheScaleAndStoresTheLogicalSize)
{
    mirale::EditorScalingConfig config;
    config.baseWidth = 800;
    config.baseHeight = 600;
    config.freeLogicalSize = true;
    config.minLogicalWidth = 400;
    config.minLogicalHeight = 300;
    config.maxLogicalWidth = 1600;
    config.maxLogicalHeight = 1200;

    ScalingFixture f;
    f.storeRaw ("{\"scale\": 1.5, \"logicalWidth\": 1000, \"logicalHeight\": 5000}");

    {
        KadroTest::TestEditor editor;
        EditorScaling scaling (editor, settingsPath, config);
        auto& constrainer = scaling.getConstrainer();
        EXPECT_EQ (scaling.getLogicalWidth(), 1000);
        EXPECT_EQ (scaling.getLogicalHeight(), 600);   // 5000 is past the limit

        scaling.activate();
        EXPECT_DOUBLE_EQ (constrainer.getFixedAspectRatio(), 0.0);
        EXPECT_EQ (editor.getWidth(), 1500);
        EXPECT_EQ (editor.getHeight(), 900);
        EXPECT_EQ (constrainer.getMinimumWidth(), 600);
        EXPECT_EQ (constrainer.getMaximumHeight(), 1800);

        editor.setSize (1200, 3000);
        scaling.handleEditorResized();
        EXPECT_DOUBLE_EQ (scaling.getScale(), 1.5);
        EXPECT_EQ (scaling.getLogicalWidth(), 800);
        EXPECT_EQ (scaling.getLogicalHeight(), 1200);
        EXPECT_EQ (editor.getHeight(), 1800);
    }

    EXPECT_EQ (f.store.getProperty ("ui", "logicalWidth"), juce::var (800));
    EXPECT_EQ (f.store.getProperty ("ui", "logicalHeight"), juce::var (1200));
    EXPECT_EQ (f.storedScale(), juce::var (1.5));
}
