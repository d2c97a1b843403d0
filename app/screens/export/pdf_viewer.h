#pragma once

#include "platform/pdf_pages.h"
#include "screens/export/pdf_viewer_state.h"

#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace quorvel {

// The page images one below the other, each as wide as the view less 16 on a white card, at a
// zoom the view applies when it paints.
// The page a PDF screen shows while it works: a slim running bar in its middle, named for the
// tests and the screen reader.
QWidget *pdfBusyPage(const QString &barObjectName, const QString &accessibleName, QWidget *parent);

class PdfPageColumn : public QWidget {
    Q_OBJECT

public:
    explicit PdfPageColumn(QWidget *parent = nullptr);
    void setPages(QList<QPixmap> pages);
    void appendPage(const QPixmap &page);
    void clearPages();
    // The column's layout width (the visible width) and the zoom; resizes the widget to the result.
    void setLayoutWidth(int width);
    void setZoom(double zoom);
    int pageCount() const { return int(_pages.size()); }
    // The height of the column at zoom 1.
    double unscaledHeight() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void resizeToContent();

    QList<QPixmap> _pages;
    int _width = 0;
    double _zoom = 1.0;
};

// A PDF held in memory as page images in a zoomable, pannable column. The pages are drawn once
// per byte array at 96 dots per inch and shown as they arrive; zooming and resizing only scale
// them. A newer byte array, or the viewer's end, makes an older drawing drop what it still brings.
// Where the build draws no pages (Windows), it shows a text and a button that opens the document
// in the system's PDF viewer instead.
class ZoomablePdfViewer : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 5.0;
    static constexpr double kDotsPerInch = PdfViewerState::kDotsPerInch;

    ZoomablePdfViewer(PdfRasterizer &rasterizer, QByteArray bytes, QWidget *parent = nullptr);
    ~ZoomablePdfViewer() override;

    // The viewer built again with bytes: another byte array (not merely other contents) starts a
    // new drawing with no pages; the same array changes nothing.
    void setBytes(QByteArray bytes);
    const QByteArray &bytes() const { return _state->bytes(); }

    // The name of the file the system's PDF viewer gets, where this build draws no pages.
    void setDocumentTitle(QString title) { _title = std::move(title); }
    // Where this build draws no pages: the page that offers the system's PDF viewer.
    QWidget *systemViewerPage() const { return _system; }
    QPushButton *systemViewerButton() const { return _systemOpen; }
    // Hands the current bytes to the system's PDF viewer; a failure shows under the button.
    void openInSystemViewer();

    // The PNG images of the pages drawn so far, in page order.
    PdfViewerState &state() { return *_state; }
    const QList<QByteArray> &pages() const { return _state->pages(); }
    bool loading() const { return _state->loading(); }
    const std::optional<QString> &errorText() const { return _state->errorText(); }
    int generation() const { return _state->generation(); }

    double zoom() const { return _zoom; }
    // Clamped to kMinZoom..kMaxZoom.
    void setZoom(double zoom);
    QScrollArea *scrollArea() const { return _scroll; }
    PdfPageColumn *column() const { return _column; }
    QLabel *messageLabel() const { return _message; }

signals:
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void startRendering();
    void showState();

    PdfRasterizer &_rasterizer;
    PdfViewerState *_state;
    double _zoom = 1.0;

    QStackedLayout *_stack = nullptr;
    QWidget *_progress = nullptr;
    QLabel *_message = nullptr;
    QScrollArea *_scroll = nullptr;
    PdfPageColumn *_column = nullptr;
    QWidget *_system = nullptr;
    QPushButton *_systemOpen = nullptr;
    QLabel *_systemError = nullptr;
    QString _title;
    QPoint _dragFrom;
    bool _dragging = false;
};

} // namespace quorvel
