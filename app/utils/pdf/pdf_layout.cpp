/*
 * Lays out trees of elements in points and writes them as a PDF. An element answers its natural
 * width and its height at a given width, and paints itself into a rectangle; containers derive
 * their children's widths the same way for measuring and for painting, so the two agree. A Flow
 * records blocks, spaces, breaks and tables, paginate turns them into placements on pages, and
 * save paints these once the total page count is known. The layout context supplies fonts and
 * converts points to device units.
 */
#include "utils/pdf/pdf_layout.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFontDatabase>
#include <QHash>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quorvel::pdf {

namespace pdf_layout_detail {

// Slack in points for the page-fit tests: heights are sums of rounded parts, and a block ending
// 0.005 pt below the limit should not be pushed to a new page.
constexpr double kEpsilon = 0.01;

// The family of a registered font file; each distinct file is registered once, since the font
// database keeps every registration for the life of the process.
QString registerFont(const QByteArray &data, const char *what) {
    static QHash<QByteArray, QString> families;
    if (data.isEmpty()) {
        throw PdfFontError(QStringLiteral("font %1 is empty").arg(QLatin1String(what)));
    }
    // The key is a hash of the content, so the same font given twice, even under another role,
    // finds the family registered first without keeping the font data in the map.
    const QByteArray key = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    if (auto it = families.constFind(key); it != families.constEnd()) {
        return *it;
    }
    const int id = QFontDatabase::addApplicationFontFromData(data);
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    // Thrown before anything is stored, so a failed font is tried afresh on the next call.
    if (names.isEmpty()) {
        throw PdfFontError(QStringLiteral("font %1 is no readable TrueType font").arg(QLatin1String(what)));
    }
    families.insert(key, names.first());
    return names.first();
}

// QTextLayout breaks lines at the Unicode line separator, not at a newline character. Dropping
// carriage returns first makes "a\r\nb" come out as two lines without a stray character.
QString lineText(const QString &content) {
    QString out = content;
    out.remove(QLatin1Char('\r'));
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return out;
}

// Text that wraps to the width it is given. Both the natural width and the last layout are cached
// in mutable members, since measuring and painting ask for them repeatedly. The caches do not note
// which LayoutContext they were made with, so an element has to stay with one context.
class TextElement final : public Element {
public:
    TextElement(QString content, TextStyle style) : _content(lineText(content)), _style(std::move(style)) {}

    double naturalWidth(const LayoutContext &ctx) const override {
        if (!_natural) {
            QTextLayout layout(_content, ctx.font(_style), ctx.device());
            layout.beginLayout();
            double widest = 0;
            QList<QTextLine> lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // Far wider than a page, so lines end only at the separators and the result is the
                // unwrapped width.
                line.setLineWidth(1e7);
                lines.push_back(line);
            }
            layout.endLayout();
            for (const QTextLine &line : lines) {
                widest = std::max(widest, line.naturalTextWidth());
            }
            // Rounded up in device units before converting to points, so that text laid out at its
            // natural width does not wrap for lack of a fraction: 100.2 units become 101.
            _natural = std::ceil(widest) / ctx.k();
        }
        return *_natural;
    }

    double height(const LayoutContext &ctx, double width) const override { return laidOut(ctx, width).height; }

    void paint(const LayoutContext &ctx, QPainter &painter, const QRectF &rect) const override {
        // Given the width the height was measured at, this reuses the cached layout; another width
        // lays the text out again.
        const Laid &laid = laidOut(ctx, rect.width());
        painter.setPen(_style.color);
        laid.layout->draw(&painter, ctx.toDevice(rect).topLeft());
    }

private:
    // The last layout with the width it was made for, in points. The reference laidOut returns
    // points to this one slot, so the next call with another width changes what it shows.
    struct Laid {
        double width = -1;
        double height = 0;
        std::unique_ptr<QTextLayout> layout;
    };

    const Laid &laidOut(const LayoutContext &ctx, double width) const {
        if (_laid.layout && std::abs(_laid.width - width) < 1e-6) {
            return _laid;
        }
        auto layout = std::make_unique<QTextLayout>(_content, ctx.font(_style), ctx.device());
        QTextOption option;
        // Breaks between words where possible and inside a word that is wider than the line, so a
        // long word cannot run out of its column.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setAlignment(_style.align);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        // At least one device unit, so a zero or negative width still produces lines and a height
        // instead of an unusable layout.
        const double lineWidth = std::max(1.0, width * ctx.k());
        double y = 0;
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(lineWidth);
            // QTextLayout does not stack lines by itself; each goes below the sum of the heights
            // before it, and that sum becomes the text's height.
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        _laid.width = width;
        _laid.height = y / ctx.k();
        _laid.layout = std::move(layout);
        return _laid;
    }

    QString _content;
    TextStyle _style;
    mutable std::optional<double> _natural;
    mutable Laid _laid;
};

// Room without ink: a column uses its height, and a row takes its width when it has no flex.
class SpaceElement final : public Element {
public:
    SpaceElement(double height, double width) : _height(height), _width(width) {}
    double naturalWidth(const LayoutContext &) const override { return _width; }
    double height(const LayoutContext &, double) const override { return _height; }
    void paint(const LayoutContext &, QPainter &, const QRectF &) const override {}

private:
    double _height;
    double _width;
};

// Stacks its children from top to bottom, each at the column's full width. It adds no gaps, so
// distances come from space elements among the children.
class ColumnElement final : public Element {
public:
    explicit ColumnElement(std::vector<ElementPtr> children) : _children(std::move(children)) {}

    double naturalWidth(const LayoutContext &ctx) const override {
        double widest = 0;
        for (const auto &child : _children) {
            widest = std::max(widest, child->naturalWidth(ctx));
        }
        return widest;
    }

    double height(const LayoutContext &ctx, double width) const override {
        double total = 0;
        for (const auto &child : _children) {
            total += child->height(ctx, width);
        }
        return total;
    }

    void paint(const LayoutContext &ctx, QPainter &painter, const QRectF &rect) const override {
        double y = rect.top();
        for (const auto &child : _children) {
            // The same call as in height, so the children's rectangles add up exactly to the
            // height reported before.
            const double h = child->height(ctx, rect.width());
            child->paint(ctx, painter, QRectF(rect.left(), y, rect.width(), h));
            y += h;
        }
    }

private:
    std::vector<ElementPtr> _children;
};

// Places children side by side with a fixed gap. Height and paint both take the widths from
// childWidths; if one of them worked them out differently, text would wrap otherwise than
// measured.
class RowElement final : public Element {
public:
    RowElement(std::vector<Flex> children, double gap, bool center)
        : _children(std::move(children)), _gap(gap), _center(center) {}

    double naturalWidth(const LayoutContext &ctx) const override {
        // The empty case is tested because the size is unsigned: 0 - 1 would become a huge number
        // of gaps.
        double total = _children.empty() ? 0 : _gap * double(_children.size() - 1);
        for (const auto &child : _children) {
            total += child.child->naturalWidth(ctx);
        }
        return total;
    }

    double height(const LayoutContext &ctx, double width) const override {
        const std::vector<double> widths = childWidths(ctx, width);
        double tallest = 0;
        for (std::size_t i = 0; i < _children.size(); ++i) {
            tallest = std::max(tallest, _children[i].child->height(ctx, widths[i]));
        }
        return tallest;
    }

    void paint(const LayoutContext &ctx, QPainter &painter, const QRectF &rect) const override {
        const std::vector<double> widths = childWidths(ctx, rect.width());
        double x = rect.left();
        for (std::size_t i = 0; i < _children.size(); ++i) {
            const double h = _children[i].child->height(ctx, widths[i]);
            // In a row 20 pt high, a centred child of 12 pt starts 4 pt down; otherwise children
            // hang from the top edge.
            const double y = _center ? rect.top() + (rect.height() - h) / 2 : rect.top();
            _children[i].child->paint(ctx, painter, QRectF(x, y, widths[i], h));
            x += widths[i] + _gap;
        }
    }

private:
    // Shares out the width in two passes: children without flex take their natural width first,
    // then the rest is split by flex. With width 200, gap 10, one fixed child of 60 and flexes of
    // 1 and 3, the gaps leave 180, the fixed child leaves 120, and the others get 30 and 90.
    std::vector<double> childWidths(const LayoutContext &ctx, double width) const {
        std::vector<double> widths(_children.size(), 0);
        double remaining = width - (_children.empty() ? 0 : _gap * double(_children.size() - 1));
        double flexTotal = 0;
        for (std::size_t i = 0; i < _children.size(); ++i) {
            if (_children[i].flex <= 0) {
                // Fixed children are served from left to right; one that finds less room than its
                // natural width gets just what is left, down to zero.
                widths[i] = std::min(_children[i].child->naturalWidth(ctx), std::max(0.0, remaining));
                remaining -= widths[i];
            } else {
                flexTotal += _children[i].flex;
            }
        }
        // The gaps alone can exceed the width, and flexible children must not get negative widths
        // then.
        remaining = std::max(0.0, remaining);
        for (std::size_t i = 0; i < _children.size(); ++i) {
            if (_children[i].flex > 0) {
                // No division by zero here: this branch runs only if some flex is positive, and
                // then the total is too.
                widths[i] = remaining * _children[i].flex / flexTotal;
            }
        }
        return widths;
    }

    std::vector<Flex> _children;
    double _gap;
    bool _center;
};

// Left edge of something used wide within the available width. With 100 available and 40 used,
// centring adds 30 and right alignment adds 60; other alignments keep the left edge.
double alignedLeft(Qt::Alignment alignment, double left, double available, double used) {
    if (alignment & Qt::AlignHCenter) {
        return left + (available - used) / 2;
    }
    if (alignment & Qt::AlignRight) {
        return left + available - used;
    }
    return left;
}

// Gives its child no more than the child's natural width and moves it sideways in the room left
// over. A child as wide as the room or wider fills it, and the alignment then has no effect.
class AlignedElement final : public Element {
public:
    AlignedElement(ElementPtr child, Qt::Alignment alignment) : _child(std::move(child)), _alignment(alignment) {}
    double naturalWidth(const LayoutContext &ctx) const override { return _child->naturalWidth(ctx); }
    double height(const LayoutContext &ctx, double width) const override {
        // Measured at the reduced width that paint uses too; the full width could give another
        // height for a child whose height follows its width, such as an image.
        return _child->height(ctx, std::min(width, _child->naturalWidth(ctx)));
    }
    void paint(const LayoutContext &ctx, QPainter &painter, const QRectF &rect) const override {
        const double w = std::min(rect.width(), _child->naturalWidth(ctx));
        const double h = _child->height(ctx, w);
        _child->paint(ctx, painter, QRectF(alignedLeft(_alignment, rect.left(), rect.width(), w), rect.top(), w, h));
    }

private:
    ElementPtr _child;
    Qt::Alignment _alignment;
};

// Draws the fill first and the border over it, so the border's colour stays whole at the edge.
// Measures arrive in points and are converted here.
void paintFrame(const LayoutContext &ctx, QPainter &painter, const QRectF &rect, const std::optional<QColor> &fill,
                const std::optional<QColor> &border, double borderWidth, double radius) {
    const QRectF device = ctx.toDevice(rect);
    const double r = radius * ctx.k();
    if (fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*fill);
        if (r > 0) {
            painter.drawRoundedRect(device, r, r);
        } else {
            painter.drawRect(device);
        }
    }
    if (border && borderWidth > 0) {
        const double w = borderWidth * ctx.k();
        QPen pen(*border, w);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path moves in by half the pen width. For a 100-unit
        // box with a 2-unit border it runs from 1 to 99 and the ink covers 0 to 100, staying
        // inside the rectangle.
        const QRectF inset = device.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        if (r > 0) {
            painter.drawRoundedRect(inset, r, r);
        } else {
            painter.drawRect(inset);
        }
    }
}

// A frame with padding around one child. A fixed width or height in the style is the outer size,
// padding included; without one, the box takes the offered width and the child's height plus
// padding. The child is not clipped, so one taller than a fixed height runs over the edge.
class BoxElement final : public Element {
public:
    BoxElement(ElementPtr child, BoxStyle style) : _child(std::move(child)), _style(std::move(style)) {}

    double naturalWidth(const LayoutContext &ctx) const override {
        if (_style.width) {
            return *_style.width;
        }
        return _child->naturalWidth(ctx) + _style.padding.left() + _style.padding.right();
    }

    double height(const LayoutContext &ctx, double width) const override {
        if (_style.height) {
            return *_style.height;
        }
        const QSizeF child = childSize(ctx, outerWidth(width));
        return child.height() + _style.padding.top() + _style.padding.bottom();
    }

    void paint(const LayoutContext &ctx, QPainter &painter, const QRectF &rect) const override {
        const double w = outerWidth(rect.width());
        // The box takes its own height and not that of rect. It passes the offered width, as
        // height applies outerWidth itself.
        const QRectF outer(rect.left(), rect.top(), w, height(ctx, rect.width()));
        paintFrame(ctx, painter, outer, _style.background, _style.border, _style.borderWidth, _style.radius);
        const QRectF inner = outer.marginsRemoved(_style.padding);
        const QSizeF child = childSize(ctx, w);
        double top = inner.top();
        // Only vertical centring is handled; with other vertical alignments the child stays at the
        // top of the padding.
        if (_style.childAlignment & Qt::AlignVCenter) {
            top += (inner.height() - child.height()) / 2;
        }
        const double left = alignedLeft(_style.childAlignment, inner.left(), inner.width(), child.width());
        _child->paint(ctx, painter, QRectF(QPointF(left, top), child));
    }

private:
    // A fixed width gives way when less is offered: 300 in a place 200 wide becomes 200.
    double outerWidth(double width) const { return _style.width ? std::min(*_style.width, width) : width; }

    QSizeF childSize(const LayoutContext &ctx, double outer) const {
        const double inner = std::max(0.0, outer - _style.padding.left() - _style.padding.right());
        // Without shrinkChild the child fills the inner width, which leaves horizontal alignment
        // nothing to move. Shrinking it to its natural width is what lets centring or right
        // alignment show.
        const double w = _style.shrinkChild ? std::min(inner, _child->naturalWidth(ctx)) : inner;
        return QSizeF(w, _child->height(ctx, w));
    }

    ElementPtr _child;
    BoxStyle _style;
};

class RuleElement final : public Element {
public:
    RuleElement(double band, double thickness, QColor color) : _band(band), _thickness(thickness), _color(color) {}
    double naturalWidth(const LayoutContext &) const override { return 0; }
    double height(const LayoutContext &, double) const override { return _band; }
    void paint(const LayoutContext &ctx, QPainter &painter, const QRectF &rect) const override {
        const double y = rect.top() + (_band - _thickness) / 2;
        painter.fillRect(ctx.toDevice(QRectF(rect.left(), y, rect.width(), _thickness)), _color);
    }

private:
    double _band;
    double _thickness;
    QColor _color;
};

// A picture scaled into a maximum size with its proportions kept, and limited further by the width
// it is offered.
class ImageElement final : public Element {
public:
    ImageElement(QImage picture, QSizeF maxSize) : _image(std::move(picture)), _max(maxSize) {}
    double naturalWidth(const LayoutContext &) const override { return fitted(_max.width()).width(); }
    double height(const LayoutContext &, double width) const override { return fitted(width).height(); }
    void paint(const LayoutContext &ctx, QPainter &painter, const QRectF &rect) const override {
        const QSizeF size = fitted(rect.width());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(ctx.toDevice(QRectF(rect.topLeft(), size)), _image);
    }

private:
    QSizeF fitted(double width) const {
        // A missing or empty picture takes no room, and the scaling below never has to divide by a
        // zero side.
        if (_image.isNull() || _image.width() <= 0 || _image.height() <= 0) {
            return QSizeF(0, 0);
        }
        // Scales in both directions: with a maximum of 100 x 100, a 400 x 200 picture becomes 100
        // x 50 and a 50 x 50 picture grows to 100 x 100.
        return QSizeF(_image.size()).scaled(QSizeF(std::min(width, _max.width()), _max.height()), Qt::KeepAspectRatio);
    }

    QImage _image;
    QSizeF _max;
};

// One row of a table, drawn with its background, its cells and its borders.
class TableRowElement final : public Element {
public:
    // Row 0 is the header and takes the header's text style. The index must be valid in the
    // table's rows; columns without a given alignment are set left.
    TableRowElement(std::shared_ptr<const TableData> data, int index) : _data(std::move(data)), _index(index) {
        const QStringList &cells = _data->rows.at(_index);
        for (int c = 0; c < cells.size(); ++c) {
            TextStyle style = _index == 0 ? _data->style.headerText : _data->style.cellText;
            style.align = c < int(_data->alignments.size()) ? _data->alignments[std::size_t(c)] : Qt::AlignLeft;
            _cells.push_back(std::make_shared<TextElement>(cells.at(c), style));
        }
    }

    // Columns are shares of whatever width is offered, so a row has no width of its own.
    double naturalWidth(const LayoutContext &) const override { return 0; }

    double height(const LayoutContext &ctx, double width) const override {
        // Pagination, painting and enclosing columns ask for the same height again. The initial
        // width of -1 matches no real width, so the first call measures.
        if (std::abs(_measuredWidth - width) < 1e-6) {
            return _measuredHeight;
        }
        const std::vector<double> widths = columnWidths(width);
        const QMarginsF &pad = _data->style.cellPadding;
        double tallest = 0;
        for (std::size_t c = 0; c < _cells.size(); ++c) {
            // Paint uses the same lower bound of 1 pt, so a cell narrower than its padding wraps
            // just as it was measured.
            const double inner = std::max(1.0, widths[c] - pad.left() - pad.right());
            tallest = std::max(tallest, _cells[c]->height(ctx, inner));
        }
        _measuredWidth = width;
        _measuredHeight = tallest + pad.top() + pad.bottom();
        return _measuredHeight;
    }

    void paint(const LayoutContext &ctx, QPainter &painter, const QRectF &rect) const override {
        const TableStyle &style = _data->style;
        // Data rows start at index 1, so the first one takes the odd colour. The colour follows
        // the row's place in the table and does not start over on a new page.
        const QColor fill = _index == 0         ? style.headerBackground
                            : (_index % 2 == 1) ? style.oddRowBackground
                                                : style.evenRowBackground;
        // The background goes first, then the text, then the lines, since each covers what was
        // painted before.
        painter.fillRect(ctx.toDevice(rect), fill);
        const std::vector<double> widths = columnWidths(rect.width());
        const QMarginsF &pad = style.cellPadding;
        double x = rect.left();
        for (std::size_t c = 0; c < _cells.size(); ++c) {
            const QRectF cell(x, rect.top(), widths[c], rect.height());
            const QRectF inner = cell.marginsRemoved(pad);
            _cells[c]->paint(ctx, painter,
                             QRectF(inner.left(), inner.top(), std::max(1.0, inner.width()),
                                    _cells[c]->height(ctx, std::max(1.0, inner.width()))));
            x += widths[c];
        }
        // Borders: the row's outline and the lines between its cells.
        const double bw = style.borderWidth;
        auto line = [&](const QRectF &r) { painter.fillRect(ctx.toDevice(r), style.borderColor); };
        // The lines are filled rectangles inside the row's own area, so a row at a page break has
        // a closed outline whichever row it is next to.
        line(QRectF(rect.left(), rect.top(), rect.width(), bw));
        line(QRectF(rect.left(), rect.bottom() - bw, rect.width(), bw));
        x = rect.left();
        for (std::size_t c = 0; c <= _cells.size(); ++c) {
            // Three cells need four vertical lines. The first three begin at their cell's left
            // edge; the last is moved in by its own thickness so that it ends at the row's right
            // edge.
            const double lx = c == _cells.size() ? rect.right() - bw : x;
            line(QRectF(lx, rect.top(), bw, rect.height()));
            if (c < _cells.size()) {
                x += widths[c];
            }
        }
    }

private:
    // Splits the width by the column weights, with 1 for columns that have none: weights 2, 1, 1
    // over 400 pt give 200, 100 and 100. The total covers this row's cells only, so columns line
    // up between rows only when the rows have the same number of cells.
    std::vector<double> columnWidths(double width) const {
        std::vector<double> widths(_cells.size(), 0);
        double total = 0;
        for (std::size_t c = 0; c < _cells.size(); ++c) {
            total += c < _data->weights.size() ? _data->weights[c] : 1.0;
        }
        for (std::size_t c = 0; c < _cells.size(); ++c) {
            const double weight = c < _data->weights.size() ? _data->weights[c] : 1.0;
            widths[c] = total > 0 ? width * weight / total : 0;
        }
        return widths;
    }

    std::shared_ptr<const TableData> _data;
    int _index;
    std::vector<std::shared_ptr<TextElement>> _cells;
    mutable double _measuredWidth = -1;
    mutable double _measuredHeight = 0;
};

// Builds the first count rows, header included, or fewer if the table is shorter. The rows share
// the table data instead of copying it.
std::vector<ElementPtr> tableRows(const std::shared_ptr<const TableData> &data, int count) {
    std::vector<ElementPtr> rows;
    for (int i = 0; i < count && i < data->rows.size(); ++i) {
        rows.push_back(std::make_shared<TableRowElement>(data, i));
    }
    return rows;
}

} // namespace pdf_layout_detail

using namespace pdf_layout_detail;

// The message rounds to one decimal, while the members keep the exact heights for the caller.
PdfBlockTooTallError::PdfBlockTooTallError(double blockHeight, double availableHeight)
    : AppException(QStringLiteral("a block of %1 pt does not fit on a page with %2 pt of room")
                       .arg(blockHeight, 0, 'f', 1)
                       .arg(availableHeight, 0, 'f', 1),
                   errorCode),
      _blockHeight(blockHeight), _availableHeight(availableHeight) {}

// Registers the three fonts in turn and throws PdfFontError at the first that is empty or
// unreadable, so a returned PdfFonts has all its families set.
PdfFonts PdfFonts::fromData(const QByteArray &regular, const QByteArray &bold, const QByteArray &fallback) {
    PdfFonts fonts;
    fonts.regular = registerFont(regular, "regular");
    fonts.bold = registerFont(bold, "bold");
    fonts.fallback = registerFont(fallback, "fallback");
    return fonts;
}

QFont LayoutContext::font(const TextStyle &style) const {
    QFont font;
    // Characters the first family lacks are looked up in the fallback family.
    font.setFamilies({style.bold ? _fonts.bold : _fonts.regular, _fonts.fallback});
    font.setPointSizeF(style.size);
    font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    // Latin text is drawn without shaping, so no ligature glyph ("ff", "fi") stands for two letters
    // in the text layer: copying and searching the document find the words as written.
    font.setStyleStrategy(QFont::PreferNoShaping);
    // Ties the font to the measuring device, so its point size is converted with that device's
    // resolution and not with the screen's.
    return QFont(font, _device);
}

// Converts points to device units: with a _k of 10, a rectangle 72 pt wide becomes 720 units wide.
QRectF LayoutContext::toDevice(const QRectF &points) const {
    return QRectF(points.left() * _k, points.top() * _k, points.width() * _k, points.height() * _k);
}

ElementPtr text(const QString &content, TextStyle style) {
    return std::make_shared<TextElement>(content, std::move(style));
}
ElementPtr space(double height, double width) {
    return std::make_shared<SpaceElement>(height, width);
}
ElementPtr column(std::vector<ElementPtr> children) {
    return std::make_shared<ColumnElement>(std::move(children));
}
ElementPtr row(std::vector<Flex> children, double gap, bool centerVertically) {
    return std::make_shared<RowElement>(std::move(children), gap, centerVertically);
}
ElementPtr aligned(ElementPtr child, Qt::Alignment alignment) {
    return std::make_shared<AlignedElement>(std::move(child), alignment);
}
ElementPtr box(ElementPtr child, BoxStyle style) {
    return std::make_shared<BoxElement>(std::move(child), std::move(style));
}
ElementPtr rule(double band, double thickness, QColor color) {
    return std::make_shared<RuleElement>(band, thickness, color);
}
ElementPtr image(QImage picture, QSizeF maxSize) {
    return std::make_shared<ImageElement>(std::move(picture), maxSize);
}
// Builds a table as a single element, which pagination cannot split. A negative dataRows takes all
// rows; otherwise one is added for the header, so 3 gives up to four rows and 0 the header alone.
ElementPtr table(std::shared_ptr<const TableData> data, int dataRows) {
    const int count = dataRows < 0 ? int(data->rows.size()) : std::min(int(data->rows.size()), dataRows + 1);
    return column(tableRows(data, count));
}

// Uses the width pagination will use, so the answer matches the room the element takes later.
double Flow::measure(const ElementPtr &element) const {
    return element->height(_ctx, _contentWidth);
}
// Like the other add methods, this only records an item. Heights and page breaks are settled in
// paginate, in the order the items were added.
void Flow::add(ElementPtr block) {
    _items.emplace_back(Block{std::move(block)});
}
void Flow::addSpace(double height) {
    _items.emplace_back(Space{height});
}
void Flow::addConditionalBreak(double minHeight) {
    _items.emplace_back(ConditionalBreak{minHeight});
}
void Flow::addPageBreak() {
    _items.emplace_back(PageBreak{});
}
// Recorded as a table rather than as a block, so that it can be split between rows and its header
// repeated.
void Flow::addTable(std::shared_ptr<const TableData> data) {
    _items.emplace_back(Table{std::move(data)});
}

// A paint device with the writer's resolution that nothing paints on: text is measured against
// it so that measuring and painting agree.
struct PdfDocument::MetricsDevice {
    // The writer holds the buffer's address, so the buffer is declared first: it is built before
    // the writer and destroyed after it.
    QBuffer buffer;
    QPdfWriter writer{&buffer};
    MetricsDevice() { writer.setResolution(kResolution); }
};

// The context keeps a pointer to the metrics writer, so _metrics has to be built before _ctx and
// outlive it. A point is 1/72 inch, which makes resolution / 72 the number of device units per
// point.
PdfDocument::PdfDocument(PdfFonts fonts)
    : _metrics(std::make_unique<MetricsDevice>()),
      _ctx(std::make_unique<LayoutContext>(std::move(fonts), &_metrics->writer, kResolution / 72.0)) {}

// Defined here because unique_ptr needs the complete MetricsDevice to delete it, and that type is
// completed only in this file.
PdfDocument::~PdfDocument() = default;

// Lets build fill a flow and paginates it at once. The pages are added only at the end, so when
// build or paginate throws, the document stays as it was. Each section starts on a new page, and
// an empty one still adds a page.
void PdfDocument::appendSection(const PageSetup &setup, const std::function<void(Flow &)> &build) {
    // One copy of the setup is shared by the section's pages and lives as long as they do.
    const auto shared = std::make_shared<const PageSetup>(setup);
    Flow flow(*_ctx, setup.size.width() - setup.margins.left() - setup.margins.right());
    build(flow);
    std::vector<Page> pages = paginate(shared, flow);
    _pages.insert(_pages.end(), std::make_move_iterator(pages.begin()), std::make_move_iterator(pages.end()));
}

// Walks the items with y as the next free position on the current page. For a page 842 high with
// margins of 40, a header of 20 plus gap 10 and a footer of 12 plus gap 8, top is 70, bottom is
// 782 and room is 712.
std::vector<PdfDocument::Page> PdfDocument::paginate(const std::shared_ptr<const PageSetup> &setup,
                                                     const Flow &flow) const {
    const PageSetup &s = *setup;
    const double width = flow.contentWidth();
    const double top = s.margins.top() + (s.header ? s.header->height(*_ctx, width) + s.headerGap : 0.0);
    double bottom = s.size.height() - s.margins.bottom();
    if (s.footer) {
        // The page count is not known yet, so a footer made for page 1 of 1 stands in for all. A
        // footer's height must therefore not depend on the numbers it shows.
        bottom -= s.footer(1, 1)->height(*_ctx, width) + s.footerGap;
    }
    const double room = bottom - top;

    std::vector<Page> pages;
    pages.push_back(Page{setup, {}});
    double y = top;
    auto newPage = [&] {
        pages.push_back(Page{setup, {}});
        y = top;
    };
    // Judged by the position and not by the placements, so a page that so far holds only a space
    // does not count as empty.
    auto pageEmpty = [&] { return y <= top + kEpsilon; };
    auto place = [&](const ElementPtr &element, double h) {
        pages.back().placements.push_back(Placement{element, QRectF(s.margins.left(), y, width, h)});
        y += h;
    };
    // Makes sure a block of height h fits at y. One taller than a whole page throws, since no
    // break could help; for any other, one new page is enough. The check for an empty page keeps a
    // blank page from being left behind.
    auto ensure = [&](double h) {
        if (h > room + kEpsilon) {
            throw PdfBlockTooTallError(h, room);
        }
        if (y + h > bottom + kEpsilon && !pageEmpty()) {
            newPage();
        }
    };

    for (const Flow::Item &item : flow._items) {
        if (const auto *block = std::get_if<Flow::Block>(&item)) {
            const double h = block->element->height(*_ctx, width);
            ensure(h);
            place(block->element, h);
        } else if (const auto *gap = std::get_if<Flow::Space>(&item)) {
            // Room that does not fit ends the page and is not carried over to the next one.
            if (y + gap->height > bottom + kEpsilon) {
                newPage();
            } else {
                y += gap->height;
            }
        } else if (const auto *conditional = std::get_if<Flow::ConditionalBreak>(&item)) {
            // With a minHeight of 100 and 80 pt left, what follows moves to the next page. On an
            // empty page nothing happens, even if minHeight exceeds the room, because another page
            // would offer no more.
            if (bottom - y < conditional->minHeight && !pageEmpty()) {
                newPage();
            }
        } else if (std::holds_alternative<Flow::PageBreak>(item)) {
            if (!pageEmpty()) {
                newPage();
            }
        } else if (const auto *tableItem = std::get_if<Flow::Table>(&item)) {
            const std::vector<ElementPtr> rows = tableRows(tableItem->data, int(tableItem->data->rows.size()));
            if (rows.empty()) {
                continue;
            }
            const double headerHeight = rows.front()->height(*_ctx, width);
            // A table with a header alone is placed like a block; the loop below places the header
            // only together with a data row.
            if (rows.size() == 1) {
                ensure(headerHeight);
                place(rows.front(), headerHeight);
                continue;
            }
            bool headerOnPage = false;
            for (std::size_t i = 1; i < rows.size(); ++i) {
                const double h = rows[i]->height(*_ctx, width);
                // On a new page the header stands above the row, so both together must fit on one
                // page.
                if (headerHeight + h > room + kEpsilon) {
                    throw PdfBlockTooTallError(headerHeight + h, room);
                }
                // While the header is not on this page, it is counted with the row, so it never
                // stands alone at the foot. With y 700, bottom 780, header 20 and rows of 30, the
                // first row ends at 750 and the second at 780; the third moves to a new page.
                const bool fits = y + (headerOnPage ? 0 : headerHeight) + h <= bottom + kEpsilon;
                if (!fits) {
                    if (!pageEmpty()) {
                        newPage();
                    }
                    // The new page has no header yet, so the next step places it again above this
                    // row.
                    headerOnPage = false;
                }
                if (!headerOnPage) {
                    // The same header element is placed on several pages; a placement only adds a
                    // position to it.
                    place(rows.front(), headerHeight);
                    headerOnPage = true;
                }
                place(rows[i], h);
            }
        }
    }
    // A trailing page break leaves an empty page behind; drop it.
    if (pages.size() > 1 && pages.back().placements.empty()) {
        pages.pop_back();
    }
    return pages;
}

// Paints all sections into one PDF held in memory. The writer has the resolution of the measuring
// device, so positions and line breaks worked out there hold here as well.
QByteArray PdfDocument::save() const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setCreator(QStringLiteral("Quorvel"));
    // The setup's margins are already part of the placements; margins in the writer would shift
    // everything a second time.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    const QSizeF firstSize = _pages.empty() ? QSizeF(kA4Width, kA4Height) : _pages.front().setup->size;
    // Beginning the painter starts the first page, so the size has to be set before that. A
    // document without pages is saved as one blank A4 page.
    writer.setPageSize(QPageSize(firstSize, QPageSize::Point));
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    const int count = pageCount();
    for (int i = 0; i < count; ++i) {
        const Page &page = _pages[std::size_t(i)];
        const PageSetup &setup = *page.setup;
        if (i > 0) {
            // A new size takes effect with the next page, so it is set before newPage and only
            // where it changes.
            if (setup.size != _pages[std::size_t(i - 1)].setup->size) {
                writer.setPageSize(QPageSize(setup.size, QPageSize::Point));
            }
            writer.newPage();
        }
        // Covers the whole page, margins included, and has to come before the contents.
        painter.fillRect(_ctx->toDevice(QRectF(QPointF(0, 0), setup.size)), setup.background);
        for (const Placement &placement : page.placements) {
            placement.element->paint(*_ctx, painter, placement.rect);
        }
        if (setup.header) {
            const double width = setup.size.width() - setup.margins.left() - setup.margins.right();
            setup.header->paint(
                *_ctx, painter,
                QRectF(setup.margins.left(), setup.margins.top(), width, setup.header->height(*_ctx, width)));
        }
        if (setup.footer) {
            const double width = setup.size.width() - setup.margins.left() - setup.margins.right();
            // Built anew for each page with its real number; both numbers count across all
            // sections, not within one.
            const ElementPtr footer = setup.footer(i + 1, count);
            const double h = footer->height(*_ctx, width);
            // The footer stands on the bottom margin, so its height is taken off to find its top
            // edge.
            footer->paint(*_ctx, painter,
                          QRectF(setup.margins.left(), setup.size.height() - setup.margins.bottom() - h, width, h));
        }
    }
    // Ending the painter writes the rest of the document into the buffer, so it has to happen
    // before the bytes are returned.
    painter.end();
    return bytes;
}

} // namespace quorvel::pdf
