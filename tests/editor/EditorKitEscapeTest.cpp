// Escape in the MIDI Kits overlay, with the editor embedded in a host's X11
// window as an LV2 host shows it: Escape closes the kit library wherever the
// focus is, ends a recording or an open sound name in the kit editor, and in
// neither view reaches the host, which gets only what the window leaves.

#include "editor/EditorTestSupport.h"
#include "support/HostKeyWindow.h"

#include <functional>

namespace
{
using namespace KadroTest;
using View = DeviceProfileOverlay::View;

constexpr uint32_t escapeKeysym = 0xff1b, f5Keysym = 0xffc2;

class EditorKitEscape : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        host = std::make_unique<HostKeyWindow>();
        ASSERT_TRUE (host->isOk());

        editor = std::make_unique<KadroAudioProcessorEditor> (processor);
        plugInWindow.setBounds (0, 0, editor->getWidth(), editor->getHeight());
        plugInWindow.addAndMakeVisible (*editor);
        ASSERT_TRUE (host->embed (plugInWindow));
        user = std::make_unique<UserInput> (plugInWindow);
        user->leaveWindow();
        pump (50);
    }

    void TearDown() override
    {
        user.reset();
        plugInWindow.removeFromDesktop();
        if (editor != nullptr)
            plugInWindow.removeChildComponent (editor.get());
        EditorFixture::TearDown();
        host.reset();
    }

    DeviceProfileOverlay& kits() { return EditorTestAccess::kitEditor (ed()); }

    void clickOn (juce::Component& c)
    {
        user->click (c, c.getLocalBounds().getCentre());
        pump (20);
    }

    void openKitLibrary()
    {
        clickOn (EditorTestAccess::kitButton (ed()));
        ASSERT_TRUE (pumpWhile ([&] { return ! kits().isVisible(); }, 5000));
        ASSERT_EQ (kits().getView(), View::library);
    }

    void editSelectedKit()
    {
        openKitLibrary();
        clickOn (kits().editKitButton);
        ASSERT_EQ (kits().getView(), View::kitEditor);
    }

    void focus (juce::Component& c)
    {
        c.grabKeyboardFocus();
        ASSERT_TRUE (pumpWhile ([&c] { return ! c.hasKeyboardFocus (false); }, 5000));
    }

    // Presses the key, then F5 (which nothing in the window uses) as a
    // marker, and returns the key events that reached the host before the
    // marker's press and release.
    std::vector<HostKeyWindow::Key> reachingTheHostWith (const juce::KeyPress& key)
    {
        host->forget();
        user->press (key);
        pump (10);
        user->press (juce::KeyPress (juce::KeyPress::F5Key));

        const auto marker = host->handedOn (f5Keysym, 0);
        const auto& markerPress = marker.front();
        const auto& markerRelease = marker.back();
        EXPECT_TRUE (pumpWhile ([&]
        {
            const auto& k = host->arrived();
            return k.size() < 2 || ! (k.back() == markerRelease);
        }, 10000)) << "the marker never reached the host";

        auto keys = host->arrived();
        if (keys.size() >= 2 && keys[keys.size() - 2] == markerPress && keys.back() == markerRelease)
            keys.resize (keys.size() - 2);
        return keys;
    }

    std::unique_ptr<HostKeyWindow> host;
    juce::Component plugInWindow;
};

TEST_F (EditorKitEscape, EscapeClosesTheKitLibraryWhereverTheFocusIs)
{
    struct Case
    {
        const char* focus;
        std::function<void()> place;
    };

    const Case cases[] = {
        { "the search field, as the kit button leaves it", [&]
          {
              ASSERT_TRUE (kits().browser.searchEditor.hasKeyboardFocus (false));
          } },
        { "a kit in the list", [&]
          {
              ASSERT_FALSE (kits().browser.kitButtons.isEmpty());
              focus (*kits().browser.kitButtons.getFirst());
          } },
        { "the search field with text typed", [&]
          {
              user->type ("GM");
              pump (20);
              ASSERT_EQ (kits().browser.searchEditor.getText(), "GM");
          } },
        { "a toolbar button", [&] { focus (kits().newKitButton); } },
        { "a click on the overlay's backdrop", [&]
          {
              user->click (kits(), { 6, 6 });
              pump (20);
          } },
        { "nothing in the window", [&]
          {
              juce::Component::unfocusAllComponents();
              pump (20);
              ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.focus);
        openKitLibrary();
        c.place();
        ASSERT_TRUE (kits().isVisible());

        // With Shift, Escape is not the overlay's: the library stays.
        reachingTheHostWith (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));
        EXPECT_TRUE (kits().isVisible());

        EXPECT_TRUE (reachingTheHostWith (juce::KeyPress (juce::KeyPress::escapeKey)).empty()) << "Escape stays in the window";
        EXPECT_FALSE (kits().isVisible());
        EXPECT_EQ (kits().getView(), View::library);
    }

    // Once it is closed, Escape is the host's again.
    const auto keys = reachingTheHostWith (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_EQ (keys.size(), 2u);
    EXPECT_EQ (keys.front().keycode, host->keycodeOf (escapeKeysym));
}

TEST_F (EditorKitEscape, InTheKitEditorEscapeEndsWhatRunsAndNeverReachesTheHost)
{
    editSelectedKit();

    // A recording: Escape cancels it with its message.
    auto& add = *findById (kits(), "profile-variant-add");
    clickOn (add);
    ASSERT_TRUE (kits().isRecording());
    EXPECT_TRUE (reachingTheHostWith (juce::KeyPress (juce::KeyPress::escapeKey)).empty());
    EXPECT_FALSE (kits().isRecording());
    EXPECT_EQ (kits().statusLabel.getText(), "Adding a sound cancelled. Your sounds are unchanged.");

    // An open sound name: Escape closes it, keeping the typed name.
    auto& nameLabel = *findById (kits(), "profile-variant-identity-0");
    user->click (nameLabel, { 20, 10 });
    pump (20);
    ASSERT_EQ (kits().editingVariant, 0);
    user->press ('a', juce::ModifierKeys::ctrlModifier);
    user->type ("Deep");
    EXPECT_TRUE (reachingTheHostWith (juce::KeyPress (juce::KeyPress::escapeKey)).empty());
    ASSERT_TRUE (pumpWhile ([&] { return kits().editingVariant >= 0; }, 5000)); // the field hands Escape on later
    EXPECT_EQ (kits().draftProfile.instruments[Kadro::Instrument::BD].notes[0].name, "Deep");

    // Nothing to end, the focus on the overlay or in the kit name: Escape
    // leaves the kit editor as it is, and the host does not get it.
    for (auto* target : std::initializer_list<juce::Component*> { &kits(), &kits().kitNameEditor })
    {
        focus (*target);
        EXPECT_TRUE (reachingTheHostWith (juce::KeyPress (juce::KeyPress::escapeKey)).empty());
        pump (20);
        EXPECT_TRUE (kits().isVisible());
        EXPECT_EQ (kits().getView(), View::kitEditor);
    }
}
} // namespace
