// The network library is opened by the names JUCE's web code tries, and only
// when the first one that opens offers every function that code uses.

#include "pluginkit/services/ServiceHttp.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
using mirale::ServiceHttp::Detail::openNetworkLibrary;

// Each case passes a list of names to openNetworkLibrary and checks only whether a handle comes
// back; libc opens but lacks the network functions, so it gives none.
TEST (ServiceHttpLibrary, OpensOnlyALibraryThatOffersEverythingTheWebCodeUses)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> names;
        bool opens;
    };
    // The fourth case shows the search stops at the first name that opens: libc opens, fails the
    // function check, and libcurl after it gives no handle.
    const Case cases[] {
        { "no such library", { "libkadro-no-such-library.so" }, false },
        { "a library without the network functions", { "libc.so.6" }, false },
        { "missing names are passed over", { "libkadro-no-such-library.so", "libcurl.so.4" }, true },
        { "the first library that opens decides", { "libc.so.6", "libcurl.so.4" }, false },
        { "no names", {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        void* handle = openNetworkLibrary (c.names);
        EXPECT_EQ (handle != nullptr, c.opens);
        // A returned handle is closed again, one dlclose for each open that succeeded.
        if (handle != nullptr)
            ::dlclose (handle);
    }
}

TEST (ServiceHttpLibrary, TheInstalledLibraryIsLoadedOnceAndCanBeHiddenForTests)
{
    EXPECT_TRUE (mirale::ServiceHttp::loadNetworkLibrary());

    {
        // While this guard lives, loadNetworkLibrary reports the library missing; once its scope
        // ends the load succeeds again.
        const mirale::ServiceHttp::Detail::ScopedMissingNetworkLibrary missing;
        EXPECT_FALSE (mirale::ServiceHttp::loadNetworkLibrary());
    }

    EXPECT_TRUE (mirale::ServiceHttp::loadNetworkLibrary());
}
} // namespace
