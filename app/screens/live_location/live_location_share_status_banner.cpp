/*
 * Draws the strip as a button of its own: up to two centred lines of text with an icon to their
 * right. Its text comes from the share state on every change, and an empty text hides it. Height
 * and painting both go through shownLines and textFont, so the space the layout reserves matches
 * the lines that are drawn. A click lets the share state ask first and then calls the open
 * function with the strip as the starting widget.
 */
#include "screens/live_location/live_location_share_status_banner.h"

#include "generated_l10n/app_localizations.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/material_icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

constexpr int kShareBannerPadding = 8;
constexpr int kShareBannerIcon = 16;
constexpr int kShareBannerGap = 6;

} // namespace

LiveLocationShareStatusBanner::LiveLocationShareStatusBanner(LiveLocationSharingService &sharing, OpenShare open,
                                                             QWidget *parent)
    : QAbstractButton(parent), _open(std::move(open)) {
    _state = new LiveLocationShareState(sharing, _prompts, this);
    setObjectName(QStringLiteral("liveLocationShareBanner"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(_state, &LiveLocationShareState::changed, this, &LiveLocationShareStatusBanner::refresh);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The share state knows nothing of widgets, so the strip is added here as the first
        // argument. Without _open the function stays empty, and manageShare then stops after the
        // question.
        LiveLocationShareState::OpenShare open;
        if (_open) {
            open = [this](LiveShareSession session) { return _open(this, std::move(session)); };
        }
        fireAndForget(_state->manageShare(std::move(open)), QStringLiteral("LiveLocationBanner"),
                      QStringLiteral("tap"));
    });
    refresh();
}

void LiveLocationShareStatusBanner::refresh() {
    _text = _state->bannerText();
    setText(_text);
    setAccessibleName(_text);
    setToolTip(_text);
    setVisible(!_text.isEmpty());
    // A new text can need one line instead of two, so the layout has to ask for the height again;
    // update alone would only repaint in the old space.
    updateGeometry();
    update();
}

// Shared by measuring and painting. A different font in one of them would break lines and place
// the ellipsis at the wrong width.
QFont LiveLocationShareStatusBanner::textFont() const {
    QFont f = font();
    f.setPointSizeF(11);
    f.setWeight(QFont::DemiBold);
    return f;
}

QStringList LiveLocationShareStatusBanner::shownLines(int width) const {
    // The text gets what the padding, icon and gap leave: 400 wide gives 400 - 16 - 16 - 6 = 362.
    // At 60 wide only 22 would remain, so the floor of 40 applies.
    const int available = std::max(40, width - 2 * kShareBannerPadding - kShareBannerIcon - kShareBannerGap);
    const QFontMetrics metrics(textFont());
    QStringList lines;
    QTextLayout layout(_text, textFont());
    layout.beginLayout();
    int start = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width must be set before the line is read, since only then does the layout decide
        // how many characters fit on it.
        line.setLineWidth(available);
        if (lines.size() == 1) {
            // The second line takes the rest, with an ellipsis where it does not fit.
            lines << metrics.elidedText(_text.mid(start), Qt::ElideRight, available);
            break;
        }
        // Trimming removes the space at the break, which would shift the centred line. start still
        // counts it, because it comes from the untrimmed range.
        lines << _text.mid(line.textStart(), line.textLength()).trimmed();
        start = line.textStart() + line.textLength();
    }
    layout.endLayout();
    return lines;
}

int LiveLocationShareStatusBanner::heightForWidth(int width) const {
    if (_text.isEmpty()) {
        return 0;
    }
    const QFontMetrics metrics(textFont());
    const int lines = std::max<int>(1, static_cast<int>(shownLines(width).size()));
    // The icon sets the least height. With a line spacing of 18, two lines give 36 + 16 = 52; with
    // one line of 14 the icon wins and the result is 16 + 16 = 32.
    return std::max(kShareBannerIcon, lines * metrics.lineSpacing()) + 2 * kShareBannerPadding;
}

QSize LiveLocationShareStatusBanner::sizeHint() const {
    // Until the strip has a width, 400 is assumed, because the number of lines depends on it.
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize LiveLocationShareStatusBanner::minimumSizeHint() const {
    // No least width, so the strip never keeps a window from getting narrower; the height is still
    // demanded in full, so that lines are not cut.
    return {0, heightForWidth(width() > 0 ? width() : 400)};
}

void LiveLocationShareStatusBanner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(theme::AppColors::surfaceDark));
    const QStringList lines = shownLines(width());
    const QFontMetrics metrics(textFont());
    int textWidth = 0;
    for (const QString &line : lines) {
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    }
    // Text and icon are centred as one block. With 400 of width and 200 of text the block is 222,
    // so left is 89 and the icon starts at 89 + 200 + 6 = 295. When the block is too wide, left
    // stays at the padding.
    const int blockWidth = textWidth + kShareBannerGap + kShareBannerIcon;
    const int left = std::max(kShareBannerPadding, (width() - blockWidth) / 2);
    const int blockHeight = static_cast<int>(lines.size()) * metrics.lineSpacing();
    int top = (height() - blockHeight) / 2;
    painter.setFont(textFont());
    painter.setPen(Qt::white);
    for (const QString &line : lines) {
        const int lineWidth = metrics.horizontalAdvance(line);
        // Each line is centred within the widest one, and the extra pixel leaves room for rounding
        // in the measured width.
        painter.drawText(QRect(left + (textWidth - lineWidth) / 2, top, lineWidth + 1, metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        top += metrics.lineSpacing();
    }
    widgets::paintIcon(painter, QStringLiteral("location_on"),
                       QRectF(left + textWidth + kShareBannerGap, (height() - kShareBannerIcon) / 2.0, kShareBannerIcon,
                              kShareBannerIcon),
                       Qt::white);
    if (hasFocus()) {
        // The rectangle is drawn inset so that the two-pixel stroke stays inside the strip.
        painter.setPen(QPen(Qt::white, 2));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

} // namespace quorvel
