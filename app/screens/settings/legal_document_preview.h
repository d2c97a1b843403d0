#pragma once

#include "services/legal/legal_document_backend.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

namespace quorvel {

// Opens the current published version of a legal document (or its bundled PDF when nothing with
// a file is published) in the full-screen preview over context. Never fails towards its caller:
// a document that cannot be loaded is told on context, when it is still shown.
QCoro::Task<void> openLatestLegalDocumentPreview(QPointer<QWidget> context, LegalDocumentBackend &backend,
                                                 QString documentKey, QString title);

} // namespace quorvel
