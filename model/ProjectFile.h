#pragma once

#include "Limits.h"

#include <juce_core/juce_core.h>

#include <vector>

// Project files: one JSON document per saved project in the user's projects
// folder. The document is an envelope naming the format, its version, a
// stable project identifier, the product, the project's name and
// description and the time of saving, around the portable project:
//
//   {"format": "mirale-plugin-project", "version": 2, "projectId": "<uuid>",
//    "plugin": "Kadro", "name": "...", "description": "...",
//    "savedAt": "2026-12-13T21:40:00.123+01:00", "project": {...}}
//
// written as one line of UTF-8 (no byte-order mark, no line break at the end)
// by the system's JSON writer. Everything here is plain data and file work;
// the editor decides what to save and applies what it loads.
namespace Kadro::ProjectFile
{
inline constexpr const char* formatName = "mirale-plugin-project";
inline constexpr int formatVersion = 2;
inline constexpr const char* pluginName = "Kadro";
inline constexpr const char* fileExtension = ".json";

// Largest project file that is read, and written, in bytes.
inline constexpr juce::int64 maxFileBytes = Limits::maxProjectTextBytes;

// The projects folder: "MIRALE/Kadro/projects" in the user configuration
// folder, whether or not it exists.
juce::File getProjectDirectory();

// A fresh identifier: a random version-4 UUID, dashed, in lower case.
juce::String newProjectId();

// True when the text, trimmed, is 36 characters of the form 8-4-4-4-12 of
// hexadecimal digits (either case); version and variant bits are not tested.
bool isValidProjectId (const juce::String& text);

// The envelope's eight members in their order; "savedAt" is the local time
// of the call with milliseconds and the UTC offset. The texts are stored as
// given (callers trim them).
juce::var createProjectEnvelope (const juce::String& projectId, const juce::String& name,
                                 const juce::String& description, const juce::var& project);

// The envelope as the file's text: one line, raw UTF-8, no final line break.
juce::String toFileText (const juce::var& envelope);

// Reads a project file's bytes. Only a regular file (a link to one is
// followed) of at most maxFileBytes is read, opened without blocking: a FIFO,
// a device or an oversized file in the projects folder gives false (and no
// bytes) at once instead of hanging or flooding the caller.
bool readFileBytes (const juce::File& file, juce::MemoryBlock& bytes);

// The JSON document of a project file's bytes (decoded as UTF-8); void when
// they are empty or not JSON.
juce::var parseDocument (const juce::MemoryBlock& bytes);

// Checks a parsed document as a project envelope. Returns an empty text when
// it is one, else the first failing check's message ("Invalid project file",
// "Not an MIRALE project", "Unsupported project version", ...). The project
// inside is not checked here.
juce::String checkEnvelope (const juce::var& document);

// The identifier to keep when saving over `existing`: its trimmed
// "projectId" when the file holds an envelope of this format, version and
// product with a valid identifier (letter case kept), else an empty text.
// Here a version of 2.0 or "2" counts as 2.
juce::String reusableProjectId (const juce::File& existing);
juce::String reusableProjectId (const juce::var& existingDocument);

// The SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
juce::String hashOf (const juce::MemoryBlock& bytes);

// The SHA-256 of the file's bytes as now on disk; empty when the file cannot
// be read.
juce::String hashOfFile (const juce::File& file);

// The name a listing shows: the file's trimmed "name" when its document is a
// JSON object with a non-empty one that is text or a number, else the file
// name without extension (an object or a list there shows no text of its
// own).
juce::String getProjectDisplayName (const juce::File& file);

// The file's trimmed "description" when its document is a JSON object and
// the description is text or a number, else an empty text.
juce::String getProjectDescription (const juce::File& file);

// What a listing shows of one project file, from a single read of it: its
// display name and description as above. A file that cannot be read shows its
// file name and no description.
struct ListedProject
{
    juce::File file;
    juce::String name;
    juce::String description;
};
ListedProject readListedProject (const juce::File& file);

// The project files of a folder: plain files (links followed) whose names end
// in ".json" (case-sensitive; hidden ones too) directly in it, sorted by name
// without extension in natural, case-insensitive order. Empty when the folder
// is not a directory.
std::vector<juce::File> getSortedProjectFiles (const juce::File& folder);

// The file a project name is saved to: the name made a legal file name, its
// last dot-part replaced by ".json" ("Take 1.5" gives "Take 1.json"), as a
// plain child of the folder. An invalid File when nothing legal is left or
// the result would not lie directly in the folder (".", "..").
juce::File fileForProjectName (const juce::File& folder, const juce::String& name);
} // namespace Kadro::ProjectFile
