#pragma once

#include "platform/pdf_pages.h"
#include "utils/lifetime_guard.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <optional>

namespace quorvel {

// A PDF held in memory drawn page by page at 96 dots per inch. A newer byte array, or the state's
// end, makes an older drawing drop what it still brings.
class PdfViewerState : public QObject {
    Q_OBJECT

public:
    static constexpr double kDotsPerInch = 96.0;

    PdfViewerState(PdfRasterizer &rasterizer, QByteArray bytes, QObject *parent = nullptr);
    ~PdfViewerState() override;

    // Another byte array (not merely other contents) drops the pages drawn and is true; the same
    // array changes nothing.
    bool setBytes(QByteArray bytes);
    // Draws the pages of the current bytes; where the build draws none, the loading just ends.
    void startRendering();

    PdfRasterizer &rasterizer() const { return _rasterizer; }
    const QByteArray &bytes() const { return _bytes; }
    // The PNG images of the pages drawn so far, in page order.
    const QList<QByteArray> &pages() const { return _pages; }
    bool loading() const { return _loading; }
    const std::optional<QString> &errorText() const { return _errorText; }
    int generation() const { return _generation; }

signals:
    void changed();
    // The next page of the current drawing, before changed().
    void pageAdded(const QImage &page);

private:
    QCoro::Task<void> renderPages();

    PdfRasterizer &_rasterizer;
    QByteArray _bytes;
    QList<QByteArray> _pages;
    bool _loading = true;
    std::optional<QString> _errorText;
    int _generation = 0;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
