#pragma once

// Shared by the tests that host the built plug-in: a private HOME for the
// plug-in's configuration, and the text form in which JUCE's LV2 layer stores
// the plug-in state ("VC2!" XML chunk, JUCE base-64), built and read without
// JUCE.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace KadroTest
{
// Points HOME at a fresh folder, unique to this process and object, for the
// object's lifetime; the plug-in reads and writes its configuration below it.
class ScopedHome
{
public:
    explicit ScopedHome (const std::string& prefix = "kadro-lv2-home")
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        folder = std::filesystem::temp_directory_path()
                 / (prefix + "-" + std::to_string (::getpid()) + "-" + std::to_string (counter++));
        std::filesystem::remove_all (folder);
        std::filesystem::create_directories (folder);
        ::setenv ("HOME", folder.c_str(), 1);
    }

    ~ScopedHome()
    {
        ::setenv ("HOME", previous.c_str(), 1);
        std::filesystem::remove_all (folder);
    }

    ScopedHome (const ScopedHome&) = delete;
    ScopedHome& operator= (const ScopedHome&) = delete;

    const std::filesystem::path& path() const noexcept { return folder; }

private:
    static inline int counter = 0;
    std::filesystem::path folder;
    std::string previous;
};

// The welcome was seen: the first-run dialog would cover the plug-in's
// window.
inline void acknowledgeWelcome (const std::filesystem::path& home)
{
    const auto folder = home / ".config" / "MIRALE" / "Kadro";
    std::filesystem::create_directories (folder);
    std::ofstream (folder / "settings.json") << R"({"telemetry": {"welcome_version": "2026-08-26"}})";
}

// How many times a test lets the plug-in run (one block, then 20 ms for its
// message thread) while it waits for the bridge to answer or a file to
// appear: about 30 seconds, room for a machine loaded by parallel test runs.
// A test that is answered stops waiting at once.
constexpr int patientPumps = 1500;

// Wall-clock milliseconds, the clock of the bridge's presence leases and
// request times.
inline int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::system_clock::now().time_since_epoch())
        .count();
}

inline constexpr const char* stateStringProperty = "urn:mirale:kadro:StateString";

// JUCE's base-64 text form (MemoryBlock::toBase64Encoding): the byte count in
// decimal, a full stop, then six bits per character, least significant bits
// first, from JUCE's own table.
inline constexpr const char* juceBase64Table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

inline std::string toJuceBase64 (const std::string& bytes)
{
    const size_t numChars = (bytes.size() * 8 + 5) / 6;
    std::string text = std::to_string (bytes.size()) + ".";
    for (size_t i = 0; i < numChars; ++i)
    {
        int value = 0;
        for (int bit = 0; bit < 6; ++bit)
        {
            const size_t position = i * 6 + (size_t) bit;
            const size_t byte = position / 8;
            if (byte < bytes.size() && ((uint8_t) bytes[byte] >> (position % 8)) & 1)
                value |= 1 << bit;
        }
        text += juceBase64Table[value];
    }
    return text;
}

inline std::string fromJuceBase64 (const std::string& text)
{
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        return {};
    std::string bytes (std::stoul (text.substr (0, dot)), '\0');
    size_t position = 0;
    for (size_t i = dot + 1; i < text.size(); ++i)
    {
        const char* found = std::strchr (juceBase64Table, text[i]);
        if (found == nullptr || text[i] == 0)
            continue;
        const int value = (int) (found - juceBase64Table);
        for (int bit = 0; bit < 6; ++bit, ++position)
            if ((value >> bit) & 1 && position / 8 < bytes.size())
                bytes[position / 8] = (char) ((uint8_t) bytes[position / 8] | (1 << (position % 8)));
    }
    return bytes;
}

// Text as an XML attribute value between double quotes.
inline std::string escapeXmlAttribute (const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out += c;
        }
    }
    return out;
}

// "VC2!", the text length (32-bit little-endian), the text, a zero byte.
inline std::string wrapXml (const std::string& xml)
{
    std::string chunk = "VC2!";
    const auto length = (uint32_t) xml.size();
    for (int i = 0; i < 4; ++i)
        chunk += (char) ((length >> (8 * i)) & 0xFF);
    chunk += xml;
    chunk += '\0';
    return chunk;
}

// The XML text of a state text (JUCE base-64 of the "VC2!" chunk); empty
// when it is none.
inline std::string unwrapStateText (const std::string& text)
{
    const auto chunk = fromJuceBase64 (text);
    if (chunk.size() < 9 || chunk.compare (0, 4, "VC2!") != 0)
        return {};
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= (uint32_t) (uint8_t) chunk[(size_t) (4 + i)] << (8 * i);
    return chunk.substr (8, std::min<size_t> (length, chunk.size() - 8));
}

// The value of an attribute as JUCE writes it (entities and decimal or hex
// character references resolved; characters above U+007F as UTF-8).
inline std::string unescapeXmlAttribute (const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '&')
        {
            out += text[i];
            continue;
        }
        const auto end = text.find (';', i);
        if (end == std::string::npos)
        {
            out += text.substr (i);
            break;
        }
        const auto entity = text.substr (i + 1, end - i - 1);
        if (entity == "amp") out += '&';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (! entity.empty() && entity[0] == '#')
        {
            const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
            const auto code = (uint32_t) std::stoul (entity.substr (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            if (code < 0x80) out += (char) code;
            else if (code < 0x800) { out += (char) (0xC0 | (code >> 6)); out += (char) (0x80 | (code & 0x3F)); }
            else if (code < 0x10000) { out += (char) (0xE0 | (code >> 12)); out += (char) (0x80 | ((code >> 6) & 0x3F)); out += (char) (0x80 | (code & 0x3F)); }
            else { out += (char) (0xF0 | (code >> 18)); out += (char) (0x80 | ((code >> 12) & 0x3F)); out += (char) (0x80 | ((code >> 6) & 0x3F)); out += (char) (0x80 | (code & 0x3F)); }
        }
        i = end;
    }
    return out;
}

// The value of the attribute `name` of the first element `tag` in a state's
// XML text; nothing when there is no such element or attribute.
inline std::optional<std::string> xmlAttribute (const std::string& xml, const std::string& tag, const std::string& name)
{
    const auto start = xml.find ("<" + tag + " ");
    if (start == std::string::npos)
        return std::nullopt;
    const auto close = xml.find ('>', start);
    const auto at = xml.find (" " + name + "=\"", start);
    if (at == std::string::npos || at > close)
        return std::nullopt;
    const auto from = at + name.size() + 3;
    return unescapeXmlAttribute (xml.substr (from, xml.find ('"', from) - from));
}

// A state text holding a song (project JSON), General MIDI, the first
// section selected, and the given PARAM elements of the parameter tree.
inline std::string makeSongStateText (const std::string& projectJson, const std::string& selectedSection,
                                      const std::string& parameterElements = {})
{
    const auto xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <KadroState selectedSection=\""
                     + escapeXmlAttribute (selectedSection)
                     + "\" selectedPatternIndex=\"-1\" selectedSongSlotIndex=\"0\" patternBufferDirty=\"0\" octaveOffset=\"0\""
                       " deviceProfileId=\"gm_standard\"><KadroAPVTS>"
                     + parameterElements + "</KadroAPVTS><SectionedProject jsonPayload=\"" + escapeXmlAttribute (projectJson)
                     + "\"/></KadroState>";
    return toJuceBase64 (wrapXml (xml));
}
} // namespace KadroTest
