#include "model/ProjectFile.h"

#include "model/JsonText.h"
#include "model/PortableProject.h"
#include "pluginkit/services/SafeFileWriter.h"
#include "support/FileChecks.h"
#include "support/HangGuard.h"
#include "support/HostileFiles.h"
#include "support/LargestProject.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

#include <regex>

using namespace Kadro;
namespace PF = Kadro::ProjectFile;

namespace
{
class ScopedFolder
{
public:
    ScopedFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kadro-project-files-" + juce::Uuid().toString())
                     .getChildFile ("projects");
        folder.createDirectory();
    }
    ~ScopedFolder() { folder.getParentDirectory().deleteRecursively(); }

    juce::File folder;
};

juce::File writeText (const juce::File& file, const juce::String& text)
{
    EXPECT_TRUE (mirale::SafeFileWriter::writeText (file, text, mirale::SafeFileWriter::Options::document()).ok());
    return file;
}

juce::var portableProject()
{
    const auto beat = KadroTest::makePattern ("Beat", { { Instrument::BD, "x...x...x...x..." } });
    return makePortableProjectJson (KadroTest::makeProject ({ KadroTest::makeSection ("Verse", { beat }) }));
}

// A valid envelope as text, with one member replaced (or removed when the
// replacement is undefined).
juce::String envelopeWith (const char* key, const juce::var& value)
{
    auto envelope = PF::createProjectEnvelope ("0f8fad5b-d9cb-469f-a165-70867728950e", "Song", "", portableProject());
    if (value.isUndefined())
        envelope.getDynamicObject()->removeProperty (key);
    else
        envelope.getDynamicObject()->setProperty (key, value);
    return PF::toFileText (envelope);
}

juce::var parsed (const juce::String& text)
{
    juce::var document;
    JsonText::parse (text, document);
    return document;
}
} // namespace

// The bytes of a written project file: the eight members in their order on
// one line, raw UTF-8 without byte-order mark, no line break anywhere and
// none at the end, a fresh lower-case version-4 identifier and a local
// timestamp with milliseconds and offset.
TEST (ProjectFileEnvelope, WrittenFileHasTheExactByteForm)
{
    ScopedFolder dir;
    const auto id = PF::newProjectId();
    const auto name = juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x99\xa5 \"Live\"");
    const auto file = writeText (dir.folder.getChildFile ("Song.json"),
                                 PF::toFileText (PF::createProjectEnvelope (id, name, "Line one\nline two", portableProject())));

    const auto bytes = KadroTest::bytesOf (file);
    ASSERT_GT (bytes.size(), 100u);
    EXPECT_EQ (bytes.front(), '{');
    EXPECT_EQ (bytes.back(), '}');
    EXPECT_EQ (bytes.find ('\n'), std::string::npos);
    EXPECT_EQ (bytes.find ('\r'), std::string::npos);
    EXPECT_NE (bytes.find ("Caf\xc3\xa9 \xe2\x99\xa5 \\\"Live\\\""), std::string::npos) << bytes;
    EXPECT_EQ (bytes.find ("\\u"), std::string::npos);
    EXPECT_NE (bytes.find ("\"description\": \"Line one\\nline two\""), std::string::npos);

    const std::string start = "{\"format\": \"mirale-plugin-project\", \"version\": 2, \"projectId\": \"" + id.toStdString()
                            + "\", \"plugin\": \"Kadro\", \"name\": ";
    EXPECT_EQ (bytes.substr (0, start.size()), start);

    size_t previous = 0;
    for (const char* key : { "\"format\"", "\"version\"", "\"projectId\"", "\"plugin\"", "\"name\"", "\"description\"",
                             "\"savedAt\"", "\"project\"" })
    {
        const auto at = bytes.find (key);
        ASSERT_NE (at, std::string::npos) << key;
        EXPECT_GE (at, previous) << key;
        previous = at;
    }
    EXPECT_NE (bytes.find ("\"project\": {\"activeSectionIndex\""), std::string::npos);

    EXPECT_TRUE (std::regex_match (id.toStdString(), std::regex ("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    EXPECT_NE (PF::newProjectId(), id);

    const auto document = parsed (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()));
    const auto savedAt = document["savedAt"].toString().toStdString();
    EXPECT_TRUE (std::regex_match (savedAt, std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))"))) << savedAt;
    EXPECT_EQ (document["name"].toString(), name);
    EXPECT_EQ (PF::checkEnvelope (document), "");
    EXPECT_EQ (PF::hashOfFile (file), PF::hashOf (juce::MemoryBlock (bytes.data(), bytes.size())));
    EXPECT_EQ (PF::hashOfFile (file).length(), 64);
    EXPECT_EQ (PF::hashOfFile (file), PF::hashOfFile (file).toLowerCase());
    EXPECT_EQ (PF::hashOfFile (dir.folder.getChildFile ("missing.json")), "");
}

TEST (ProjectFileEnvelope, IdentifierForm)
{
    const std::vector<std::pair<const char*, bool>> cases {
        { "0f8fad5b-d9cb-469f-a165-70867728950e", true },
        { "0F8FAD5B-D9CB-469F-A165-70867728950E", true },
        { "  0f8fad5b-d9cb-169f-0165-70867728950e \t", true }, // trimmed; version and variant not tested
        { "0f8fad5bd9cb469fa16570867728950e", false },
        { "0f8fad5b-d9cb-469f-a165-70867728950", false },
        { "0f8fad5b-d9cb-469f-a165-70867728950e0", false },
        { "0f8fad5b+d9cb-469f-a165-70867728950e", false },
        { "0f8fad5b-d9cb-469f-a165-70867728950g", false },
        { "0f8fad5-bd9cb-469f-a165-70867728950e", false },
        { "", false },
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ (PF::isValidProjectId (text), valid) << text;
}

// Each check of a loaded document, in order, with its exact message.
TEST (ProjectFileEnvelope, ChecksGiveTheFirstFailure)
{
    const juce::var undefined = juce::var::undefined();
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { envelopeWith ("name", "Song"), "" },
        { "\"text\"", "Invalid project file" },
        { "42", "Invalid project file" },
        { "[1, 2]", "Not an MIRALE project" },
        { envelopeWith ("format", undefined), "Not an MIRALE project" },
        { envelopeWith ("format", "mirale-plugin-project "), "Not an MIRALE project" },
        { envelopeWith ("version", 3), "Unsupported project version" },
        { envelopeWith ("version", 2.0), "Unsupported project version" },
        { envelopeWith ("version", "2"), "Unsupported project version" },
        { envelopeWith ("version", undefined), "Unsupported project version" },
        { envelopeWith ("plugin", "Other"), "Project belongs to another plugin" },
        { envelopeWith ("projectId", "abc"), "Project ID is missing or invalid" },
        { envelopeWith ("projectId", undefined), "Project ID is missing or invalid" },
        { envelopeWith ("projectId", "0F8FAD5B-D9CB-469F-A165-70867728950E"), "" },
        { envelopeWith ("name", "   "), "Project name is missing" },
        { envelopeWith ("name", 7), "Project name is missing" },
        { envelopeWith ("name", "  Spaced  "), "" },
        { envelopeWith ("description", undefined), "Project description is invalid" },
        { envelopeWith ("description", 5), "Project description is invalid" },
        { envelopeWith ("savedAt", " "), "Project timestamp is missing" },
        { envelopeWith ("savedAt", "not a date"), "" },
        { envelopeWith ("project", undefined), "Project data is missing" },
        { envelopeWith ("project", "{}"), "Project data is missing" },
        { envelopeWith ("project", juce::Array<juce::var> { 1 }), "" }, // an array passes here; the project check refuses it
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ (PF::checkEnvelope (parsed (text)), message) << text;
}

// Which identifier a save over an existing file keeps.
TEST (ProjectFileEnvelope, SavingOverAFileKeepsOnlyAValidIdentifierOfThisFormat)
{
    ScopedFolder dir;
    const auto upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const std::vector<std::tuple<const char*, juce::String, juce::String>> cases {
        { "upper case kept", envelopeWith ("projectId", upper), upper },
        { "trimmed", envelopeWith ("projectId", juce::String (" ") + upper + " "), upper },
        { "version 2.0", envelopeWith ("version", 2.0), "0f8fad5b-d9cb-469f-a165-70867728950e" },
        { "version text", envelopeWith ("version", "2"), "0f8fad5b-d9cb-469f-a165-70867728950e" },
        { "version 1", envelopeWith ("version", 1), "" },
        { "other plugin", envelopeWith ("plugin", "Other"), "" },
        { "invalid id", envelopeWith ("projectId", "1234"), "" },
        { "not JSON", "not json at all", "" },
        { "empty", "", "" },
    };
    for (const auto& [what, text, kept] : cases)
        EXPECT_EQ (PF::reusableProjectId (writeText (dir.folder.getChildFile ("x.json"), text)), kept) << what;

    EXPECT_EQ (PF::reusableProjectId (dir.folder.getChildFile ("missing.json")), "");
}

// A project name becomes a plain file directly in the projects folder, or
// nothing: no name leads out of the folder.
TEST (ProjectFileNames, NamesBecomePlainChildFiles)
{
    ScopedFolder dir;
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "My Song", "My Song.json" },
        { "  Padded  ", "Padded.json" },
        { "Take 1.5", "Take 1.json" },
        { "Take: 2/3?", "Take 23.json" },
        { "a/../../b", "a....json" },
        { "~", "~.json" },
        { "~root", "~root.json" },
        { "~/x", "~x.json" },
        { "...", "...json" },
        { ".hidden", ".json" },
        { "?", "" },
        { "???", "" },
        { "", "" },
        { "   ", "" },
        { ".", "" },
        { "..", "" },
        { "/", "" },
        { "/..", "" },
    };
    for (const auto& [name, fileName] : cases)
    {
        const auto file = PF::fileForProjectName (dir.folder, name);
        if (fileName.isEmpty())
        {
            EXPECT_EQ (file, juce::File()) << name;
            continue;
        }
        EXPECT_EQ (file.getFileName(), fileName) << name;
        EXPECT_EQ (file.getParentDirectory(), dir.folder) << name;
    }

    // A long name is cut to 128 characters before the extension is set.
    const auto longName = juce::String::repeatedString ("a", 200);
    EXPECT_EQ (PF::fileForProjectName (dir.folder, longName).getFileName(), juce::String::repeatedString ("a", 128) + ".json");
}

// Listing: ".json" files directly in the folder (hidden ones too), in natural
// order of their names; no folder, no 'X.JSON', and never a file the writer
// is still writing.
TEST (ProjectFileListing, NaturalOrderOfJsonFilesOnly)
{
    ScopedFolder dir;
    for (const char* name : { "Song 10.json", "song 2.json", "Song 1.json", ".hidden.json", "X.JSON", "notes.txt" })
        writeText (dir.folder.getChildFile (name), "{}");
    dir.folder.getChildFile ("folder.json").createDirectory();
    dir.folder.getChildFile ("sub").createDirectory();
    writeText (dir.folder.getChildFile ("sub").getChildFile ("Deep.json"), "{}");

    juce::StringArray names;
    for (const auto& file : PF::getSortedProjectFiles (dir.folder))
        names.add (file.getFileName());
    EXPECT_EQ (names, juce::StringArray ({ ".hidden.json", "Song 1.json", "song 2.json", "Song 10.json" }))
        << names.joinIntoString (", ");

    EXPECT_TRUE (PF::getSortedProjectFiles (dir.folder.getChildFile ("missing")).empty());
    EXPECT_TRUE (PF::getSortedProjectFiles (dir.folder.getChildFile ("notes.txt")).empty());

    // While the writer writes a project, its temporary file is in the folder
    // but not in the listing.
    auto options = mirale::SafeFileWriter::Options::document();
    juce::StringArray namesWhileWriting, listedWhileWriting;
    options.writeCall = [&] (int fd, const void* data, size_t size)
    {
        namesWhileWriting = KadroTest::namesIn (dir.folder);
        for (const auto& file : PF::getSortedProjectFiles (dir.folder))
            listedWhileWriting.add (file.getFileName());
        return ::write (fd, data, size);
    };
    ASSERT_TRUE (mirale::SafeFileWriter::writeText (dir.folder.getChildFile ("New.json"), "{}", options).ok());
    const auto before = KadroTest::namesIn (dir.folder);
    for (const auto& name : before)
        namesWhileWriting.removeString (name);
    ASSERT_EQ (namesWhileWriting.size(), 1) << namesWhileWriting.joinIntoString (", "); // the temporary file
    EXPECT_EQ (listedWhileWriting, names);
}

// The names and descriptions the library shows for each kind of file.
TEST (ProjectFileListing, DisplayNamesAndDescriptions)
{
    ScopedFolder dir;
    const std::vector<std::tuple<const char*, juce::String, juce::String, juce::String>> cases {
        { "Stored.json", R"({"name": "  Verse Ideas ", "description": " Sketch "})", "Verse Ideas", "Sketch" },
        { "Blank.json", R"({"name": "   ", "description": 12})", "Blank", "12" },
        { "NoName.json", R"({"other": 1})", "NoName", "" },
        { "Broken.json", "not json", "Broken", "" },
        { "Array.json", R"(["name"])", "Array", "" },
        { "Empty.json", "", "Empty", "" },
        // An object or a list has no text of its own to show (never a heap
        // address such as "Object 0x...").
        { "ObjectName.json", R"({"name": {"first": "A"}, "description": {"text": "B"}})", "ObjectName", "" },
        { "ListName.json", R"({"name": ["A"], "description": ["B"]})", "ListName", "" },
        { "NumberName.json", R"({"name": 42, "description": 1.5})", "42", "1.5" },
    };
    for (const auto& [fileName, text, name, description] : cases)
    {
        const auto file = writeText (dir.folder.getChildFile (fileName), text);
        EXPECT_EQ (PF::getProjectDisplayName (file), name) << fileName;
        EXPECT_EQ (PF::getProjectDescription (file), description) << fileName;

        // A listing reads the file once for both.
        const auto listed = PF::readListedProject (file);
        EXPECT_EQ (listed.file, file);
        EXPECT_EQ (listed.name, name) << fileName;
        EXPECT_EQ (listed.description, description) << fileName;
    }
}

// Whatever stands under a project file's name in place of a file is never
// read through: a FIFO does not block, a link to a device is not read, a
// file over the limit is not read at all. Each counts as unreadable: listed
// by its file name, no identifier to keep, no hash.
TEST (ProjectFileListing, NoFileIsReadThroughOrBeyondTheLimit)
{
    ScopedFolder dir;
    for (const auto kind : { KadroTest::HostileFile::fifo, KadroTest::HostileFile::devZeroLink,
                             KadroTest::HostileFile::devUrandomLink, KadroTest::HostileFile::oversized })
    {
        SCOPED_TRACE (KadroTest::describe (kind));
        const auto file = dir.folder.getChildFile ("Hostile.json");
        ASSERT_TRUE (KadroTest::makeHostileFile (file, kind, PF::maxFileBytes + 1));
        const auto before = KadroTest::whatStandsAt (file);
        const auto memoryBefore = KadroTest::residentKilobytes();

        KadroTest::runWithHangGuard (KadroTest::describe (kind), [&]
        {
            juce::MemoryBlock bytes;
            EXPECT_FALSE (PF::readFileBytes (file, bytes));
            EXPECT_EQ (bytes.getSize(), 0u);
            EXPECT_EQ (PF::getProjectDisplayName (file), "Hostile");
            EXPECT_EQ (PF::getProjectDescription (file), "");
            EXPECT_EQ (PF::readListedProject (file).name, "Hostile");
            EXPECT_EQ (PF::reusableProjectId (file), "");
            EXPECT_EQ (PF::hashOfFile (file), "");
        });

        EXPECT_LT (KadroTest::residentKilobytes() - memoryBefore, 64 * 1024) << "nothing was read without bound";
        EXPECT_EQ (KadroTest::whatStandsAt (file), before);
    }

    // A project file of exactly the limit is read.
    const auto atLimit = dir.folder.getChildFile ("AtLimit.json");
    const auto envelope = envelopeWith ("description", "");
    const auto padding = juce::String::repeatedString (" ", (int) (PF::maxFileBytes - envelope.getNumBytesAsUTF8()));
    writeText (atLimit, envelope + padding);
    ASSERT_EQ (atLimit.getSize(), PF::maxFileBytes);
    juce::MemoryBlock bytes;
    EXPECT_TRUE (PF::readFileBytes (atLimit, bytes));
    EXPECT_EQ (PF::checkEnvelope (PF::parseDocument (bytes)), "");
    EXPECT_EQ (PF::getProjectDisplayName (atLimit), "Song");
}

// The largest project the portable form allows (every count and name at its
// longest) is written as a project file well within the limit, so it always
// loads again; half the limit is left for its description.
TEST (ProjectFileEnvelope, TheLargestValidProjectFitsWithRoomToSpare)
{
    const auto project = makePortableProjectJson (KadroTest::makeLargestPortableProject());
    const auto validation = validatePortableProject (project);
    ASSERT_TRUE (validation.wasOk()) << validation.getErrorMessage();

    const auto text = PF::toFileText (PF::createProjectEnvelope (PF::newProjectId(), "Largest", "", project));
    EXPECT_LT ((juce::int64) text.getNumBytesAsUTF8(), PF::maxFileBytes / 2);
    EXPECT_GT ((juce::int64) text.getNumBytesAsUTF8(), PF::maxFileBytes / 4) << "the fixture really is large";

    ScopedFolder dir;
    const auto file = writeText (dir.folder.getChildFile ("Largest.json"), text);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (PF::readFileBytes (file, bytes));
    const auto document = PF::parseDocument (bytes);
    EXPECT_EQ (PF::checkEnvelope (document), "");
    EXPECT_TRUE (validatePortableProject (document.getProperty ("project", {})).wasOk());
}
