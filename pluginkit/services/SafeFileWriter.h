#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <sys/types.h>

namespace mirale
{
class ScopedUserLock;

// The one way this product replaces a whole file: kit files, the start-up
// kit, the settings file, the user patterns file, MIDI exports, the save
// window's files, project files and the assistant bridge's files all go
// through it.
//
// A write either leaves the old file exactly as it was or puts the complete
// new content in its place; a reader, a crash or a full disk never sees a
// cut or empty file. It goes like this:
//
//  1. The target's folder is opened once and every later step works inside
//     that open folder, so a folder renamed or swapped for a link meanwhile
//     cannot redirect the write. The writer creates no folders: the caller
//     makes the folder (with its own mode) first.
//  2. The target is looked at without following links: a folder there is
//     refused, and so is a symbolic link unless the options allow replacing
//     the link itself.
//  3. A new temporary file is created beside the target with O_EXCL and
//     O_NOFOLLOW (a file or link already at that name is never opened or
//     followed; another name is tried) and with the caller's mode from the
//     start. Its name is hidden and never ends in a suffix the product reads
//     files by (".json", ".mid"):  "." + target name + "." + 16 hex digits +
//     ".tmp", the target name cut short when the whole would be too long.
//  4. Every byte is written: short writes continue where they stopped, EINTR
//     is retried, and a write that takes nothing while bytes remain is a
//     failure. Empty content is a valid (empty) file.
//  5. The file is synced to the disk and closed, then renamed over the
//     target in one step, and the folder is synced so the rename lasts.
//  6. On any failure before the rename the temporary file is removed and the
//     target is untouched.
//
// A process killed between steps 3 and 5 leaves its temporary file behind.
// A caller that holds the lock every writer of the target holds for its
// whole write passes that lock (Options::lockOfEveryWriter): the write then
// first removes the target's temporaries it finds, which no writer can be
// writing any more.
//
// The result says why a write failed as a value; callers turn it into their
// own messages. For example the MIDI save window maps
//     Failure::incompleteWrite -> "Incomplete file write."
//     Failure::replaceFailed   -> "Could not replace the destination file. Check folder permissions."
//     any other failure        -> result.systemErrorText() (the system's text for the error,
//                                 as a failed toolkit file stream reports it).
//
// Thread safety: the writer keeps no state; any thread may call it, also at
// the same time for the same target (the last rename wins, each whole). It
// blocks on the disk, so never call it on the audio thread. Serialising
// read-modify-write cycles is the caller's business (the settings store and
// the kit store hold their own locks around it).
namespace SafeFileWriter
{
enum class Failure
{
    none,
    invalidTarget,       // the target names no file (a root folder, an empty path)
    folderMissing,       // the target's folder does not exist (or a part of its path is no folder)
    folderIsLink,        // the folder is a symbolic link and Options::folderLinks is refuse
    folderUnavailable,   // the folder exists but cannot be opened (permissions and the like)
    targetIsFolder,      // a folder stands where the file should go
    targetIsLink,        // the target is a symbolic link and Options::targetLinks is refuse
    temporaryNotCreated, // no temporary file could be made or given its mode (permissions, read-only, no inodes)
    writeFailed,         // writing reported an error: no space (ENOSPC), file too large (EFBIG), I/O error
    incompleteWrite,     // writing took no more bytes while bytes remained, without an error
    syncFailed,          // the written data could not be flushed to the disk, or the file not closed cleanly
    replaceFailed,       // the temporary file could not be renamed over the target
    folderSyncFailed     // the target WAS replaced, but the folder could not be synced afterwards
};

// Symbolic links where the folder is.
enum class FolderLinks
{
    refuse, // the folder itself must not be a link (Failure::folderIsLink)
    follow  // a folder reached through a link is fine (a user-chosen place)
};

// Symbolic links where the target is. A link is never written through
// either way: "replace" puts the new file where the link was, as the
// toolkit's own replace-with-temporary-file does.
enum class TargetLinks
{
    refuse, // Failure::targetIsLink
    replace
};

struct Options
{
    // Mode bits for the new file, given when it is created (so the file
    // is never readable by others, not even for a moment, when the mode
    // says so).
    int permissions = 0600;

    // True: the file gets exactly `permissions`, whatever the umask.
    // False: the umask applies, as for any file a program creates.
    bool exactPermissions = true;

    FolderLinks folderLinks = FolderLinks::refuse;
    TargetLinks targetLinks = TargetLinks::refuse;

    // False: the file and the folder are not synced to the disk (step 5
    // without its syncs). Only for a file that is rebuilt whenever the
    // program starts, which a crash may lose without harm; the rename still
    // replaces the whole file in one step.
    bool syncToDisk = true;

    // The lock that every writer of this target holds from before it
    // creates its temporary file until after the rename (for the user
    // patterns file and the kit files: their per-user locks), held by the
    // caller for this write. When it is given and held, the write first
    // removes the temporary files earlier writes of this target left
    // behind when they were cut short (a process killed mid-write): regular
    // files named exactly as step 3 names this target's temporaries. Every
    // other writer being kept out by the lock, none of them is still being
    // written. Links, folders and every other name stay, and so does
    // everything when the target's name is so long that step 3 cut it
    // short (another target's temporaries could then share the name).
    // Without a held lock nothing is removed.
    const ScopedUserLock* lockOfEveryWriter = nullptr;

    // Test seams; leave them empty in product code.
    // The name of the next temporary file to try (a plain name in the
    // target's folder), called once per attempt.
    std::function<juce::String()> temporaryName;
    // Stands in for ::write (same contract: bytes written, or -1 with errno).
    std::function<ssize_t (int fd, const void* data, size_t size)> writeCall;

    // A file only its user may read: kit files, the start-up kit, the
    // assistant bridge's files. Mode exactly 0600; the folder and the
    // target must not be links. These are also the defaults.
    static Options privateFile();

    // A document in the user's own places: settings, user patterns,
    // MIDI exports, saved MIDI files, project files. Mode 0644 less the
    // umask; folders reached through links are fine and a link at the
    // target is replaced by the new file (not written through).
    static Options document();
};

struct Result
{
    Failure failure = Failure::none;

    // errno of the call that failed; 0 when there was none (success,
    // Failure::incompleteWrite).
    int errorNumber = 0;

    // True when the target now holds the new content: on success, and
    // with Failure::folderSyncFailed.
    bool targetReplaced = false;

    bool ok() const noexcept { return failure == Failure::none; }

    // The system's text for errorNumber (strerror), as a toolkit file
    // stream reports its status; empty when errorNumber is 0.
    juce::String systemErrorText() const;

    // One plain line for logs and test output, e.g.
    // "Could not write the temporary file: No space left on device".
    juce::String describe() const;
};

// Writes `size` bytes from `data` (may be null when size is 0).
Result write (const juce::File& target, const void* data, size_t size, const Options& options = {});
Result write (const juce::File& target, const juce::MemoryBlock& data, const Options& options = {});

// Writes the text as UTF-8 without byte-order mark, every line feed not
// already preceded by a carriage return written as CR LF (the product's
// line ends for text files; a lone CR stays as it is).
Result writeText (const juce::File& target, const juce::String& text, const Options& options = {});
} // namespace SafeFileWriter
} // namespace mirale
