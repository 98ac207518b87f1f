#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace KadroTest
{
// A host's top-level X11 window on a connection of the test's own, 960 x 518,
// that records the key events sent to it: what a plug-in window hands on to
// its host arrives here. Embed a component with embed(); the keys that reach
// this window are read with arrived().
class HostKeyWindow
{
public:
    HostKeyWindow() : connection (xcb_connect (nullptr, nullptr))
    {
        if (xcb_connection_has_error (connection) != 0)
            return;

        const auto* screen = xcb_setup_roots_iterator (xcb_get_setup (connection)).data;
        root = screen->root;
        window = xcb_generate_id (connection);
        const uint32_t values[] = { screen->black_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE };
        xcb_create_window (connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 960, 518, 0,
                           XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window (connection, window);
        roundTrip();
    }

    ~HostKeyWindow()
    {
        if (window != 0)
            xcb_destroy_window (connection, window);
        xcb_disconnect (connection);
    }

    HostKeyWindow (const HostKeyWindow&) = delete;
    HostKeyWindow& operator= (const HostKeyWindow&) = delete;

    bool isOk() const { return window != 0 && xcb_connection_has_error (connection) == 0; }

    // Puts the component on a window of its own inside this one, as a host
    // embeds a plug-in's window; true once it shows.
    bool embed (juce::Component& plugInWindow)
    {
        plugInWindow.addToDesktop (0, (void*) (uintptr_t) window);
        plugInWindow.setVisible (true);

        const auto end = juce::Time::getMillisecondCounter() + 5000;
        while (! plugInWindow.isShowing() || plugInWindow.getPeer() == nullptr)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return true;
    }

    struct Key
    {
        bool press = true;
        uint8_t keycode = 0;
        uint16_t state = 0;
        uint32_t target = 0;
        bool synthetic = false;

        bool operator== (const Key& o) const
        {
            return press == o.press && keycode == o.keycode && state == o.state && target == o.target && synthetic == o.synthetic;
        }
    };

    // The key events that arrived so far, in order.
    const std::vector<Key>& arrived()
    {
        while (auto* event = xcb_poll_for_event (connection))
        {
            const auto type = (uint8_t) (event->response_type & 0x7f);
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
            {
                const auto* key = reinterpret_cast<const xcb_key_press_event_t*> (event);
                keys.push_back ({ type == XCB_KEY_PRESS, key->detail, key->state, key->event, (event->response_type & 0x80) != 0 });
            }
            std::free (event);
        }
        return keys;
    }

    // Takes what arrived so far and forgets it.
    void forget()
    {
        arrived();
        keys.clear();
    }

    // The keycode of a keysym on this server's keyboard (0 for none).
    uint8_t keycodeOf (uint32_t keysym)
    {
        const auto* setup = xcb_get_setup (connection);
        const auto count = (uint8_t) (setup->max_keycode - setup->min_keycode + 1);
        auto* reply = xcb_get_keyboard_mapping_reply (connection, xcb_get_keyboard_mapping (connection, setup->min_keycode, count),
                                                      nullptr);
        uint8_t found = 0;
        if (reply != nullptr)
        {
            const auto* syms = xcb_get_keyboard_mapping_keysyms (reply);
            const int total = xcb_get_keyboard_mapping_keysyms_length (reply);
            for (int i = 0; i < total && found == 0; ++i)
                if (syms[i] == keysym)
                    found = (uint8_t) (setup->min_keycode + i / reply->keysyms_per_keycode);
            std::free (reply);
        }
        return found;
    }

    // Takes the X keyboard focus from whatever window has it, as a window
    // manager gives it to the host's window on a click there.
    void takeFocus()
    {
        xcb_set_input_focus (connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        roundTrip();
    }

    // A round trip: every event the server sent this connection before it
    // has arrived.
    void roundTrip() { std::free (xcb_get_input_focus_reply (connection, xcb_get_input_focus (connection), nullptr)); }

    // Passes a key on to another window the way a host's toolkit passes keys
    // on to an embedded window: as a sent event.
    void passOn (const Key& key, uint32_t destination)
    {
        xcb_key_press_event_t event {};
        event.response_type = key.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        event.detail = key.keycode;
        event.time = XCB_CURRENT_TIME;
        event.root = root;
        event.event = destination;
        event.child = XCB_WINDOW_NONE;
        event.state = key.state;
        event.same_screen = 1;
        xcb_send_event (connection, 0, destination, key.press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                        reinterpret_cast<const char*> (&event));
    }

    // The press and the release of a key handed on to this window (a plug-in
    // window hands keys on as sent events).
    std::vector<Key> handedOn (uint32_t keysym, uint16_t state)
    {
        const auto code = keycodeOf (keysym);
        return { { true, code, state, window, true }, { false, code, state, window, true } };
    }

    xcb_connection_t* connection = nullptr;
    uint32_t root = 0, window = 0;
    // What arrived() has read so far.
    std::vector<Key> keys;
};
} // namespace KadroTest
