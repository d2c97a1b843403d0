#pragma once

#include "utils/errors.h"

#include <QByteArray>
#include <QString>

namespace quorvel {

// The system's PDF viewer could not be given the document (no file, no viewer for PDFs).
class PdfViewerError : public AppException {
public:
    static inline const QString notOpened = QStringLiteral("pdf_viewer_not_opened");
    explicit PdfViewerError(const QString &message) : AppException(message, notOpened) {}
};

// Writes the bytes to a file named after title (safePdfFileName) in the user's temporary folder
// and opens it with the program the system gives PDFs. Raises PdfViewerError.
void openPdfInSystemViewer(const QByteArray &bytes, const QString &title);

} // namespace quorvel
