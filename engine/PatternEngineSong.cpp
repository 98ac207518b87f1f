#include "PatternEngine.h"

#include "model/Limits.h"

#include <algorithm>

// The song: every getter answers for the normalised song without changing
// what is stored. To keep the spin lock short (the audio thread takes it every
// block), the getters copy only what they answer for under the lock and
// normalise their copy after releasing it; the answers are the same as from a
// normalised copy of the whole song.

namespace
{
int clampRepeat (int value)
{
    return Kadro::Limits::clampRepeatCount (value);
}

int normalisedActiveIndex (const SongMode::SectionedProject& project)
{
    const int count = static_cast<int> (project.sections.size());
    return count == 0 ? 0 : std::clamp (project.activeSectionIndex, 0, count - 1);
}

// The name getProjectSectionName gives, from a copy of the stored song:
// empty for an index beyond the sections, "Section 1" for the one section of
// a song without any and for a first section called "Init".
juce::String sectionNameOf (const SongMode::SectionedProject& project, int index)
{
    const int count = static_cast<int> (project.sections.size());
    if (index < 0 || index >= std::max (1, count))
        return {};
    if (count == 0)
        return "Section 1";

    const auto& name = project.sections[(size_t) index].name;
    if (index == 0 && name.trim() == "Init")
        return "Section 1";
    return name;
}

// A section normalised as it would be at the given position of the song
// (only the first section is renamed when it is called "Init").
SongMode::ProjectSection normalisedSection (SongMode::ProjectSection section, int position)
{
    const auto originalName = section.name;

    SongMode::SectionedProject single;
    single.sections.push_back (std::move (section));
    single.normalize();

    auto result = std::move (single.sections.front());
    if (position != 0)
        result.name = originalName;
    return result;
}
} // namespace

void PatternEngine::setSectionedProject (const SongMode::SectionedProject& project)
{
    const PlaybackChangeNotice notice { *this };
    auto copy = project;
    copy.normalize();

    bool sectionsChanged = false;
    std::function<void()> callback;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);

        const auto& stored = sectionedProject.sections;
        if (copy.sections.size() != stored.size())
        {
            sectionsChanged = true;
        }
        else
        {
            for (size_t i = 0; i < stored.size() && ! sectionsChanged; ++i)
                sectionsChanged = copy.sections[i].name != stored[i].name; // exact, case-sensitive
        }

        // The old sections end up in copy and are freed after the lock.
        sectionedProject.sections.swap (copy.sections);
        sectionedProject.activeSectionIndex = copy.activeSectionIndex;
        sectionedProject.playbackMode = copy.playbackMode;

        if (sectionsChanged)
            callback = onSectionsChanged;
    }

    if (sectionsChanged && callback)
        callback();
}

SongMode::SectionedProject PatternEngine::getSectionedProjectSnapshot() const
{
    SongMode::SectionedProject copy;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        copy = sectionedProject;
    }
    copy.normalize();
    return copy;
}

void PatternEngine::setSongChain (const SongMode::SongChain& chain)
{
    const PlaybackChangeNotice notice { *this };
    auto patterns = chain.sequence;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        sectionedProject.normalize();
        auto& section = sectionedProject.sections[(size_t) sectionedProject.activeSectionIndex];
        section.sequence.swap (patterns);
    }
}

SongMode::SongChain PatternEngine::getSongChainSnapshot() const
{
    SongMode::SongChain chain;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        if (! sectionedProject.sections.empty())
            chain.sequence = sectionedProject.sections[(size_t) normalisedActiveIndex (sectionedProject)].sequence;
    }

    for (auto& pattern : chain.sequence)
        pattern.repeatCount = clampRepeat (pattern.repeatCount);
    return chain;
}

SongMode::ProjectSection PatternEngine::getActiveProjectSection() const
{
    SongMode::ProjectSection section;
    int index = 0;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        if (sectionedProject.sections.empty())
            return SongMode::makeDefaultSection ("Section 1");

        index = normalisedActiveIndex (sectionedProject);
        section = sectionedProject.sections[(size_t) index];
    }
    return normalisedSection (std::move (section), index);
}

int PatternEngine::getActiveProjectSectionIndex() const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    return normalisedActiveIndex (sectionedProject);
}

int PatternEngine::getProjectSectionCount() const
{
    const juce::SpinLock::ScopedLockType lock (engineLock);
    return std::max (1, static_cast<int> (sectionedProject.sections.size()));
}

juce::String PatternEngine::getProjectSectionName (int index) const
{
    juce::String name;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        const int count = static_cast<int> (sectionedProject.sections.size());
        if (index < 0 || index >= std::max (1, count))
            return {};
        if (count == 0)
            return "Section 1";

        name = sectionedProject.sections[(size_t) index].name;
    }

    if (index == 0 && name.trim() == "Init")
        return "Section 1";
    return name;
}

PatternEngine::StateSnapshot PatternEngine::getStateSnapshot() const
{
    StateSnapshot s;
    s.octaveOffset = octaveOffset.load();
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        s.project = sectionedProject;
        s.livePattern = makePatternSnapshotFromStateLocked (currentPatternName, currentPatternCategory, liveRows,
                                                            noteLayerMap, clockDivisionMap);
        s.fillBase = fillBasePattern;
        s.noteLayers = noteLayerMap;
        s.candidateNotes = getCandidateNoteMapLocked();
        s.channels = getMidiChannelMapLocked();
        s.kitId = profileManager.activeProfileId;
    }

    // The rest is derived from the copy as the getters derive it from the
    // stored song.
    s.activeSectionName = sectionNameOf (s.project, normalisedActiveIndex (s.project));
    if (! s.project.sections.empty())
        s.chain.sequence = s.project.sections[(size_t) normalisedActiveIndex (s.project)].sequence;
    for (auto& pattern : s.chain.sequence)
        pattern.repeatCount = clampRepeat (pattern.repeatCount);
    s.project.normalize();
    return s;
}

bool PatternEngine::getSongChainSlotCopy (int slot, Kadro::PatternData& out) const
{
    Kadro::PatternData copy;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        if (sectionedProject.sections.empty())
            return false;

        const auto& sequence = sectionedProject.sections[(size_t) normalisedActiveIndex (sectionedProject)].sequence;
        if (slot < 0 || slot >= static_cast<int> (sequence.size()))
            return false;

        copy = sequence[(size_t) slot];
    }

    copy.repeatCount = clampRepeat (copy.repeatCount);
    out = std::move (copy);
    return true;
}

void PatternEngine::setClockDivisionMap (const ClockDivisionMap& map)
{
    auto live = map;
    auto baseline = map;
    {
        const juce::SpinLock::ScopedLockType lock (engineLock);
        clockDivisionMap.swap (live);
        baselineClockDivisionMap.swap (baseline);
    }
}
