// Keys while an overlay or dialog covers the window: with a grid edit
// pending, a click inside the overlay and then Ctrl+Z, Ctrl+S and
// Ctrl+Shift+S leave the project, the pattern buffer and the status line as
// they were (undo, Write and Revert never act unseen behind it), and Escape
// then does what that overlay does with it.

#include "editor/EditorProjectTestSupport.h"
#include "pluginkit/services/SettingsStore.h"

#include <functional>

namespace
{
using namespace KadroTest;

constexpr auto ctrl = juce::ModifierKeys::ctrlModifier;
constexpr auto shift = juce::ModifierKeys::shiftModifier;

class EditorOverlayKeys : public ProjectFlowFixture
{
protected:
    // What the keys must leave alone.
    struct Seen
    {
        juce::String project, pattern, status;
        bool bufferDirty = false;

        bool operator== (const Seen& o) const
        {
            return project == o.project && pattern == o.pattern && status == o.status && bufferDirty == o.bufferDirty;
        }
    };

    Seen seen()
    {
        const auto pattern = processor.liveEngine.getCurrentPatternSnapshot().toJson (true);
        return { projectText(), Kadro::JsonText::toSingleLine (pattern), statusText(), bufferDirty() };
    }

    // The editor's clock stands still: no status message runs out while
    // the keys are pressed.
    void freezeClock() { EditorTestAccess::setClock (ed(), [] { return (juce::uint32) 100000; }); }

    // Reopens the window as on a first run, so the welcome shows (the
    // processor keeps the pending edit for the next window).
    void reopenWithWelcome()
    {
        closeEditor();
        mirale::SettingsStore ("MIRALE/Kadro").setProperty ("telemetry", "welcome_version", "");
        openEditor();
        ASSERT_TRUE (EditorTestAccess::welcome (ed()).isVisible());
    }

    void chooseFromSectionMenu (int section, int itemId)
    {
        EditorTestAccess::sectionStrip (ed()).makeSectionMenuHandler (section) (itemId);
        pump (20);
    }

    void addSection()
    {
        auto& strip = EditorTestAccess::sectionStrip (ed());
        const auto x = strip.getLayout().addChipX() + SectionStripComponent::addChipWidth / 2.0f;
        user->click (strip, { (int) x, strip.getHeight() / 2 });
        pump (20);
    }

    void openKitLibrary()
    {
        clickOn (EditorTestAccess::kitButton (ed()));
        ASSERT_TRUE (pumpWhile ([&] { return ! EditorTestAccess::kitEditor (ed()).isVisible(); }, 2000));
    }
};

TEST_F (EditorOverlayKeys, ShortcutsNeverActBehindAnOverlayAndEscapeIsTheOverlays)
{
    // Two saved projects, so a load can ask about unsaved work.
    saveInLibrary ("Other");
    clickOn (library().closeButton);

    // (Each case opens a window of its own: look its parts up afresh.)
    const auto help = [this]() -> HelpComponent& { return EditorTestAccess::help (ed()); };
    const auto kits = [this]() -> DeviceProfileOverlay& { return EditorTestAccess::kitEditor (ed()); };
    using View = DeviceProfileOverlay::View;

    struct Case
    {
        const char* name;
        std::function<juce::Component&()> open;   // returns the overlay it opened
        bool closedByEscape;
    };

    const Case cases[] = {
        { "help", [&]() -> juce::Component& { clickOn (EditorTestAccess::helpButton (ed())); return help(); }, true },
        { "support form", [&]() -> juce::Component&
          {
              clickOn (EditorTestAccess::helpButton (ed()));
              clickOn (help().contactButton);
              return EditorTestAccess::support (ed());
          }, true },
        { "welcome", [&]() -> juce::Component& { reopenWithWelcome(); return EditorTestAccess::welcome (ed()); }, false },
        { "project library", [&]() -> juce::Component& { openLibrary(); return library(); }, true },
        { "JSON", [&]() -> juce::Component&
          {
              clickOn (EditorTestAccess::jsonButton (ed()));
              return EditorTestAccess::jsonOverlay (ed());
          }, true },
        { "pattern browser", [&]() -> juce::Component&
          {
              auto& row = EditorTestAccess::songRow (ed());
              user->click (row, { 40, SongRowComponent::rowHeight / 2 });
              pump (20);
              return EditorTestAccess::patternBrowser (ed());
          }, true },
        { "name prompt", [&]() -> juce::Component&
          {
              chooseFromSectionMenu (0, SectionStripComponent::renameId);
              return EditorTestAccess::namePrompt (ed());
          }, true },
        { "confirmation", [&]() -> juce::Component&
          {
              addSection(); // the only section cannot be deleted
              chooseFromSectionMenu (0, SectionStripComponent::deleteId);
              return EditorTestAccess::confirmation (ed());
          }, true },
        { "unsaved-project prompt", [&]() -> juce::Component&
          {
              loadFromLibrary ("Other");
              return prompt();
          }, true },
        // Escape closes the kit library; the kit editor takes it too, but
        // with nothing to end it leaves the editor open (Cancel leaves it).
        { "kit library", [&]() -> juce::Component& { openKitLibrary(); return kits(); }, true },
        { "kit editor", [&]() -> juce::Component&
          {
              openKitLibrary();
              clickOn (kits().editKitButton);
              EXPECT_EQ (kits().getView(), View::kitEditor);
              return kits();
          }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A grid hit not yet written: undo would take it back, Write and
        // Revert would end it.
        clickCell (3, (int) (&c - cases) % 16);
        ASSERT_TRUE (bufferDirty());

        auto& overlay = c.open();
        ASSERT_TRUE (overlay.isVisible());
        freezeClock();

        // A press inside it, on the overlay itself (beside its panel); for
        // the help, on its text as well.
        user->click (overlay, { 6, 6 });
        pump (20);
        if (&overlay == &help())
        {
            const auto text = help().content.blocks.front().area.getCentre().toInt();
            user->click (help().content, text);
            pump (20);
        }
        ASSERT_TRUE (overlay.isVisible());

        tick(); // the status line as the tick keeps it under the overlay
        const auto before = seen();
        for (const auto& key : { juce::KeyPress ('z', ctrl, 0), juce::KeyPress ('s', ctrl, 0), juce::KeyPress ('s', ctrl | shift, 0),
                                 juce::KeyPress ('z', ctrl | shift, 0) })
        {
            user->press (key);
            pump (20);
            EXPECT_TRUE (seen() == before) << key.getTextDescription() << ": " << statusText() << " (was " << before.status << ")";
        }

        user->press (juce::KeyPress (juce::KeyPress::escapeKey));
        pump (20);
        EXPECT_EQ (overlay.isVisible(), ! c.closedByEscape);
        EXPECT_TRUE (seen() == before);

        // The next case starts from a window without overlays (and without
        // the welcome), the pending edit ended.
        closeEditor();
        processor.telemetry.acknowledgeWelcome();
        openEditor();
        ASSERT_TRUE (bufferDirty());
        clickOn (EditorTestAccess::revertButton (ed()));
    }
}
} // namespace
