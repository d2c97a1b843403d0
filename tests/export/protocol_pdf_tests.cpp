// The protocol PDF of a game: the text splitting, the formatters, the table cells and their
// fall-backs, the club logos, the attachments, the audit entry, and the finished document read
// back with poppler.

#include "export/export_fixture.h"
#include "services/export/protocol_pdf_service.h"
#include "support/log_capture.h"
#include "support/sample_records.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Rows and log entries built with this id belong to the sample game. The attachment test relies on
// a different id to have a row skipped, and the audit test expects this id as the entity.
const QString kGameId = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kOrgId = QStringLiteral("22222222-2222-4222-8222-222222222222");

// Each call builds a fresh game, so a test can change its copy freely. It has a final score of 2 :
// 1 and no penalty scores; tests that need a shoot-out set both penalty fields themselves.
Game sampleGame() {
    Game game;
    game.id = kGameId;
    game.organizationId = kOrgId;
    game.gameDate = Timestamp::parse(u"2024-09-14");
    game.gameTime = QStringLiteral("18:30:00");
    game.location = QStringLiteral("Waldstadion");
    game.homeTeam = QStringLiteral("FC Musterstadt 1910");
    game.guestTeam = QStringLiteral("SV Beispiel e.V.");
    game.homeScore = 2;
    game.guestScore = 1;
    game.referee = QStringLiteral("Erika Pfeife");
    game.totalSpectators = 12500;
    game.securityCategory = GameSecurityCategory::red;
    return game;
}

// The description is what the tables print as a unit's abbreviation. It is assigned even when no
// value is given, so whatever clubUnit put there is replaced. No value and an empty text are
// different inputs, and the tests use both.
Unit unit(const QString &id, const QString &name, std::optional<QString> description = std::nullopt) {
    Unit u = clubUnit(id, name);
    u.description = std::move(description);
    return u;
}

// Without a unit, the result models a deployment whose unit record is gone: unitId is "missing"
// and unit stays empty. The row builders must cope with that.
GameUnit deployed(std::optional<Unit> u, std::optional<QString> responsible = std::nullopt,
                  std::optional<QString> phone = std::nullopt) {
    GameUnit gu;
    // The id and unitId read from u, so both have to be set before u is moved into the game unit
    // at the end.
    gu.id = QStringLiteral("gu-") + (u ? u->id : QStringLiteral("none"));
    gu.gameId = kGameId;
    gu.unitId = u ? u->id : QStringLiteral("missing");
    gu.responsible = std::move(responsible);
    gu.phoneNumber = std::move(phone);
    gu.unit = std::move(u);
    return gu;
}

// The time is given in UTC and serves as both the occurrence and the creation time, so the two
// cannot suggest different orders. unitId takes the id of the unit, such as "u1", not the "gu-u1"
// id of its deployment.
GameLog logEntry(const QString &id, const char *at, const QString &message,
                 std::optional<QString> member = std::nullopt, std::optional<QString> unitId = std::nullopt) {
    GameLog log;
    log.id = id;
    log.gameId = kGameId;
    log.message = message;
    log.occurredAt = Timestamp::parse(QString::fromLatin1(at));
    log.createdAt = log.occurredAt;
    log.memberId = std::move(member);
    log.unitId = std::move(unitId);
    return log;
}

// Holds the fakes that a generation talks to. The services made here keep raw pointers to these
// members, so a service must not outlive its test.
class ProtocolPdf : public ::testing::Test {
protected:
    // Expected times are German local time, two hours ahead of UTC on the sample date. The plain
    // TESTs that check times do not use this fixture and have to call useGermanTime themselves.
    static void SetUpTestSuite() { useGermanTime(); }

    // Copies readAsset as it is at the moment of the call, so a test that replaces the asset
    // reader must do so before it asks for a service. Without withLogos, the logo source and the
    // HTTP client are left at their defaults.
    ProtocolPdfService service(bool withLogos = false) {
        ProtocolPdfService::Dependencies deps;
        deps.audit = &audit;
        deps.files = &files;
        deps.clock = &clock;
        if (withLogos) {
            deps.clubLogos = &logos;
            deps.http = http;
        }
        deps.readAsset = readAsset;
        return ProtocolPdfService(deps);
    }

    // The smallest complete request: one unit, no log entries, no check-ins and untouched
    // settings. Only "m1" has a name here, so an entry by some other member has none to show.
    ProtocolPdfRequest request() {
        ProtocolPdfRequest r;
        r.game = sampleGame();
        Competition competition;
        competition.name = QStringLiteral("Regionalliga Nord");
        r.competition = competition;
        Member exporter = namedMember(QStringLiteral("33333333-3333-4333-8333-333333333333"), QStringLiteral("Max"),
                                      QStringLiteral("Ordner"));
        exporter.description = QStringLiteral("SB");
        r.exporter = exporter;
        r.gameUnits = {deployed(unit(QStringLiteral("u1"), QStringLiteral("Einsatzleitung"), QStringLiteral("EL")),
                                QStringLiteral("Paula Chef"))};
        r.memberNames = {{QStringLiteral("m1"), QStringLiteral("Jana Melder")}};
        return r;
    }

    // 19:45 UTC prints as 21:45, the export time expected in the finished document. The clock must
    // stay declared above http, because members are initialized in declaration order and http is
    // built from it.
    FakeClock clock{Timestamp::parse(u"2024-09-14T19:45:00Z")};
    RecordingAuditLog audit;
    FakeFiles files;
    FakeClubLogos logos;
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>(clock);
    // Empty unless a test assigns it; the document tests that leave it empty still get their
    // fonts.
    std::function<QByteArray(const QString &)> readAsset;
};

TEST(ProtocolText, SplitsIntoPrintableParts) {
    // Measures parts in code points, the unit in which the splitter counts. QString::size would
    // count an emoji as two.
    auto lengths = [](const QStringList &parts) {
        std::vector<qsizetype> out;
        for (const auto &part : parts) {
            out.push_back(part.toUcs4().size());
        }
        return out;
    };
    // No blank or line feed: cut in the middle of the word.
    EXPECT_EQ(lengths(ProtocolPdfService::_splitPrintableText(QString(600, QLatin1Char('x')), 10, 260)),
              (std::vector<qsizetype>{260, 260, 80}));
    // 25 short lines: cuts after the 10th and the 20th line feed.
    QString lines;
    // Each line is 9 characters long, 225 in total. That is below the limit of 260 characters, so
    // only the limit of 10 lines can cause the cuts.
    for (int i = 1; i <= 25; ++i) {
        lines += QStringLiteral("Zeile %1\n").arg(i, 2, 10, QLatin1Char('0'));
    }
    const QStringList byLines = ProtocolPdfService::_splitPrintableText(lines, 10, 260);
    ASSERT_EQ(byLines.size(), 3);
    EXPECT_TRUE(byLines[0].endsWith(QStringLiteral("Zeile 10\n")));
    EXPECT_TRUE(byLines[1].endsWith(QStringLiteral("Zeile 20\n")));
    // Joining the parts must give back the input exactly: a cut drops no line feed and adds no
    // mark of its own.
    EXPECT_EQ(byLines.join(QString()), lines);
    // The only blank lies before the break search window (182..259).
    QString early(300, QLatin1Char('y'));
    // A blank at 100 is too early to be worth a short first part, so the text is cut hard at 260
    // and 40 characters remain.
    early[100] = QLatin1Char(' ');
    EXPECT_EQ(lengths(ProtocolPdfService::_splitPrintableText(early, 10, 260)), (std::vector<qsizetype>{260, 40}));
    // A blank inside the window keeps the word whole; the part keeps its blank.
    QString inWindow(300, QLatin1Char('z'));
    // The cut falls just behind the blank at index 200: 201 characters including the blank, then
    // the remaining 99.
    inWindow[200] = QLatin1Char(' ');
    const QStringList whole = ProtocolPdfService::_splitPrintableText(inWindow, 10, 260);
    EXPECT_EQ(lengths(whole), (std::vector<qsizetype>{201, 99}));
    EXPECT_TRUE(whole[0].endsWith(QLatin1Char(' ')));
    // Code points, not UTF-16 units: 300 emoji give 260 + 40.
    QString emoji;
    // 300 emoji take 600 UTF-16 units. Counting units would give three parts, as with the 600
    // letters above, so two parts show that code points are counted.
    for (int i = 0; i < 300; ++i) {
        emoji += QString::fromUcs4(U"\U0001F600", 1);
    }
    EXPECT_EQ(lengths(ProtocolPdfService::_splitPrintableText(emoji, 10, 260)), (std::vector<qsizetype>{260, 40}));
    // Empty text gives one empty part, not an empty list. A caller that makes one row per part
    // therefore still gets a row for an entry without a message.
    EXPECT_EQ(ProtocolPdfService::_splitPrintableText(QString(), 12, 650), QStringList{QString()});
}

TEST(ProtocolText, FormatsTimesSizesScoresAndNames) {
    EXPECT_EQ(ProtocolPdfService::_formatGameTime(QStringLiteral("18:30")), QStringLiteral("18:30"));
    EXPECT_EQ(ProtocolPdfService::_formatGameTime(QStringLiteral("18:30:00")), QStringLiteral("18:30"));
    // A text that is not a time is passed through unchanged, so what the user typed is still
    // printed. Only a missing value gets the fall-back wording.
    EXPECT_EQ(ProtocolPdfService::_formatGameTime(QStringLiteral("abends")), QStringLiteral("abends"));
    EXPECT_EQ(ProtocolPdfService::_formatGameTime(std::nullopt), QStringLiteral("Nicht angegeben"));

    // Steps are 1024 with one decimal: 1536 / 1024 is 1.5 KB, and 5000000 / 1048576 is about 4.77,
    // shown as 4.8 MB. GB is the largest unit, so 3 * 2^40 bytes become 3072.0 GB. A missing size
    // and zero both give "0 B" without a decimal.
    const std::vector<std::pair<std::optional<qint64>, QString>> sizes = {
        {std::nullopt, QStringLiteral("0 B")}, {0, QStringLiteral("0 B")},
        {500, QStringLiteral("500.0 B")},      {1536, QStringLiteral("1.5 KB")},
        {5000000, QStringLiteral("4.8 MB")},   {qint64(3) << 40, QStringLiteral("3072.0 GB")}};
    for (const auto &[bytes, text] : sizes) {
        EXPECT_EQ(ProtocolPdfService::_formatFileSize(bytes), text);
    }

    // With both penalty scores set, the shoot-out follows the score in brackets. The untouched
    // sample game has none and prints the plain score.
    Game game = sampleGame();
    game.homeScore = 1;
    game.guestScore = 1;
    game.homePenaltyScore = 4;
    game.guestPenaltyScore = 3;
    EXPECT_EQ(ProtocolPdfService::_scoreText(game), QStringLiteral("1 : 1 (4:3 i. E.)"));
    EXPECT_EQ(ProtocolPdfService::_scoreText(sampleGame()), QStringLiteral("2 : 1"));

    // The stray blanks around the name parts and the description must not reach the output. The
    // flag decides whether the description is appended in brackets.
    Member member;
    member.firstName = QStringLiteral(" Max");
    member.lastName = QStringLiteral("Ordner ");
    member.description = QStringLiteral("  Sicherheitsbeauftragter ");
    EXPECT_EQ(ProtocolPdfService::_buildExporterDisplayName(member, false), QStringLiteral("Max Ordner"));
    EXPECT_EQ(ProtocolPdfService::_buildExporterDisplayName(member, true),
              QStringLiteral("Max Ordner (Sicherheitsbeauftragter)"));
    // Without an exporter the result is a run of 27 underscores, even when the description is
    // asked for.
    EXPECT_EQ(ProtocolPdfService::_buildExporterDisplayName(std::nullopt, true), QString(27, QLatin1Char('_')));

    // Only the dimensions matter here, so the pixels stay uninitialized. Results stay between 8
    // and 30: the 10 x 40 image is raised to 8 and the 200 x 100 image is capped at 30. For 40 x
    // 44 the result is 20, half of 40 and not half of 44. An image without content gets the full
    // 30.
    QImage small(10, 40, QImage::Format_RGB32);
    QImage large(200, 100, QImage::Format_RGB32);
    QImage middle(40, 44, QImage::Format_RGB32);
    EXPECT_EQ(ProtocolPdfService::_logoDisplaySize(small), 8);
    EXPECT_EQ(ProtocolPdfService::_logoDisplaySize(large), 30);
    EXPECT_EQ(ProtocolPdfService::_logoDisplaySize(middle), 20);
    EXPECT_EQ(ProtocolPdfService::_logoDisplaySize(QImage()), 30);
}

// Calls the row builder directly, without a PDF, so each fall-back can be compared cell by cell.
// The first row returned is the header, the others hold the entries in time order.
TEST(ProtocolCells, LogRowsFallBackAndFollowTheColumnOrder) {
    useGermanTime();
    // An empty object resolves to the default settings; the test then switches on only what it
    // needs.
    ProtocolExportSettings s = ProtocolExportSettings::resolve(Json::object());
    s.showReporterAbbreviation = true;
    // The reporter cell draws on two sources: the name comes from the names map and the bracketed
    // "SB" from this member's description. Both are looked up by member id.
    Member described;
    described.id = QStringLiteral("m1");
    described.description = QStringLiteral("SB");
    // The three units cover an abbreviation, an empty one and a deployment without a unit record.
    // The empty one is what forces full names for all partners in the first table.
    const QList<GameUnit> units = {
        deployed(unit(QStringLiteral("u1"), QStringLiteral("Ordnungsdienst"), QStringLiteral("OD"))),
        deployed(unit(QStringLiteral("u2"), QStringLiteral("Polizei"), QString())), deployed(std::nullopt)};
    // Listed out of order on purpose: 17:10, 16:35 and 16:40 UTC must come out as 18:35, 18:40 and
    // 19:10 local time. The ids "gone" and "nowhere" match no member and no unit.
    const QList<GameLog> logs = {
        logEntry(QStringLiteral("l3"), "2024-09-14T17:10:00Z", QStringLiteral("dritter"), QStringLiteral("gone"),
                 QStringLiteral("nowhere")),
        logEntry(QStringLiteral("l1"), "2024-09-14T16:35:00Z", QStringLiteral("erster"), QStringLiteral("m1"),
                 QStringLiteral("u1")),
        logEntry(QStringLiteral("l2"), "2024-09-14T16:40:00Z", QString(), QStringLiteral("  "), QStringLiteral("u2")),
    };
    const QHash<QString, QString> names = {{QStringLiteral("m1"), QStringLiteral("Jana Melder")}};
    // Attachment numbers are keyed by log entry id. The column is still off for the first two
    // tables, so the numbers do not show there.
    const QHash<QString, QList<int>> numbers = {{QStringLiteral("l1"), {1, 2}}};
    const QList<QStringList> rows =
        ProtocolPdfService::_buildLogRows(sampleGame(), logs, names, {described}, units, s, numbers);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("Uhrzeit"), QStringLiteral("Spielzeit"), QStringLiteral("Melder"),
                                    QStringLiteral("Funkpartner"), QStringLiteral("Information")}));
    // One partner without an abbreviation: every partner goes by its name, never a mix.
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("18:35"), QStringLiteral("-"), QStringLiteral("Jana Melder (SB)"),
                                    QStringLiteral("Ordnungsdienst"), QStringLiteral("erster")}));
    // A blank member and an empty abbreviation; an empty message still gives its row.
    EXPECT_EQ(rows[2], (QStringList{QStringLiteral("18:40"), QStringLiteral("-"), QStringLiteral("System"),
                                    QStringLiteral("Polizei"), QString()}));
    // A member missing from the names (someone, not the system) and a unit missing from the game.
    EXPECT_EQ(rows[3], (QStringList{QStringLiteral("19:10"), QStringLiteral("-"), QStringLiteral("Unbekannt"),
                                    QStringLiteral("-"), QStringLiteral("dritter")}));

    // Every partner with an abbreviation: abbreviations throughout.
    const QList<GameUnit> abbreviatedUnits = {
        deployed(unit(QStringLiteral("u1"), QStringLiteral("Ordnungsdienst"), QStringLiteral("OD"))),
        deployed(unit(QStringLiteral("u2"), QStringLiteral("Polizei"), QStringLiteral("POL"))), deployed(std::nullopt)};
    // Both real units now have an abbreviation. The deployment without a unit record is still in
    // the list, which shows that it does not push the table back to full names.
    const QList<QStringList> abbreviatedRows =
        ProtocolPdfService::_buildLogRows(sampleGame(), logs, names, {described}, abbreviatedUnits, s, numbers);
    EXPECT_EQ(abbreviatedRows[1][3], QStringLiteral("OD"));
    EXPECT_EQ(abbreviatedRows[2][3], QStringLiteral("POL"));

    // Unknown ids are ignored, a repeated id repeats its column; every file number is listed.
    s.showAttachmentColumn = true;
    // The order list decides the columns: four ids with one unknown give three columns, the
    // attachment one twice.
    s.logColumnsOrder = {QStringLiteral("attachment"), QStringLiteral("bogus"), QStringLiteral("information"),
                         QStringLiteral("attachment")};
    // 300 characters exceed the 260 that one row takes, so the single entry gives two rows of 260
    // and 40 characters. With the header that makes three.
    QString longMessage(300, QLatin1Char('x'));
    const QList<QStringList> ordered = ProtocolPdfService::_buildLogRows(
        sampleGame(), {logEntry(QStringLiteral("l1"), "2024-09-14T16:35:00Z", longMessage)}, names, {}, units, s,
        numbers);
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered[0],
              (QStringList{QStringLiteral("Anlage"), QStringLiteral("Information"), QStringLiteral("Anlage")}));
    EXPECT_EQ(ordered[1][0], QStringLiteral("Anhang 1, 2"));
    EXPECT_EQ(ordered[1][1].size(), 260);
    // The rest of a long message: a row of its own, every other cell empty.
    EXPECT_EQ(ordered[2], (QStringList{QString(), QString(40, QLatin1Char('x')), QString()}));

    // An empty order is taken literally and gives a header without cells; it does not fall back to
    // the default columns.
    s.logColumnsOrder = {};
    EXPECT_EQ(ProtocolPdfService::_buildLogRows(sampleGame(), logs, names, {}, units, s, {}).first(), QStringList());
}

// Covers the two other tables in the same way, with rows built from units and from raw check-in
// records.
TEST(ProtocolCells, ResponsibleAndCheckinRowsFallBack) {
    useGermanTime();
    ProtocolExportSettings s = ProtocolExportSettings::resolve(Json::object());
    s.showResponsibleAbbreviation = true;
    s.showResponsiblePhone = true;
    // The deployment made from this unit names no person and no phone, so the row must take both
    // from the unit's own defaults.
    Unit withDefaults = unit(QStringLiteral("u1"), QStringLiteral("Ordnungsdienst"));
    withDefaults.defaultResponsible = QStringLiteral("Stamm Leiter");
    withDefaults.phoneNumber = QStringLiteral("0170 1");
    // Four deployments give only three rows below the header: the one without a unit is left out,
    // although it names a responsible person.
    const QList<QStringList> responsibles = ProtocolPdfService::_buildResponsibleRows(
        {deployed(withDefaults), deployed(std::nullopt, QStringLiteral("ignored")),
         deployed(unit(QStringLiteral("u2"), QStringLiteral("Sanitäter"), QStringLiteral("SAN")), QString(),
                  QStringLiteral("112")),
         deployed(unit(QStringLiteral("u3"), QStringLiteral("Polizei")))},
        s);
    ASSERT_EQ(responsibles.size(), 4);
    EXPECT_EQ(responsibles[0], (QStringList{QStringLiteral("Funktion"), QStringLiteral("Abkürzung"),
                                            QStringLiteral("Verantwortliche"), QStringLiteral("Telefon")}));
    EXPECT_EQ(responsibles[1], (QStringList{QStringLiteral("Ordnungsdienst"), QString(), QStringLiteral("Stamm Leiter"),
                                            QStringLiteral("0170 1")}));
    // An empty text is a value and stays empty.
    EXPECT_EQ(responsibles[2],
              (QStringList{QStringLiteral("Sanitäter"), QStringLiteral("SAN"), QString(), QStringLiteral("112")}));
    // With neither a value nor a default, the person reads "Unbekannt" and the phone "-", while a
    // missing abbreviation leaves its cell empty.
    EXPECT_EQ(responsibles[3],
              (QStringList{QStringLiteral("Polizei"), QString(), QStringLiteral("Unbekannt"), QStringLiteral("-")}));

    s.showCheckinSource = true;
    // The records combine a padded number, an empty number, an unreadable time and absent position
    // fields. The member varies as well: null, empty, unknown and known.
    const QList<Json> checkins = {
        Json::parse(R"({"occurred_at": "2024-09-14T16:20:00Z", "event_type": "check_in", "position_name": "Block A",
                        "position_number": " 12 ", "actor_member_id": null, "source": "app"})"),
        Json::parse(R"({"occurred_at": "2024-09-14T16:10:00Z", "event_type": "check_out", "position_name": "Tor 3",
                        "position_number": "", "actor_member_id": "m9", "source": "app"})"),
        Json::parse(R"({"occurred_at": "gestern", "event_type": "check_in", "actor_member_id": "",
                        "source": "desktop"})"),
        Json::parse(R"({"occurred_at": "2024-09-14T16:30:00Z", "event_type": "check_in", "position_name": "Tor 1",
                        "actor_member_id": "m1", "source": "website_qr"})"),
    };
    const QList<QStringList> rows =
        ProtocolPdfService::_buildCheckinRows(checkins, {{QStringLiteral("m1"), QStringLiteral("Jana Melder")}}, s);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("Zeit"), QStringLiteral("Aktion"), QStringLiteral("Position"),
                                    QStringLiteral("Pos.-Nr."), QStringLiteral("Mitglied"), QStringLiteral("Quelle")}));
    // An unreadable time first, then by time.
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("-"), QStringLiteral("Check-in"), QStringLiteral("-"),
                                    QStringLiteral("-"), QStringLiteral("System"), QStringLiteral("App")}));
    // A member id without a name gives "Unbekannt", because somebody did act. "System" is kept for
    // the record whose member id is an empty text. The empty position number becomes "-".
    EXPECT_EQ(rows[2], (QStringList{QStringLiteral("18:10"), QStringLiteral("Check-out"), QStringLiteral("Tor 3"),
                                    QStringLiteral("-"), QStringLiteral("Unbekannt"), QStringLiteral("App")}));
    // A null member with the source "app" is shown as a website check-in, in both the member and
    // the source column. The number " 12 " loses its blanks.
    EXPECT_EQ(rows[3], (QStringList{QStringLiteral("18:20"), QStringLiteral("Check-in"), QStringLiteral("Block A"),
                                    QStringLiteral("12"), QStringLiteral("QR Website"), QStringLiteral("Website")}));
    EXPECT_EQ(rows[4], (QStringList{QStringLiteral("18:30"), QStringLiteral("Check-in"), QStringLiteral("Tor 1"),
                                    QStringLiteral("-"), QStringLiteral("Jana Melder"), QStringLiteral("Website")}));
}

// A logo is optional decoration, so each failure must end as "no logo" and must not throw. The
// first case is the control: it shows that the same picture is accepted when nothing goes wrong.
TEST_F(ProtocolPdf, ALogoThatFailsInAnyWayGivesNoLogoAndNoFailure) {
    auto pdfService = service(true);
    const QByteArray png = imageBytes(QSize(40, 40), Qt::blue);
    // The answer lists status, body, delay and a flag for a network error, in this order; logo
    // tells whether a picture is expected.
    struct Case {
        const char *club;
        FakeHttp::Answer answer;
        bool logo;
    };
    // Most failing cases still carry the valid PNG, so only the property under test can reject
    // them. In the oversized case the picture is merely followed by 6 MiB of zeros; a decoder
    // would stop at its end, so it takes the size limit to refuse it.
    const std::vector<Case> cases = {
        {"Gut", {200, png}, true},
        {"Nicht gefunden", {404, png}, false},
        {"Zu gross", {200, png + QByteArray(6 * 1024 * 1024, '\0')}, false},
        {"Langsam", {200, png, std::chrono::seconds(8)}, false},
        {"Leer", {200, QByteArray()}, false},
        {"Kein Bild", {200, QByteArray("<html></html>")}, false},
        {"Netzfehler", {200, png, {}, true}, false},
    };
    for (const Case &c : cases) {
        const QString url = QStringLiteral("https://logos.example/") + QLatin1String(c.club);
        logos.urls[QLatin1String(c.club)] = QUrl(url);
        http->answers[url] = c.answer;
    }
    for (const Case &c : cases) {
        // The outer optional tells whether the loading has finished, the inner one whether it gave
        // a logo. A plain optional could not tell "still waiting" from "no logo".
        std::optional<std::optional<QImage>> result;
        // The coroutine reaches c, result and pdfService through the lambda's captures, which live
        // in the lambda object and not in the coroutine frame. The lambda therefore needs a name
        // and must live until the task is done.
        auto load = [&]() -> QCoro::Task<void> {
            auto loading = pdfService._loadPublishedClubLogo(QLatin1String(c.club));
            result = co_await std::move(loading);
        };
        // A QCoro task starts running at the call, so the request is already under way when the
        // clock moves. Advancing the clock first would not count towards the time limit.
        auto running = load();
        // The limit is 7 s on the clock; the slow answer would come after 8 s.
        clock.advance(std::chrono::seconds(7));
        runTask(std::move(running));
        // Brings the total to 9 s, past the slow answer due at 8 s, before the result is checked.
        // An answer that arrives too late must not turn into a logo, nor stay pending into the
        // next case.
        clock.advance(std::chrono::seconds(2));
        ASSERT_TRUE(result.has_value()) << c.club;
        EXPECT_EQ(result->has_value(), c.logo) << c.club;
    }
    // No published logo: nothing is fetched.
    const std::size_t fetched = http->requests.size();
    EXPECT_FALSE(runTask(pdfService._loadPublishedClubLogo(QStringLiteral("Unbekannt"))).has_value());
    EXPECT_EQ(http->requests.size(), fetched);
}

// Builds a file record as the listing returns it. The defaults show up in the expected texts: 1536
// bytes print as "1.5 KB", and the extension of "IMG_0042.JPEG" appears in lower case as ".jpeg",
// whatever the extension of the storage path is.
Json fileRow(const QString &id, const QString &gameId, std::optional<QString> logId, const QString &type,
             const QString &path, const char *createdAt = "2024-09-14T17:00:00Z") {
    Json row = Json::object();
    row["id"] = id;
    row["game_id"] = gameId;
    row["file_path"] = path;
    row["file_type"] = type;
    row["file_size"] = 1536;
    row["original_filename"] = QStringLiteral("IMG_0042.JPEG");
    row["created_at"] = createdAt;
    row["game_log_id"] = logId ? Json(*logId) : Json(nullptr);
    return row;
}

// Follows the files from the listing through the filter, the numbering and the download into the
// document. The numbers in the log table and the headings of the attachments must agree.
TEST_F(ProtocolPdf, AttachmentsOfOtherGamesAndEntriesAreSkippedAndEachFileIsNumbered) {
    auto pdfService = service();
    ProtocolPdfRequest r = request();
    r.settings = Json::parse(R"({"showAttachmentColumn": true, "startAttachmentsOnNewPage": false})");
    // The later entry comes first in the request. Numbers follow the time of the entries, so the
    // file of l2 must still become number 1 and the two files of l1 numbers 2 and 3.
    r.logs = {logEntry(QStringLiteral("l1"), "2024-09-14T16:35:00Z", QStringLiteral("Pyrotechnik im Gästeblock")),
              logEntry(QStringLiteral("l2"), "2024-09-14T16:05:00Z", QStringLiteral("Einlass geöffnet"))};
    // Of the six rows, three remain. The row of another game, the row of an entry that is not in
    // the request and the row without usable fields are dropped and use up no number.
    files.rows = Json::array({
        fileRow(QStringLiteral("f-video"), kGameId, QStringLiteral("l1"), QStringLiteral("video"),
                QStringLiteral("g/v.mp4")),
        fileRow(QStringLiteral("f-photo"), kGameId, QStringLiteral("l1"), QStringLiteral("photo"),
                QStringLiteral("g/p.jpg")),
        fileRow(QStringLiteral("f-early"), kGameId, QStringLiteral("l2"), QStringLiteral("photo"),
                QStringLiteral("g/e.jpg")),
        fileRow(QStringLiteral("f-other-game"), QStringLiteral("other"), QStringLiteral("l1"), QStringLiteral("photo"),
                QStringLiteral("o/x.jpg")),
        fileRow(QStringLiteral("f-other-log"), kGameId, QStringLiteral("l9"), QStringLiteral("photo"),
                QStringLiteral("g/y.jpg")),
        Json::parse(R"({"id": 5})"),
    });
    files.bytes[QStringLiteral("g/p.jpg")] = imageBytes(QSize(1600, 1200), Qt::darkGreen, "JPG");
    // This download succeeds but cannot be decoded as an image. The file keeps its number and
    // heading, a notice replaces the picture, and only one image counts as loaded.
    files.bytes[QStringLiteral("g/e.jpg")] = QByteArray("kein Bild");

    LogCapture log;
    auto document = runTask(pdfService.generateProtocolPdf(r));
    // Only the game's own photos are downloaded; the video is not.
    EXPECT_EQ(files.downloads, (QStringList{QStringLiteral("g/e.jpg"), QStringLiteral("g/p.jpg")}));
    EXPECT_TRUE(log.contains(QStringLiteral("[GameFileError] Fehler beim Laden der Datei: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PDF] Skip non-photo attachment fileId=f-video type=video")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PDF] Fehler beim Laden des Bildes fileId=f-early path=g/e.jpg: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PDF] Loaded images count=1")));

    // Narrow cells wrap; compare with single blanks.
    const QString text = PdfOnDisk(document->save()).pageTexts().join(QLatin1Char('\n')).simplified();
    // Three files were kept, so a fourth heading would mean that a skipped row had been numbered.
    EXPECT_FALSE(text.contains(QStringLiteral("Anlage 4")));
    // The earlier entry's file is number 1; the later entry lists both of its files.
    EXPECT_TRUE(text.contains(QStringLiteral("Anhang 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Anhang 2, 3"))) << text.toStdString();
    // The names are built from the date, both teams and the number. Blanks and dots become
    // underscores and a run of them collapses to one, so "e.V." followed by the number part gives
    // "e_V_Anlage_1".
    for (const char *heading : {"Anlage 1: 14.09.2024_FC_Musterstadt_1910_SV_Beispiel_e_V_Anlage_1.jpeg",
                                "Anlage 2: 14.09.2024_FC_Musterstadt_1910_SV_Beispiel_e_V_Anlage_2.jpeg",
                                "Anlage 3: 14.09.2024_FC_Musterstadt_1910_SV_Beispiel_e_V_Anlage_3.jpeg",
                                "Typ: photo | Größe: 1.5 KB | Hochgeladen: 14.09.2024",
                                "[Datei konnte nicht geladen werden]", "Video-Datei", "▶"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(heading))) << heading;
    }

    // A listing that fails leaves the PDF without attachments.
    files.failListing = true;
    LogCapture failed;
    auto without = runTask(pdfService.generateProtocolPdf(r));
    EXPECT_TRUE(failed.contains(QStringLiteral("[GameFileError] Fehler beim Laden der Spieldateien: no connection")));
    EXPECT_TRUE(failed.contains(QStringLiteral("showAttachmentColumn=true, files=0")));
    EXPECT_FALSE(PdfOnDisk(without->save()).pageTexts().join(QString()).contains(QStringLiteral("Anlagen")));
}

// Ties the audit entry to the request: the entity is the game, the member is the exporter, and the
// counts are the request's one log entry and one unit.
TEST_F(ProtocolPdf, WritesOneAuditEntryPerGenerationUnlessTurnedOff) {
    auto pdfService = service();
    ProtocolPdfRequest r = request();
    r.logs = {logEntry(QStringLiteral("l1"), "2024-09-14T16:35:00Z", QStringLiteral("a"))};
    runTask(pdfService.generateProtocolPdf(r));
    ASSERT_EQ(audit.entries.size(), 1u);
    const RecordingAuditLog::Entry &call = audit.entries.front();
    EXPECT_EQ(call.action, QStringLiteral("protocol_pdf_generated"));
    EXPECT_EQ(call.category, QStringLiteral("pdf"));
    EXPECT_EQ(call.entityId, kGameId);
    EXPECT_EQ(call.entityType, QStringLiteral("game"));
    EXPECT_EQ(call.organizationId, kOrgId);
    EXPECT_EQ(call.memberId, r.exporter->id);
    EXPECT_EQ(call.context, Json::parse(R"({"logs_count": 1, "units_count": 1})"));
    // Without attachments switched on, no file is listed.
    EXPECT_EQ(files.listings, 0);

    // The count stays at 1, so the second generation added nothing.
    r.writeAuditLog = false;
    runTask(pdfService.generateProtocolPdf(r));
    EXPECT_EQ(audit.entries.size(), 1u);

    // The entry is written even when the generation then fails, and carries no member without an exporter.
    r.writeAuditLog = true;
    r.exporter.reset();
    // A text where a yes/no value is expected makes the settings invalid. The entry must therefore
    // be written before the settings are resolved; resolving them first would leave this attempt
    // unrecorded.
    r.settings = Json::parse(R"({"exportSignatureField": "ja"})");
    EXPECT_THROW(runTask(pdfService.generateProtocolPdf(r)), ProtocolSettingsError);
    ASSERT_EQ(audit.entries.size(), 2u);
    EXPECT_EQ(audit.entries.back().memberId, std::nullopt);
}

// Checks the saved file through poppler instead of the service's own state, so it covers what a
// reader can see, search and copy.
TEST_F(ProtocolPdf, TheDocumentReadsBackWithItsSectionsEntriesAndFooters) {
    auto pdfService = service();
    ProtocolPdfRequest r = request();
    r.game.homeScore = 1;
    r.game.guestScore = 1;
    r.game.homePenaltyScore = 4;
    r.game.guestPenaltyScore = 3;
    r.settings = Json::parse(R"({"exportGamedayComment": true, "gamedayCommentText": "   "})");
    // 120 entries, 30 seconds apart, fill enough pages to test page breaks, repeated table headers
    // and footers. Numbers padded to three digits keep one entry's text from being found inside
    // another's.
    for (int i = 0; i < 120; ++i) {
        r.logs.push_back(logEntry(QStringLiteral("l%1").arg(i), "2024-09-14T16:00:00Z",
                                  QStringLiteral("Eintrag %1 Ordnungsdienst meldet").arg(i, 3, 10, QLatin1Char('0')),
                                  QStringLiteral("m1"), QStringLiteral("u1")));
        r.logs.back().occurredAt = r.logs.back().occurredAt.addSeconds(i * 30);
    }
    r.logs.push_back(logEntry(QStringLiteral("lig"), "2024-09-14T15:59:00Z",
                              QStringLiteral("Kickoff, Anpfiff, Auffahrt"), QStringLiteral("m1"),
                              QStringLiteral("u1")));
    // Puts the numbered entries in newest-first order, so the ascending order found below must
    // come from the service's own sorting.
    std::reverse(r.logs.begin(), r.logs.end());
    auto document = runTask(pdfService.generateProtocolPdf(r));
    const PdfOnDisk pdfFile(document->save());
    const int pages = pdfFile.pages();
    ASSERT_GE(pages, 3);
    EXPECT_EQ(pages, document->pageCount());
    const QStringList texts = pdfFile.pageTexts();
    ASSERT_EQ(texts.size(), pages);
    // Each footer names the total, which is known only once the last page exists. This catches
    // footers written too early.
    for (int i = 0; i < pages; ++i) {
        EXPECT_TRUE(texts[i].contains(QStringLiteral("Seite %1 von %2").arg(i + 1).arg(pages))) << i;
    }
    const QString all = texts.join(QLatin1Char('\n'));
    // The entries in time order, none lost.
    qsizetype at = -1;
    for (int i = 0; i < 120; ++i) {
        const qsizetype next = all.indexOf(QStringLiteral("Eintrag %1 ").arg(i, 3, 10, QLatin1Char('0')));
        ASSERT_GT(next, at) << i;
        at = next;
    }
    // Spot checks from each section, including the sentence that replaces the check-in table when
    // there are no check-ins. The export time is the fixture's 19:45 UTC in local time.
    for (const char *expected :
         {"Funk- und Ereignisprotokoll", "14.09.2024", "Regionalliga Nord", "12500", "Kat. I - Rot",
          "1 : 1 (4:3 i. E.)", "18:30", "Waldstadion", "Schiedsrichterteam", "Erika Pfeife", "Verantwortliche",
          "Paula Chef", "Funk- und Ereignisprotokolle", "Jana Melder", "Check-in-/Check-out-Logs",
          "Keine Check-in/Check-out-Logs vorhanden.", "Unterschrift und Bestätigung", "Exportiert durch: Max Ordner",
          "Exportdatum: 14.09.2024 um 21:45"}) {
        EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected;
    }
    // Copy and search find the words as written: no ligature glyph stands for "ff", "fi" or "ffi".
    for (const char *word : {"Kickoff", "Anpfiff", "Auffahrt"}) {
        EXPECT_TRUE(all.contains(QLatin1String(word))) << word;
    }
    EXPECT_FALSE(all.contains(QRegularExpression(QStringLiteral("[\\x{FB00}-\\x{FB06}]"))));
    // The header of the log table repeats on the pages it continues onto.
    EXPECT_GE(all.count(QStringLiteral("Funkpartner")), 2);
    // A comment of only blanks shows no section.
    EXPECT_FALSE(all.contains(QStringLiteral("Kommentar")));
}

// Several games can share one document through targetDocument. A game that fails must leave no
// pages behind, so that the next one can still be appended.
TEST_F(ProtocolPdf, GamesAppendedToOneDocumentAndAFailedGameLeavesItUnchanged) {
    auto pdfService = service();
    ProtocolPdfRequest first = request();
    auto combined = runTask(pdfService.generateProtocolPdf(first));
    const int afterFirst = combined->pageCount();

    // A unit name that no page can hold fails this game only.
    ProtocolPdfRequest broken = request();
    broken.targetDocument = combined;
    // One table cell with 40000 letters grows taller than a page and cannot be placed.
    broken.gameUnits = {deployed(unit(QStringLiteral("u1"), QString(40000, QLatin1Char('W'))))};
    // Caught by hand instead of with EXPECT_THROW, because the error's code is checked too.
    try {
        runTask(pdfService.generateProtocolPdf(broken));
        FAIL() << "no failure";
    } catch (const pdf::PdfBlockTooTallError &error) {
        EXPECT_EQ(error.code(), pdf::PdfBlockTooTallError::errorCode);
    }
    EXPECT_EQ(combined->pageCount(), afterFirst);

    ProtocolPdfRequest second = request();
    second.game.homeTeam = QStringLiteral("Zweites Spiel");
    second.targetDocument = combined;
    // The service returns the document it was given, not a copy, so the caller's pointer stays
    // valid for further games.
    EXPECT_EQ(runTask(pdfService.generateProtocolPdf(second)).get(), combined.get());
    const QStringList texts = PdfOnDisk(combined->save()).pageTexts();
    ASSERT_EQ(texts.size(), combined->pageCount());
    // Qt replaces both %1 with the same number. The last page must read "n von n" for the whole
    // document, so the footers count across all games and not per game.
    EXPECT_TRUE(texts.last().contains(QStringLiteral("Seite %1 von %1").arg(texts.size())));
    EXPECT_TRUE(texts.join(QString()).contains(QStringLiteral("Zweites Spiel")));
}

TEST_F(ProtocolPdf, AFontThatCannotBeReadFailsTheGeneration) {
    // Must be set before service() is called, since the service gets a copy. Only paths containing
    // "Bold" fail; the others are read from the Qt resources, so the error can be traced to that
    // one font.
    readAsset = [](const QString &path) -> QByteArray {
        if (path.contains(QStringLiteral("Bold"))) {
            throw pdf::PdfFontError(QStringLiteral("missing"));
        }
        QFile file(QStringLiteral(":/") + path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    auto pdfService = service();
    EXPECT_THROW(runTask(pdfService.generateProtocolPdf(request())), pdf::PdfFontError);
}

} // namespace

namespace {

// Combines a long comment, a section title set by the caller and a published logo for the home
// team alone. The guest team has none, which must not disturb the generation.
TEST_F(ProtocolPdf, ALongCommentIsSplitIntoBoxesUnderTheCallersTitleAndLogosShowBesideTheTeams) {
    auto pdfService = service(true);
    const QString url = QStringLiteral("https://logos.example/home.png");
    logos.urls[QStringLiteral("FC Musterstadt 1910")] = QUrl(url);
    http->answers[url] = {200, imageBytes(QSize(64, 64), QColor(0x00, 0x33, 0x99))};
    ProtocolPdfRequest r = request();
    QString comment;
    // 40 sentences of 37 characters make 1480 characters. The numbers let the loop at the end
    // prove that no sentence is lost or moved where the text is split.
    for (int i = 0; i < 40; ++i) {
        comment += QStringLiteral("Satz %1 des Kommentars zum Spieltag. ").arg(i, 2, 10, QLatin1Char('0'));
    }
    r.settings = Json::object();
    r.settings["exportGamedayComment"] = true;
    r.settings["gamedayCommentText"] = comment;
    r.settings["gamedayCommentSectionTitle"] = "Comment";
    auto document = runTask(pdfService.generateProtocolPdf(r));
    // The logo source is set up once for the generation, not once for each of the two teams.
    EXPECT_EQ(logos.initialized, 1);
    const QString text = PdfOnDisk(document->save()).pageTexts().join(QLatin1Char('\n')).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Comment")));
    // The trailing blank matters: the comment itself contains "Kommentars", which a search for the
    // bare word would find. With the blank, only the default title could match.
    EXPECT_FALSE(text.contains(QStringLiteral("Kommentar ")));
    qsizetype at = -1;
    for (int i = 0; i < 40; ++i) {
        const qsizetype next = text.indexOf(QStringLiteral("Satz %1 ").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_GT(next, at) << i;
        at = next;
    }
}

// A club's logo prints on its own protocol although the club published none.
TEST_F(ProtocolPdf, TheHoldingClubsOwnLogoPrintsWhereNothingIsPublished) {
    auto pdfService = service(true);
    ProtocolPdfRequest r = request();
    // Generates the document and counts the images stored in the file with poppler's pdfimages, so
    // it sees what was really embedded.
    const auto imagesIn = [&](const ProtocolPdfRequest &req) {
        auto document = runTask(pdfService.generateProtocolPdf(req));
        const QStringList lines =
            PdfOnDisk(document->save()).run(QStringLiteral("pdfimages"), {QStringLiteral("-list")}).split('\n');
        // Two header lines, then one line per image.
        return std::count_if(lines.begin() + std::min<qsizetype>(2, lines.size()), lines.end(),
                             [](const QString &line) { return !line.trimmed().isEmpty(); });
    };
    // The baseline: without a logo the document holds no image at all, so the single image counted
    // later can only be the club's own logo.
    EXPECT_EQ(imagesIn(r), 0);
    logos.own[r.game.homeTeam] = QImage::fromData(imageBytes(QSize(64, 64), QColor(0x00, 0x33, 0x99)));
    EXPECT_EQ(imagesIn(r), 1);
    // The lookup is made for the organization that holds the game together with the team name, so
    // the logo comes from that club's own data.
    EXPECT_TRUE(logos.ownAsked.contains(r.game.organizationId + QLatin1Char('/') + r.game.homeTeam));
}

} // namespace
