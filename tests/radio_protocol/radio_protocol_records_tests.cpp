/*
 * Checks the radio log's plain data rules: merging transcript fragments, showing texts and
 * speakers, converting session rows, and building and parsing WAV headers. The merge tests build
 * fragments through the JSON parser, change single fields on the result and hand them to
 * coalesceRadioProtocolEntries, then inspect the returned list. Limits are pinned by pairs of
 * values one step apart, so changing a limit in the models breaks a case here. The tests share no
 * state and can run in any order.
 */
#include "models/game.h"
#include "models/radio_protocol.h"
#include "platform/wav_format.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Goes through fromJson, so a field missing from the row, such as needs_review, gets the parser's
// own default. The default cluster is the same for each call, so fragments count as one speaker
// unless a test passes another cluster.
RadioProtocolEntry fragment(const char *id, qint64 start, qint64 end, const char *text,
                            const char *cluster = "segment_0_speaker_1") {
    Json row = {{"id", id},         {"session_id", "s"},         {"start_offset_ms", start}, {"end_offset_ms", end},
                {"raw_text", text}, {"speaker_cluster", cluster}};
    return RadioProtocolEntry::fromJson(row);
}

TEST(RadioProtocolRecords, FragmentsMergeOnlyWithinTheGapAndOverlapLimits) {
    struct Case {
        qint64 secondStart;
        int expectedEntries;
    };
    // The first fragment ends at 10,000 ms.
    const Case cases[] = {{12600, 1}, {12601, 2}, {8800, 1}, {8799, 2}, {10000, 1}};
    for (const Case &c : cases) {
        const auto list = coalesceRadioProtocolEntries(
            {fragment("a", 5000, 10000, "Bitte kommen"), fragment("b", c.secondStart, c.secondStart + 3000, "over")});
        EXPECT_EQ(list.size(), c.expectedEntries) << "second fragment at " << c.secondStart;
    }
}

TEST(RadioProtocolRecords, SpeakersAreTheSameByLabelOrSharedCluster) {
    RadioProtocolEntry a = fragment("a", 0, 1000, "Eins", "c1");
    // The pause of 500 ms is well inside the merge gap, so only the speaker comparison decides the
    // size of the list.
    RadioProtocolEntry b = fragment("b", 1500, 2000, "Zwei", "c2");
    EXPECT_EQ(coalesceRadioProtocolEntries({a, b}).size(), 2) << "different clusters, no labels";
    a.speakerLabel = QStringLiteral(" Zentrale ");
    EXPECT_EQ(coalesceRadioProtocolEntries({a, b}).size(), 2) << "one label absent";
    b.speakerLabel = QStringLiteral("zentrale");
    EXPECT_EQ(coalesceRadioProtocolEntries({a, b}).size(), 1) << "labels equal ignoring case and spaces";
}

TEST(RadioProtocolRecords, ThreeFragmentsBecomeOneEntryInOrder) {
    RadioProtocolEntry a = fragment("a", 0, 1000, "Zentrale");
    RadioProtocolEntry b = fragment("b", 2000, 3000, "für Ordner");
    RadioProtocolEntry c = fragment("c", 4000, 5000, ", bitte kommen");
    // Just one fragment is final and just one has needsReview cleared, so the checks below show
    // which value wins when the fragments disagree.
    b.analysisState = QStringLiteral("final");
    b.speakerConfidence = 0.4;
    a.speakerConfidence = 0.9;
    c.needsReview = false;
    // Unsorted input: the list is ordered by start first.
    const auto list = coalesceRadioProtocolEntries({c, a, b});
    ASSERT_EQ(list.size(), 1);
    const RadioProtocolEntry &merged = list.first();
    // The merged entry keeps the id of the earliest fragment, not of the first in the input, and
    // takes its end from the last one. The source ids follow start order too.
    EXPECT_EQ(merged.id, QStringLiteral("a"));
    EXPECT_EQ(merged.endOffsetMs, 5000);
    EXPECT_EQ(merged.displayText(), QStringLiteral("Zentrale für Ordner, bitte kommen"));
    EXPECT_EQ(merged.sourceEntryIds, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(merged.analysisState, QStringLiteral("final"));
    // Clearing the flag on c alone does not clear it on the merged entry.
    EXPECT_TRUE(merged.needsReview);
    // Of 0.9 and 0.4 the lower confidence survives, and c, which sets none, does not remove it.
    EXPECT_EQ(merged.speakerConfidence, 0.4);
}

TEST(RadioProtocolRecords, TheStrongerFragmentGivesTheSpeaker) {
    RadioProtocolEntry a = fragment("a", 0, 1000, "Eins", "c1");
    RadioProtocolEntry b = fragment("b", 1200, 2000, "Zwei", "c1");
    a.speakerLabel = QStringLiteral("A");
    b.speakerLabel = QStringLiteral("a");
    b.roleLabel = QStringLiteral("Einsatzleitung");
    // Only b has an identity confidence, so its speaker fields replace those of the earlier
    // fragment. Without it neither side is stronger and a, which has no role, supplies them.
    b.identityConfidence = 0.8;
    EXPECT_EQ(coalesceRadioProtocolEntries({a, b}).first().roleLabel, QStringLiteral("Einsatzleitung"));
    b.identityConfidence.reset();
    EXPECT_FALSE(coalesceRadioProtocolEntries({a, b}).first().roleLabel.has_value()) << "a tie keeps the first";
}

TEST(RadioProtocolRecords, HiddenAndEmptyEntriesLeaveTheList) {
    RadioProtocolEntry hidden = fragment("h", 0, 1000, "Text");
    hidden.editedText = RadioProtocolEntry::kHiddenMarker;
    // The starts at 0, 9,000 and 20,000 ms lie beyond the merge gap from each other, so no entry
    // can vanish by being merged into a neighbour.
    RadioProtocolEntry spaces = fragment("s", 9000, 9500, "  Roh  ");
    // An edit of nothing but spaces does not count as text: the display falls back to the trimmed
    // raw text, so this entry stays. The entry at 20,000 ms has only a blank raw text and is
    // dropped.
    spaces.editedText = QStringLiteral("   ");
    const auto list = coalesceRadioProtocolEntries({hidden, spaces, fragment("e", 20000, 21000, " ")});
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().displayText(), QStringLiteral("Roh"));
}

TEST(RadioProtocolRecords, TextsJoinWithoutRepeatsOrSpacesBeforePunctuation) {
    struct Case {
        const char *previous;
        const char *next;
        const char *joined;
    };
    const Case cases[] = {{"Bitte kommen", ", over", "Bitte kommen, over"},
                          {"Wo seid ihr??", "?", "Wo seid ihr??"},
                          {"Wo seid ihr", "??", "Wo seid ihr?"},
                          {"Alles klar", "alles klar", "Alles klar"},
                          {"", " Start ", "Start"},
                          {"Ende", "  ", "Ende"}};
    for (const Case &c : cases) {
        EXPECT_EQ(radio_protocol_detail::joinRadioText(QString::fromUtf8(c.previous), QString::fromUtf8(c.next)),
                  QString::fromUtf8(c.joined))
            << c.previous << " + " << c.next;
    }
}

TEST(RadioProtocolRecords, SpeakerLines) {
    // Without labels the cluster name supplies the number: segment 12 and speaker 0 give "12.0",
    // speaker_1 gives "1", and a name of neither form is shown as it is.
    RadioProtocolEntry e = fragment("a", 0, 1, "x", "segment_12_speaker_0");
    EXPECT_EQ(e.displaySpeaker(), QStringLiteral("Unbekannt \u00B7 Sprecher 12.0"));
    e.speakerCluster = QStringLiteral("abc");
    EXPECT_EQ(e.displaySpeaker(), QStringLiteral("Unbekannt \u00B7 Sprecher abc"));
    e.speakerCluster = QStringLiteral("speaker_1");
    EXPECT_EQ(e.displaySpeaker(), QStringLiteral("Unbekannt \u00B7 Sprecher 1"));
    e.speakerLabel = QStringLiteral(" Zentrale ");
    EXPECT_EQ(e.displaySpeaker(), QStringLiteral("Zentrale"));
    // speakerLabel is still set here, so the expected texts also show that role and person take
    // precedence over it.
    e.roleLabel = QStringLiteral("Ordner");
    e.personLabel = QStringLiteral(" Ordner ");
    EXPECT_EQ(e.displaySpeaker(), QStringLiteral("Ordner")) << "equal labels once";
    e.personLabel = QStringLiteral("Max");
    EXPECT_EQ(e.displaySpeaker(), QStringLiteral("Ordner \u00B7 Max"));
}

TEST(RadioProtocolRecords, ProcessingIsReadyOnlyWhenEverySegmentIsComplete) {
    const auto progress = [](std::vector<const char *> states) {
        std::vector<Json> rows;
        for (const char *s : states) {
            // A null pointer stands for a row whose status is JSON null. It needs its own branch
            // because a JSON string cannot be built from a null char pointer.
            rows.push_back(s ? Json{{"status", s}} : Json{{"status", nullptr}});
        }
        return RadioProtocolProcessingProgress::fromRows(rows);
    };
    // No rows at all means not ready, so a check that merely looks for an unfinished segment would
    // wrongly pass here.
    EXPECT_FALSE(progress({}).isReady());
    EXPECT_FALSE(progress({"complete", "failed"}).isReady());
    EXPECT_FALSE(progress({"complete", "processing"}).isReady());
    EXPECT_FALSE(progress({"complete", nullptr}).isReady());
    EXPECT_TRUE(progress({"complete", "complete"}).isReady());
    // A row without a status counts as pending along with the queued one; the complete row does
    // not.
    EXPECT_EQ(progress({"queued", nullptr, "complete"}).pending, 2);
}

TEST(RadioProtocolRecords, SessionRowsConvertBothWays) {
    Json row = {{"id", "s1"},
                {"organization_id", "o1"},
                {"created_by", "m1"},
                {"started_at", "2026-05-01T18:30:00+02:00"},
                {"legal_confirmation_at", "2026-05-01T16:30:00Z"},
                {"ended_at", "not a time"},
                {"duration_ms", 1500.7},
                {"evaluation_opt_in", 1},
                {"title", 42}};
    const RadioProtocolSession session = RadioProtocolSession::fromJson(row);
    // An unreadable end time becomes an absent value, whereas a missing start time throws, as the
    // last check shows.
    EXPECT_FALSE(session.endedAt.has_value());
    // The fraction is cut off, not rounded: 1500.7 would otherwise give 1501.
    EXPECT_EQ(session.durationMs, 1500);
    EXPECT_TRUE(session.evaluationOptIn);
    EXPECT_EQ(session.title, QStringLiteral("42"));
    EXPECT_EQ(session.sessionType, QStringLiteral("test"));
    const Json out = session.toJson();
    std::vector<std::string> keys;
    for (const auto &[key, value] : out.items()) {
        keys.push_back(key);
    }
    // The order of the keys is part of the check, and keys without a value, such as game_id, are
    // still written.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "organization_id", "game_id", "created_by", "session_type", "title",
                                              "status", "started_at", "ended_at", "duration_ms", "language",
                                              "legal_confirmation_at", "analysis_status", "finalization_progress",
                                              "finalization_revision", "evaluation_opt_in"}));
    // Times are written in UTC with milliseconds, so 18:30 at +02:00 becomes 16:30.
    EXPECT_EQ(out["started_at"], "2026-05-01T16:30:00.000Z");
    EXPECT_TRUE(out["ended_at"].is_null());

    row.erase("started_at");
    EXPECT_THROW(RadioProtocolSession::fromJson(row), FormatException);
}

TEST(RadioProtocolRecords, ActiveMatchDaysAreTheRadioLogsOwnSet) {
    Game game;
    // Breaks and the time before kick-off count as active too, so "active" is wider than the ball
    // being in play.
    for (const char *status : {"preparation", "halftime", "penalty_shootout", "extra_time_second_half"}) {
        game.status = QString::fromLatin1(status);
        EXPECT_TRUE(isRadioProtocolActiveGame(game)) << status;
    }
    for (const char *status : {"extra_time_ended", "fulltime", "scheduled"}) {
        game.status = QString::fromLatin1(status);
        EXPECT_FALSE(isRadioProtocolActiveGame(game)) << status;
    }
}

TEST(WavFormatTest, HeaderIsTheCanonicalFortyFourBytes) {
    const QByteArray header = WavFormat::header(640000);
    ASSERT_EQ(header.size(), 44);
    const auto format = WavFormat::parse(header + QByteArray(640000, '\0'));
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->sampleRate, 16000);
    EXPECT_EQ(format->channels, 1);
    EXPECT_EQ(format->bitsPerSample, 16);
    EXPECT_EQ(format->byteRate, 32000);
    EXPECT_EQ(format->dataBytes, 640000);
    // 16,000 samples of 2 bytes on one channel are 32,000 bytes a second, so 640,000 bytes last 20
    // seconds.
    EXPECT_EQ(format->durationMicros(), 20000000);
    EXPECT_EQ(WavFormat::header(-5).mid(40, 4), QByteArray(4, '\0')) << "a negative size is 0";
}

TEST(WavFormatTest, ChunksAreWalkedWithTheirPadBytes) {
    QByteArray header = WavFormat::header(4);
    // A LIST chunk of odd size (3 bytes + pad) between "fmt " and "data".
    QByteArray withList = header.left(36) +
                          QByteArray("LIST\x03\x00\x00\x00"
                                     "abc\x00",
                                     12) +
                          header.mid(36) + QByteArray("\x01\x02\x03\x04", 4);
    const auto format = WavFormat::parse(withList);
    ASSERT_TRUE(format.has_value());
    // 36 bytes, 12 for the LIST chunk with its pad byte and 8 for the "data" chunk header make 56.
    // A parser that ignored the pad byte would look for the next chunk one byte too early.
    EXPECT_EQ(format->dataOffset, 56);
    EXPECT_EQ(format->dataBytes, 4);
    EXPECT_FALSE(WavFormat::parse(header.left(30)).has_value()) << "cut off in the format chunk";
    EXPECT_FALSE(WavFormat::parse(QByteArray("RIFX") + header.mid(4)).has_value());
    EXPECT_EQ(WavFormat::parse(header + QByteArray(2, '\0'))->dataBytes, 2) << "data cut off counts as far as it goes";
}

} // namespace
} // namespace quorvel
