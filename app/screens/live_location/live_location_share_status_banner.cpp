#include "screens/live_location/live_location_share_status_banner.h"

#include "generated_l10n/app_localizations.h"
#include "theme/app_colors.h"
#include "utils/caught_failure.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/material_icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace quorvel {

namespace {

constexpr int kShareBannerPadding = 8;
constexpr int kShareBannerIcon = 16;
constexpr int kShareBannerGap = 6;

} // namespace

LiveLocationShareStatusBanner::LiveLocationShareStatusBanner(LiveLocationSharingService &sharing, OpenShare open,
                                                             QWidget *parent)
    : QAbstractButton(parent), _sharing(sharing), _open(std::move(open)) {
    setObjectName(QStringLiteral("liveLocationShareBanner"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&_sharing, &LiveLocationSharingService::changed, this, &LiveLocationShareStatusBanner::_onChange);
    connect(this, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_onTap(), QStringLiteral("LiveLocationBanner"), QStringLiteral("tap")); });
    _onChange();
}

void LiveLocationShareStatusBanner::_onChange() {
    const auto &session = _sharing.session();
    // The strip says what really happens: a share the device gives no position for says why.
    const char *key = "liveLocationBannerText";
    switch (_sharing.deviceState()) {
    case LiveShareDeviceState::denied:
        key = "liveLocationBannerDenied";
        break;
    case LiveShareDeviceState::off:
        key = "liveLocationBannerOff";
        break;
    case LiveShareDeviceState::noFix:
        key = "liveLocationBannerNoFix";
        break;
    case LiveShareDeviceState::waiting:
    case LiveShareDeviceState::sharing:
        break;
    }
    _text = session ? activeText(key).arg(session->pairingLabel()) : QString();
    setText(_text);
    setAccessibleName(_text);
    setToolTip(_text);
    setVisible(session.has_value());
    updateGeometry();
    update();
}

QFont LiveLocationShareStatusBanner::textFont() const {
    QFont f = font();
    f.setPointSizeF(11);
    f.setWeight(QFont::DemiBold);
    return f;
}

QStringList LiveLocationShareStatusBanner::shownLines(int width) const {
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
        line.setLineWidth(available);
        if (lines.size() == 1) {
            // The second line takes the rest, with an ellipsis where it does not fit.
            lines << metrics.elidedText(_text.mid(start), Qt::ElideRight, available);
            break;
        }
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
    return std::max(kShareBannerIcon, lines * metrics.lineSpacing()) + 2 * kShareBannerPadding;
}

QSize LiveLocationShareStatusBanner::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize LiveLocationShareStatusBanner::minimumSizeHint() const {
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
    const int blockWidth = textWidth + kShareBannerGap + kShareBannerIcon;
    const int left = std::max(kShareBannerPadding, (width() - blockWidth) / 2);
    const int blockHeight = static_cast<int>(lines.size()) * metrics.lineSpacing();
    int top = (height() - blockHeight) / 2;
    painter.setFont(textFont());
    painter.setPen(Qt::white);
    for (const QString &line : lines) {
        const int lineWidth = metrics.horizontalAdvance(line);
        painter.drawText(QRect(left + (textWidth - lineWidth) / 2, top, lineWidth + 1, metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        top += metrics.lineSpacing();
    }
    widgets::paintIcon(painter, QStringLiteral("location_on"),
                       QRectF(left + textWidth + kShareBannerGap, (height() - kShareBannerIcon) / 2.0, kShareBannerIcon,
                              kShareBannerIcon),
                       Qt::white);
    if (hasFocus()) {
        painter.setPen(QPen(Qt::white, 2));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

QCoro::Task<void> LiveLocationShareStatusBanner::_onTap() {
    const std::optional<LiveShareSession> session = _sharing.session();
    if (!session) {
        co_return;
    }
    auto alive = _lifetime.token();
    widgets::ConfirmOptions options;
    options.cancelLabel = activeText("liveLocationCancel");
    options.confirmLabel = activeText("liveLocationManageConfirm");
    options.destructive = false;
    options.icon = QStringLiteral("location_on");
    auto asking = guarded(alive, widgets::AppConfirmDialog::show(this, activeText("liveLocationManageTitle"),
                                                                 activeText("liveLocationManageMessage"), options));
    const bool confirmed = co_await asking;
    if (!confirmed || !_open) {
        co_return;
    }
    auto opening = guardedFailure(alive, _open(this, *session));
    // Offline or the game is gone: nothing opens; the banner stays for another try.
    co_await opening;
}

} // namespace quorvel
