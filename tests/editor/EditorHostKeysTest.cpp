// Keys the window does not use reach the host: the editor sits in an X11
// window of the test's own, as a host embeds it, and a key the editor has no
// use for arrives there as an X11 key press and release, while the editor's
// shortcuts and the text typed into a field stay in the window.

#include "editor/EditorProjectTestSupport.h"
#include "pluginkit/ui/HostKeyHandOn.h"
#include "support/HostKeyWindow.h"
#include "support/XEventDispatch.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using namespace KadroTest;
using mirale::HostKeyHandOn::toX11Key;
using X11Key = mirale::HostKeyHandOn::X11Key;

constexpr auto ctrl = juce::ModifierKeys::ctrlModifier;
constexpr auto shift = juce::ModifierKeys::shiftModifier;
constexpr auto alt = juce::ModifierKeys::altModifier;

// What JUCE's key codes stand for in X11 terms.
TEST (HostKeyHandOn, KeysAsX11KeysymsAndModifiers)
{
    struct Case
    {
        juce::KeyPress key;
        std::optional<X11Key> expected;
    };

    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::spaceKey), X11Key { 0x20, 0 } },
        { juce::KeyPress ('q', ctrl, 0), X11Key { 'q', 4 } },
        { juce::KeyPress ('S', ctrl | shift, 0), X11Key { 'S', 5 } },
        { juce::KeyPress ('a', alt, 'a'), X11Key { 'a', 8 } },
        { juce::KeyPress (0xe9, {}, 0xe9), X11Key { 0xe9, 0 } },                 // é, Latin-1
        { juce::KeyPress (0x20ac, {}, 0x20ac), X11Key { 0x010020ac, 0 } },       // €, a Unicode keysym
        { juce::KeyPress (juce::KeyPress::escapeKey), X11Key { 0xff1b, 0 } },
        { juce::KeyPress (juce::KeyPress::returnKey), X11Key { 0xff0d, 0 } },
        { juce::KeyPress (juce::KeyPress::backspaceKey), X11Key { 0xff08, 0 } },
        { juce::KeyPress (juce::KeyPress::tabKey, shift, 0), X11Key { 0xff09, 1 } },
        { juce::KeyPress (juce::KeyPress::leftKey), X11Key { 0xff51, 0 } },
        { juce::KeyPress (juce::KeyPress::homeKey, ctrl, 0), X11Key { 0xff50, 4 } },
        { juce::KeyPress (juce::KeyPress::deleteKey), X11Key { 0xffff, 0 } },
        { juce::KeyPress (juce::KeyPress::F5Key), X11Key { 0xffc2, 0 } },
        { juce::KeyPress (juce::KeyPress::playKey), std::nullopt },              // no X11 key makes it
        { juce::KeyPress (0), std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        const auto x = toX11Key (c.key);
        ASSERT_EQ (x.has_value(), c.expected.has_value());
        if (x.has_value())
        {
            EXPECT_EQ (x->keysym, c.expected->keysym);
            EXPECT_EQ (x->state, c.expected->state);
        }
    }
}

// A key that goes round between the host's window and ours is stopped by
// the rate of keys handed on, while typing and key repeat never reach it.
TEST (HostKeyHandOn, TheBudgetEndsAKeyGoingRoundButNeverATypist)
{
    using Budget = mirale::HostKeyHandOn::HandOnBudget;
    constexpr int perSecond = Budget::keysPerSecond;

    struct Case
    {
        const char* name;
        uint32_t start;     // the first key's time
        uint32_t spacingMs; // between keys
        int keys;
        int expectedTaken;
    };

    const Case cases[] = {
        { "fast key repeat (40 a second) for five seconds", 1000, 25, 200, 200 },
        { "a key going round every millisecond for a second", 1000, 1, 1000, perSecond },
        { "the same across the millisecond counter's wrap", 0xffffff00u, 1, 1000, perSecond },
        { "a burst of keys all at once", 5000, 0, 500, perSecond },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Budget budget;
        int taken = 0;
        for (int i = 0; i < c.keys; ++i)
            taken += budget.take (c.start + (uint32_t) i * c.spacingMs) ? 1 : 0;

        EXPECT_EQ (taken, c.expectedTaken);
    }

    // Once a second has room again, keys flow again.
    Budget budget;
    for (int i = 0; i < perSecond; ++i)
        ASSERT_TRUE (budget.take (100));
    EXPECT_FALSE (budget.take (1099));
    for (int i = 0; i < perSecond; ++i)
        ASSERT_TRUE (budget.take (1100));
    EXPECT_FALSE (budget.take (1100));
}

juce::String describe (const std::vector<HostKeyWindow::Key>& keys)
{
    juce::StringArray texts;
    for (const auto& k : keys)
        texts.add (juce::String (k.press ? "press " : "release ") + juce::String (k.keycode) + " state " + juce::String (k.state)
                   + (k.synthetic ? " sent" : ""));
    return texts.joinIntoString (", ");
}

// The editor embedded in the host window, as an LV2 host shows it: the
// plug-in's window is a child of the host's, the editor inside a wrapper
// component that fills it.
class EditorHostKeys : public ProjectFlowFixture
{
protected:
    void SetUp() override
    {
        ProjectFlowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        host = std::make_unique<HostKeyWindow>();
        ASSERT_TRUE (host->isOk());

        // The fixture's own window goes; the editor moves into the wrapper.
        user.reset();
        window.reset();
        wrapper.setOpaque (true);
        wrapper.setBounds (0, 0, ed().getWidth(), ed().getHeight());
        wrapper.addAndMakeVisible (ed());
        wrapper.addToDesktop (0, (void*) (uintptr_t) host->window);
        wrapper.setVisible (true);
        ASSERT_TRUE (pumpWhile ([&] { return ! wrapper.isShowing() || wrapper.getPeer() == nullptr; }, 5000));
        user = std::make_unique<UserInput> (wrapper);
        pump (50);
    }

    void TearDown() override
    {
        user.reset();
        wrapper.removeFromDesktop();
        if (editor != nullptr)
            wrapper.removeChildComponent (editor.get());
        host.reset();
        ProjectFlowFixture::TearDown();
    }

    // Presses the key, then F5 (which the window does not use) as a marker,
    // and returns what reached the host window up to the marker's release.
    std::vector<HostKeyWindow::Key> reachingTheHostWith (const juce::KeyPress& key)
    {
        host->keys.clear();
        user->press (key);
        pump (10);
        user->press (juce::KeyPress (juce::KeyPress::F5Key));
        const auto marker = host->handedOn (0xffc2, 0);
        pumpWhile ([&] { const auto k = host->arrived(); return k.size() < 2 || ! (k.back() == marker.back()); }, 5000);
        auto keys = host->arrived();
        EXPECT_GE (keys.size(), 2u);
        if (keys.size() >= 2 && keys[keys.size() - 2] == marker.front() && keys.back() == marker.back())
            keys.resize (keys.size() - 2);
        return keys;
    }

    juce::Component wrapper;
    std::unique_ptr<HostKeyWindow> host;
};

TEST_F (EditorHostKeys, KeysTheWindowDoesNotUseReachTheHost)
{
    clickCell (0, 2); // a grid hit: the window has the keys, a Write is pending
    ASSERT_TRUE (ed().hasKeyboardFocus (false));

    struct Case
    {
        juce::KeyPress key;
        bool handedOn;
    };

    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::spaceKey), true },
        { juce::KeyPress ('a', {}, 'a'), true },
        { juce::KeyPress ('q', ctrl, 0), true },
        { juce::KeyPress ('s', ctrl | alt, 0), true },
        { juce::KeyPress (juce::KeyPress::escapeKey), true },
        { juce::KeyPress (juce::KeyPress::leftKey, shift, 0), true },
        // The window's own keys.
        { juce::KeyPress ('z', ctrl, 0), false },
        { juce::KeyPress ('z', ctrl | shift, 0), false },
        { juce::KeyPress ('s', ctrl, 0), false },
        { juce::KeyPress ('s', ctrl | shift, 0), false },
        { juce::KeyPress (juce::KeyPress::tabKey), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        clickOn (EditorTestAccess::patternsLabel (ed())); // the editor has the focus
        const auto x11 = toX11Key (c.key);
        ASSERT_TRUE (x11.has_value());
        const auto expected = c.handedOn ? host->handedOn (x11->keysym, x11->state) : std::vector<HostKeyWindow::Key> {};
        const auto keys = reachingTheHostWith (c.key);
        EXPECT_TRUE (keys == expected) << describe (keys);
    }

    // Space gives the focus away; the next keys still come to the window and
    // go on to the host.
    clickOn (EditorTestAccess::patternsLabel (ed()));
    reachingTheHostWith (juce::KeyPress (juce::KeyPress::spaceKey));
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    EXPECT_TRUE (reachingTheHostWith (juce::KeyPress (juce::KeyPress::spaceKey)) == host->handedOn (0x20, 0));
    EXPECT_TRUE (reachingTheHostWith (juce::KeyPress ('s', ctrl, 0)).empty()) << "still the window's Write";
}

// A host that passes every key its window gets back into the plug-in's
// window, as a sent event, some time later by its own clock (which the test
// drives: each turn it is 20 ms on, the host passes back what is due, and the
// test waits until the plug-in has handled what the host sent). The key the
// window handed on reaches the host once, whatever the host's delay, instead
// of going round; a key typed afterwards still goes on.
TEST_F (EditorHostKeys, AKeyTheHostPassesBackIsNotHandedOnAgain)
{
    const auto pluginWindow = (uint32_t) (uintptr_t) wrapper.getPeer()->getNativeHandle();
    constexpr int turnMs = 20;

    for (const int delayMs : { 0, 20, 100 })
    {
        SCOPED_TRACE ("passed back after " + std::to_string (delayMs) + " ms");
        clickOn (EditorTestAccess::patternsLabel (ed()));
        host->roundTrip();
        host->arrived();
        host->keys.clear();

        user->press (juce::KeyPress (juce::KeyPress::spaceKey));

        struct Due
        {
            HostKeyWindow::Key key;
            int atMs;
        };
        std::vector<Due> toPassBack;
        size_t taken = 0;

        for (int nowMs = 0; nowMs <= 2000; nowMs += turnMs)
        {
            host->roundTrip();
            const auto keys = host->arrived();
            for (; taken < keys.size(); ++taken)
                toPassBack.push_back ({ keys[taken], nowMs + delayMs });

            for (auto due = toPassBack.begin(); due != toPassBack.end();)
            {
                if (due->atMs > nowMs)
                {
                    ++due;
                    continue;
                }
                host->passOn (due->key, pluginWindow);
                due = toPassBack.erase (due);
            }

            host->roundTrip();
            KadroTest::handleXEventsSentSoFar();
        }

        host->roundTrip();
        const auto keys = host->arrived();
        EXPECT_TRUE (keys == host->handedOn (0x20, 0)) << keys.size() << " keys: " << describe (keys);
    }

    EXPECT_TRUE (reachingTheHostWith (juce::KeyPress ('a', {}, 'a')) == host->handedOn ('a', 0));
    EXPECT_TRUE (reachingTheHostWith (juce::KeyPress (juce::KeyPress::spaceKey)) == host->handedOn (0x20, 0));
}

// Text typed into a field stays in it; a key the field does not use goes on.
TEST_F (EditorHostKeys, TypedTextStaysInTheWindow)
{
    openLibrary();
    auto& field = library().nameEditor;
    clickOn (field);
    ASSERT_TRUE (field.hasKeyboardFocus (false));

    host->keys.clear();
    user->type ("ab");
    EXPECT_TRUE (reachingTheHostWith (juce::KeyPress (juce::KeyPress::backspaceKey)).empty());
    EXPECT_EQ (field.getText(), "a");
    EXPECT_TRUE (reachingTheHostWith (juce::KeyPress ('q', ctrl, 0)) == host->handedOn ('q', 4));
}
} // namespace
