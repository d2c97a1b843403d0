// How one outbox operation reads in the offline activity sheet.
#include "screens/activity/offline_queue_entry.h"
#include "services/outbox/queued_operation.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// Hands the looked-up texts through by reference, so they have to outlive this call. Serves as the
// default for both helpers below, which is why the expectations are German unless a test passes
// english().
const AppLocalizations &german() {
    return lookupAppLocalizations(AppLocale::fromTag(QStringLiteral("de")));
}
const AppLocalizations &english() {
    return lookupAppLocalizations(AppLocale::fromTag(QStringLiteral("en")));
}

// The operation maps as the outbox reads them, through its reader.
QString subtitle(const char *type, const Json &payload, const std::vector<Json> &all = {},
                 const AppLocalizations &texts = german()) {
    // The language tag stays "de" even when other texts are passed in; fixed wording such as "Game
    // log change" follows the texts argument.
    return offline_queue_entry::subtitleFor(QueuedOperation::fromRow(Json{{"type", type}, {"payload", payload}}),
                                            QueuedOperation::fromRows(all), QStringLiteral("de"), texts);
}

OfflineQueueEntry entryOf(const Json &operation, const QString &languageTag = QStringLiteral("de"),
                          const AppLocalizations &texts = german()) {
    // The operation is also passed as the whole queue, so nothing else is there for the entry to
    // look up.
    return offline_queue_entry::build(QueuedOperation::fromRow(operation), {QueuedOperation::fromRow(operation)},
                                      languageTag, texts);
}

TEST(ActivityEntry, BytesAreFormattedWithUnitAndPrecisionByMagnitude) {
    // Precision falls as the number grows: two decimals at 5, one at 10, none at 512. Zero and
    // negative sizes both read "0 B". The unit is picked before rounding, so 1048575 bytes, just
    // under 1024 KB, reads "1024 KB" and not "1.00 MB". GB is the largest unit, so 1024 GB does
    // not move up.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 B"},           {-5, "0 B"},
        {5, "5.00 B"},        {10, "10.0 B"},
        {512, "512 B"},       {1024, "1.00 KB"},
        {1536, "1.50 KB"},    {1048575, "1024 KB"},
        {1310720, "1.25 MB"}, {1024LL * 1024 * 1024 * 1024, "1024 GB"},
    };
    for (const auto &[bytes, text] : cases) {
        EXPECT_EQ(offline_queue_entry::formatBytes(bytes), QString::fromLatin1(text)) << bytes;
    }
    // Minutes do not roll over into hours: 3725 s is 62 * 60 + 5.
    EXPECT_EQ(offline_queue_entry::formatDuration(3725), QStringLiteral("62:05"));
}

TEST(ActivityEntry, SubtitlesNameWhatTheOperationChanges) {
    // Longer than the 55 characters a message keeps before "..." is appended.
    const QString seventy(70, QLatin1Char('x'));
    // Lets the first uploadAudio case resolve its gameLogId "log-1" to the message of a log that
    // is itself still queued.
    const std::vector<Json> queued{
        Json{{"type", "createGameLog"}, {"payload", {{"id", "log-1"}, {"message", "Pyro im Block"}}}}};
    const QString uuid = QStringLiteral("0123abcd-0000-0000-0000-00000000wxyz");
    struct Case {
        const char *type;
        Json payload;
        std::vector<Json> all;
        QString expected;
    };
    // Long ids shrink to their first and last four characters, as in "0123...wxyz", while short
    // ones stay whole. A goal's delta is added to the expected score of teamSide, so 1:0 plus 1
    // for home gives 2:0; without a side the score stays 1:0. A payload holding only ids falls
    // back to the general sentence. In field lists, a key without a label appears under its raw
    // name, and a repeated field is listed once. An unreadable date is shown as it came.
    const Case cases[] = {
        {"createGameLog",
         {{"event_type", "game_event"}, {"message", seventy.toStdString()}, {"game_time_seconds", 754}},
         {},
         QStringLiteral("game_event | ") + QString(55, QLatin1Char('x')) + QStringLiteral("... | 12:34")},
        {"updateGameLog", Json::object(), {}, QStringLiteral("Änderung am Spielprotokoll")},
        {"uploadAudio",
         {{"durationSeconds", 95}, {"gameLogId", "log-1"}},
         queued,
         QStringLiteral("Sprachaufnahme 01:35 | Protokoll: \"Pyro im Block\"")},
        {"uploadAudio",
         {{"gameLogId", "log-0123456789"}},
         {},
         QStringLiteral("Sprachaufnahme wartet auf Upload | Protokoll-ID log-...6789")},
        {"uploadGameFile", {{"originalFilename", "a.jpg"}}, {}, QStringLiteral("Bild | a.jpg")},
        {"deleteUnit", Json::object(), {}, QStringLiteral("Funkpartner")},
        {"deleteUnit", {{"unitId", uuid.toStdString()}}, {}, QStringLiteral("Funkpartner 0123...wxyz")},
        {"createGame",
         {{"homeTeam", "Heim"}, {"gameDate", "nicht lesbar"}},
         {},
         QStringLiteral("Heim vs. ? | nicht lesbar")},
        {"updateMember",
         {{"firstName", "Ada"}, {"lastName", "L"}, {"email", "a@x"}},
         {},
         QStringLiteral("Ada L | a@x")},
        {"assignRoleToMember", {{"roleId", "r"}, {"memberId", "m"}}, {}, QStringLiteral("Rolle r | Mitglied m")},
        {"updateGameScore",
         {{"gameId", "g"}, {"homeScore", 2}, {"guestScore", 1}},
         {},
         QStringLiteral("Spiel g | 2:1")},
        {"applyGoalMutation",
         {{"expectedHomeScore", 1}, {"expectedGuestScore", 0}, {"delta", 1}, {"teamSide", "home"}},
         {},
         QStringLiteral("2:0")},
        {"applyGoalMutation",
         {{"expectedHomeScore", 1}, {"expectedGuestScore", 0}, {"delta", 1}},
         {},
         QStringLiteral("1:0")},
        {"clearGameLogs", {{"gameId", "g"}}, {}, QStringLiteral("Spielprotokoll g")},
        {"togglePositionCheckin",
         {{"gameId", "g"}, {"id", "x"}},
         {},
         QStringLiteral("Die Änderung wird später synchronisiert.")},
        {"togglePositionCheckin",
         {{"gameId", "g"}, {"homeTeam", "H"}, {"customKey", 1}},
         {},
         QStringLiteral("Felder: Heimteam, customKey")},
        {"anything",
         {{"changedFields", {"homeTeam", "homeTeam", "notes"}}},
         {},
         QStringLiteral("Felder: Heimteam, Notizen")},
    };
    for (const Case &c : cases) {
        // Several cases share a type, so the payload is printed too, to tell which one failed.
        EXPECT_EQ(subtitle(c.type, c.payload, c.all), c.expected) << c.type << " " << c.payload.dump();
    }
    EXPECT_EQ(subtitle("updateGameLog", Json::object(), {}, english()), QStringLiteral("Game log change"));
}

TEST(ActivityEntry, StatusFlagsIconAndAccentFollowTheOperation) {
    // Carries the ids, status and error that together make a refused game creation which can be
    // discarded locally.
    const Json dead{{"id", "op"},
                    {"type", "createGame"},
                    {"status", "dead"},
                    {"lastError", "42501: new row violates policy"},
                    {"aggregateType", "game"},
                    {"viewerId", "v"},
                    {"organizationId", "o"},
                    {"aggregateId", "g"},
                    {"createdAt", "2026-03-01T10:00:00.000Z"},
                    {"payload", {{"homeTeam", "A"}, {"guestTeam", "B"}}}};
    OfflineQueueEntry entry = entryOf(dead);
    EXPECT_EQ(entry.title, QStringLiteral("Spiel erstellt"));
    EXPECT_TRUE(entry.permissionDenied);
    EXPECT_TRUE(entry.localGameDraftDiscardable);
    EXPECT_EQ(entry.statusLabel, QStringLiteral("Keine Berechtigung"));
    // A dead operation's colour replaces that of its type; the same createGame expects 0xFF198754
    // below while it is retrying.
    EXPECT_EQ(entry.accent, 0xFFC0392Bu);

    Json pending = dead;
    pending["status"] = "retrying";
    // Starts with the same digits as the refused code but is a longer number, so it must not count
    // as a denial.
    pending["lastError"] = "425011 timeout";
    // Without a creation time the label has to fall back to "Time unknown".
    pending.erase("createdAt");
    entry = entryOf(pending, QStringLiteral("en"), english());
    EXPECT_FALSE(entry.permissionDenied);
    EXPECT_FALSE(entry.localGameDraftDiscardable);
    EXPECT_EQ(entry.statusLabel, QStringLiteral("Waiting to retry"));
    EXPECT_EQ(entry.timeLabel, QStringLiteral("Time unknown"));
    EXPECT_EQ(entry.accent, 0xFF198754u);

    const std::pair<const char *, std::pair<quint32, const char *>> looks[] = {
        {"createGameLog", {0xFF1F5EFF, "description"}},      {"deleteGameLogAudio", {0xFF8E44AD, "mic"}},
        {"assignGameUnits", {0xFF0E7490, "radio"}},          {"upsertGameTodo", {0xFF198754, "sports_soccer"}},
        {"createCompetition", {0xFF334155, "emoji_events"}}, {"applyPhaseMutation", {0xFF334155, "sync_alt"}},
    };
    for (const auto &[type, look] : looks) {
        // No status or error is set, so accent and icon come from the type alone.
        const Json operation{{"type", type}, {"payload", Json::object()}};
        entry = entryOf(operation);
        EXPECT_EQ(entry.accent, look.first) << type;
        EXPECT_EQ(entry.icon, QLatin1String(look.second)) << type;
    }

    // The size of a named file, unless the payload states one.
    QTemporaryFile file;
    // The file has no name on disk until it is opened, and fileName() is needed for the payload.
    ASSERT_TRUE(file.open());
    file.write(QByteArray(3000, 'a'));
    // Writes are buffered; without the flush the size read through the path could fall short of
    // 3000.
    file.flush();
    const Json upload{{"type", "uploadGameFile"}, {"payload", {{"path", file.fileName().toStdString()}}}};
    EXPECT_EQ(entryOf(upload).estimatedBytes, 3000);
    // The path points at no real file, so 42 can only come from the payload.
    const Json stated{{"type", "uploadGameFile"}, {"payload", {{"path", "/nowhere"}, {"fileSizeBytes", 42}}}};
    EXPECT_EQ(entryOf(stated).estimatedBytes, 42);
}

} // namespace
} // namespace quorvel::test
