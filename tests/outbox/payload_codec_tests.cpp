// The typed payloads' write and read: key order, absent against null, and the failures a stored
// payload the replay cannot use raises.
#include "services/outbox/payloads/payload_codec.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::test {
namespace {

using namespace outbox::payloads;

struct SampleTimes {
    std::optional<QString> startedAt;
    std::optional<double> share;

    static constexpr auto fields() {
        return std::tuple{nullable("startedAt", &SampleTimes::startedAt), whenSet("share", &SampleTimes::share)};
    }
};

struct Sample : Payload<Sample> {
    QString id;
    std::optional<QString> note;
    SampleTimes times;
    std::optional<qint64> count;
    bool flag = false;
    Json extra;

    static constexpr auto fields() {
        return std::tuple{
            required("id", &Sample::id),      nullable("note", &Sample::note), flat(&Sample::times),
            whenSet("count", &Sample::count), nullable("flag", &Sample::flag), whenSet("extra", &Sample::extra)};
    }
};

TEST(PayloadCodecTest, WritesTheDeclaredOrderWithNullsForEmptyAndLeavesUnsetKeysOut) {
    Sample sample;
    sample.id = QStringLiteral("a");
    EXPECT_EQ(sample.toPayload().dump(), R"({"id":"a","note":null,"startedAt":null,"flag":false})");

    sample.note = QString();
    sample.times.share = 0.5;
    sample.count = 0;
    sample.extra = Json::array({1});
    // An empty text stays a text: the replay, not the payload, treats it as none.
    EXPECT_EQ(sample.toPayload().dump(),
              R"({"id":"a","note":"","startedAt":null,"share":0.5,"count":0,"flag":false,"extra":[1]})");

    const auto keys = kKeys<Sample>;
    EXPECT_EQ(std::vector<std::string_view>(keys.begin(), keys.end()),
              (std::vector<std::string_view>{"id", "note", "startedAt", "share", "count", "flag", "extra"}));
}

TEST(PayloadCodecTest, ReadsBackWhatItWroteWhateverTheStoredOrder) {
    const Json stored = Json::parse(R"({"flag":true,"count":3,"note":"n","id":"a","share":1,"unknown":1})");
    const Sample sample = Sample::fromPayload(stored);
    EXPECT_EQ(sample.id, QStringLiteral("a"));
    EXPECT_EQ(sample.note, QStringLiteral("n"));
    EXPECT_EQ(sample.times.share, 1.0);
    EXPECT_FALSE(sample.times.startedAt);
    EXPECT_EQ(sample.count, 3);
    EXPECT_TRUE(sample.flag);
    EXPECT_TRUE(sample.extra.is_null());
}

TEST(PayloadCodecTest, APayloadTheReplayCannotUseRaisesByKind) {
    struct Case {
        const char *payload;
        bool raises;
    };
    const Case cases[] = {
        {R"({"id":"a"})", false},
        {R"({})", true},                       // a required key missing
        {R"({"id":null})", true},              // or null
        {R"({"id":7})", true},                 // or of another kind
        {R"({"id":"a","note":3})", true},      // an optional one of another kind
        {R"({"id":"a","count":1.5})", true},   // an integer that is none
        {R"({"id":"a","count":"2"})", true},   // nor a number in a text
        {R"({"id":"a","share":"x"})", true},   // a flat member is checked as well
        {R"({"id":"a","flag":"yes"})", false}, // a flag is only true for the stored true
        {R"(["id"])", true},                   // no map at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        const Json payload = Json::parse(c.payload);
        if (c.raises) {
            EXPECT_THROW(Sample::fromPayload(payload), JsonTypeError);
        } else {
            EXPECT_NO_THROW(Sample::fromPayload(payload));
        }
    }
    EXPECT_FALSE(Sample::fromPayload(Json::parse(R"({"id":"a","flag":"yes"})")).flag);
}

struct SampleWithGroup : Payload<SampleWithGroup> {
    QString id;
    std::optional<SampleTimes> times;
    bool flag = false;

    static constexpr auto fields() {
        using S = SampleWithGroup;
        return std::tuple{required("id", &S::id), flat(&S::times), nullable("flag", &S::flag)};
    }
};

TEST(PayloadCodecTest, AnOptionalGroupIsWrittenOnlyWhenSetAndReadWhenAnyOfItsKeysIsStored) {
    const auto keys = kKeys<SampleWithGroup>;
    EXPECT_EQ(std::vector<std::string_view>(keys.begin(), keys.end()),
              (std::vector<std::string_view>{"id", "startedAt", "share", "flag"}));

    struct Case {
        const char *stored;
        bool groupRead;
        // The payload written back from the read.
        const char *written;
    };
    const Case cases[] = {
        {R"({"id":"a","flag":true})", false, R"({"id":"a","flag":true})"},
        // A stored null is a key of the group: the group is read, its nullable key written again.
        {R"({"id":"a","startedAt":null})", true, R"({"id":"a","startedAt":null,"flag":false})"},
        // Its whenSet key alone is enough; the nullable one comes back as null.
        {R"({"id":"a","share":0.5})", true, R"({"id":"a","startedAt":null,"share":0.5,"flag":false})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const SampleWithGroup read = SampleWithGroup::fromPayload(Json::parse(c.stored));
        EXPECT_EQ(read.times.has_value(), c.groupRead);
        EXPECT_EQ(read.toPayload().dump(), c.written);
    }
    // The group's members are checked like the payload's own.
    EXPECT_THROW(SampleWithGroup::fromPayload(Json::parse(R"({"id":"a","share":"x"})")), JsonTypeError);
}

struct SampleEdit : Payload<SampleEdit> {
    std::optional<std::optional<QString>> unit;

    static constexpr auto fields() { return std::tuple{whenSet("unit", &SampleEdit::unit)}; }
};

TEST(PayloadCodecTest, AStoredNullStaysApartFromAMissingKey) {
    struct Case {
        const char *stored;
        bool present;
        std::optional<QString> value;
    };
    const Case cases[] = {
        {R"({})", false, std::nullopt},
        {R"({"unit":null})", true, std::nullopt},
        {R"({"unit":"u"})", true, QStringLiteral("u")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const SampleEdit read = SampleEdit::fromPayload(Json::parse(c.stored));
        EXPECT_EQ(read.unit.has_value(), c.present);
        EXPECT_EQ(read.unit.value_or(std::nullopt), c.value);
        EXPECT_EQ(read.toPayload().dump(), c.stored);
    }
    EXPECT_THROW(SampleEdit::fromPayload(Json::parse(R"({"unit":1})")), JsonTypeError);
}

TEST(PayloadCodecTest, StoredInstantsListsAndNeededTextsRaiseWhenUnusable) {
    EXPECT_THROW(instant(QStringLiteral("yesterday"), "at"), FormatException);
    EXPECT_FALSE(instant(std::optional<QString>(QString()), "at").has_value());
    EXPECT_EQ(instant(QStringLiteral("2026-03-01T15:00:00+01:00"), "at"),
              instant(QStringLiteral("2026-03-01T14:00:00Z"), "at"));

    EXPECT_FALSE(textList(Json(nullptr), "ids").has_value());
    EXPECT_EQ(textList(Json::parse(R"(["a",1,"b"])"), "ids"), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_THROW(textList(Json("a"), "ids"), JsonTypeError);
    EXPECT_EQ(mapList(Json::parse(R"([{"a":1},2])"), "rows").dump(), R"([{"a":1}])");
    EXPECT_THROW(mapList(Json::object(), "rows"), JsonTypeError);

    EXPECT_THROW(need(std::optional<QString>(), "name"), JsonTypeError);
    EXPECT_EQ(need(std::optional<QString>(QString()), "name"), QString());
}

} // namespace
} // namespace quorvel::test
