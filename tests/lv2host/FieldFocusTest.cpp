// Keys go to the text field a musician clicked, in a host window framed by a
// window manager (openbox), which moves the X keyboard focus away from the
// plug-in's window and back around clicks. Every sequence is one xdotool run,
// clicks and keys as fast as it sends them, while the host idles as hosts
// do; what was typed is read back from the project the library saves, and
// the host's window counts the keys that reached it. Each runs at the host
// UI scales musicians set (1, 1.5 and 2): the host passes its scale and the
// editor draws itself that much larger, so every point scales with it.

#include "lv2host/HostTestSupport.h"
#include "lv2host/Lv2TestHost.h"
#include "lv2host/Lv2UiHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace
{
using namespace KadroTest;

constexpr const char* pluginUri = "urn:mirale:kadro";

// The editor's own points (at its scale 1.0): an empty part of the header,
// the Projects button, and in the project library (700 x 438, centred) its
// Name and Description fields, and its Save and Close buttons.
struct EditorPoint
{
    int x, y;
};
constexpr EditorPoint headerSpot { 500, 25 };
constexpr EditorPoint projectsButton { 847, 25 };
constexpr EditorPoint nameField { 600, 155 };
constexpr EditorPoint descriptionField { 600, 260 };
constexpr EditorPoint saveButton { 559, 67 };
constexpr EditorPoint closeButton { 773, 67 };

// The welcome dialog's Continue button is filled with the accent colour.
constexpr uint32_t accentColour = 0x8bd5ca;

// Another top-level window of the host (its arrangement, say), beside the
// plug-in's, on a connection of its own.
class HostMainWindow
{
public:
    // At a point of the screen.
    HostMainWindow (int x, int y) : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        window = XCreateSimpleWindow (display, DefaultRootWindow (display), x, y, 200, 200, 0, 0, 0x303030);
        XSizeHints hints {};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = hints.height = 200;
        XSetWMNormalHints (display, window, &hints);
        XStoreName (display, window, "Host main window");
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostMainWindow()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    HostMainWindow (const HostMainWindow&) = delete;
    HostMainWindow& operator= (const HostMainWindow&) = delete;

    bool isViewable() const
    {
        XWindowAttributes attributes {};
        return display != nullptr && XGetWindowAttributes (display, window, &attributes) != 0
               && attributes.map_state == IsViewable;
    }

    // A point inside it, on the screen.
    std::pair<int, int> centre() const
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 100, 100, &x, &y, &child);
        return { x, y };
    }

private:
    Display* display = nullptr;
    Window window = 0;
};

// The host's UI scale is the parameter.
class FieldFocus : public ::testing::TestWithParam<float>
{
protected:
    void SetUp() override
    {
        std::string error;
        if (! usePrivateWindowManager (error))
            GTEST_SKIP() << error;

        host = std::make_unique<Lv2TestHost> (KADRO_LV2_BUNDLE_DIR);
        ASSERT_TRUE (host->instantiate (pluginUri));
        ui = std::make_unique<Lv2UiHost> (*host);
        ui->setScaleFactor (GetParam());
    }

    void TearDown() override
    {
        ui.reset();
        host.reset();
    }

    // Opens the plug-in's window, drawn at the host's scale.
    void openWindow()
    {
        ASSERT_TRUE (ui->open()) << ui->error();
        ASSERT_EQ (ui->width(), (int) std::lround (960 * GetParam()));
    }

    // xdotool's words for a click at a point of the plug-in's window, in
    // the host's pixels.
    std::vector<std::string> clickAt (int x, int y) const
    {
        const auto [screenX, screenY] = ui->screenPoint (x, y);
        return clickOnScreen (screenX, screenY);
    }

    // The same at one of the editor's own points, drawn at the host's scale.
    std::vector<std::string> clickAt (EditorPoint p) const
    {
        return clickAt ((int) std::lround (p.x * GetParam()), (int) std::lround (p.y * GetParam()));
    }

    static std::vector<std::string> clickOnScreen (int x, int y)
    {
        return { "mousemove", "--sync", std::to_string (x), std::to_string (y), "click", "1" };
    }

    static std::vector<std::string> keys (std::vector<std::string> names)
    {
        names.insert (names.begin(), "key");
        return names;
    }

    static std::vector<std::string> joined (std::initializer_list<std::vector<std::string>> parts)
    {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    }

    // The text of the one project the library saved, once it is there.
    std::string savedProject()
    {
        const auto folder = home.path() / ".config" / "MIRALE" / "Kadro" / "projects";
        std::string text;
        ui->idleUntil ([&]
        {
            if (! std::filesystem::exists (folder))
                return false;
            for (const auto& entry : std::filesystem::directory_iterator (folder))
                if (entry.path().extension() == ".json")
                {
                    std::ifstream in (entry.path());
                    std::stringstream content;
                    content << in.rdbuf();
                    text = content.str();
                    return ! text.empty();
                }
            return false;
        });

        // Keys handed on to the host were sent before the save's click was
        // read; one more idle turn takes in all that reached its window.
        ui->idle (10);
        return text;
    }

    // The Continue button of the welcome, found by its flat fill in the
    // window's lower right quarter: the middle of the longest run of it.
    std::optional<std::pair<int, int>> findContinue()
    {
        const int left = ui->width() / 2, top = ui->height() / 2;
        const int w = ui->width() - left, h = ui->height() - top;
        std::optional<std::pair<int, int>> found;
        ui->idleUntil ([&]
        {
            const auto pixels = ui->capture (left, top, w, h);
            int longest = 0;
            for (int y = 0; y < h && ! pixels.empty(); ++y)
                for (int x = 0, run = 0; x < w; ++x)
                {
                    run = pixels[(size_t) (y * w + x)] == accentColour ? run + 1 : 0;
                    if (run > longest)
                    {
                        longest = run;
                        found = std::make_pair (left + x - run / 2, top + y);
                    }
                }
            return longest >= 40;
        });
        return found;
    }

    ScopedHome home { "kadro-lv2-focus-home" };
    std::unique_ptr<Lv2TestHost> host;
    std::unique_ptr<Lv2UiHost> ui;
};

std::string keysText (const std::vector<unsigned long>& keysyms)
{
    std::string text;
    for (const auto keysym : keysyms)
    {
        const char* name = XKeysymToString ((KeySym) keysym);
        text += (name != nullptr ? name : "?") + std::string (" ");
    }
    return text;
}

TEST_P (FieldFocus, TheNameFieldClickedAfterTheHeaderAndProjectsTakesTheKeys)
{
    acknowledgeWelcome (home.path());
    ASSERT_NO_FATAL_FAILURE (openWindow());

    ASSERT_TRUE (ui->act (joined ({ clickAt (headerSpot), clickAt (projectsButton), clickAt (nameField),
                                    keys ({ "n", "o", "b", "space", "x" }), clickAt (saveButton) })))
        << "xdotool: install the Debian package xdotool";

    const auto saved = savedProject();
    EXPECT_NE (saved.find (R"("name": "nob x")"), std::string::npos) << saved;
    EXPECT_TRUE (ui->keysAtTheHostWindow().empty()) << keysText (ui->keysAtTheHostWindow());
}

// Typed into Name, then Description clicked and typed into at once: the
// window manager holds that click while the keys come on.
TEST_P (FieldFocus, TheDescriptionClickedAfterTypingANameTakesTheKeys)
{
    acknowledgeWelcome (home.path());
    ASSERT_NO_FATAL_FAILURE (openWindow());

    ASSERT_TRUE (ui->act (joined ({ clickAt (headerSpot), clickAt (projectsButton), clickAt (nameField), keys ({ "a", "b" }),
                                    clickAt (descriptionField), keys ({ "c", "d" }), clickAt (saveButton) })));

    const auto saved = savedProject();
    EXPECT_NE (saved.find (R"("name": "ab", "description": "cd")"), std::string::npos) << saved;
    EXPECT_TRUE (ui->keysAtTheHostWindow().empty()) << keysText (ui->keysAtTheHostWindow());
}

TEST_P (FieldFocus, TheDescriptionClickedAfterAnotherWindowTakesTheKeys)
{
    acknowledgeWelcome (home.path());
    ASSERT_NO_FATAL_FAILURE (openWindow());
    // Beside the plug-in's window, clear of it.
    const auto [besideX, besideY] = ui->screenPoint (ui->width() + 40, 0);
    HostMainWindow mainWindow (besideX, besideY);
    ASSERT_TRUE (ui->idleUntil ([&] { return mainWindow.isViewable(); }));
    const auto [mainX, mainY] = mainWindow.centre();

    ASSERT_TRUE (ui->act (joined ({ clickAt (projectsButton), clickAt (nameField), keys ({ "a", "b" }),
                                    clickOnScreen (mainX, mainY), clickAt (descriptionField),
                                    keys ({ "c", "d" }), clickAt (saveButton) })));

    const auto saved = savedProject();
    EXPECT_NE (saved.find (R"("name": "ab", "description": "cd")"), std::string::npos) << saved;
    EXPECT_TRUE (ui->keysAtTheHostWindow().empty()) << keysText (ui->keysAtTheHostWindow());
}

TEST_P (FieldFocus, AtTheFirstStartTheNameFieldAfterTheWelcomeTakesTheKeys)
{
    ASSERT_NO_FATAL_FAILURE (openWindow());
    const auto continueButton = findContinue();
    ASSERT_TRUE (continueButton.has_value()) << "the welcome shows no Continue button";

    ASSERT_TRUE (ui->act (joined ({ clickAt (continueButton->first, continueButton->second), clickAt (projectsButton),
                                    clickAt (nameField), keys ({ "n", "o", "b", "space" }), clickAt (saveButton) })));

    const auto saved = savedProject();
    EXPECT_NE (saved.find (R"("name": "nob")"), std::string::npos) << saved;
    EXPECT_TRUE (ui->keysAtTheHostWindow().empty()) << keysText (ui->keysAtTheHostWindow());
}

TEST_P (FieldFocus, AKeyWithNoFieldClickedReachesTheHostOnce)
{
    acknowledgeWelcome (home.path());
    ASSERT_NO_FATAL_FAILURE (openWindow());

    // A field typed in first, then the header clicked: the window's keys
    // are the host's again.
    ASSERT_TRUE (ui->act (joined ({ clickAt (projectsButton), clickAt (nameField), keys ({ "a" }),
                                    clickAt (saveButton) })));
    ASSERT_NE (savedProject().find (R"("name": "a")"), std::string::npos);
    ASSERT_TRUE (ui->act (joined ({ clickAt (closeButton), clickAt (headerSpot), keys ({ "j" }) })));

    const auto jsAtTheHost = [&]
    { return std::count (ui->keysAtTheHostWindow().begin(), ui->keysAtTheHostWindow().end(), (unsigned long) XK_j); };
    ASSERT_TRUE (ui->idleUntil ([&] { return jsAtTheHost() > 0; })) << keysText (ui->keysAtTheHostWindow());

    // A second key after it, once it is in, shows that nothing else came.
    ASSERT_TRUE (ui->act (keys ({ "k" })));
    ASSERT_TRUE (ui->idleUntil ([&] { return std::count (ui->keysAtTheHostWindow().begin(), ui->keysAtTheHostWindow().end(),
                                                     (unsigned long) XK_k) > 0; }));
    EXPECT_EQ (jsAtTheHost(), 1) << keysText (ui->keysAtTheHostWindow());
}
INSTANTIATE_TEST_SUITE_P (HostScales, FieldFocus, ::testing::Values (1.0f, 1.5f, 2.0f),
                          [] (const ::testing::TestParamInfo<float>& scale)
                          { return "x" + std::to_string ((int) std::lround (scale.param * 100)); });
} // namespace
