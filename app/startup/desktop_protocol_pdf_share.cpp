/*
 * Hands a finished protocol PDF to the PDF share dialog, placed over whichever window is active at
 * that moment.
 */
#include "startup/desktop_protocol_pdf_share.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace quorvel {

QCoro::Task<void> DesktopProtocolPdfShare::share(QByteArray bytes, QString fileName) {
    auto sharing =
        _share.sharePdf(std::move(bytes), std::move(fileName), QPointer<QWidget>(QApplication::activeWindow()));
    co_await sharing;
}

} // namespace quorvel
