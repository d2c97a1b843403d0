#pragma once

#include "utils/errors.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

// A file name for a shared photo that is safe on every desktop: the last segment of the
// uploaded name, cut to letters, digits, "-", "_" and ".", without a leading dot, a reserved
// device name or an empty stem; otherwise "photo_<uuid>.jpg" with the photo's id when that is a
// UUID, else a fresh one.
QString sanitizedShareFileName(const std::optional<QString> &originalFilename, const QString &photoId);

// The share target cannot take the file (no destination, copy failed).
class ShareFailed : public AppException {
public:
    ShareFailed(QString code, const QString &message) : AppException(message), _code(std::move(code)) {}
    QString code() const { return _code; }

private:
    QString _code;
};

// Hands one file to the platform's way of sharing, anchored at a rectangle on screen.
class ShareTarget {
public:
    virtual ~ShareTarget() = default;
    // Completes when the file has been handed over or the user closed the sheet; raises
    // ShareFailed when the platform could not take it.
    virtual QCoro::Task<void> shareFile(QString path, QRect anchor, QPointer<QWidget> window) = 0;
};

// The desktop has no share sheet: a save dialog copies the file where the user chooses.
class DesktopShareTarget final : public ShareTarget {
public:
    QCoro::Task<void> shareFile(QString path, QRect anchor, QPointer<QWidget> window) override;
};

} // namespace quorvel
