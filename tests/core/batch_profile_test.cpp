// The batch profile: its checks, its JSON both ways, the address and tag each
// device of the batch gets.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commission/BatchProfile.h"

namespace {

using Commission::BatchProfile;
using Commission::ProfileProblem;
using Kind = ProfileProblem::Kind;

// A profile that passes every check and serves as the common base: refusal rows spoil one field of
// it, and the JSON rows replace pieces of its serialized text. Changing a value here means
// changing the matching search strings below, such as "baud": 19200 or "low": -100.
BatchProfile Example() {
    BatchProfile profile;
    profile.addressMode = BatchProfile::AddressMode::Sequence;
    profile.firstAddress = 10;
    profile.addressStep = 2;
    profile.baudIndex = 4;  // 19200
    profile.rangeLow = -100;
    profile.rangeHigh = 2000;
    profile.decimals = 1;
    profile.unit = 7;  // bar
    profile.zero = true;
    profile.deliveredAddress = 1;
    profile.delivered = {9600, Commission::Parity::Even};
    profile.tagPattern = "PT-{n:03}";
    return profile;
}

// An empty problem list is how CheckProfile accepts a profile, so a default-constructed one has to
// be usable as it stands.
TEST(BatchProfile, DefaultsAndExamplePassTheChecks) {
    EXPECT_TRUE(Commission::CheckProfile(BatchProfile{}).empty());
    EXPECT_TRUE(Commission::CheckProfile(Example()).empty());
}

// One row of the refusal table: change spoils a fresh Example(), then kind and field say which
// problem must come back. The name becomes the test's suffix, so it has to be unique and made of
// letters, digits or underscores.
struct Refusal {
    const char* name;
    std::function<void(BatchProfile&)> change;
    Kind kind;
    const char* field;
};

class BatchProfileRefusal : public testing::TestWithParam<Refusal> {};

// Each row breaks a single field, so exactly one problem is expected; a second would mean that one
// mistake is reported twice or blamed on another field too. The size is asserted because
// problems[0] is read right after it.
TEST_P(BatchProfileRefusal, NamesTheField) {
    BatchProfile profile = Example();
    GetParam().change(profile);
    const auto problems = Commission::CheckProfile(profile);
    ASSERT_EQ(problems.size(), 1u) << GetParam().name;
    EXPECT_EQ(problems[0].kind, GetParam().kind);
    EXPECT_EQ(problems[0].field, GetParam().field);
    // The sentence names the field, so the operator can find it.
    EXPECT_NE(Commission::DescribeProblem(problems[0]).find(GetParam().field), std::string::npos);
}

// Several rows sit one step outside a limit: addresses 0 and 248 around 1 to 247, and -32769 and
// 32768 around a signed 16-bit register, where a value let through would wrap to the opposite
// sign.
INSTANTIATE_TEST_SUITE_P(
    Fields, BatchProfileRefusal,
    testing::Values(
        Refusal{"address0", [](BatchProfile& p) { p.firstAddress = 0; }, Kind::OutOfRange,
                "address.first"},
        Refusal{"address248", [](BatchProfile& p) { p.firstAddress = 248; }, Kind::OutOfRange,
                "address.first"},
        Refusal{"step0", [](BatchProfile& p) { p.addressStep = 0; }, Kind::OutOfRange,
                "address.step"},
        Refusal{"baudIndex7", [](BatchProfile& p) { p.baudIndex = 7; }, Kind::OutOfRange, "baud"},
        Refusal{"rangeLowWraps", [](BatchProfile& p) { p.rangeLow = -32769; }, Kind::OutOfRange,
                "range.low"},
        Refusal{"rangeHighWraps", [](BatchProfile& p) { p.rangeHigh = 32768; }, Kind::OutOfRange,
                "range.high"},
        Refusal{"decimals5", [](BatchProfile& p) { p.decimals = 5; }, Kind::OutOfRange, "decimals"},
        Refusal{"unit13", [](BatchProfile& p) { p.unit = 13; }, Kind::OutOfRange, "unit"},
        Refusal{"deliveredAddress0", [](BatchProfile& p) { p.deliveredAddress = 0; },
                Kind::OutOfRange, "delivered.address"},
        Refusal{"deliveredBaud", [](BatchProfile& p) { p.delivered.baud = 14400; },
                Kind::UnknownValue, "delivered.baud"},
        Refusal{"tagWithoutNumber", [](BatchProfile& p) { p.tagPattern = "PT"; },
                Kind::BadTagPattern, "tag"},
        Refusal{"tagWithSlash", [](BatchProfile& p) { p.tagPattern = "../PT-{n}"; },
                Kind::BadTagPattern, "tag"},
        Refusal{"tagUnknownPlaceholder", [](BatchProfile& p) { p.tagPattern = "PT-{addr}"; },
                Kind::BadTagPattern, "tag"},
        Refusal{"tagEndsInDot", [](BatchProfile& p) { p.tagPattern = "PT-{n}."; },
                Kind::BadTagPattern, "tag"}),
    [](const testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

// With findDelivered set, the delivered address and baud rate are not checked. Address 0 is
// refused in the table above when the flag is left alone, yet here it passes together with a baud
// rate of 1.
TEST(BatchProfile, FindingTheDeliveredDeviceSkipsItsSettings) {
    BatchProfile profile = Example();
    profile.findDelivered = true;
    profile.deliveredAddress = 0;
    profile.delivered.baud = 1;
    EXPECT_TRUE(Commission::CheckProfile(profile).empty());
}

// In a sequence, device n gets firstAddress + (n - 1) * addressStep: device 119 gets 10 + 118 * 2
// = 246.
TEST(BatchProfile, AddressesOfASequenceAndOfAFixedAddress) {
    BatchProfile profile = Example();  // 10, step 2
    EXPECT_EQ(Commission::AddressFor(profile, 1), 10);
    EXPECT_EQ(Commission::AddressFor(profile, 2), 12);
    EXPECT_EQ(Commission::AddressFor(profile, 119), 246);
    // The next one would be 248: reserved, so the batch cannot go on.
    EXPECT_EQ(Commission::AddressFor(profile, 120), std::nullopt);
    // Devices are counted from 1, so number 0 has no address.
    EXPECT_EQ(Commission::AddressFor(profile, 0), std::nullopt);
    // A fixed address ignores both the device number and the step, which is still 2 here, so the
    // batch has no last device.
    profile.addressMode = BatchProfile::AddressMode::Fixed;
    EXPECT_EQ(Commission::AddressFor(profile, 1), 10);
    EXPECT_EQ(Commission::AddressFor(profile, 500), 10);
}

// The 03 in {n:03} is a minimum width filled with zeros: 7 becomes 007, while 1234 keeps all its
// digits. Each placeholder in a pattern is replaced, and a brace without its partner gives no tag
// at all.
TEST(BatchProfile, TagsNumberTheDevices) {
    EXPECT_EQ(Commission::TagFor("PT-{n:03}", 7), "PT-007");
    EXPECT_EQ(Commission::TagFor("PT-{n:03}", 1234), "PT-1234");
    EXPECT_EQ(Commission::TagFor("{n}", 12), "12");
    EXPECT_EQ(Commission::TagFor("line 2 {n:02} of {n}", 3), "line 2 03 of 3");
    EXPECT_EQ(Commission::TagFor("PT-{n", 3), std::nullopt);
    EXPECT_EQ(Commission::TagFor("PT}{n}", 3), std::nullopt);
}

TEST(BatchProfile, JsonRoundTrip) {
    const BatchProfile profile = Example();
    const std::string json = Commission::ProfileJson(profile);
    // Language-independent values a script can read.
    EXPECT_NE(json.find("\"schema\": 1"), std::string::npos) << json;
    // The profile holds baudIndex 4, but the text carries the rate itself; parsing has to turn
    // 19200 back into the index for the final comparison to hold.
    EXPECT_NE(json.find("\"baud\": 19200"), std::string::npos) << json;
    EXPECT_NE(json.find("\"unit\": \"bar\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"parity\": \"even\""), std::string::npos) << json;
    const auto parsed = Commission::ParseProfileJson(json);
    // The streamed message is evaluated only when the assertion fails, so problems[0] is not
    // touched while the list is empty.
    ASSERT_TRUE(parsed.problems.empty()) << Commission::DescribeProblem(parsed.problems[0]);
    ASSERT_TRUE(parsed.profile);
    EXPECT_EQ(*parsed.profile, profile);
}

// One text that must not parse, with the first problem expected from it. The field is empty when
// the text as a whole is refused, since no single field is to blame.
struct BadJson {
    const char* name;
    std::string text;
    Kind kind;
    const char* field;
};

class BatchProfileBadJson : public testing::TestWithParam<BadJson> {};

// Only the first problem is compared, so a row may cause further ones, unlike the refusals above;
// in every case no profile may be returned.
TEST_P(BatchProfileBadJson, RefusedWithTheField) {
    const auto parsed = Commission::ParseProfileJson(GetParam().text);
    EXPECT_FALSE(parsed.profile);
    ASSERT_FALSE(parsed.problems.empty());
    EXPECT_EQ(parsed.problems[0].kind, GetParam().kind);
    EXPECT_EQ(parsed.problems[0].field, GetParam().field);
}

// Replaces the first match of a fragment in the example's JSON. If the fragment is missing, the
// returned text starts with "<" and is not JSON, so a row expecting another kind fails visibly
// instead of testing an unchanged example.
std::string ExampleWith(std::string_view from, std::string_view to) {
    std::string json = Commission::ProfileJson(Example());
    const auto at = json.find(from);
    if (at == std::string::npos) return "<" + std::string(from) + " not in the example>";
    return json.replace(at, from.size(), to);
}

// The missingTag row also removes the comma and line break before the tag, so the rest stays valid
// JSON and the result is Missing, not NotJson; it relies on the two-space indentation. The array
// is valid JSON but not an object, and counts as NotJson. A whole number too large for the field
// is OutOfRange, while 1.5 for a whole number or 1 for a boolean is WrongType.
INSTANTIATE_TEST_SUITE_P(
    Texts, BatchProfileBadJson,
    testing::Values(
        BadJson{"empty", "", Kind::NotJson, ""}, BadJson{"array", "[1, 2]", Kind::NotJson, ""},
        BadJson{"truncated", Commission::ProfileJson(Example()).substr(0, 40), Kind::NotJson, ""},
        BadJson{"otherSchema", ExampleWith("\"schema\": 1", "\"schema\": 2"), Kind::UnknownValue,
                "schema"},
        BadJson{"baudAsText", ExampleWith("\"baud\": 19200", "\"baud\": \"19200\""),
                Kind::WrongType, "baud"},
        BadJson{"baudNoDeviceRate", ExampleWith("\"baud\": 19200", "\"baud\": 115200"),
                Kind::UnknownValue, "baud"},
        BadJson{"unknownUnit", ExampleWith("\"unit\": \"bar\"", "\"unit\": \"furlong\""),
                Kind::UnknownValue, "unit"},
        BadJson{"missingTag", ExampleWith(",\n  \"tag\": \"PT-{n:03}\"", ""), Kind::Missing, "tag"},
        BadJson{"hugeRange", ExampleWith("\"low\": -100", "\"low\": -99999999999"),
                Kind::OutOfRange, "range.low"},
        BadJson{"fractionalDecimals", ExampleWith("\"decimals\": 1", "\"decimals\": 1.5"),
                Kind::WrongType, "decimals"},
        BadJson{"markParity", ExampleWith("\"parity\": \"even\"", "\"parity\": \"mark\""),
                Kind::UnknownValue, "delivered.parity"},
        BadJson{"zeroAsNumber", ExampleWith("\"zero\": true", "\"zero\": 1"), Kind::WrongType,
                "zero"}),
    [](const testing::TestParamInfo<BadJson>& row) { return std::string(row.param.name); });

}  // namespace
