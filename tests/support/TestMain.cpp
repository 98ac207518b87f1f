#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/GuiTestSupport.h"

// Every test runs with JUCE initialised the way a plug-in host would have it:
// a message manager exists and this thread is the message thread.
int main (int argc, char** argv)
{
#ifdef KADRO_DEFAULT_TEST_FILTER
    // A binary built for some suites runs those unless told otherwise.
    ::testing::GTEST_FLAG (filter) = KADRO_DEFAULT_TEST_FILTER;
#endif
    ::testing::InitGoogleTest (&argc, argv);
    KadroTest::keepAwayFromOtherDisplays();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
