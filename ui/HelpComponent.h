#pragma once

#include "pluginkit/ui/HelpDialog.h"

// The modifier that turns a row export into sustained notes, and that the
// drum grid's chance gesture uses; named once for the help texts.
inline constexpr const char* helpAltKeyName = "Alt";

// Kadro's help content: name, version, user guide, the help sections, the
// assistant text and the credits. Every call builds the same content.
mirale::HelpDialogConfig makeHelpDialogConfig();

// The editor's "Help & Privacy" dialog with Kadro's content. Starts hidden.
class HelpComponent : public mirale::HelpDialog
{
public:
    HelpComponent();

    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpComponent)
};
