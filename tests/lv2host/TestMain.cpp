#include <gtest/gtest.h>

#include <cstdlib>

// ctest runs each LV2 host test in a process of its own, perhaps without a
// display. The plug-in connects to an X server as soon as it is instantiated
// (its message thread opens the toolkit's display connection), and the
// toolkit takes ":0" when DISPLAY is unset or empty: a server there may be
// one that another test process started, which takes this process down with
// it when it ends ("X connection to :0.0 broken"). So without a display
// given, DISPLAY names one that reaches no server; the tests that show the
// plug-in's window start a server of their own first.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (const char* given = std::getenv ("DISPLAY"); given == nullptr || *given == '\0')
        ::setenv ("DISPLAY", ":none", 1);

    return RUN_ALL_TESTS();
}
