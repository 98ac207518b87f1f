// The user patterns list as save, delete and rename change it, checked on the
// text that would be written: which patterns remain, in which order, and
// where the entries the reader skipped end up.

#include "editor/detail/UserPatternList.h"
#include "model/JsonText.h"
#include "support/TestBuilders.h"

#include <gtest/gtest.h>

namespace
{
using Tokens = std::vector<std::string>;

// A file from tokens: "Name@Category" is a usable pattern, a number an entry
// the reader skipped, standing where it is in the list.
Kadro::UserPatternsFile fileOf (const Tokens& tokens)
{
    Kadro::UserPatternsFile file;
    file.state = Kadro::UserPatternsFile::State::loaded;
    for (const auto& token : tokens)
    {
        // A token without "@" becomes a skipped entry that keeps its number and the count of
        // patterns before it. In { "A@User", "1", "B@User" } the 1 is recorded at position 1,
        // between A and B.
        const auto text = juce::String (token);
        // For "b@ROCK" the name is "b" and the category "ROCK"; every pattern gets the same BD
        // row, so only the name and the category tell them apart.
        if (text.containsChar ('@'))
            file.patterns.push_back (KadroTest::makePattern (text.upToFirstOccurrenceOf ("@", false, false).toStdString(),
                                                             { { Kadro::Instrument::BD, "x..." } })
                                         .category (text.fromFirstOccurrenceOf ("@", false, false).toStdString()));
        else
            file.skippedEntries.push_back ({ (int) file.patterns.size(), juce::var (text.getIntValue()) });
    }
    return file;
}

// The tokens of the text the file would be written as.
Tokens writtenTokens (const Kadro::UserPatternsFile& file)
{
    juce::var root;
    EXPECT_TRUE (Kadro::JsonText::parse (Kadro::userPatternsToText (file.patterns, file.skippedEntries), root));
    Tokens tokens;
    // Objects are patterns, read back as name@section, so the category given to fileOf returns
    // under "section"; any other entry is a skipped one, shown by its text.
    for (const auto& entry : *root.getArray())
        tokens.push_back (entry.isObject() ? (entry["name"].toString() + "@" + entry["section"].toString()).toStdString()
                                           : entry.toString().toStdString());
    return tokens;
}

TEST (UserPatternList, SaveReplacesTheFirstWithItsKeyInPlaceOrAppends)
{
    const struct
    {
        const char* what;
        Tokens start;
        const char* saved;
        Tokens expected;
    } cases[] = {
        { "a new key goes to the very end", { "A@User", "1", "B@User", "2" }, "C@User", { "A@User", "1", "B@User", "2", "C@User" } },
        { "into an empty file", {}, "C@User", { "C@User" } },
        { "a key in other letter case replaces in place", { "A@User", "1", "B@Rock", "2" }, "b@ROCK",
          { "A@User", "1", "b@ROCK", "2" } },
        { "only the first of two with the key", { "A@X", "B@X", "A@x" }, "a@X", { "a@X", "B@X", "A@x" } },
        { "the category is part of the key", { "A@X" }, "A@Y", { "A@X", "A@Y" } },
    };

    for (const auto& c : cases)
    {
        auto file = fileOf (c.start);
        // The saved pattern is built through fileOf, so a single "Name@Category" token describes
        // it just as the start list does.
        const auto saved = fileOf ({ c.saved }).patterns.front();
        // Keys compare without regard to letter case, yet the saved spelling replaces the old one,
        // as the "b@ROCK" case shows; with no match the pattern goes after everything, skipped
        // entries included.
        EditorDetail::saveIntoUserPatterns (file, saved);
        EXPECT_EQ (writtenTokens (file), c.expected) << c.what;
    }
}

TEST (UserPatternList, RemoveTakesEveryEntryWithTheKeyAndKeepsSkippedEntriesBetweenTheirNeighbours)
{
    const struct
    {
        const char* what;
        Tokens start;
        const char* name;
        const char* category;
        int removed;
        Tokens expected;
    } cases[] = {
        { "every entry with the key, in any case", { "1", "A@U", "B@U", "2", "a@u", "3" }, "A", "U", 2, { "1", "B@U", "2", "3" } },
        { "key texts are trimmed", { "A@U", "B@U" }, "  a ", " U  ", 1, { "B@U" } },
        { "the last pattern, skipped entries stay", { "A@U", "1", "A@U", "2" }, "A", "U", 2, { "1", "2" } },
        { "a skipped entry after a removed one moves up", { "A@U", "B@U", "1", "C@U" }, "B", "U", 1, { "A@U", "1", "C@U" } },
        { "nothing with the key", { "A@U", "1" }, "A", "Rock", 0, { "A@U", "1" } },
    };

    for (const auto& c : cases)
    {
        auto file = fileOf (c.start);
        // The result is the number of patterns removed. In "a skipped entry after a removed one
        // moves up", the 1 stood at position 2 after A and B; once B is gone it is written right
        // after A.
        EXPECT_EQ (EditorDetail::removeUserPatterns (file, c.name, c.category), c.removed) << c.what;
        EXPECT_EQ (writtenTokens (file), c.expected) << c.what;
    }
}

TEST (UserPatternList, RenameKeepsThePlaceAndReplacesThePatternThatHadTheNewKey)
{
    const struct
    {
        const char* what;
        Tokens start;
        const char* oldName;
        const char* oldCategory;
        const char* newName;
        const char* newCategory;
        bool renamed;
        Tokens expected;
    } cases[] = {
        { "a free key", { "A@U", "1", "B@U" }, "A", "U", "Z", "Rock", true, { "Z@Rock", "1", "B@U" } },
        { "the key of a later pattern", { "A@U", "1", "B@U", "C@U" }, "A", "U", "c", "u", true, { "c@u", "1", "B@U" } },
        { "the key of an earlier pattern", { "C@U", "1", "A@U", "2" }, "A", "U", "C", "U", true, { "1", "C@U", "2" } },
        { "its own key in other case leaves one entry, as typed", { "A@U", "B@U" }, "a", "u", " a ", " U ", true,
          { "a@U", "B@U" } },
        { "only the first with the old key; the others stay", { "A@U", "A@U", "B@U" }, "A", "U", "Z", "U", true,
          { "Z@U", "A@U", "B@U" } },
        { "the old key is gone", { "A@U", "1" }, "Q", "U", "Z", "U", false, { "A@U", "1" } },
    };

    for (const auto& c : cases)
    {
        auto file = fileOf (c.start);
        // The renamed pattern keeps its own place, and any other pattern already holding the new
        // key is dropped. In { "C@U", "1", "A@U", "2" }, renaming A to C removes the first C, so
        // the 1 that followed it now leads.
        EXPECT_EQ (EditorDetail::renameUserPattern (file, c.oldName, c.oldCategory, c.newName, c.newCategory), c.renamed)
            << c.what;
        EXPECT_EQ (writtenTokens (file), c.expected) << c.what;
    }
}

TEST (UserPatternList, ChangedPatternsKeepEverythingButTheirKey)
{
    auto file = fileOf ({ "A@U" });
    auto& a = file.patterns.front();
    // Steps, tags and notes are set so that the comparison below covers more than the key.
    a = KadroTest::makePattern ("A", { { Kadro::Instrument::SN, "..x." } }, 3).category ("U").tags ({ "Fill" }).notes (
        Kadro::Instrument::SN, { 38, 40 }, 38);
    const auto before = a;

    ASSERT_TRUE (EditorDetail::renameUserPattern (file, "A", "U", "B", "Rock"));
    auto expected = before;
    expected.name = "B";
    expected.section = "Rock";
    // The whole pattern is compared, so any field besides name and section that the rename touched
    // would fail here.
    EXPECT_TRUE (file.patterns.front() == expected);
}
} // namespace
