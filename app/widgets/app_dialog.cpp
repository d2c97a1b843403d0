/*
 * Builds the app's modal dialogs: a white rounded card with optional icon, title, body and
 * buttons, shown in an overlay over a host widget. The open functions assemble the parts into an
 * AppDialog, wrap it in a DialogOverlay and connect each button to closeWith; the coroutines wait
 * for the overlay's completion before they return. Sizing starts at the overlay, which fixes the
 * dialog's width before it asks for a height, because wrapped text and buttons get taller in
 * narrow windows.
 */
#include "widgets/app_dialog.h"

#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/overlay_shadow.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

namespace quorvel::widgets {

using theme::AppColors::brand;
using theme::AppColors::destructive;

namespace {
constexpr int kDialogPadding = 24;

// The number is a percentage that divides the brightness: 115 gives the colour at 1/1.15 of its
// value, so larger numbers are darker.
QColor darker(const QColor &c, int percent) {
    return c.darker(percent);
}

// QColor::name() yields #rrggbb without alpha, so a translucent fill needs this form; alpha is
// written as a fraction from 0 to 1.
QString rgba(const QColor &c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Word wrap ties the label's height to its width, which is why AppDialog::contentHeight has to
// measure for a given width.
QLabel *makeLabel(const QString &text, const char *role, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theme::AppTheme::setRole(label, role);
    return label;
}
} // namespace

QString AppPopup::primaryButton(std::optional<QColor> background) {
    const QColor bg = background.value_or(QColor::fromRgba(brand));
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                          " padding: 10px 20px; font-size: 15px; font-weight: 600; }"
                          " QPushButton:hover { background: %2; }"
                          " QPushButton:pressed { background: %3; }"
                          " QPushButton:disabled { background: %4; color: rgba(255,255,255,0.85); }")
        .arg(bg.name(), darker(bg, 115).name(), darker(bg, 135).name(), rgba(theme::withOpacity(bg, 0.45)));
}

void AppPopup::stylePrimaryButton(QPushButton *button, std::optional<QColor> background) {
    button->setProperty("shellRole", QStringLiteral("popupPrimary"));
    // The comparison covers the whole QRgb, alpha included, so a translucent brand colour counts
    // as a custom fill and gets its own style sheet.
    const QRgb fill = background.value_or(QColor::fromRgba(brand)).rgba();
    if (fill == brand || fill == destructive) {
        button->setProperty("popupTone", fill == brand ? QStringLiteral("brand") : QStringLiteral("destructive"));
    } else {
        // A fill the caller chose outside the theme's two tones.
        button->setStyleSheet(primaryButton(background));
    }
}

QPushButton *AppPopup::makePrimaryButton(const QString &label, std::optional<QColor> background, QWidget *parent) {
    auto *button = new QPushButton(label, parent);
    stylePrimaryButton(button, background);
    button->setCursor(Qt::PointingHandCursor);
    // A minimum height is not part of sizeHint, so DialogActions::arrange looks at both when it
    // measures.
    button->setMinimumHeight(44);
    return button;
}

IconTile::IconTile(QString icon, QColor accent, double tileOpacity, QWidget *parent)
    : QWidget(parent), _icon(icon), _accent(accent), _tileOpacity(tileOpacity) {
    setFixedSize(44, 44);
}

void IconTile::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withOpacity(_accent, _tileOpacity));
    p.drawRoundedRect(rect(), 12, 12);
    // An inset of 11 on each side of the 44 tile leaves a 22 by 22 square for the icon, drawn in
    // the full accent over its fainter tint.
    widgets::paintIcon(p, _icon, QRectF(rect()).adjusted(11, 11, -11, -11), _accent);
}

DialogActions::DialogActions(QList<QWidget *> actions, QWidget *parent)
    : QWidget(parent), _actions(std::move(actions)) {
    for (QWidget *action : _actions) {
        // Reparenting makes this widget the owner of the buttons; they are placed by arrange, not
        // by a QLayout.
        action->setParent(this);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void DialogActions::setInRow(bool inRow) {
    _inRow = inRow;
    // The parent layout must ask for the height again, and since the size may stay the same and
    // bring no resize event, the buttons are also placed right here.
    updateGeometry();
    arrange(width(), false);
}

int DialogActions::heightForWidth(int width) const {
    return arrange(width, true);
}

QSize DialogActions::sizeHint() const {
    return {200, arrange(400, true)};
}

// Places the buttons, or only measures them, and returns the height used. Sharing one path keeps
// heightForWidth in step with the real placement. Stacked, two buttons of height 44 end at 44 + 8
// + 44 = 96.
int DialogActions::arrange(int width, bool measureOnly) const {
    constexpr int gap = 8;
    // A button taller than its hint (a minimum height of its own) gets that height from
    // setGeometry anyway; measured by its hint alone it stood out of the row and was cut.
    auto heightOf = [](QWidget *w, int forWidth) {
        return std::max(w->hasHeightForWidth() ? w->heightForWidth(forWidth) : w->sizeHint().height(),
                        w->minimumHeight());
    };
    if (!_inRow) {
        int y = 0;
        for (QWidget *action : _actions) {
            const int h = heightOf(action, width);
            if (!measureOnly) {
                action->setGeometry(0, y, width, h);
            }
            y += h + gap;
        }
        // The loop adds a gap after the last button too, so it is taken off again; without buttons
        // that would give -8, hence the 0.
        return _actions.isEmpty() ? 0 : y - gap;
    }
    // Lines aligned to the end, wrapping when the buttons do not fit.
    QList<QList<QWidget *>> lines(1);
    int lineWidth = 0;
    // An expanding action claims a whole line, which is how ConfirmButtons gets the full width to
    // divide itself. Others take their hint, cut to the available width.
    const auto widthOf = [width](QWidget *action) {
        return action->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding
                   ? width
                   : std::min(action->sizeHint().width(), width);
    };
    for (QWidget *action : _actions) {
        const int w = widthOf(action);
        // The first button of a line is accepted whatever its width, so no line stays empty. With
        // 300 available, buttons of 120 and 100 fill 228; one of 90 would reach 326 and starts a
        // new line.
        if (!lines.last().isEmpty() && lineWidth + gap + w > width) {
            lines.append(QList<QWidget *>());
            lineWidth = 0;
        }
        lineWidth += (lines.last().isEmpty() ? 0 : gap) + w;
        lines.last().append(action);
    }
    int y = 0;
    for (const auto &line : lines) {
        int total = 0;
        int h = 0;
        for (QWidget *action : line) {
            total += widthOf(action);
            h = std::max(h, heightOf(action, widthOf(action)));
        }
        total += gap * std::max<int>(0, static_cast<int>(line.size()) - 1);
        // What is left over goes in front of the line: 120 and 100 with a gap total 228, so in 300
        // they start at 72 and 200 and end flush right. Each button gets the height of the tallest
        // in its line.
        int x = width - total;
        for (QWidget *action : line) {
            const int w = widthOf(action);
            if (!measureOnly) {
                action->setGeometry(x, y, w, h);
            }
            x += w + gap;
        }
        y += h + gap;
    }
    return _actions.isEmpty() ? 0 : y - gap;
}

// The content sits in a scroll area because DialogOverlay may give the dialog less height than it
// wants. Body and actions are adopted; both may be missing, and _actions then stays null, which
// the other methods check.
AppDialog::AppDialog(const QString &title, std::optional<QString> icon, std::optional<QColor> accent, QWidget *body,
                     QList<QWidget *> actions, QWidget *parent)
    : QFrame(parent), _accent(accent.value_or(QColor::fromRgba(brand))), _body(body) {
    setObjectName(QStringLiteral("app_dialog"));
    setAttribute(Qt::WA_StyledBackground, false);

    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0});
    _scroll = widgets::plainScrollArea(this);
    _scroll->setObjectName(QStringLiteral("app_dialog_scroll"));
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A filled viewport would cover the rounded corners that paintEvent draws.
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);

    _inner = new QWidget;
    _inner->setAutoFillBackground(false);
    auto *column = widgets::newLayout<QVBoxLayout>(
        _inner, {kDialogPadding, kDialogPadding, kDialogPadding, kDialogPadding - 4}, 16);

    // Large text puts the icon above the title: a scale of 1.3 gives 23.4 and keeps the row, 1.4
    // gives 25.2 and makes a column. This is settled at construction and does not follow later
    // scale changes.
    _headerColumn = 18 * KitEnvironment::textScale() > 24;
    _header = new QBoxLayout(_headerColumn ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    _header->setSpacing(14);
    if (icon) {
        auto *tile = new IconTile(*icon, _accent, 0.12, _inner);
        tile->setObjectName(QStringLiteral("app_dialog_icon"));
        _header->addWidget(tile, 0, _headerColumn ? Qt::AlignLeft : Qt::AlignVCenter);
    }
    auto *titleLabel = makeLabel(title, "dialogTitle", _inner);
    titleLabel->setObjectName(QStringLiteral("app_dialog_title"));
    _header->addWidget(titleLabel, 1);
    column->addLayout(_header);

    if (_body) {
        _body->setParent(_inner);
        column->addWidget(_body);
    }
    if (!actions.isEmpty()) {
        column->addSpacing(4);
        _actions = new DialogActions(std::move(actions), _inner);
        column->addWidget(_actions);
    }
    // The scroll area takes ownership and sizes the widget from its hint, so the layout is filled
    // beforehand.
    _scroll->setWidget(_inner);
}

// Host widths of 560 and more reach the full 480, 400 gives 320, and anything under 80 gives 0
// instead of a negative width.
int AppDialog::widthFor(int hostWidth) {
    return std::clamp(hostWidth - 80, 0, 480);
}

void AppDialog::setDialogWidth(int width) {
    if (_actions) {
        // A line needs room and moderate text: a host of 440 gives a width of 360 and qualifies,
        // 400 gives 320 and stacks, and a text scale above 4/3 stacks at every width.
        _actions->setInRow(width >= 360 && 15 * KitEnvironment::textScale() <= 20);
    }
    setFixedWidth(width);
    _inner->setFixedWidth(width);
    // Activating the layout at once lets contentHeight measure the new width and button
    // arrangement without waiting for the event loop.
    _inner->layout()->activate();
}

// Call setDialogWidth first, since the height is computed for the current width().
int AppDialog::contentHeight() const {
    QLayout *layout = _inner->layout();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width()) : layout->totalSizeHint().height();
}

void AppDialog::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), 16, 16);
}

DialogOverlay::DialogOverlay(QWidget *host, AppDialog *dialog, bool barrierDismissible)
    : ModalOverlay(host, 0.45, 180, 140), _dialog(dialog), _barrierDismissible(barrierDismissible) {
    _dialog->setParent(this);
    auto *effect = new QGraphicsOpacityEffect(_dialog);
    // The dialog starts invisible; layoutSurface raises the opacity with the overlay's progress.
    effect->setOpacity(0);
    _dialog->setGraphicsEffect(effect);
}

void DialogOverlay::layoutSurface() {
    const int w = AppDialog::widthFor(width());
    _dialog->setDialogWidth(w);
    // At least 24 stays free above and below: content of 700 in a window of 600 gets 552 and
    // scrolls. The width must already be set, or the height would belong to another line wrapping.
    const int h = std::min(_dialog->contentHeight(), std::max(0, height() - 48));
    // The dialog rises into place: 12 pixels low at progress 0, 6 at one half, centred at 1.
    const int lift = qRound((1.0 - progress()) * 12);
    _dialog->setGeometry((width() - w) / 2, (height() - h) / 2 + lift, w, h);
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(_dialog->graphicsEffect())) {
        effect->setOpacity(progress());
        // A fully shown dialog paints directly, so its text stays crisp.
        effect->setEnabled(progress() < 1.0);
    }
}

void DialogOverlay::paintBehindSurface(QPainter &p) {
    // Using the current geometry makes the shadow follow the lift from layoutSurface.
    paintSurfaceShadow(p, QRectF(_dialog->geometry()), 8, 6, 16, progress());
}

ConfirmButtons::ConfirmButtons(QPushButton *cancel, QPushButton *confirm, QWidget *parent)
    : QWidget(parent), _cancel(cancel), _confirm(confirm) {
    _cancel->setParent(this);
    _confirm->setParent(this);
    // Expanding makes DialogActions hand over the whole line, so the choice between row and stack
    // is made here.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The limit of 360 and the gap of 8 must match inRow and resizeEvent, or the reserved height would
// not fit the placement. With hints of 44 the result is 44 in a row and 96 stacked.
int ConfirmButtons::heightForWidth(int width) const {
    const int h = std::max(_cancel->sizeHint().height(), _confirm->sizeHint().height());
    return width >= 360 ? h : 2 * h + 8;
}

QSize ConfirmButtons::sizeHint() const {
    return {360, heightForWidth(360)};
}

void ConfirmButtons::resizeEvent(QResizeEvent *) {
    const int h = std::max(_cancel->sizeHint().height(), _confirm->sizeHint().height());
    if (inRow()) {
        const int cw = _cancel->sizeHint().width();
        const int aw = _confirm->sizeHint().width();
        // Placed from the right edge: at width 432 with a confirm button of 100 and a cancel
        // button of 90, they start at 332 and 234.
        _confirm->setGeometry(width() - aw, 0, aw, h);
        _cancel->setGeometry(width() - aw - 8 - cw, 0, cw, h);
    } else {
        _cancel->setGeometry(0, 0, width(), h);
        _confirm->setGeometry(0, h + 8, width(), h);
    }
}

DialogOverlay *AppConfirmDialog::open(QWidget *host, const QString &title, const QString &message,
                                      const ConfirmOptions &options) {
    // One accent colours both the icon tile and the confirm button, so a destructive question
    // stands out in both places.
    const QColor accent = QColor::fromRgba(options.destructive ? destructive : brand);
    auto *cancel = new QPushButton(options.cancelLabel.value_or(kitText("kitCancel")));
    cancel->setObjectName(QStringLiteral("app_confirm_cancel"));
    theme::AppTheme::setRole(cancel, "mutedText");
    cancel->setCursor(Qt::PointingHandCursor);
    auto *confirm = AppPopup::makePrimaryButton(options.confirmLabel.value_or(kitText("kitDelete")), accent);
    confirm->setObjectName(QStringLiteral("app_confirm_accept"));
    auto *buttons = new ConfirmButtons(cancel, confirm);
    buttons->setObjectName(QStringLiteral("app_confirm_buttons"));

    auto *body = makeLabel(message, "dialogBody", nullptr);
    body->setObjectName(QStringLiteral("app_dialog_message"));
    auto *dialog = new AppDialog(title, options.icon, accent, body, {buttons});
    auto *overlay = new DialogOverlay(host, dialog, true);
    overlay->setObjectName(QStringLiteral("app_confirm_dialog"));
    // The overlay is the context object, so the connection ends with it and the lambda cannot run
    // on a deleted overlay.
    QObject::connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(false); });
    QObject::connect(confirm, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(true); });
    overlay->open();
    return overlay;
}

QCoro::Task<bool> AppConfirmDialog::show(QWidget *host, QString title, QString message, ConfirmOptions options) {
    // Only the completion is kept across the wait, so nothing here touches the overlay after it
    // has closed.
    auto completion = open(host, title, message, options)->completion();
    const QVariant result = co_await awaitOverlay(completion);
    // An invalid value counts as a refusal, so closing without an answer never confirms.
    co_return result.isValid() && result.toBool();
}

AppInfoRow::AppInfoRow(const QString &label, const QString &value, QString icon, QWidget *parent) : QWidget(parent) {
    auto *row = widgets::newLayout<QHBoxLayout>(this, {0, 4, 0, 4}, 10);
    auto *iconLabel = new QLabel(this);
    iconLabel->setPixmap(widgets::iconPixmap(icon, QColor::fromRgba(theme::AppColors::mutedText), 18));
    iconLabel->setFixedSize(18, 20);
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    auto *labelText = makeLabel(label, "infoLabel", this);
    // The fixed width lines up the values of consecutive rows; top alignment keeps icon and label
    // beside the first line of a wrapped value.
    labelText->setFixedWidth(110);
    row->addWidget(labelText, 0, Qt::AlignTop);
    auto *valueText = makeLabel(value, "infoValue", this);
    valueText->setObjectName(QStringLiteral("app_info_row_value"));
    row->addWidget(valueText, 1, Qt::AlignTop);
}

DialogOverlay *AppInfoDialog::open(QWidget *host, const QString &title, const InfoOptions &options) {
    // The dialog adopts the content widget and destroys it with itself, so the same options cannot
    // open a second dialog with it.
    QWidget *body = options.content;
    if (!body) {
        auto *label = makeLabel(options.message.value_or(QString()), "dialogBody", nullptr);
        label->setObjectName(QStringLiteral("app_dialog_message"));
        body = label;
    }
    auto *close = AppPopup::makePrimaryButton(options.closeLabel.value_or(kitText("kitClose")));
    close->setObjectName(QStringLiteral("app_info_close"));
    auto *dialog = new AppDialog(title, options.icon, std::nullopt, body, {close});
    auto *overlay = new DialogOverlay(host, dialog, true);
    overlay->setObjectName(QStringLiteral("app_info_dialog"));
    // The empty value carries no answer; the coroutine below only waits for the close.
    QObject::connect(close, &QPushButton::clicked, overlay, [overlay] { overlay->closeWith(QVariant()); });
    overlay->open();
    return overlay;
}

QCoro::Task<void> AppInfoDialog::show(QWidget *host, QString title, InfoOptions options) {
    auto completion = open(host, title, options)->completion();
    co_await awaitOverlay(completion);
}

DialogOverlay *UnauthorizedDialog::show(QWidget *host, const QString &message) {
    InfoOptions options;
    options.icon = QStringLiteral("lock_outline");
    options.message = message;
    options.closeLabel = QStringLiteral("OK");
    return AppInfoDialog::open(host, kitText("kitNoPermission"), options);
}

} // namespace quorvel::widgets
