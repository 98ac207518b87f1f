#include "DeviceProfileManager.h"

#include "JsonText.h"
#include "Limits.h"

#include "BinaryData.h"
#include "pluginkit/services/SafeFileReader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>

#include <dirent.h>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DeviceProfiles
{
namespace
{
using Kadro::Limits::maxKitFileBytes;

const juce::String gmStandardId { "gm_standard" };
const juce::String multiChannelId { "multi_channel" };

// Kit files and the start-up kit file: regular files only (no links, FIFOs
// or devices), opened without blocking, read up to their size limit.
bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out)
{
    return mirale::SafeFileReader::read (file, maxBytes, out, mirale::SafeFileReader::Links::refuse).ok();
}

// Kit files (names ending in ".json", case-sensitive) directly in the folder,
// in the order the file system lists them. JUCE's own wildcard listing folds
// case on Linux, so the ending is matched here.
juce::Array<juce::File> listKitFiles (const juce::File& folder)
{
    juce::Array<juce::File> kitFiles;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (file.getFileName().endsWith (".json"))
            kitFiles.add (file);
    return kitFiles;
}

juce::String toLowerHex (juce::uint64 value)
{
    static constexpr char digits[] = "0123456789abcdef";
    if (value == 0)
        return "0";

    char text[17] {};
    int pos = 16;
    while (value != 0)
    {
        text[--pos] = digits[value & 0xf];
        value >>= 4;
    }
    return juce::String (text + pos);
}

struct Fnv1a64
{
    juce::uint64 h = 0x14650fb0739d0383ULL;

    void add (const void* data, size_t size) noexcept
    {
        const auto* bytes = static_cast<const juce::uint8*> (data);
        for (size_t i = 0; i < size; ++i)
        {
            h ^= bytes[i];
            h *= 0x100000001b3ULL;
        }
    }
};

// Place of a kit in the list before names are compared.
int pinnedRank (const DeviceProfile& profile)
{
    if (profile.id == gmStandardId)
        return 0;
    if (profile.id == multiChannelId)
        return 1;
    return 2;
}
} // namespace

DeviceProfileManager::DeviceProfileManager()
{
    loadFactoryProfiles();
    loadUserProfiles();
    sortProfiles();
    activeProfileId = gmStandardId;
}

DeviceProfileManager::~DeviceProfileManager() = default;

namespace
{
struct SharedStore
{
    std::mutex lock;
    juce::String folderDescription;
    // True when a kit file was changed within the clock tick in which the
    // store was read: it may change again within that tick without its
    // records changing, so the next look reads the store again.
    bool mayBeStale = true;
    std::shared_ptr<const DeviceProfileManager> store;
    std::atomic<int> diskLoads { 0 };
};

SharedStore& sharedStore()
{
    static SharedStore shared;
    return shared;
}

// The clock that stamps file changes (the kernel's coarse wall clock), in
// nanoseconds.
juce::int64 fileClockNowNs()
{
    struct timespec now {};
    ::clock_gettime (CLOCK_REALTIME_COARSE, &now);
    return (juce::int64) now.tv_sec * 1000000000 + now.tv_nsec;
}

juce::int64 modifiedNs (const struct stat& info)
{
    return (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
}

// The user kit folder's records: a text that changes whenever anything the
// store reads may have changed, and the newest modification time in it.
struct FolderRecords
{
    juce::String description;
    juce::int64 newestModifiedNs = 0;
};

FolderRecords readFolderRecords();
} // namespace

std::shared_ptr<const DeviceProfileManager> DeviceProfileManager::loadCurrent()
{
    auto& shared = sharedStore();
    const std::lock_guard<std::mutex> lock (shared.lock);

    // Looked at before reading: a change made while the store is read makes
    // the next look differ, so the store is read again then.
    const auto lookedAtNs = fileClockNowNs();
    auto records = readFolderRecords();

    if (shared.store == nullptr || shared.mayBeStale || records.description != shared.folderDescription)
    {
        shared.store = std::make_shared<const DeviceProfileManager>();
        shared.folderDescription = std::move (records.description);
        shared.mayBeStale = records.newestModifiedNs >= lookedAtNs;
        ++shared.diskLoads;
    }

    return shared.store;
}

int DeviceProfileManager::getDiskLoadCount()
{
    return sharedStore().diskLoads.load();
}

namespace
{
FolderRecords readFolderRecords()
{
    const auto folder = DeviceProfileManager::getUserProfileDirectory();
    const auto path = folder.getFullPathName().toStdString();
    FolderRecords records;

    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0 || S_ISLNK (info.st_mode) || ! S_ISDIR (info.st_mode))
    {
        records.description = folder.getFullPathName() + "\nmissing";
        return records;
    }

    struct Entry
    {
        std::string name;
        struct stat info;
    };

    std::vector<Entry> entries;
    if (auto* listing = ::opendir (path.c_str()))
    {
        while (const auto* entry = ::readdir (listing))
        {
            const std::string name (entry->d_name);
            if (name.size() < 5 || name.compare (name.size() - 5, 5, ".json") != 0)
                continue;

            Entry e { name, {} };
            if (::lstat ((path + "/" + name).c_str(), &e.info) == 0)
                entries.push_back (std::move (e));
        }
        ::closedir (listing);
    }

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.name < b.name; });

    // The folder's own record and every entry's, as one hash.
    Fnv1a64 hash;
    const auto addRecord = [&hash, &records] (const struct stat& s)
    {
        const juce::int64 fields[] = { (juce::int64) s.st_dev, (juce::int64) s.st_ino, (juce::int64) s.st_mode,
                                       (juce::int64) s.st_size, (juce::int64) s.st_mtim.tv_sec, (juce::int64) s.st_mtim.tv_nsec,
                                       (juce::int64) s.st_ctim.tv_sec, (juce::int64) s.st_ctim.tv_nsec };
        hash.add (fields, sizeof (fields));
        records.newestModifiedNs = std::max (records.newestModifiedNs, modifiedNs (s));
    };

    addRecord (info);
    for (const auto& e : entries)
    {
        hash.add (e.name.data(), e.name.size() + 1);
        addRecord (e.info);
    }

    records.description = folder.getFullPathName() + "\n" + juce::String ((int) entries.size()) + "\n" + toLowerHex (hash.h);
    return records;
}
} // namespace


juce::File DeviceProfileManager::getUserProfileDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("MIRALE")
        .getChildFile ("Kadro")
        .getChildFile ("profiles");
}

juce::File DeviceProfileManager::getUserProfileFile (const juce::String& id)
{
    if (! isValidProfileId (id))
        return {};
    return getUserProfileDirectory().getChildFile (id + ".json");
}

juce::File DeviceProfileManager::getStartupFavoriteFile()
{
    return getUserProfileDirectory().getChildFile ("startup-kit.txt");
}

namespace
{
std::vector<DeviceProfile> parseFactoryProfiles()
{
    std::vector<DeviceProfile> factory;
    juce::var list;
    if (! Kadro::JsonText::parseEmbedded (BinaryData::device_profiles_json, (size_t) BinaryData::device_profiles_jsonSize, list)
        || ! list.isArray())
        return factory;

    for (const auto& entry : *list.getArray())
    {
        auto profile = DeviceProfile::fromJson (entry);
        profile.isFactory = true;
        profile.legacyFactory = static_cast<bool> (entry.getProperty ("legacy_factory", false));
        factory.push_back (std::move (profile));
    }
    return factory;
}
} // namespace

void DeviceProfileManager::loadFactoryProfiles()
{
    // The embedded list is parsed once per process, when first needed
    // (thread-safe), and every store built later copies it.
    static const std::vector<DeviceProfile> factory = parseFactoryProfiles();
    profiles.insert (profiles.end(), factory.begin(), factory.end());
}

void DeviceProfileManager::loadUserProfiles()
{
    // The user kits and the folder's fingerprint (calculateUserProfileFingerprint)
    // from one read of each file.
    userProfileFingerprint = "missing";

    const auto folder = getUserProfileDirectory();
    if (! folder.isDirectory())
        return;

    const bool fingerprinted = ! folder.isSymbolicLink();

    // Only the factory kits are loaded so far; a user kit may not take an id
    // of theirs.
    std::set<juce::String> factoryIds;
    for (const auto& profile : profiles)
        factoryIds.insert (profile.id);

    const auto files = listKitFiles (folder);
    std::vector<std::string> names;
    names.reserve ((size_t) files.size());
    for (const auto& file : files)
        names.push_back (file.getFileName().toStdString());

    // The fingerprint goes over the files in name order (unsigned bytes); the
    // kits keep the order the folder lists them in.
    std::vector<size_t> byName (names.size());
    std::iota (byName.begin(), byName.end(), size_t { 0 });
    std::sort (byName.begin(), byName.end(), [&names] (size_t a, size_t b)
               {
                   const auto common = std::min (names[a].size(), names[b].size());
                   const auto order = std::memcmp (names[a].data(), names[b].data(), common);
                   if (order != 0)
                       return order < 0;
                   return names[a].size() < names[b].size();
               });

    std::vector<std::optional<DeviceProfile>> loaded (names.size());
    Fnv1a64 hash;

    for (const auto index : byName)
    {
        const auto& file = files.getReference ((int) index);
        if (file.isSymbolicLink())
            continue;

        const auto size = file.getSize();
        juce::MemoryBlock bytes;
        const bool read = size <= maxKitFileBytes && readRegularFile (file, maxKitFileBytes, bytes);

        if (fingerprinted)
        {
            hash.add (names[index].data(), names[index].size());
            const juce::uint8 zero = 0;
            hash.add (&zero, 1);
            if (read)
                hash.add (bytes.getData(), bytes.getSize());
        }

        if (! read || size <= 0 || file.getFullPathName().isEmpty())
            continue;

        juce::var json;
        const auto text = juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize()));
        if (! Kadro::JsonText::parse (text, json))
            continue;

        auto profile = DeviceProfile::fromJson (json);
        profile.isFactory = false;
        profile.legacyFactory = false;

        if (profile.id.isEmpty() || factoryIds.count (profile.id) != 0)
            continue;

        loaded[index] = std::move (profile);
    }

    for (auto& profile : loaded)
        if (profile.has_value())
            profiles.push_back (std::move (*profile));

    if (fingerprinted)
        userProfileFingerprint = toLowerHex (hash.h);
}

void DeviceProfileManager::sortProfiles()
{
    // Ranks the two pinned kits first, then orders by name ignoring case
    // (upper-cased code points, so digits come before letters and '_' after
    // them). Written as a (rank, name) key so it stays a strict weak order
    // even when two user kits share an id; stable so equal names keep their
    // loading order.
    std::stable_sort (profiles.begin(), profiles.end(), [] (const DeviceProfile& a, const DeviceProfile& b)
                      {
                          const auto rankA = pinnedRank (a);
                          const auto rankB = pinnedRank (b);
                          if (rankA != rankB)
                              return rankA < rankB;
                          return a.name.compareIgnoreCase (b.name) < 0;
                      });
}

const std::vector<Kadro::NoteCandidate>& DeviceProfileManager::getCandidateNotes (Kadro::Instrument instrument) const
{
    const DeviceProfile* profile = nullptr;
    for (const auto& candidate : profiles)
    {
        if (candidate.id == activeProfileId)
        {
            profile = &candidate;
            break;
        }
    }
    if (profile == nullptr && ! profiles.empty())
        profile = &profiles.front();

    if (profile != nullptr)
    {
        const auto found = profile->instruments.find (instrument);
        if (found != profile->instruments.end())
            return found->second.notes;
    }

    const auto builtIn = Kadro::CandidateNotes.find (instrument);
    if (builtIn != Kadro::CandidateNotes.end())
        return builtIn->second;

    static const std::vector<Kadro::NoteCandidate> none;
    return none;
}

juce::String DeviceProfileManager::getStartupFavoriteId() const
{
    const auto file = getStartupFavoriteFile();
    if (! file.existsAsFile() || file.isSymbolicLink())
        return {};
    if (file.getSize() > maxStartupFileBytes)
        return {};

    juce::MemoryBlock bytes;
    if (! readRegularFile (file, maxStartupFileBytes, bytes))
        return {};

    const auto id = juce::String::createStringFromData (bytes.getData(), static_cast<int> (bytes.getSize())).trim();
    if (id.isEmpty())
        return {};

    for (const auto& profile : profiles)
        if (profile.id == id)
            return id;

    return {};
}

juce::String DeviceProfileManager::calculateUserProfileFingerprint() const
{
    const auto folder = getUserProfileDirectory();
    if (! folder.isDirectory() || folder.isSymbolicLink())
        return "missing";

    struct Entry
    {
        std::string name; // UTF-8
        juce::File file;
    };

    std::vector<Entry> entries;
    for (const auto& file : listKitFiles (folder))
        entries.push_back ({ file.getFileName().toStdString(), file });

    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
               {
                   const auto common = std::min (a.name.size(), b.name.size());
                   const auto order = std::memcmp (a.name.data(), b.name.data(), common); // unsigned bytes
                   if (order != 0)
                       return order < 0;
                   return a.name.size() < b.name.size();
               });

    Fnv1a64 hash;
    for (const auto& entry : entries)
    {
        if (entry.file.isSymbolicLink())
            continue;

        hash.add (entry.name.data(), entry.name.size());
        const juce::uint8 zero = 0;
        hash.add (&zero, 1);

        if (entry.file.getSize() <= maxKitFileBytes)
        {
            juce::MemoryBlock bytes;
            if (readRegularFile (entry.file, maxKitFileBytes, bytes))
                hash.add (bytes.getData(), bytes.getSize());
        }
    }

    return toLowerHex (hash.h);
}

bool DeviceProfileManager::matchesStoredUserProfileRevision (const juce::String& profileId, const juce::String& expectedRevision)
{
    const auto file = getUserProfileFile (profileId);
    if (file == juce::File())
        return false;

    if (! file.existsAsFile() || file.isSymbolicLink() || file.getSize() > maxKitFileBytes)
        return false;

    juce::MemoryBlock bytes;
    if (! readRegularFile (file, maxKitFileBytes, bytes) || bytes.getSize() == 0)
        return false;

    juce::var json;
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize()));
    if (! Kadro::JsonText::parse (text, json) || ! json.isObject())
        return false;

    const auto stored = DeviceProfile::fromJson (json);
    if (stored.id != profileId)
        return false;

    return stored.getRevision().equalsIgnoreCase (expectedRevision);
}

void DeviceProfileManager::retainSavedFactoryNotes (Kadro::Instrument instrument, const std::vector<int>& notes)
{
    auto profile = std::find_if (profiles.begin(), profiles.end(), [this] (const DeviceProfile& p)
                                 { return p.id == activeProfileId && p.isFactory; });
    if (profile == profiles.end())
        return;

    auto& mapping = profile->instruments[instrument]; // a missing row starts empty, index 0, channel 1

    for (const auto note : notes)
    {
        if (! Kadro::Limits::isNote (note))
            continue;

        const bool present = std::any_of (mapping.notes.begin(), mapping.notes.end(), [note] (const Kadro::NoteCandidate& c)
                                          { return c.note == note; });
        if (present)
            continue;

        Kadro::NoteCandidate candidate;
        candidate.note = note;
        candidate.name = ("Saved MIDI " + juce::String (note)).toStdString();
        candidate.isDefault = false;
        mapping.notes.push_back (std::move (candidate));
    }
}
} // namespace DeviceProfiles
