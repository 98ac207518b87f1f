#include "OpenerLink.h"

#include "pluginkit/services/DesktopOpener.h"

namespace mirale
{
OpenerLink::OpenerLink (const juce::String& linkText, const juce::String& target)
    : juce::HyperlinkButton (linkText, juce::URL())
{
    setTarget (target);
}

void OpenerLink::setTarget (const juce::String& target)
{
    // Unparsed, so that toString gives back exactly this text.
    setURL (juce::URL::createWithoutParsing (target));
}

juce::String OpenerLink::getTarget() const
{
    return getURL().toString (true);
}

void OpenerLink::clicked()
{
    const auto target = getTarget();

    if (target.isEmpty() || (acceptsTarget && ! acceptsTarget (target)))
        return;

    openLink (target);
}

void openLink (const juce::String& target)
{
    if (target.isNotEmpty())
        DesktopOpener::open (target);
}
} // namespace mirale
