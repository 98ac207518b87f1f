/*
 * Checks the desktop opener from three sides: which addresses isSafeWebUrl accepts, that open
 * hands an accepted target to the opener program as one unaltered argument, and that open returns
 * false for refused targets or when no opener program can be found. The FakeOpener fixture records
 * the arguments the launched program receives, so a test can wait for them or check that no call
 * came at all.
 */
#include "pluginkit/services/DesktopOpener.h"
#include "support/FakeOpener.h"
#include "support/TempHome.h"
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

TEST (DesktopOpener, SafeWebUrls)
{
    // Accepted rows all use https, in any letter case, with a host. Rejected rows cover other
    // schemes, an empty or dash-led host, and characters that a shell or a URL parser treats
    // specially.
    struct Case { const char* url; bool safe; };
    const Case cases[] = {
        { "https://www.example.com/kadro/download?os=linux&v=1.4#notes", true },
        { "https://example.com", true },
        { "https://user@example.com:8443/a_(b)/c~d;e=f,g+h*i!j%20k[1]", true },
        { "HTTPS://example.com/x", true },
        { "http://example.com/x", false },
        { "https://", false },
        { "https:///path", false },
        { "https://?q", false },
        { "https://-oProxyCommand=x", false },
        { "ftp://example.com", false },
        { "javascript:alert(1)", false },
        { "example.com/x", false },
        { "https://example.com/$(id)", false },
        { "https://example.com/`id`", false },
        { "https://example.com/a\"b", false },
        { "https://example.com/a'b", false },
        { "https://example.com/a\\b", false },
        { "https://example.com/a b", false },
        { "https://example.com/a\tb", false },
        { "https://example.com/a\rb", false },
        { "https://example.com/a<b>", false },
        { "https://example.com/a{b}", false },
        { "https://example.com/a|b", false },
        { "https://example.com/a^b", false },
        { "", false },
    };

    // The address is streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ (mirale::DesktopOpener::isSafeWebUrl (c.url), c.safe) << c.url;

    // These three inputs cannot be written as plain table rows: non-ASCII bytes in the path, a URL
    // of over 2100 characters, and a trailing 0x7f control character.
    EXPECT_FALSE (mirale::DesktopOpener::isSafeWebUrl (juce::String::fromUTF8 ("https://example.com/caf\xc3\xa9")));
    EXPECT_FALSE (mirale::DesktopOpener::isSafeWebUrl ("https://example.com/" + juce::String::repeatedString ("a", 2100)));
    EXPECT_FALSE (mirale::DesktopOpener::isSafeWebUrl (juce::String ("https://example.com/a") + juce::String::charToString (0x7f)));
}

TEST (DesktopOpener, PassesTheTargetAsOneArgumentWithoutAShell)
{
    KadroTest::FakeOpener opener;
    // The file that a command hidden in one of the targets would create; it must not exist at the
    // end.
    const auto marker = opener.getFolder().getChildFile ("pwned");

    // Text that a shell would expand or split runs nothing here: the opener
    // receives it unchanged as its single argument.
    const juce::String targets[] = {
        "https://example.com/$(touch${IFS}" + marker.getFullPathName() + ")",
        "https://example.com/a\"b';`touch${IFS}" + marker.getFullPathName() + "`",
        "mailto:support@example.com?subject=Kadro",
        opener.getFolder().getFullPathName(),
    };

    for (const auto& target : targets)
    {
        SCOPED_TRACE (target);
        // ASSERT stops at the first refusal, because the wait that follows presumes that a launch
        // happened. The recorded list is the string "1" followed by the target, unchanged.
        ASSERT_TRUE (mirale::DesktopOpener::open (target));
        EXPECT_EQ (opener.waitForArguments(), juce::StringArray ("1", target));
    }

    // Checked once, after every launch has reported its arguments.
    EXPECT_FALSE (marker.exists());
}

TEST (DesktopOpener, RefusesTargetsItCannotPassSafely)
{
    KadroTest::FakeOpener opener;

    // Covers option-like text with a leading dash, web URLs that isSafeWebUrl rejects, non-https
    // schemes, a relative path and an absolute path that does not exist.
    const juce::String refused[] = {
        "",
        "--help",
        "-https://example.com",
        "https://example.com/a b",
        "https://example.com/a\nb",
        "https://",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "relative/folder",
        opener.getFolder().getChildFile ("missing").getFullPathName(),
    };

    for (const auto& target : refused)
        EXPECT_FALSE (mirale::DesktopOpener::open (target)) << target;

    // Each refusal returns before anything is launched: the fake records no call during the 300
    // that noCallWithin waits.
    EXPECT_TRUE (opener.noCallWithin (300));
}

TEST (DesktopOpener, FailsQuietlyWithoutAnOpenerProgram)
{
    // A folder from the temporary home becomes the whole PATH, so the opener program is not found.
    KadroTest::ScopedTempHome home;
    const auto* path = std::getenv ("PATH");
    // PATH may be unset; in that case an empty string is restored afterwards.
    const juce::String previous = path != nullptr ? path : "";
    ::setenv ("PATH", home.getHome().getFullPathName().toRawUTF8(), 1);

    EXPECT_FALSE (mirale::DesktopOpener::open ("https://example.com"));

    ::setenv ("PATH", previous.toRawUTF8(), 1);
}
