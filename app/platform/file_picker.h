#pragma once

#include "utils/errors.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

enum class FileKind { Any, Image, Custom };
QString fileKindName(FileKind kind); // "any", "image", "custom"

struct PickedFile {
    QString name;
    QString path;
    qint64 size = 0;
    std::optional<QByteArray> bytes; // only when asked for
};

// The bytes the picker handed over, otherwise the file read from its path; empty when neither
// gives any, so that each caller says "unreadable" its own way.
QByteArray pickedFileBytes(const PickedFile &file);

struct FilePickerResult {
    QList<PickedFile> files;
};

struct FilePickRequest {
    FileKind kind = FileKind::Any;
    std::optional<QStringList> allowedExtensions; // without the dot
    bool allowMultiple = false;
    bool withData = false;
    QPointer<QWidget> window; // locked while the dialog is open
};

// The platform dialog failed with its own error code.
class FilePickerPlatformError : public AppException {
public:
    FilePickerPlatformError(QString code, const QString &message) : AppException(message), _code(std::move(code)) {}
    QString code() const { return _code; }

private:
    QString _code;
};

// The platform offers no file dialog at all.
class FilePickerMissingPlatform : public AppException {
public:
    using AppException::AppException;
};

// The platform's file selection dialog. Completes with the picked files, or nullopt when the
// user cancelled; never blocks the event loop.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    virtual QCoro::Task<std::optional<FilePickerResult>> pickFiles(FilePickRequest request) = 0;
};

// A save dialog over window (window-modal; application-modal without one).
struct SavePathRequest {
    QPointer<QWidget> window;
    QString objectName;
    QString directory;
    QString fileName;
    QString nameFilter; // every file when empty
};
// The chosen path, or empty when the user cancelled or the dialog went away; never blocks the
// event loop.
QCoro::Task<QString> askSavePath(SavePathRequest request);

// The Qt file dialog, window-modal over the request's window.
class QtFilePicker final : public FilePicker {
public:
    QCoro::Task<std::optional<FilePickerResult>> pickFiles(FilePickRequest request) override;
};

} // namespace quorvel
