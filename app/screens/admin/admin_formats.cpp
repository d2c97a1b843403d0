/*
 * Turns the values of the console's rows into the text, colours and sort order its screens show.
 * Missing or unreadable input mostly ends in a fixed fallback: a dash, a question mark or the raw
 * text. Some functions rest on others: the contrast rules on adminLuminance(), the member order on
 * adminParseMemberNumber(), the member search on adminMemberDisplayName(). The current time is
 * passed in where it is needed, so the same arguments give the same duration.
 */
#include "screens/admin/admin_formats.h"

#include "services/admin/supabase_admin_ops_service.h"
#include "services/supabase/supabase_service.h"
#include "utils/timestamp.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quorvel::admin {

namespace {

// Undoes the sRGB curve for one channel of 0 to 255. Values up to 10 (10 / 255 = 0.0392) take the
// straight part, 11 and above the power curve.
double adminFormatsChannel(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::optional<QDateTime> adminFormatsLocalMoment(const QString &text) {
    const std::optional<Timestamp> moment = Timestamp::tryParse(text.trimmed());
    if (!moment) {
        return std::nullopt;
    }
    return moment->toQDateTime().toLocalTime();
}

} // namespace

QString adminFormatBytes(double bytes) {
    // Written as a negation so that NaN, for which every comparison is false, also gives "0 B".
    if (!(bytes >= 1)) {
        return QStringLiteral("0 B");
    }
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = bytes;
    int divisions = 0;
    // The limit of four divisions keeps the index inside units, so larger sizes stay in TB. 1536
    // is divided once and reads "1.50 KB"; 10240 reads "10.0 KB".
    while (value >= 1024 && divisions < 4) {
        value /= 1024;
        ++divisions;
    }
    return QString::number(value, 'f', value >= 10 ? 1 : 2) + QLatin1Char(' ') + QLatin1String(units[divisions]);
}

double adminLuminance(const QColor &colour) {
    return 0.2126 * adminFormatsChannel(colour.red()) + 0.7152 * adminFormatsChannel(colour.green()) +
           0.0722 * adminFormatsChannel(colour.blue());
}

double adminContrastRatio(const QColor &a, const QColor &b) {
    const double la = adminLuminance(a);
    const double lb = adminLuminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter and the result
    // runs from 1 (equal) to 21 (black and white). The 0.05 also keeps black from dividing by
    // zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor adminReadableTextColor(const QColor &primary, const QColor &secondary) {
    if (adminContrastRatio(primary, secondary) >= 3.0) {
        return secondary;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // A tie goes to black. With both colours white the first test fails at a ratio of 1, and black
    // wins here with 21.
    return adminContrastRatio(primary, black) >= adminContrastRatio(primary, white) ? black : white;
}

bool adminAvatarNeedsBorder(const QColor &primary, const QColor &secondary) {
    return adminLuminance(primary) >= 0.95 && adminLuminance(secondary) >= 0.95;
}

std::optional<QColor> adminParseColor(const QString &text) {
    QString number = text;
    // "#1a2b3c" becomes "0xff1a2b3c", which is opaque. "#801a2b3c" becomes "0xff801a2b3c", whose
    // extra leading ff is cut off by the mask below, leaving the text's own alpha of 80.
    number.replace(QLatin1Char('#'), QStringLiteral("0xff"));
    bool ok = false;
    qulonglong value = 0;
    if (number.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        value = number.mid(2).toULongLong(&ok, 16);
    } else {
        value = number.toULongLong(&ok, 10);
    }
    if (!ok || number.isEmpty()) {
        return std::nullopt;
    }
    const auto argb = static_cast<quint32>(value & 0xFFFFFFFFULL);
    QColor colour;
    // setRgba() keeps the alpha byte; building a QColor straight from the number would drop it.
    colour.setRgba(argb);
    return colour;
}

QString adminOrganizationInitials(const QString &name) {
    // Compiled once: a list of a thousand clubs asks for a thousand avatars.
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList pieces = name.trimmed().split(spaces, Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return QStringLiteral("?");
    }
    // "Alpha Beta Gamma" gives "AG"; a single word gives one letter, not the same letter twice.
    QString initials = pieces.front().left(1);
    if (pieces.size() > 1) {
        initials += pieces.back().left(1);
    }
    return initials.toUpper();
}

QString adminOrganizationLetter(const QString &abbreviation, const QString &name) {
    const QString source = abbreviation.trimmed().isEmpty() ? name.trimmed() : abbreviation.trimmed();
    return source.isEmpty() ? QStringLiteral("?") : source.left(1).toUpper();
}

QString adminFormatDateTime(const QString &text) {
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("-");
    }
    const std::optional<QDateTime> local = adminFormatsLocalMoment(text);
    return local ? local->toString(QStringLiteral("dd.MM.yyyy HH:mm")) : text;
}

QString adminFormatGameDate(const QString &text) {
    if (text.isEmpty()) {
        return QStringLiteral("-");
    }
    const std::optional<Timestamp> moment = Timestamp::tryParse(text.trimmed());
    if (!moment) {
        return text;
    }
    // The day as written: a time stamp's own date part, not moved into this device's zone.
    const QDate day = QDate::fromString(text.trimmed().left(10), Qt::ISODate);
    // "2024-05-01T23:30:00Z" gives 01.05.2024 even on a device where it is already the 2nd. The
    // parsed moment's own date serves only when the first ten characters are no ISO date.
    return (day.isValid() ? day : moment->calendarDate()).toString(QStringLiteral("dd.MM.yyyy"));
}

QString adminFormatMemberDate(const QString &text, bool rawWhenUnreadable) {
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("-");
    }
    const std::optional<QDateTime> local = adminFormatsLocalMoment(text);
    if (!local) {
        // The flag matters only here: a blank text has already returned the dash.
        return rawWhenUnreadable ? text : QStringLiteral("-");
    }
    return local->toString(QStringLiteral("dd.MM.yyyy"));
}

QString adminGameMatchup(const AdminGame &game) {
    const QString home = game.homeTeam.trimmed();
    const QString guest = game.guestTeam.trimmed();
    if (home.isEmpty() && guest.isEmpty()) {
        return AdminText::t("adminGamesUnknown");
    }
    // With one team missing the other stands alone, without the "vs".
    if (home.isEmpty() || guest.isEmpty()) {
        return home.isEmpty() ? guest : home;
    }
    return home + QStringLiteral(" vs ") + guest;
}

AdminStatus adminGameStatusKind(const QString &status) {
    const QString s = status.toLower();
    if (s == QLatin1String("first_half") || s == QLatin1String("halftime") || s == QLatin1String("second_half")) {
        return AdminStatus::warning;
    }
    if (s == QLatin1String("fulltime") || s == QLatin1String("gameday_finish")) {
        return AdminStatus::success;
    }
    // Scheduled, preparation and any status not named above share the neutral kind.
    return AdminStatus::info;
}

QString adminGameStatusLabel(const QString &status, bool overview) {
    const QString s = status.toLower();
    if (s == QLatin1String("scheduled")) {
        return AdminText::t("adminGamesStatusScheduled");
    }
    if (s == QLatin1String("preparation")) {
        return AdminText::t("adminGamesStatusPreparation");
    }
    if (s == QLatin1String("first_half")) {
        return AdminText::t(overview ? "adminGamesStatusFirstHalfLong" : "adminGamesStatusFirstHalf");
    }
    if (s == QLatin1String("halftime")) {
        return AdminText::t("adminGamesStatusHalftime");
    }
    if (s == QLatin1String("second_half")) {
        return AdminText::t(overview ? "adminGamesStatusSecondHalfLong" : "adminGamesStatusSecondHalf");
    }
    if (s == QLatin1String("fulltime")) {
        return AdminText::t("adminGamesStatusFulltime");
    }
    if (s == QLatin1String("gameday_finish")) {
        return AdminText::t(overview ? "adminGamesStatusFinished" : "adminGamesStatusCompleted");
    }
    // An unknown status is shown as it came, in its own case, not in the lowered copy used for
    // comparing.
    return status.isEmpty() ? QStringLiteral("-") : status;
}

QString adminFormatClock(const QString &text) {
    if (text.isEmpty()) {
        return QStringLiteral("-");
    }
    const QStringList pieces = text.split(QLatin1Char(':'));
    if (pieces.size() < 2) {
        return text;
    }
    // Drops the seconds: "19:30:00" gives "19:30".
    return pieces[0] + QLatin1Char(':') + pieces[1];
}

QString adminGameScore(const AdminGame &game) {
    if (!game.homeScore && !game.guestScore) {
        return QStringLiteral("-");
    }
    // One known side is enough for a score: 2 and nothing read "2 : -".
    return game.homeScore.value_or(QStringLiteral("-")) + QStringLiteral(" : ") +
           game.guestScore.value_or(QStringLiteral("-"));
}

QString adminGameDuration(const AdminGame &game, const QDateTime &nowUtc) {
    const QString &kickoff = game.kickoffAt;
    if (kickoff.isEmpty()) {
        return QStringLiteral("-");
    }
    const std::optional<Timestamp> start = Timestamp::tryParse(kickoff);
    if (!start) {
        return QStringLiteral("-");
    }
    const QString &fullTime = game.fullTimeAt;
    // A game without a full time counts up to now; one whose full time cannot be read gives the
    // dash instead of a running count.
    Timestamp end = Timestamp::fromQDateTime(nowUtc);
    if (!fullTime.isEmpty()) {
        const std::optional<Timestamp> parsed = Timestamp::tryParse(fullTime);
        if (!parsed) {
            return QStringLiteral("-");
        }
        end = *parsed;
    }
    const qint64 minutes = start->microsTo(end) / (60LL * 1000 * 1000);
    // The sign is tested on the microseconds, because the division cuts towards zero: an end 30
    // seconds before kick-off would otherwise pass as 0 minutes.
    if (start->microsTo(end) < 0) {
        return QStringLiteral("-");
    }
    return QString::number(minutes) + QStringLiteral(" Min");
}

QString adminMemberDisplayName(const AdminMember &member) {
    const QString name = (member.firstName.trimmed() + QLatin1Char(' ') + member.lastName.trimmed()).trimmed();
    return name.isEmpty() ? QStringLiteral("Unknown user") : name;
}

bool adminIsPrivateAccount(const AdminMember &member) {
    return member.accountType == QLatin1String("private") ||
           member.organizationId == SupabaseAdminOpsService::privatePoolId;
}

// Splits "12-0034" into 12 and 34. Anything else, including digits too long for 64 bits, gives
// nothing and so sorts as plain text.
std::optional<std::pair<qint64, qint64>> adminParseMemberNumber(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)-(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool clubOk = false;
    bool numberOk = false;
    const qint64 club = match.captured(1).toLongLong(&clubOk);
    const qint64 number = match.captured(2).toLongLong(&numberOk);
    if (!clubOk || !numberOk) {
        return std::nullopt;
    }
    return std::pair{club, number};
}

// Compares as numbers, so "2-9" comes before "2-10" and "2-10" before "10-1". "2-07" and "2-7"
// count as equal, although their texts differ.
int adminCompareMemberNumbers(const QString &a, const QString &b) {
    const auto pa = adminParseMemberNumber(a);
    const auto pb = adminParseMemberNumber(b);
    if (pa && pb) {
        if (pa->first != pb->first) {
            return pa->first < pb->first ? -1 : 1;
        }
        if (pa->second != pb->second) {
            return pa->second < pb->second ? -1 : 1;
        }
        return 0;
    }
    if (pa || pb) {
        return pa ? -1 : 1;
    }
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool adminMemberNumberLess(const QString &a, const QString &b) {
    return adminCompareMemberNumbers(a, b) < 0;
}

bool adminMemberMatches(const AdminMember &member, const QString &query) {
    const QString wanted = query.trimmed().toLower();
    if (wanted.isEmpty()) {
        return true;
    }
    // The fields are joined with spaces and searched as one text, so a query may run across two of
    // them: "lee 12" finds Ann Lee with number 12-7. A member without a name is found by the
    // placeholder words.
    const QString haystack = QStringList{adminMemberDisplayName(member), member.memberNumber, member.email,
                                         member.phoneE164, member.organizationName}
                                 .join(QLatin1Char(' '))
                                 .toLower();
    return haystack.contains(wanted);
}

QString adminShortError(std::exception_ptr error) {
    return AdminText::t(SupabaseService::isNetworkLikeError(error) ? "adminKitErrorNetwork" : "adminKitErrorGeneric");
}

} // namespace quorvel::admin
