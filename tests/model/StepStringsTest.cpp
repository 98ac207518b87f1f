/*
 * Tests the text form of a drum row, one character or bracketed group per step, in three
 * directions. Decoding turns text into a RowData. The strict check counts steps and returns -1 for
 * anything that is not canonical. Encoding quantises a RowData back to canonical text. The tests
 * also confirm that PatternData::parseRow and PatternData::encodeRow give the same results as
 * decodeStepString and encodeStepString, and that canonical text survives a decode followed by an
 * encode.
 */
#include "model/PatternData.h"
#include "model/StepStrings.h"

#include <gtest/gtest.h>

using namespace Kadro;

namespace
{
// One expected step: the step's velocity, plus the velocities of its sub-hits. An empty subHits
// means the step is a single hit, or a rest when velocity is 0.
struct Step
{
    int velocity;
    std::vector<int> subHits;
};

// Concatenates piece count times. A count of zero or less gives an empty string.
std::string repeated (const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Checks the leading steps of a decoded row and that every other slot keeps
// its default.
void expectRow (const RowData& row, int stepCount, const std::vector<Step>& leading, const std::string& label)
{
    EXPECT_EQ (row.stepCount, stepCount) << label;

    // Checks every slot up to maxSteps, not only the first stepCount, so a decoder that writes
    // past the row's length fails here. Chance is expected to be 100 everywhere because no text in
    // these cases sets it.
    for (size_t i = 0; i < (size_t) RowData::maxSteps; ++i)
    {
        const Step expected = i < leading.size() ? leading[i] : Step { 0, {} };
        EXPECT_EQ (row.velocities[i], expected.velocity) << label << " step " << i;
        EXPECT_EQ (row.ratchets[i], expected.subHits) << label << " step " << i;
        EXPECT_EQ (row.chances[i], 100) << label << " step " << i;
    }
}
} // namespace

TEST (StepStrings, DefaultRowIsSixteenRestsAtFullChance)
{
    expectRow (RowData(), 16, {}, "default");
}

TEST (StepStrings, DecodingFollowsTheVocabulary)
{
    // Ten sub-hits at 110, used as the decoded form of a ten-hit group that the strict check
    // rejects.
    const std::vector<int> tenNormal (10, 110);

    struct Case
    {
        std::string text;
        int stepCount;
        std::vector<Step> leading;
    };

    // Vocabulary shown by these cases: a=127, x=110, g=70 in either case, and '.' is a rest. A
    // digit 2-9 is a 110 step with that many 110 sub-hits, so "29" gives two steps with 2 and 9
    // sub-hits. Any other byte is a rest step: in "10-]z" each of the five characters is a rest,
    // and each of the two non-ASCII bytes is a rest too. In a group, the first sub-hit gives the
    // step's velocity, and a digit or a nested '[' inside a group is a rest sub-hit. An empty or
    // unclosed "[" at the end is a rest step. Rows shorter than 16 stay 16 long, and anything past
    // 32 steps is dropped.
    const Case cases[] = {
        { "", 16, {} },
        { "a", 16, { { 127, {} } } },
        { "A.X.G.", 16, { { 127, {} }, { 0, {} }, { 110, {} }, { 0, {} }, { 70, {} }, { 0, {} } } },
        { "a.x.g.", 16, { { 127, {} }, { 0, {} }, { 110, {} }, { 0, {} }, { 70, {} }, { 0, {} } } },
        { "3", 16, { { 110, { 110, 110, 110 } } } },
        { "29", 16, { { 110, { 110, 110 } }, { 110, std::vector<int> (9, 110) } } },
        { "10-]z", 16, { { 0, {} }, { 0, {} }, { 0, {} }, { 0, {} }, { 0, {} } } },
        { "[xg]", 16, { { 110, { 110, 70 } } } },
        { "[a]", 16, { { 127, { 127 } } } },
        { "[2x]", 16, { { 0, { 0, 110 } } } },
        { "[.x]", 16, { { 0, { 0, 110 } } } },
        { "[x[g]a", 16, { { 110, { 110, 0, 70 } }, { 127, {} } } },
        { "[]x", 16, { { 0, {} }, { 110, {} } } },
        { "x[", 16, { { 110, {} }, { 0, {} } } },
        { "x[xg", 16, { { 110, {} }, { 110, { 110, 70 } } } },
        { "x x", 16, { { 110, {} }, { 0, {} }, { 110, {} } } },
        { "[xxxxxxxxxx]", 16, { { 110, tenNormal } } },
        { "\xc3\xa9x", 16, { { 0, {} }, { 0, {} }, { 110, {} } } },
        { repeated ("x", 17), 17, std::vector<Step> (17, { 110, {} }) },
        { repeated ("x", 40), 32, std::vector<Step> (32, { 110, {} }) },
        { repeated ("g", 32) + "[aa]", 32, std::vector<Step> (32, { 70, {} }) },
    };

    for (const auto& c : cases)
    {
        expectRow (decodeStepString (c.text), c.stepCount, c.leading, "\"" + c.text + "\"");
        // parseRow must agree with decodeStepString on every input, lenient cases included.
        EXPECT_EQ (PatternData::parseRow (c.text), decodeStepString (c.text));
    }
}

TEST (StepStrings, StrictCheckAcceptsOnlyCanonicalText)
{
    struct Case
    {
        std::string text;
        int steps;
    };

    // Returns the step count, or -1 if any character or group is not canonical. Unlike decoding,
    // it does not stop at 32 (40 x's give 40). It allows at most nine sub-hits in a group, and it
    // rejects '0', '1', spaces, digits inside groups, nesting, and empty or unclosed groups.
    const Case cases[] = {
        { "", 0 },
        { "a...x...a...x...", 16 },
        { "A.X.G.", 6 },
        { "a.x.g.", 6 },
        { "x.[xgx]x.3.x.[gxa]x.4.x.", 16 },
        { "[xgx].3.[xgx]4.x.[gxa]3.[xgxa].4.", 16 },
        { "23456789", 8 },
        { "[xxxxxxxxx]", 1 },
        { "[.AXG]", 1 },
        { repeated ("x", 40), 40 },
        { "1", -1 },
        { "0", -1 },
        { "x x", -1 },
        { "x-", -1 },
        { "b", -1 },
        { "]", -1 },
        { "[]", -1 },
        { "[x", -1 },
        { "x[xg", -1 },
        { "[xxxxxxxxxx]", -1 },
        { "[2x]", -1 },
        { "[x[x]", -1 },
        { "[x]]", -1 },
        { "\xc3\xa9", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (countEncodedPatternSteps (c.text), c.steps) << '"' << c.text << '"';
}

TEST (StepStrings, EncodingQuantisesToTheCanonicalForm)
{
    struct Case
    {
        int velocity;
        std::vector<int> subHits;
        std::string piece;
    };

    // Quantising thresholds shown by these cases: 120 and above is 'a', 100-119 is 'x', 1-99 is
    // 'g', and 0 or below is '.'. Two to nine sub-hits, all at 110, become a digit whatever the
    // step velocity is (60 gives "2"). Ten sub-hits, or mixed velocities, become a group. A step
    // at velocity 0 is a rest even if it has sub-hits, and a single sub-hit is dropped.
    const Case cases[] = {
        { 127, {}, "a" },
        { 120, {}, "a" },
        { 119, {}, "x" },
        { 100, {}, "x" },
        { 99, {}, "g" },
        { 1, {}, "g" },
        { 0, {}, "." },
        { -5, {}, "." },
        { 110, { 110, 110, 110 }, "3" },
        { 60, { 110, 110 }, "2" },
        { 110, std::vector<int> (9, 110), "9" },
        { 110, std::vector<int> (10, 110), "[xxxxxxxxxx]" },
        { 127, { 127, 127 }, "[aa]" },
        { 110, { 110, 70 }, "[xg]" },
        { 127, { 127, 0, 50, 105, 120 }, "[a.gxa]" },
        { 0, { 110, 110 }, "." },
        { 127, { 70 }, "a" },
    };

    for (const auto& c : cases)
    {
        RowData row;
        row.velocities[0] = c.velocity;
        row.ratchets[0] = c.subHits;
        // Only step 0 is set, so the other 15 default steps encode as rests. Trailing rests are
        // written out, not trimmed.
        EXPECT_EQ (encodeStepString (row), c.piece + repeated (".", 15)) << c.velocity << " -> " << c.piece;
        EXPECT_EQ (PatternData::encodeRow (row), encodeStepString (row));
    }
}

TEST (StepStrings, EncodingWritesExactlyStepCountSteps)
{
    for (const int count : { 16, 20, 32 })
    {
        RowData row;
        row.stepCount = count;
        // Setting only the last step shows that encoding writes exactly stepCount characters,
        // whether that is 16, 20 or 32.
        row.velocities[(size_t) count - 1] = 110;
        const auto text = encodeStepString (row);
        EXPECT_EQ (countEncodedPatternSteps (text), count);
        EXPECT_EQ (text, repeated (".", count - 1) + "x");
    }
}

TEST (StepStrings, CanonicalTextSurvivesDecodeAndEncode)
{
    // Five steps, padded to sixteen.
    EXPECT_EQ (encodeStepString (decodeStepString ("x.3.[gxa]")), "x.3.[gxa]" + repeated (".", 11));

    // These are already canonical, including one with 32 grouped steps, so they must come back
    // byte for byte.
    for (const std::string& text : std::vector<std::string> { "a...a...a...a...", "x.[xgx]x.3.x.[gxa]x.4.x.", "[xgx].3.[xgx]4.x.[gxa]3.[xgxa].4.",
                                    "[g.x]..............g", repeated ("[ag]", 32) })
        EXPECT_EQ (encodeStepString (decodeStepString (text)), text);

    // A group that starts with a rest is a silent step: it encodes as a rest.
    EXPECT_EQ (encodeStepString (decodeStepString ("[.x]")), repeated (".", 16));

    // Upper case and digit steps with other velocities come back canonical.
    EXPECT_EQ (encodeStepString (decodeStepString ("A.X.G.")), "a.x.g." + repeated (".", 10));

    // Worked example of quantising. Velocity 105 is 'x' and decodes to 110. Velocity 30 is 'g' and
    // decodes to 70. Step 2 has four 110 sub-hits, so it becomes "4" and decodes at 110 whatever
    // its own velocity was. Velocity 90 with one sub-hit is a plain 'g', which decodes to 70 with
    // no sub-hits.
    RowData odd;
    odd.velocities[0] = 105;
    odd.velocities[1] = 30;
    odd.velocities[2] = 20;
    odd.ratchets[2] = { 110, 110, 110, 110 };
    odd.velocities[3] = 90;
    odd.ratchets[3] = { 90 };
    const auto decoded = decodeStepString (encodeStepString (odd));
    EXPECT_EQ (decoded.velocities[0], 110);
    EXPECT_EQ (decoded.velocities[1], 70);
    EXPECT_EQ (decoded.velocities[2], 110) << "a digit step decodes at 110";
    EXPECT_EQ (decoded.ratchets[2].size(), 4u);
    EXPECT_EQ (decoded.velocities[3], 70);
    EXPECT_TRUE (decoded.ratchets[3].empty()) << "a single sub-hit is not kept";
}
