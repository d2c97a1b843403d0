/*
 * Builds portable file names for shared photos and carries out a share by copying a file to a
 * place the user picks. The two parts do not call each other: the save dialog suggests the name
 * the source file already has, so a caller who wants a cleaned name must give the file that name
 * first.
 */
#include "platform/share_target.h"

#include "platform/file_picker.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

namespace quorvel {

namespace {

constexpr int kMaxShareNameLength = 100;

bool reservedDeviceName(const QString &name) {
    // Windows opens a device, not a file, for these stems whatever the extension.
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|CLOCK\\$|COM[0-9]|LPT[0-9])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Only the text before the first dot counts: "nul.tar.gz" is reserved, "console.jpg" is not.
    const QString stem = name.section(QLatin1Char('.'), 0, 0);
    return reserved.match(stem).hasMatch();
}

QString fallbackShareName(const QString &photoId) {
    // Text that is no UUID parses to a null id, as does the all-zero UUID; both get a random name
    // that differs from call to call.
    const QUuid id = QUuid::fromString(photoId.trimmed());
    const QUuid chosen = id.isNull() ? QUuid::createUuid() : id;
    return QStringLiteral("photo_") + chosen.toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
}

} // namespace

QString sanitizedShareFileName(const std::optional<QString> &originalFilename, const QString &photoId) {
    QString name = originalFilename.value_or(QString());
    // Both separators are tried on every system, since the name may come from another one. A name
    // ending in a separator becomes empty and gets the fallback.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) {
        name = name.mid(cut + 1);
    }
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                             (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                             c == QLatin1Char('_') || c == QLatin1Char('.');
        if (allowed) {
            safe.append(c);
        } else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) {
            safe.append(QLatin1Char('_'));
        }
    }
    // No hidden file, no "." or "..", no trailing dot that Windows would drop.
    while (safe.startsWith(QLatin1Char('.'))) {
        safe.remove(0, 1);
    }
    while (safe.endsWith(QLatin1Char('.'))) {
        safe.chop(1);
    }
    if (safe.size() > kMaxShareNameLength) {
        const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
        // An extension of up to 10 characters, dot included, survives the cut: 120 characters
        // ending in ".jpeg" become 95 plus 5.
        const QString extension = dot > 0 && safe.size() - dot <= 10 ? safe.mid(dot) : QString();
        safe = safe.left(kMaxShareNameLength - extension.size()) + extension;
    }
    static const QRegularExpression meaningful(QStringLiteral("[A-Za-z0-9]"));
    const QString stem = safe.section(QLatin1Char('.'), 0, 0);
    // A stem without a letter or digit, as in "___.jpg", says nothing and is replaced too.
    if (safe.isEmpty() || !meaningful.match(stem).hasMatch() || reservedDeviceName(safe)) {
        return fallbackShareName(photoId);
    }
    return safe;
}

QCoro::Task<void> DesktopShareTarget::shareFile(QString path, QRect, QPointer<QWidget> window) {
    if (!QFileInfo::exists(path)) {
        throw ShareFailed(QStringLiteral("missing_file"), QStringLiteral("The file to share does not exist"));
    }
    auto asking = askSavePath({window, QStringLiteral("share_target_dialog"),
                               QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                               QFileInfo(path).fileName(), QString()});
    const QString target = co_await asking;
    // An empty answer means no destination was chosen, which ends the share without an error.
    if (target.isEmpty()) {
        co_return;
    }
    // Choosing the source itself is already done; going on would delete it before the copy.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(path).absoluteFilePath()) {
        co_return;
    }
    // QFile::copy never overwrites, so an existing target has to go first.
    if (QFile::exists(target) && !QFile::remove(target)) {
        throw ShareFailed(QStringLiteral("copy_failed"), QStringLiteral("The chosen file could not be replaced"));
    }
    if (!QFile::copy(path, target)) {
        throw ShareFailed(QStringLiteral("copy_failed"), QStringLiteral("The photo could not be saved there"));
    }
}

} // namespace quorvel
