#pragma once

#include "platform/pdf_share.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QWidget;

namespace quorvel {

// A PDF held in memory and its share under the title's name.
class PdfPreviewState : public QObject {
    Q_OBJECT

public:
    PdfPreviewState(PdfDocumentShare *share, QByteArray bytes, QString title, QObject *parent = nullptr);
    ~PdfPreviewState() override;

    const QByteArray &bytes() const { return _bytes; }
    const QString &title() const { return _title; }
    // Hands the PDF to the platform over window; completes when the share sheet was closed or
    // failed (announced by shareFailed).
    QCoro::Task<void> share(QPointer<QWidget> window);

signals:
    void shareFailed(const QString &message);

private:
    PdfDocumentShare *_share;
    QByteArray _bytes;
    QString _title;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
