#pragma once

#include "screens/admin/ui/admin_kit.h"
#include "services/admin/admin_rows.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

// How the administration console writes sizes, dates, colours, games and members. Pure functions,
// so that every screen of the console shows a value the same way.
namespace quorvel::admin {

// "0 B" below 1; otherwise divided by 1024 up to TB, one decimal from 10 on, two below.
QString adminFormatBytes(double bytes);

// WCAG relative luminance (alpha ignored) and the contrast ratio of two colours.
double adminLuminance(const QColor &colour);
double adminContrastRatio(const QColor &a, const QColor &b);
// The initials' colour on a club's avatar: the secondary colour when it stands out (ratio of at
// least 3) from the primary, else black or white, whichever stands out more.
QColor adminReadableTextColor(const QColor &primary, const QColor &secondary);
// Both colours nearly white: the avatar needs a border to be seen on a white card.
bool adminAvatarNeedsBorder(const QColor &primary, const QColor &secondary);
// "#rrggbb" (or "#aarrggbb"); a text without "#" is read as a number, so "123456" is a fully
// transparent colour; nothing for a text that does not parse.
std::optional<QColor> adminParseColor(const QString &text);
// The first letters of the first and last word, upper-cased; "?" for a blank name.
QString adminOrganizationInitials(const QString &name);
// The overview's header letter: the abbreviation's first letter, else the name's, else "?".
QString adminOrganizationLetter(const QString &abbreviation, const QString &name);

// "dd.MM.yyyy HH:mm" in local time; "-" for a blank text, the text unchanged when it is no time stamp.
QString adminFormatDateTime(const QString &text);
// "dd.MM.yyyy" of the date as written (no time-zone shift); "-" when blank, unchanged when no date.
QString adminFormatGameDate(const QString &text);
// "dd.MM.yyyy" in local time; "-" when blank; an unreadable value gives itself, or "-" when
// rawWhenUnreadable is false.
QString adminFormatMemberDate(const QString &text, bool rawWhenUnreadable);

// A game as the console shows it.
QString adminGameMatchup(const AdminGame &game);
AdminStatus adminGameStatusKind(const QString &status);
// The list's and the overview's labels differ for the phases in English only.
QString adminGameStatusLabel(const QString &status, bool overview);
QString adminFormatClock(const QString &text);
QString adminGameScore(const AdminGame &game);
// Whole minutes from kick-off to full time (or now), "111 Min"; "-" without a kick-off or when
// the end lies before it.
QString adminGameDuration(const AdminGame &game, const QDateTime &nowUtc);

// A member as the console shows it.
QString adminMemberDisplayName(const AdminMember &member);
// A private account: its type says so, or it belongs to the private-account pool.
bool adminIsPrivateAccount(const AdminMember &member);
std::optional<std::pair<qint64, qint64>> adminParseMemberNumber(const QString &text);
// Numbers of the form club-number first, by club then number; others after, by their text.
bool adminMemberNumberLess(const QString &a, const QString &b);
int adminCompareMemberNumbers(const QString &a, const QString &b);
// The query (trimmed, any case) in the name, number, e-mail, phone or club name.
bool adminMemberMatches(const AdminMember &member, const QString &query);

// The short words of a failed load or save, by the failure's type: a network failure or anything else.
QString adminShortError(std::exception_ptr error);

} // namespace quorvel::admin
