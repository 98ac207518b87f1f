/*
 * Checks the embedded pattern library byte by byte and entry by entry, parsing it once into a
 * shared static tree that every test reads through small accessors. The accessors turn names,
 * sections, tags and rows into standard strings and vectors, and the checks rely on object
 * properties keeping file order. A local scanner, scanSteps, decides whether a step string is well
 * formed, how many steps and bracket groups it holds, and whether it keeps to the narrower factory
 * vocabulary. The tests cover the scanner itself, then raw text layout, category order, object
 * keys and tags, row grammar, library-wide counts and a few entries compared exactly.
 */
#include "BinaryData.h"
#include "model/JsonText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Data checks of the embedded factory pattern library: its text layout, the
// 204 patterns with their names, categories and tags in file order, the rows
// as step strings, the counts over the library and the entries whose rows are
// fixed step for step. The step strings are checked against a grammar scanner
// of this file, not against the product's codec.

namespace
{
// The only row keys a pattern may use; the row test rejects any other key, but the order here is
// not checked against the file.
const std::vector<std::string> rowKeys { "BD", "SN", "D1", "D2", "CH", "OH" };

// The library the product promises: 204 patterns in 20 categories.
constexpr int expectedPatternCount = 204;

// The embedded bytes are not null-terminated, so the explicit size bounds the conversion.
juce::String resourceText()
{
    return juce::String::fromUTF8 (BinaryData::patterns_json, BinaryData::patterns_jsonSize);
}

const juce::var& libraryRoot()
{
    // Parsed once on first use and shared by every test; the parse result is not checked here, so
    // a bad file shows up as a non-array root in the layout test.
    static const juce::var root = []
    {
        juce::var parsed;
        Kadro::JsonText::parse (resourceText(), parsed);
        return parsed;
    }();
    return root;
}

const juce::Array<juce::var>& patterns()
{
    // When the root is not an array, an empty list is returned instead, so the tests fail on
    // counts rather than dereferencing null.
    static const juce::Array<juce::var> empty;
    const auto* list = libraryRoot().getArray();
    return list != nullptr ? *list : empty;
}

// Property order follows insertion order in the parsed object, which lets the key-order checks see
// the file's order.
std::vector<std::string> keysOf (const juce::var& object)
{
    std::vector<std::string> keys;
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            keys.push_back (property.name.toString().toStdString());
    return keys;
}

std::string nameOf (const juce::var& pattern)    { return pattern["name"].toString().toStdString(); }
std::string sectionOf (const juce::var& pattern) { return pattern["section"].toString().toStdString(); }

// Missing or non-array "tags" gives an empty vector, the same result as an empty array.
std::vector<std::string> tagsOf (const juce::var& pattern)
{
    std::vector<std::string> tags;
    if (const auto* list = pattern["tags"].getArray())
        for (const auto& tag : *list)
            tags.push_back (tag.toString().toStdString());
    return tags;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

// The rows as they stand in the file, in document order.
Rows rowsOf (const juce::var& pattern)
{
    Rows rows;
    if (auto* dynamic = pattern["instruments"].getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            rows.emplace_back (property.name.toString().toStdString(), property.value.toString().toStdString());
    return rows;
}

// Linear search returning the first match; the pointer refers into the static parsed tree and
// stays valid for the whole run.
const juce::var* patternNamed (const std::string& name)
{
    for (const auto& pattern : patterns())
        if (nameOf (pattern) == name)
            return &pattern;
    return nullptr;
}

// What the scanner found in one step string.
struct StepScan
{
    // Because malformed input returns early, groups and anyHit then only count what came before
    // the fault.
    int steps = 0;            // number of steps; -1 when the text is not canonical
    int groups = 0;           // bracket groups
    // Only ".", "a", "x", "g", "3", "4" and groups of 2 to 4 sub-hits, none of
    // them all "x" (the row encoder writes such a group as a digit, so the
    // text would not survive a decode and encode unchanged).
    bool factoryVocabulary = true;
    // Digits count as sounding steps, and so does any non-rest letter inside a group.
    bool anyHit = false;      // at least one step that sounds
};

// Both cases are valid grammar, but only lower case counts as factory vocabulary.
bool isStepLetter (char c)
{
    return c == 'a' || c == 'A' || c == 'x' || c == 'X' || c == 'g' || c == 'G';
}

// Canonical step strings: ".", the letters a, x and g in either case and the
// digits 2 to 9 are one step each; "[" opens a group of 1 to 9 sub-hits from
// ".", a, x and g (either case) closed by "]". Anything else is malformed.
StepScan scanSteps (const std::string& text)
{
    StepScan scan;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '[')
        {
            const auto close = text.find (']', i + 1);
            // Three faults end the scan: no closing bracket, an empty group such as "[]", or more
            // than nine characters between the brackets; a nested "[" fails the character check
            // below.
            if (close == std::string::npos || close == i + 1 || close - i - 1 > 9)
                return { -1, scan.groups, false, scan.anyHit };

            const auto inside = text.substr (i + 1, close - i - 1);
            for (char hit : inside)
            {
                if (hit != '.' && ! isStepLetter (hit))
                    return { -1, scan.groups, false, scan.anyHit };
                if (hit != '.')
                    scan.anyHit = true;
                // An upper-case letter inside a group is canonical but not factory style.
                if (hit != '.' && hit != 'a' && hit != 'x' && hit != 'g')
                    scan.factoryVocabulary = false;
            }
            // Size 2 to 4 is required, and find_first_not_of returning npos means every sub-hit is
            // "x", so "[xx]" fails while "[..]" still passes this check.
            if (inside.size() < 2 || inside.size() > 4 || inside.find_first_not_of ('x') == std::string::npos)
                scan.factoryVocabulary = false;

            // A whole group is one step: "[xg].[xgxa]" scans as group, rest, group, giving 3 steps
            // and 2 groups.
            ++scan.groups;
            ++scan.steps;
            // Jumping to the closing bracket lets the loop's increment step past it; a stray "]"
            // at top level falls through to the character check and is rejected.
            i = close;
            continue;
        }

        // The digits 0 and 1 are not part of the grammar, so "1" is malformed.
        if (c != '.' && ! isStepLetter (c) && ! (c >= '2' && c <= '9'))
            return { -1, scan.groups, false, scan.anyHit };

        // At top level the factory style allows only rest, the three lower-case letters and the
        // digits 3 and 4.
        if (c != '.' && c != 'a' && c != 'x' && c != 'g' && c != '3' && c != '4')
            scan.factoryVocabulary = false;
        if (c != '.')
            scan.anyHit = true;
        ++scan.steps;
    }
    return scan;
}

// One section's pattern names in the order they appear in the file, even when the section is split
// into several runs.
struct CategoryExpectation
{
    std::string section;
    std::vector<std::string> names;
};

// Twenty sections whose name lists sum to 204; the list order must match the order in which each
// section first appears in the file.
const std::vector<CategoryExpectation> categories {
    { "Basic Patterns",
      {
          "Four on the Floor", "Backbeat", "Half-Time", "Kick Push" } },
    { "Legendary",
      {
          "Boots and Cats", "When the Levee Breaks", "Amen Open Break", "Amen Brother Core Break",
          "Amen Brother Straight Kick", "Amen Brother Snare Turn", "Amen Brother Open Turn",
          "Ashley's Roachclip", "Funky Drummer", "Funky Drummer Open Hat", "Take Me to Mardi Gras",
          "Take Me to Mardi Gras Street Lift", "Billie Jean", "Cissy Strut Pocket", "Cold Sweat",
          "Cold Sweat Opening", "Funky President", "Get Up", "Groove Me", "Haitian Divorce",
          "Knocks Me Off My Feet", "Superstition", "Ya Mama" } },
    { "Breakbeats",
      {
          "Big Beat", "Closed Hat Break", "Pushed Hat Break", "Sparse Breakbeat", "Kick Push Breakbeat",
          "Rolling Breakbeat", "Contemporary Late Ghost", "Contemporary Offbeat Kick",
          "Contemporary Ghost Push", "Contemporary Late Kick", "Contemporary Double Back",
          "Contemporary Backbeat Flip", "Contemporary Snare Drag", "Contemporary Snare Cluster",
          "Contemporary Double Kick", "Contemporary Turnaround Burst", "Contemporary Kick Ghosts",
          "Ghost Snare Pocket" } },
    { "Tribal and World",
      {
          "Afro Cowbell Kick", "Afro Tom Answer", "Afro Drum Chant", "Cha Cha Cha Basic Step",
          "Cha Cha Cha Accented Step", "Bossa Nova Ride", "Gahu Bell Pulse", "Rumba Ride", "Shiko Crossbeat",
          "Soukous Bell Drive", "Samba Snare Bell", "Samba Drumline", "Afro-Cuban Bell Steps",
          "Afro-Cuban Kick Push", "Afro-Cuban Low Drum", "Afro-Cuban Low Drum Turn", "Afro-Cuban Tom Answer",
          "Afro-Cuban Snare Answer" } },
    { "Disco",
      {
          "Disco Bell Clave", "Disco Bell Drive", "Disco Tom Break", "Italo Disco Clave Bells",
          "Italo Disco Tom Run", "Four-on-the-Floor Hats", "Open Hat Disco Lift", "Disco Closed Hat Pulse",
          "Disco Accented Hat Push", "Disco Open Hat Ticks", "Disco Open Hat Lift", "Disco Open Hat Shuffle",
          "Disco Busy Hat Push", "Disco Snare Fill", "Disco Snare Break", "Open Hat Disco Fill",
          "Disco Tom Fill" } },
    { "House",
      {
          "Big House", "Big Room House", "Brit House", "Chicago House", "Classic House", "Deep House SA",
          "Dirty House", "French House", "House DMM", "House SA", "House with Chords", "Polished House",
          "Simple Jackin House", "Slow Deep House", "Deeper House", "Deep House" } },
    { "Electro and Synthwave",
      {
          "Autobahn Motorik Drive", "Autobahn Motorik Lift", "Blue Monday Kick Intro",
          "Blue Monday Hat Drive", "Das Model Runway Kick", "Electro Sparse Kick", "Electro Kick Pickup",
          "Electro Backbeat Push", "Electro Late Kick Push", "Looking for the Perfect Beat Groove",
          "Looking for the Perfect Beat Fill", "More Bounce to the Ounce", "Musique Non-Stop Kick Drive",
          "Musique Non-Stop Full Circuit" } },
    { "Funk and Soul",
      {
          "Good to Go", "Sally", "D.C. Go-Go Street Beat", "Funk Sixteenth Push" } },
    { "Techno",
      {
          "Minimal House", "Chug Chug Chuga Lug", "Techno", "Techno 1", "Techno Chugging",
          "Techno Dark Berlin", "Techno DMPS", "Techno Grinding Analogue", "Techno Hardcore",
          "Techno Industrial", "Techno Minimal", "Techno Thumping", "Poptech 2010" } },
    { "Industrial",
      {
          "Factory Stomp", "Hydraulic Press", "Scrap Yard March", "Chain Drive", "Pressure Alarm",
          "Assembly Line Surge", "90s Industrial Grind", "Industrial Rock Backbeat" } },
    { "Dark Ambient",
      {
          "Catacomb Pulse", "Sub Basement Rumble", "Ritual Machinery", "Blackout Drone Tick",
          "Isolation Chamber", "Distant Furnace" } },
    { "Ambient and Cinematic",
      {
          "Ageispolis", "Nico", "The Same Blood", "The Trills Gone" } },
    { "Drum and Bass",
      {
          "DnB Rolling Kick", "DnB Amen Kick Push", "DnB Sparse Kick", "DnB Open Hat Lift", "DnB Snare Skip",
          "DnB Half-Step Push", "Dubstep Half-Step Core", "Dubstep Half-Step Kick Fill" } },
    { "Hip Hop and Trap",
      {
          "Hip Hop", "Hip Hop Late Kick", "Hip Hop Downbeat Push", "Hip Hop Syncopated Kick",
          "Hip Hop Rolling Kick", "Hip Hop Snare Skip", "Hip Hop Boom Bap Pocket", "Hip Hop Boom Bap Push",
          "Trap Hats Straight Roll", "Trap Hats Stutter Roll", "Trap Hats Triplet Roll",
          "Trap Hats Machine Roll" } },
    { "Reggae and Dub",
      {
          "One Drop", "Reggaeton", "Steppers", "Two Drop", "Reggae Bell Skank", "Reggae Bell Answer",
          "Reggae Side Stick Skank", "Reggae Double Answer" } },
    { "Rock and Pop",
      {
          "Straight Rock Groove", "Rock the Planet", "Pop Push Groove", "Pop Kick Answer", "Pop Snare Pickup" } },
    { "Pattern Studies",
      {
          "Cowbell Polyrhythm", "Kick Pulse", "Displaced Kick Study", "Poly Snare Study" } },
    { "Drum Rolls",
      {
          "Tom Splash Roll", "Three-Drum Ladder Roll", "Syncopated Tom Roll", "Straight Snare Roll" } },
    { "Endings",
      {
          "Ending Low Hit", "Ending Hat Hit" } },
    { "Glitch and IDM",
      {
          "Glitch Kick Fragments", "Digital Tick Bed", "IDM Broken Grid", "Micro Cut Shuffle",
          "Circuit Bent Pulse", "Granular Hat Fragments", "Ambient Click Constellation",
          "Modular Burst Sequence", "Cinematic Debris Bed", "Click Burst Pickup", "Fragmented Backbeat",
          "Sparse Error Pulse", "Data Mosquito Roll", "Broken Machinery Bed", "Generative Dust Loop",
          "End Of Bar Corruption" } },
};

// Exactly these 29 patterns must carry the "Kick and Snare" tag, and the row-count test also
// requires them to be the only patterns using just BD and SN.
const std::vector<std::string> kickAndSnareNames {
    "Big Beat", "Sparse Breakbeat", "Kick Push Breakbeat", "Rolling Breakbeat", "Contemporary Late Ghost",
    "Contemporary Offbeat Kick", "Contemporary Ghost Push", "Contemporary Late Kick",
    "Contemporary Double Back", "Contemporary Backbeat Flip", "Contemporary Snare Drag",
    "Contemporary Snare Cluster", "Contemporary Double Kick", "Contemporary Turnaround Burst",
    "Contemporary Kick Ghosts", "Electro Sparse Kick", "Electro Kick Pickup", "Electro Backbeat Push",
    "Electro Late Kick Push", "Good to Go", "Hip Hop Late Kick", "Hip Hop Downbeat Push",
    "Hip Hop Syncopated Kick", "Hip Hop Rolling Kick", "Hip Hop Snare Skip", "Hip Hop Boom Bap Pocket",
    "Hip Hop Boom Bap Push", "Displaced Kick Study", "Poly Snare Study"
};

// These 10 patterns carry the "Legendary" tag but must sit in another section; none of them is in
// the kick-and-snare list, so each tagged pattern holds a single tag.
const std::vector<std::string> legendaryTagNames {
    "Autobahn Motorik Drive", "Autobahn Motorik Lift", "Blue Monday Kick Intro", "Blue Monday Hat Drive",
    "Das Model Runway Kick", "Looking for the Perfect Beat Groove", "Looking for the Perfect Beat Fill",
    "More Bounce to the Ounce", "Musique Non-Stop Kick Drive", "Musique Non-Stop Full Circuit"
};

bool contains (const std::vector<std::string>& list, const std::string& value)
{
    return std::find (list.begin(), list.end(), value) != list.end();
}
} // namespace

TEST (FactoryPatternsData, StepScannerKnowsTheGrammar)
{
    struct Case
    {
        const char* text;
        int steps;
        bool factoryVocabulary;
    };
    // Each case gives the expected step count, with -1 for malformed text; "[xxxxxxxxx]" fits the
    // nine sub-hit limit yet fails the factory size and all-"x" rules.
    const Case cases[] {
        { "", 0, true },
        { "a...x...g...3..4", 16, true },
        { "A.X.G.", 6, false },          // upper case is canonical, not factory style
        { "x.2.9.", 6, false },          // digits other than 3 and 4
        { "[xg].[xgxa]", 3, true },
        { "[xx]", 1, false },            // the encoder would write "2"
        { "[a]", 1, false },             // a group of one sub-hit
        { "[xxxxxxxxx]", 1, false },     // nine sub-hits
        { "[xxxxxxxxxx]", -1, false },   // ten sub-hits
        { "[]", -1, false },
        { "x[xg", -1, false },
        { "[2x]", -1, false },
        { "x x", -1, false },
        { "1", -1, false },
        { "x-x", -1, false },
        { "x]", -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto scan = scanSteps (c.text);
        EXPECT_EQ (scan.steps, c.steps);
        // Malformed text always reports false for factoryVocabulary, so the flag is compared only
        // for well-formed cases.
        if (c.steps >= 0)
        {
            EXPECT_EQ (scan.factoryVocabulary, c.factoryVocabulary);
        }
    }
}

TEST (FactoryPatternsData, ResourceIsPlainAsciiJsonWithFourSpaceIndent)
{
    int namedSize = -1;
    // Looking up the resource by name must yield the same pointer and size as the generated
    // symbols.
    const auto* named = BinaryData::getNamedResource ("patterns_json", namedSize);
    EXPECT_EQ (named, BinaryData::patterns_json);
    EXPECT_EQ (namedSize, BinaryData::patterns_jsonSize);
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("patterns_json"), "patterns.json");

    const std::string bytes (BinaryData::patterns_json, static_cast<size_t> (BinaryData::patterns_jsonSize));
    ASSERT_FALSE (bytes.empty());
    // compare returns nonzero when the first three bytes differ, including for a file shorter than
    // three bytes.
    EXPECT_NE (bytes.compare (0, 3, "\xEF\xBB\xBF"), 0) << "byte-order mark";
    EXPECT_EQ (bytes.back(), '\n') << "final line end";
    EXPECT_EQ (bytes.find ('\r'), std::string::npos) << "LF line ends only";
    EXPECT_EQ (bytes.find ('\t'), std::string::npos);
    EXPECT_TRUE (std::all_of (bytes.begin(), bytes.end(), [] (char c) { return static_cast<unsigned char> (c) < 0x80; }))
        << "ASCII only";

    // Every line is indented by four spaces per open bracket around it.
    int depth = 0;
    int lineNumber = 0;
    size_t start = 0;
    while (start < bytes.size())
    {
        const auto end = bytes.find ('\n', start);
        const auto line = bytes.substr (start, end - start);
        start = end + 1;
        ++lineNumber;

        // An empty or all-space line yields npos, which the cast makes negative, so the assert
        // rejects blank lines before line is indexed.
        const auto indent = static_cast<int> (line.find_first_not_of (' '));
        ASSERT_GE (indent, 0) << "blank line " << lineNumber;
        // A line starting with a closing bracket sits one level out, so depth drops before the
        // indent is compared; for example "    }," is expected at depth 1.
        if (line[(size_t) indent] == ']' || line[(size_t) indent] == '}')
            --depth;
        EXPECT_EQ (indent, 4 * depth) << "line " << lineNumber << ": " << line;
        EXPECT_NE (line.back(), ' ') << "trailing space on line " << lineNumber;

        // Only a bracket at the very end of a line opens a level, so brackets opened and closed on
        // one line, such as an inline tags array, leave the depth unchanged.
        const char last = line.back();
        if (last == '[' || last == '{')
            ++depth;
    }
    // Returning to zero means every level opened at a line end was closed at a line start.
    EXPECT_EQ (depth, 0);

    ASSERT_TRUE (libraryRoot().isArray()) << "root must be an array";
    EXPECT_EQ (patterns().size(), expectedPatternCount);
}

TEST (FactoryPatternsData, CategoriesAndNamesStandInFileOrder)
{
    ASSERT_EQ (categories.size(), 20u);

    size_t listed = 0;
    for (const auto& category : categories)
        listed += category.names.size();
    ASSERT_EQ (listed, (size_t) expectedPatternCount);

    // Asserting a non-empty list guards getFirst on the next line.
    ASSERT_GT (patterns().size(), 0);
    EXPECT_EQ (nameOf (patterns().getFirst()), "Four on the Floor");

    std::vector<std::string> firstAppearance;
    std::map<std::string, std::vector<std::string>> namesBySection;
    std::map<std::string, std::pair<int, int>> spanBySection;
    std::set<std::string> distinctNames;
    // A single pass records, per section, the first and last index it occupies and its names in
    // file order.
    for (int i = 0; i < patterns().size(); ++i)
    {
        const auto& pattern = patterns().getReference (i);
        const auto section = sectionOf (pattern);
        if (! contains (firstAppearance, section))
        {
            firstAppearance.push_back (section);
            // The span starts at the first index and its end is advanced on every later pattern of
            // the same section.
            spanBySection[section] = { i, i };
        }
        spanBySection[section].second = i;
        namesBySection[section].push_back (nameOf (pattern));
        distinctNames.insert (nameOf (pattern));
    }

    // With 204 patterns read, 204 distinct names means no name repeats.
    EXPECT_EQ (distinctNames.size(), (size_t) expectedPatternCount) << "names must be distinct";

    std::vector<std::string> expectedOrder;
    for (const auto& category : categories)
        expectedOrder.push_back (category.section);
    EXPECT_EQ (firstAppearance, expectedOrder);

    for (const auto& category : categories)
    {
        SCOPED_TRACE (category.section);
        EXPECT_EQ (namesBySection[category.section], category.names);
    }

    // The file interleaves categories: at least one is not one block.
    bool interleaved = false;
    // A section laid out as one block has a span length equal to its name count; any mismatch
    // means another section's pattern lies inside its span.
    for (const auto& [section, span] : spanBySection)
        interleaved = interleaved || span.second - span.first + 1 != (int) namesBySection[section].size();
    EXPECT_TRUE (interleaved);
}

TEST (FactoryPatternsData, PatternObjectsHoldOnlyNameSectionTagsAndRows)
{
    // The counts guard the name lists themselves, so a slip in them cannot quietly weaken the tag
    // checks below.
    ASSERT_EQ (kickAndSnareNames.size(), 29u);
    ASSERT_EQ (legendaryTagNames.size(), 10u);

    int tagsBeforeRows = 0;
    int tagsAfterRows = 0;
    for (const auto& pattern : patterns())
    {
        const auto name = nameOf (pattern);
        SCOPED_TRACE (name);
        ASSERT_TRUE (pattern.isObject());

        const auto keys = keysOf (pattern);
        // At least name, section and instruments must be present.
        ASSERT_GE (keys.size(), 3u);
        EXPECT_EQ (keys[0], "name");
        EXPECT_EQ (keys[1], "section");
        EXPECT_TRUE (pattern["name"].isString());
        EXPECT_TRUE (pattern["section"].isString());
        EXPECT_TRUE (pattern["instruments"].isObject());
        // Besides the ordered name and section, only tags and instruments are allowed, in either
        // order.
        for (const auto& key : keys)
            EXPECT_TRUE (key == "name" || key == "section" || key == "tags" || key == "instruments") << key;

        std::vector<std::string> expectedTags;
        if (contains (kickAndSnareNames, name))
            expectedTags.push_back ("Kick and Snare");
        if (contains (legendaryTagNames, name))
            expectedTags.push_back ("Legendary");
        // Patterns not in either list must have no tags at all or an empty array; combined with
        // the total of 39 below, an empty array anywhere else would fail.
        EXPECT_EQ (tagsOf (pattern), expectedTags);

        if (pattern.hasProperty ("tags"))
        {
            EXPECT_TRUE (pattern["tags"].isArray());
            const auto tagsAt = std::find (keys.begin(), keys.end(), "tags");
            const auto rowsAt = std::find (keys.begin(), keys.end(), "instruments");
            // Both keys are known present here, so the iterators compare their positions and the
            // matching counter is incremented.
            ++(tagsAt < rowsAt ? tagsBeforeRows : tagsAfterRows);
        }

        if (contains (legendaryTagNames, name))
        {
            EXPECT_NE (sectionOf (pattern), "Legendary");
        }
    }
    // 29 kick-and-snare names plus 10 legendary names give 39 patterns that hold a tags property.
    EXPECT_EQ (tagsBeforeRows + tagsAfterRows, 39);
}

TEST (FactoryPatternsData, RowsAreSixteenStepStringsInTheFactoryVocabulary)
{
    int groups = 0;
    for (const auto& pattern : patterns())
    {
        SCOPED_TRACE (nameOf (pattern));
        const auto rows = rowsOf (pattern);
        // Each pattern has between one and all six row keys.
        EXPECT_GE (rows.size(), 1u);
        EXPECT_LE (rows.size(), 6u);

        std::set<std::string> seen;
        for (const auto& [key, text] : rows)
        {
            SCOPED_TRACE (key + " " + text);
            EXPECT_TRUE (contains (rowKeys, key)) << "not a canonical row key";
            // insert reports false on a repeated key within the same pattern.
            EXPECT_TRUE (seen.insert (key).second);
            // rowsOf converts any value with toString, so this confirms the stored value really is
            // a string.
            EXPECT_TRUE (pattern["instruments"][juce::Identifier (key)].isString());

            const auto scan = scanSteps (text);
            // Every row must come to 16 steps, counting a bracket group as one step.
            EXPECT_EQ (scan.steps, 16);
            EXPECT_TRUE (scan.factoryVocabulary);
            EXPECT_TRUE (scan.anyHit) << "a row of rests only";
            groups += scan.groups;
        }
    }
    // Bracket groups total 23 over the whole library; the CH row of "Trap Hats Machine Roll" alone
    // holds four.
    EXPECT_EQ (groups, 23);
}

TEST (FactoryPatternsData, RowCountsOverTheLibrary)
{
    std::map<std::string, int> patternsUsingRow;
    std::map<int, int> patternsWithRowCount;
    for (const auto& pattern : patterns())
    {
        const auto rows = rowsOf (pattern);
        std::set<std::string> keys;
        for (const auto& row : rows)
            keys.insert (row.first);
        for (const auto& key : keys)
            ++patternsUsingRow[key];
        // The row totals agree: the usage counts below sum to 743, as do the per-count buckets (2
        // + 64 + 165 + 288 + 170 + 54), over 2 + 32 + 55 + 72 + 34 + 9 = 204 patterns.
        ++patternsWithRowCount[(int) rows.size()];

        // Exactly BD and SN with no other row must coincide with the tag, so of the 32 two-row
        // patterns, the 3 untagged ones use some other pair.
        const bool onlyKickAndSnare = keys == std::set<std::string> { "BD", "SN" };
        const bool tagged = contains (tagsOf (pattern), "Kick and Snare");
        EXPECT_EQ (onlyKickAndSnare, tagged) << nameOf (pattern);
    }

    const std::map<std::string, int> expectedRowUse {
        { "BD", 201 }, { "SN", 172 }, { "CH", 152 }, { "OH", 88 }, { "D2", 82 }, { "D1", 48 }
    };
    EXPECT_EQ (patternsUsingRow, expectedRowUse);

    const std::map<int, int> expectedRowCounts { { 1, 2 }, { 2, 32 }, { 3, 55 }, { 4, 72 }, { 5, 34 }, { 6, 9 } };
    EXPECT_EQ (patternsWithRowCount, expectedRowCounts);
}

TEST (FactoryPatternsData, QuotedEntriesStandAsWritten)
{
    struct Entry
    {
        std::string name;
        std::string section;
        std::vector<std::string> tags;
        Rows rows;
    };
    // Each entry gives its rows in the exact order they appear in the file, since rowsOf keeps
    // that order and the vectors are compared element by element.
    const std::vector<Entry> entries {
        { "Four on the Floor", "Basic Patterns", {},
          { { "BD", "a...a...a...a..." }, { "CH", "x.x.x.x.x.x.x.x." }, { "SN", "....a.......a..." } } },
        { "Contemporary Late Ghost", "Breakbeats", { "Kick and Snare" },
          { { "BD", "a.........x....." }, { "SN", "....a.........g." } } },
        { "Blue Monday Kick Intro", "Electro and Synthwave", { "Legendary" },
          { { "BD", "x.......a......." }, { "OH", "..a...a...a...g." }, { "SN", "....a.......a..." } } },
        { "Trap Hats Machine Roll", "Hip Hop and Trap", {},
          { { "BD", "a..x....g..x...." },
            { "CH", "[xgx].3.[xgx]4.x.[gxa]3.[xgxa].4." },
            { "OH", "....g.......a..." },
            { "SN", "........a......." } } },
        { "Kick Pulse", "Pattern Studies", {}, { { "BD", "a...x...a...g..." } } },
        { "Ending Low Hit", "Endings", {}, { { "BD", "a..............." }, { "D2", "g..............." } } },
    };

    for (const auto& entry : entries)
    {
        SCOPED_TRACE (entry.name);
        const auto* pattern = patternNamed (entry.name);
        ASSERT_NE (pattern, nullptr);
        EXPECT_EQ (sectionOf (*pattern), entry.section);
        EXPECT_EQ (tagsOf (*pattern), entry.tags);
        // The CH row of the trap entry scans as 16 steps: four groups, digits 3 and 4 twice each,
        // one "x" and rests.
        EXPECT_EQ (rowsOf (*pattern), entry.rows);
    }

    // This one is written with its tags before its rows.
    const auto keys = keysOf (*patternNamed ("Blue Monday Kick Intro"));
    EXPECT_LT (std::find (keys.begin(), keys.end(), "tags"), std::find (keys.begin(), keys.end(), "instruments"));
}
