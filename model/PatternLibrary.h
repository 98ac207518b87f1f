#pragma once

#include "PatternData.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace Kadro
{
// Reads a pattern library document: when the root is an array, every element
// in order through PatternData::fromJson; anything else gives no patterns.
std::vector<PatternData> parsePatternLibrary (const juce::String& jsonText);

// The embedded factory library (BinaryData::patterns_json), in file order,
// parsed once per process on first use and shared read-only.
const std::vector<PatternData>& factoryPatterns();

// A copy of factoryPatterns().
std::vector<PatternData> loadFactoryPatterns();

// The user patterns file as read from disk.
//
// The editor saves user patterns by reading the whole list, changing it and
// writing it back. So that this can never shrink a file it could not read,
// the reader tells a missing file from one that is present but unusable, and
// keeps the entries it skipped so that they are written back untouched.
struct UserPatternsFile
{
    enum class State
    {
        missing,  // no file: an empty list
        loaded,   // read and parsed (a blank file counts as an empty list)
        unusable  // present, but not readable or not a JSON array
    };

    // An entry the reader skipped (not an object, failed chance check, blank
    // name), with the number of usable patterns that stood before it.
    struct SkippedEntry
    {
        int position = 0;
        juce::var entry;
    };

    State state = State::missing;
    std::vector<PatternData> patterns;       // usable entries, in file order
    std::vector<SkippedEntry> skippedEntries; // in file order

    // Beside each usable pattern, its entry exactly as read (unknown keys and
    // out-of-range values included), written back unchanged as long as the
    // pattern is not changed; void for a pattern that is new or changed, which
    // is then written from its PatternData. Shorter than `patterns` counts as
    // void for the rest.
    std::vector<juce::var> entriesAsRead;
};

// Reads a user patterns file: non-object entries, entries whose chances fail
// PatternData::validateProbabilities and entries with a blank name are
// skipped (and kept in skippedEntries); a blank category becomes "User".
// Only a regular file (a link to one is followed) of at most
// Limits::maxUserPatternsFileBytes is read, opened without blocking; a FIFO,
// a device or a larger file is unusable at once.
UserPatternsFile readUserPatternsFile (const juce::File& file);

// The one-line JSON array of the file: the patterns (with note layers) and the
// kept entries, each kept entry placed after `position` patterns.
juce::String userPatternsToText (const std::vector<PatternData>& patterns,
                                 const std::vector<UserPatternsFile::SkippedEntry>& keptEntries = {});

// The same for a file as read and then changed: each pattern whose entry as
// read is kept is written as that entry.
juce::String userPatternsToText (const UserPatternsFile& contents);

// Creates the parent folders, then replaces the file with the text of
// userPatternsToText through a temporary file, holding the file's lock (see
// changeUserPatternsFile; not to be called with that lock held) as every
// write of the file does, and removes on the way the temporary files that
// writes killed midway left beside it. False when the lock stays taken for
// userPatternsLockTimeoutMs (or is still kept, see below) or cannot be had,
// the folder cannot be created, the text would exceed
// Limits::maxUserPatternsFileBytes (the next read would refuse it) or the
// file cannot be replaced; the old file then stays as it was.
bool writeUserPatternsFile (const juce::File& file,
                            const std::vector<PatternData>& patterns,
                            const std::vector<UserPatternsFile::SkippedEntry>& keptEntries);
bool writeUserPatternsFile (const juce::File& file, const UserPatternsFile& contents);

// readUserPatternsFile on the user patterns file.
UserPatternsFile readUserPatternsFromDisk();

// How a change of the user patterns file went.
enum class UserPatternsChange
{
    done,      // the changed list was written
    busy,      // the file's lock stayed taken for the whole wait
    unusable,  // the file is present but cannot be used: it is never written
    unchanged, // the change found nothing to do: nothing was written
    failed     // the lock or the file could not be had or written: the
               // file stays as it was
};

// The name of the per-user lock (see mirale::UserProcessLock) that every
// change and every write of the user patterns file holds, and how long a
// change waits for it. A change holds it for one read and one write of the
// file (at most Limits::maxUserPatternsFileBytes each): the wait is long for
// that, but it ends, so a process that keeps the lock cannot freeze the
// caller for longer; and once a wait ran out with the lock kept, every later
// change and write only tries it once, without waiting, until the lock is had
// again, so the caller is held up once, not on every try.
constexpr const char* userPatternsLockName = "kadro-user-patterns";
constexpr int userPatternsLockTimeoutMs = 10000;

// Reads the user patterns file, lets `change` edit what was read, and writes
// the result back (as writeUserPatternsFile does), holding the lock of the file from
// before the read until after the write: instances in this process and in
// other processes that change the file at the same time each see the
// others' changes, and none is lost. `change` returns false when it has
// nothing to change. It runs with the lock held and must not change the
// file itself. The lock is a lock of this process paired with the per-user
// lock of other processes, waited for at most lockTimeoutMs together, or
// tried once when the last wait for it ran out and it has not been had since
// (busy then too).
UserPatternsChange changeUserPatternsFile (const std::function<bool (UserPatternsFile&)>& change,
                                           int lockTimeoutMs = userPatternsLockTimeoutMs);
} // namespace Kadro

// The user patterns file: "MIRALE/Kadro/user_patterns.json" in the user
// configuration folder. Creates nothing.
juce::File getUserPatternsFile();

// The user patterns in file order; empty when there is no file or it cannot
// be used (see Kadro::readUserPatternsFromDisk to tell the two apart).
std::vector<Kadro::PatternData> loadUserPatternsFromDisk();

// Replaces the user patterns file with the given list; true on success.
// Refuses (false, nothing written) when the file on disk is present but
// unusable, so a damaged file is never replaced by a shorter list; entries of
// the current file that the reader skips are written back in place. Holds
// the file's lock as Kadro::changeUserPatternsFile does (false when it
// cannot be had).
bool saveUserPatternsToDisk (const std::vector<Kadro::PatternData>& patterns);

// Whether the pattern is the user pattern with this name and category: the
// pattern's name, trimmed, equals name ignoring case, and its category,
// trimmed, equals category, trimmed, ignoring case.
bool userPatternKeyMatches (const Kadro::PatternData& pattern, const juce::String& name, const juce::String& category);

namespace Kadro
{
using ::getUserPatternsFile;
using ::loadUserPatternsFromDisk;
using ::saveUserPatternsToDisk;
using ::userPatternKeyMatches;
} // namespace Kadro
