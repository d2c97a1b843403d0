/*
 * Runs Qt's file dialogs as coroutines, one for a save path and one for files to open. Each call
 * builds its own dialog, connects its finished and destroyed signals to a shared Completion, opens
 * it and suspends until a value arrives. The handlers and the coroutine hold that Completion
 * through a shared_ptr, since the dialog can be gone before the coroutine resumes. Picked files
 * carry their bytes only on request; pickedFileBytes can read them later from the path.
 */
#include "platform/file_picker.h"

#include "utils/completion.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace quorvel {

QString fileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::Image:
        return QStringLiteral("image");
    case FileKind::Custom:
        return QStringLiteral("custom");
    case FileKind::Any:
        break;
    }
    return QStringLiteral("any");
}

// Empty bytes count like missing ones and lead to a read from the path. A file that cannot be
// opened and a file of zero length therefore both give an empty result.
QByteArray pickedFileBytes(const PickedFile &file) {
    QByteArray bytes = file.bytes.value_or(QByteArray());
    if (bytes.isEmpty() && !file.path.isEmpty()) {
        QFile reading(file.path);
        if (reading.open(QIODevice::ReadOnly)) {
            bytes = reading.readAll();
        }
    }
    return bytes;
}

QCoro::Task<QString> askSavePath(SavePathRequest request) {
    auto chosen = std::make_shared<Completion<QString>>();
    auto *dialog = new QFileDialog(request.window);
    dialog->setObjectName(request.objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.nameFilter.isEmpty()) {
        dialog->setNameFilter(request.nameFilter);
    }
    dialog->setDirectory(request.directory);
    dialog->selectFile(request.fileName);
    dialog->setWindowModality(request.window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int code) {
        // The selection is read while the dialog still exists; WA_DeleteOnClose removes it after
        // closing. The isEmpty check guards front(), which needs a non-empty list.
        const QStringList files = dialog->selectedFiles();
        chosen->setValue(code == QDialog::Accepted && !files.isEmpty() ? files.front() : QString());
    });
    // A dialog destroyed along with its parent window may never report finished; without this
    // value the coroutine would wait forever.
    QObject::connect(dialog, &QObject::destroyed, [chosen] { chosen->setValue(QString()); });
    dialog->open();
    auto waiting = Completion<QString>::wait(chosen);
    co_return co_await waiting;
}

namespace {
// Joins the patterns into one filter entry, so the extensions "pgn" and "fen" give "*.pgn *.fen"
// and the dialog shows both together. Any, and Custom without extensions, give an empty list, and
// pickFiles then sets no filter.
QStringList nameFilters(const FilePickRequest &request) {
    QStringList patterns;
    if (request.kind == FileKind::Image) {
        patterns = {QStringLiteral("*.png"), QStringLiteral("*.jpg"),  QStringLiteral("*.jpeg"),
                    QStringLiteral("*.gif"), QStringLiteral("*.webp"), QStringLiteral("*.bmp")};
    } else if (request.kind == FileKind::Custom && request.allowedExtensions) {
        for (const QString &ext : *request.allowedExtensions) {
            patterns.append(QStringLiteral("*.") + ext);
        }
    }
    if (patterns.isEmpty()) {
        return {};
    }
    return {patterns.join(QLatin1Char(' '))};
}
} // namespace

QCoro::Task<std::optional<FilePickerResult>> QtFilePicker::pickFiles(FilePickRequest request) {
    auto done = std::make_shared<Completion<QStringList>>();
    auto *dialog = new QFileDialog(request.window);
    dialog->setObjectName(QStringLiteral("file_picker_dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(request.allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = nameFilters(request);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
    }
    // Non-blocking: open() returns at once and locks only its window.
    dialog->setWindowModality(request.window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int code) {
        done->setValue(code == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    QObject::connect(dialog, &QObject::destroyed, [done] { done->setValue(QStringList()); });
    dialog->open();

    const QStringList paths = co_await Completion<QStringList>::wait(done);
    if (paths.isEmpty()) {
        co_return std::nullopt;
    }
    FilePickerResult result;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        PickedFile file{info.fileName(), info.absoluteFilePath(), info.size(), std::nullopt};
        if (request.withData) {
            QFile handle(path);
            if (!handle.open(QIODevice::ReadOnly)) {
                // One unreadable file fails the whole pick: the results gathered so far are
                // dropped and the awaiting caller gets the exception.
                throw FilePickerPlatformError(QStringLiteral("read_failed"), handle.errorString());
            }
            file.bytes = handle.readAll();
        }
        result.files.append(std::move(file));
    }
    co_return result;
}

} // namespace quorvel
