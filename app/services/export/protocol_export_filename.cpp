/*
 * Builds German file names for single-game PDFs, their attachments and batches as a date part,
 * cleaned team names and a suffix joined by underscores. Each public builder is a pure function of
 * its arguments. Team names pass through _safePart one by one and are then joined by
 * _safeTeamPair, while date parts and the batch extension are inserted as they come.
 */
#include "services/export/protocol_export_filename.h"

#include "utils/game_display_formatters.h"

#include <QRegularExpression>

namespace quorvel {

namespace protocol_filename_detail {

// Once the runs are collapsed, at most one underscore is left at each end, so removing a single
// character per side is enough. "__A__B_" becomes "_A_B_" and then "A_B"; a text of underscores
// alone ends up empty.
QString collapseAndTrimUnderscores(QString text) {
    static const QRegularExpression runs(QStringLiteral("_+"));
    text.replace(runs, QStringLiteral("_"));
    if (text.startsWith(QLatin1Char('_'))) {
        text.remove(0, 1);
    }
    if (text.endsWith(QLatin1Char('_'))) {
        text.chop(1);
    }
    return text;
}

} // namespace protocol_filename_detail

using namespace protocol_filename_detail;

QString ProtocolExportFilename::_two(int number) {
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

// The calendar day is taken after conversion to local time, so 23:30 UTC on 13 September gives
// "14.09." on a device two hours ahead.
QString ProtocolExportFilename::_date(const Timestamp &date) {
    const QDate local = date.toQDateTime().toLocalTime().date();
    return _two(local.day()) + QLatin1Char('.') + _two(local.month()) + QLatin1Char('.') +
           QStringLiteral("%1").arg(local.year(), 4, 10, QLatin1Char('0'));
}

QString ProtocolExportFilename::_timestamp(const Timestamp &time) {
    const QTime local = time.toQDateTime().toLocalTime().time();
    return _date(time) + QLatin1Char('_') + _two(local.hour()) + QLatin1Char('.') + _two(local.minute());
}

// Each run of other characters becomes one underscore: "SV Beispiel e.V." turns into
// "SV_Beispiel_e_V_" and, trimmed, "SV_Beispiel_e_V".
QString ProtocolExportFilename::_safePart(const QString &teamName) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9ÄÖÜäöüß_-]+"));
    QString text = teamName.trimmed();
    text.replace(unsafe, QStringLiteral("_"));
    return collapseAndTrimUnderscores(text);
}

// The second clean-up matters when a team name reduces to nothing: the joining underscore would
// otherwise stay at the edge.
QString ProtocolExportFilename::_safeTeamPair(const QString &homeTeam, const QString &guestTeam) {
    return collapseAndTrimUnderscores(_safePart(homeTeam) + QLatin1Char('_') + _safePart(guestTeam));
}

// The result carries its own dot. Only the text after the last dot counts, so "scan.tar.GZ" gives
// ".gz"; a trailing dot, or an extension that is too long or has other characters, falls through
// to the file type.
QString ProtocolExportFilename::_safeExtension(const std::optional<QString> &uploadedName, const QString &fileType) {
    static const QRegularExpression acceptable(QStringLiteral("^[a-z0-9]{1,8}$"));
    const QString name = uploadedName.value_or(QString()).trimmed();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && dot < name.size() - 1) {
        const QString extension = name.mid(dot + 1).toLower();
        if (acceptable.match(extension).hasMatch()) {
            return QLatin1Char('.') + extension;
        }
    }
    const QString type = fileType.toLower();
    if (type == QLatin1String("photo")) {
        return QStringLiteral(".jpg");
    }
    if (type == QLatin1String("video")) {
        return QStringLiteral(".mp4");
    }
    if (type == QLatin1String("audio")) {
        return QStringLiteral(".m4a");
    }
    return QString();
}

QString ProtocolExportFilename::gameDatePart(const Game &game) {
    return game.gameDate ? GameDisplayFormatters::germanGameDay(game.gameDate) : QStringLiteral("ohne_Datum");
}

QString ProtocolExportFilename::gamePdf(const Game &game) {
    return gameDatePart(game) + QLatin1Char('_') + _safeTeamPair(game.homeTeam, game.guestTeam) +
           QStringLiteral(".pdf");
}

QString ProtocolExportFilename::directGamePdf(const Timestamp &date, const QString &homeTeam,
                                              const QString &guestTeam) {
    return _date(date) + QLatin1Char('_') + _safeTeamPair(homeTeam, guestTeam) + QStringLiteral(".pdf");
}

QString ProtocolExportFilename::gameAttachment(const QString &fileType, const Game &game, int number,
                                               const std::optional<QString> &uploadedName) {
    return gameDatePart(game) + QLatin1Char('_') + _safeTeamPair(game.homeTeam, game.guestTeam) +
           QStringLiteral("_Anlage_") + QString::number(number) + _safeExtension(uploadedName, fileType);
}

// The extension is passed without a dot, unlike the result of _safeExtension.
QString ProtocolExportFilename::batch(const QString &extension, const Timestamp &time) {
    return QStringLiteral("Spielprotokolle_") + _timestamp(time) + QLatin1Char('.') + extension;
}

} // namespace quorvel
