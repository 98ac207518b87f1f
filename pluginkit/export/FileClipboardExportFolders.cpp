// The export folders: one new owner-only folder per exported file under
// <base>/Mirale MIDI Exports/<product>/. The base is the temporary folder,
// which every local user can write to, so the fixed levels are walked with
// open folder handles: a level is made owner-only when it is created, and a
// level that is a symbolic link, not a folder, or owned by someone else is
// refused (another user could otherwise receive or swap our files). Then the
// same layout is made under the user's own cache folder instead.

#include "FileClipboard.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace mirale
{
namespace
{
class FolderHandle
{
public:
    explicit FolderHandle (int descriptor) noexcept : fd (descriptor) {}
    ~FolderHandle() { if (fd >= 0) ::close (fd); }
    FolderHandle (const FolderHandle&) = delete;
    FolderHandle& operator= (const FolderHandle&) = delete;

    int get() const noexcept { return fd; }
    bool isOpen() const noexcept { return fd >= 0; }

private:
    int fd;
};

// Opens the folder `name` inside the open folder `parent`, creating it
// owner-only when it is missing (or, with mustBeNew, only ever creating it).
// Returns -1 when it cannot be created or opened, or when it is a symbolic
// link (never followed), not a folder, or owned by another user. A folder of
// ours whose mode lets others in is made owner-only.
int openPrivateFolder (int parent, const juce::String& name, bool mustBeNew)
{
    const auto* rawName = name.toRawUTF8();

    if (::mkdirat (parent, rawName, 0700) != 0 && (mustBeNew || errno != EEXIST))
        return -1;

    const int fd = ::openat (parent, rawName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return -1;

    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid()
        || ((info.st_mode & 07777) != 0700 && ::fchmod (fd, 0700) != 0))
    {
        ::close (fd);
        return -1;
    }

    return fd;
}

// Makes base/<exports>/<product>/<id>; on refusal returns an empty File and
// names the refused level.
juce::File makeExportFolder (const juce::File& base, const juce::String& product, juce::String& refused)
{
    const FolderHandle baseFolder (::open (base.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    if (! baseFolder.isOpen())
    {
        refused = base.getFullPathName();
        return {};
    }

    const FolderHandle exports (openPrivateFolder (baseFolder.get(), FileClipboard::exportFolderName, false));

    if (! exports.isOpen())
    {
        refused = base.getChildFile (FileClipboard::exportFolderName).getFullPathName();
        return {};
    }

    const FolderHandle productFolder (openPrivateFolder (exports.get(), product, false));

    if (! productFolder.isOpen())
    {
        refused = base.getChildFile (FileClipboard::exportFolderName).getChildFile (product).getFullPathName();
        return {};
    }

    const auto id = juce::Uuid().toString();
    const FolderHandle exportFolder (openPrivateFolder (productFolder.get(), id, true));

    if (! exportFolder.isOpen())
    {
        refused = base.getChildFile (FileClipboard::exportFolderName).getChildFile (product).getChildFile (id).getFullPathName();
        return {};
    }

    return base.getChildFile (FileClipboard::exportFolderName).getChildFile (product).getChildFile (id);
}

juce::File temporaryFolder()
{
    // The toolkit's temporary folder is TMPDIR as it stands, else "/tmp"; a
    // TMPDIR that is empty or relative names no usable folder.
    const auto* variable = std::getenv ("TMPDIR");

    if (variable != nullptr && ! juce::File::isAbsolutePath (variable))
        return juce::File ("/tmp");

    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

// ~/.cache, created owner-only when missing. It may be a link: it lies in the
// user's own home.
juce::File cacheFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    if (! home.isDirectory())
        return {};

    const auto cache = home.getChildFile (".cache");
    ::mkdir (cache.getFullPathName().toRawUTF8(), 0700);
    return cache;
}
} // namespace

juce::File FileClipboard::createExportDirectory (const juce::String& name)
{
    const auto product = juce::File::createLegalFileName (name);

    if (product.isEmpty() || product == "." || product == "..")
        return {};

    juce::String refused;
    const auto inTemporaryFolder = makeExportFolder (temporaryFolder(), product, refused);

    if (inTemporaryFolder != juce::File())
        return inTemporaryFolder;

    const auto cache = cacheFolder();

    if (cache == juce::File())
        return {};

    juce::Logger::writeToLog ("MIDI export folder: " + refused + " cannot be used as a private folder of this user; exporting under "
                              + cache.getFullPathName() + " instead.");

    juce::String refusedInCache;
    return makeExportFolder (cache, product, refusedInCache);
}
} // namespace mirale
