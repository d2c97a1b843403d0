#pragma once

#include "models/radio_protocol.h"
#include "utils/pdf/pdf_layout.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace quorvel {

class PdfDocumentShare;

// The final radio log of one session as a PDF, German in every language. Offered only once the
// backend finished the session's final analysis.
class RadioProtocolPdfService {
public:
    static inline const QString kNotReadyCode = QStringLiteral("radio_protocol_pdf_not_ready");

    // readAsset: the bytes of a bundled file such as "assets/fonts/NotoSans-Regular.ttf";
    // default: the application's resources.
    explicit RadioProtocolPdfService(PdfDocumentShare *share = nullptr,
                                     std::function<QByteArray(const QString &)> readAsset = {});

    // Throws StateError (kNotReadyCode) unless the session's analysis is "ready".
    QByteArray build(const QList<RadioProtocolEntry> &entries, const RadioProtocolSession &session) const;
    QCoro::Task<void> share(QList<RadioProtocolEntry> entries, RadioProtocolSession session, QPointer<QWidget> window);

    // The cleaning of every table cell: the standard font's character set has no dashes, dots
    // or replacement marks, and stray control characters would break the row.
    static QString pdfSafe(const QString &text);
    // "KI-Funkprotokoll_" + the title with every run of other characters than letters (umlauts
    // included), digits, "_" and "-" as one "_" + ".pdf".
    static QString fileNameFor(const QString &title);
    // The table's rows: final entries joined as the display joins them, by start offset.
    static QList<RadioProtocolEntry> rowsOf(const QList<RadioProtocolEntry> &entries);

private:
    QByteArray asset(const QString &path) const;

    PdfDocumentShare *_share;
    std::function<QByteArray(const QString &)> _readAsset;
};

} // namespace quorvel
