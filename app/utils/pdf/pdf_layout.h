#pragma once

#include "utils/errors.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QPainter;
class QPaintDevice;

// A small page-layout layer over QPdfWriter: elements that measure themselves at a width, a flow
// of blocks and tables that is broken into pages when it is appended to a document, and page
// footers that are painted when the document is saved, so they know the page count of the whole
// document. All lengths are PDF points (1/72 inch).
namespace quorvel::pdf {

inline constexpr double kA4Width = 595.28;
inline constexpr double kA4Height = 841.89;

// A block or table row that does not fit on an empty page. Callers cut long texts into parts
// before layout; this is what they see when a part is still too tall.
class PdfBlockTooTallError : public AppException {
public:
    static inline const QString errorCode = QStringLiteral("pdf_block_too_tall");
    PdfBlockTooTallError(double blockHeight, double availableHeight);
    double blockHeight() const { return _blockHeight; }
    double availableHeight() const { return _availableHeight; }

private:
    double _blockHeight;
    double _availableHeight;
};

// A font file that could not be read or registered.
class PdfFontError : public AppException {
public:
    static inline const QString errorCode = QStringLiteral("pdf_font_unreadable");
    explicit PdfFontError(const QString &message) : AppException(message, errorCode) {}
};

// The font families text is set in: regular (normal and italic), bold, and one fallback for
// characters the two lack.
struct PdfFonts {
    QString regular;
    QString bold;
    QString fallback;

    // Registers the three TrueType files with the font database (each distinct file once per
    // process) so that the PDF embeds them as searchable subsets. Throws PdfFontError.
    static PdfFonts fromData(const QByteArray &regular, const QByteArray &bold, const QByteArray &fallback);
};

struct TextStyle {
    double size = 10;
    bool bold = false;
    QColor color = Qt::black;
    Qt::Alignment align = Qt::AlignLeft;
};

// What elements measure and paint with: the fonts and a paint device of the writer's resolution.
class LayoutContext {
public:
    LayoutContext(PdfFonts fonts, QPaintDevice *device, double dotsPerPoint)
        : _fonts(std::move(fonts)), _device(device), _k(dotsPerPoint) {}
    QFont font(const TextStyle &style) const;
    QPaintDevice *device() const { return _device; }
    // Device units per point.
    double k() const { return _k; }
    QRectF toDevice(const QRectF &points) const;

private:
    PdfFonts _fonts;
    QPaintDevice *_device;
    double _k;
};

class Element {
public:
    virtual ~Element() = default;
    // The width the element takes when nothing limits it.
    virtual double naturalWidth(const LayoutContext &ctx) const = 0;
    virtual double height(const LayoutContext &ctx, double width) const = 0;
    virtual void paint(const LayoutContext &ctx, QPainter &painter, const QRectF &rect) const = 0;
};
using ElementPtr = std::shared_ptr<const Element>;

// Wrapping text; "\n" starts a new line.
ElementPtr text(const QString &content, TextStyle style = {});
// Empty room.
ElementPtr space(double height, double width = 0);
// Children one below the other, each at the full width.
ElementPtr column(std::vector<ElementPtr> children);
// Children side by side; a child with flex 0 takes its natural width, the others share the rest
// in proportion to their flex.
struct Flex {
    ElementPtr child;
    double flex = 0;
};
ElementPtr row(std::vector<Flex> children, double gap = 0, bool centerVertically = false);
// The child at its natural width (at most the given width), placed by alignment.
ElementPtr aligned(ElementPtr child, Qt::Alignment alignment);

struct BoxStyle {
    QMarginsF padding;
    std::optional<QColor> background;
    std::optional<QColor> border;
    double borderWidth = 0;
    double radius = 0;
    std::optional<double> width;  // a fixed outer width, else the given width
    std::optional<double> height; // a fixed outer height, else the child's
    Qt::Alignment childAlignment = Qt::AlignLeft | Qt::AlignTop;
    // With a left or centre alignment the child takes its natural width, not the inner width.
    bool shrinkChild = false;
};
ElementPtr box(ElementPtr child, BoxStyle style);
// A horizontal line across the middle of a band.
ElementPtr rule(double band, double thickness, QColor color);
// An image scaled to fit within maxSize without distortion.
ElementPtr image(QImage picture, QSizeF maxSize);

struct TableStyle {
    double borderWidth = 0.4;
    QColor borderColor = QColor(0xE0, 0xE0, 0xE0);
    QColor headerBackground = QColor(0x37, 0x47, 0x4F);
    TextStyle headerText{9, true, Qt::white};
    TextStyle cellText{9, false, QColor(0x21, 0x21, 0x21)};
    QColor oddRowBackground = Qt::white;
    QColor evenRowBackground = QColor(0xF5, 0xF5, 0xF5);
    QMarginsF cellPadding{6, 5, 6, 5};
};

// A table: the first row is the header, repeated on each page the table continues onto. All rows
// have one text per column; widths follow the weights.
struct TableData {
    std::vector<double> weights;
    std::vector<Qt::Alignment> alignments;
    QList<QStringList> rows;
    TableStyle style;
};
// The header and the first dataRows data rows (all with -1) as one element, to measure with.
ElementPtr table(std::shared_ptr<const TableData> data, int dataRows = -1);

struct PageSetup {
    QSizeF size{kA4Width, kA4Height};
    QMarginsF margins{28, 26, 28, 28};
    QColor background = Qt::white;
    // The footer of page `number` of `count` in the whole document; none without.
    std::function<ElementPtr(int number, int count)> footer;
    double footerGap = 6;
    // The same block at the top of every page, above the flow; none without.
    ElementPtr header;
    double headerGap = 0;
};

// The content of one section, in order. Blocks are never split; a table breaks between rows.
class Flow {
public:
    double contentWidth() const { return _contentWidth; }
    // Height of an element at the content width.
    double measure(const ElementPtr &element) const;

    void add(ElementPtr block);
    void addSpace(double height);
    // Starts a new page when less than minHeight remains on the current one.
    void addConditionalBreak(double minHeight);
    void addPageBreak();
    void addTable(std::shared_ptr<const TableData> data);

private:
    friend class PdfDocument;
    Flow(const LayoutContext &ctx, double contentWidth) : _ctx(ctx), _contentWidth(contentWidth) {}

    struct Block {
        ElementPtr element;
    };
    struct Space {
        double height;
    };
    struct ConditionalBreak {
        double minHeight;
    };
    struct PageBreak {};
    struct Table {
        std::shared_ptr<const TableData> data;
    };
    using Item = std::variant<Block, Space, ConditionalBreak, PageBreak, Table>;

    const LayoutContext &_ctx;
    double _contentWidth;
    std::vector<Item> _items;
};

// A PDF of one or more appended sections.
class PdfDocument {
public:
    static constexpr int kResolution = 720;

    explicit PdfDocument(PdfFonts fonts);
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // Runs build and breaks its content into pages. The pages are added only when all of the
    // content fits, so a failure (PdfBlockTooTallError) leaves the document as it was.
    void appendSection(const PageSetup &setup, const std::function<void(Flow &)> &build);
    int pageCount() const { return int(_pages.size()); }
    const LayoutContext &context() const { return *_ctx; }
    // Paints every page, footers numbered over the whole document.
    QByteArray save() const;

private:
    struct Placement {
        ElementPtr element;
        QRectF rect;
    };
    struct Page {
        std::shared_ptr<const PageSetup> setup;
        std::vector<Placement> placements;
    };

    std::vector<Page> paginate(const std::shared_ptr<const PageSetup> &setup, const Flow &flow) const;

    struct MetricsDevice;
    std::unique_ptr<MetricsDevice> _metrics;
    std::unique_ptr<LayoutContext> _ctx;
    std::vector<Page> _pages;
};

} // namespace quorvel::pdf
