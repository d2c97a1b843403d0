/*
 * Hands a PDF held in memory to the system's viewer by way of a file in a temporary subfolder.
 * Each step that fails throws, and the file is left in place because the viewer reads it after the
 * call returns.
 */
#include "platform/system_pdf_viewer.h"

#include "platform/pdf_pages.h"
#include "platform/pdf_share.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

namespace quorvel {

void openPdfInSystemViewer(const QByteArray &bytes, const QString &title) {
    if (bytes.isEmpty()) {
        throw PdfViewerError(QStringLiteral("The PDF is empty."));
    }
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(QStringLiteral("quorvel-pdf"));
    if (!QDir().mkpath(folder)) {
        throw PdfViewerError(QStringLiteral("The temporary folder for PDFs cannot be made."));
    }
    const QString path = QDir(folder).filePath(safePdfFileName(title));
    QFile file(path);
    // Flushing here brings out a late write error, such as a full disk, which close would not
    // return. A file of the same name is overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        throw PdfViewerError(QStringLiteral("The PDF cannot be written for the viewer."));
    }
    file.close();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        throw PdfViewerError(QStringLiteral("No program opens PDF files."));
    }
}

void PdfRasterizer::openInSystemViewer(const QByteArray &bytes, const QString &title) {
    openPdfInSystemViewer(bytes, title);
}

} // namespace quorvel
