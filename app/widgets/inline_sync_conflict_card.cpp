/*
 * Lays out a framed card for one offline conflict: an icon and a wrapping title, with a row of
 * choices below. The constructor reads the conflict's status once, and that one flag then picks
 * icon, title, colours and whether there are buttons at all. A click goes straight to the matching
 * function in the actions passed in; the card neither changes nor closes itself. paintEvent draws
 * the frame from the same flag, so content and frame cannot disagree.
 */
#include "widgets/inline_sync_conflict_card.h"

#include "theme/app_colors.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel::widgets {

namespace {

const QColor kDeniedBorder(theme::AppColors::dangerStrong);
const QColor kDeniedBackground(theme::AppColors::dangerSurface);
const QColor kConflictBorder(theme::AppColors::warningMark);
const QColor kConflictBackground(theme::AppColors::cautionSurface);
constexpr int kConflictIconSize = 20;

QPushButton *actionButton(const QString &text, const QString &name, const QColor &accent, bool filled,
                          const std::function<void()> &action, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    // The sheet draws the button in the card's tone: refused (red) or in conflict (amber).
    button->setProperty("shellRole", filled ? QStringLiteral("conflictFilled") : QStringLiteral("conflictText"));
    // The tone is found by comparing the accent with the refusal's border colour, so a caller has
    // to pass one of the two border constants; any other colour counts as a conflict.
    button->setProperty("conflictTone",
                        accent == kDeniedBorder ? QStringLiteral("denied") : QStringLiteral("conflict"));
    // The lambda keeps its own copy of the function, because the button outlives the constructor's
    // arguments. An empty function is skipped, as calling one would throw.
    QObject::connect(button, &QPushButton::clicked, button, [action] {
        if (action) {
            action();
        }
    });
    return button;
}

} // namespace

InlineSyncConflictCard::InlineSyncConflictCard(const OfflineConflict &conflict, Actions actions, QWidget *parent)
    : QFrame(parent), _permissionDenied(conflict.status == QLatin1String("permission_denied")) {
    setObjectName(QStringLiteral("inline_sync_conflict_card"));
    // The corners outside the rounded outline stay clear, so what lies behind the card shows
    // there.
    setAttribute(Qt::WA_TranslucentBackground);
    const QColor border = _permissionDenied ? kDeniedBorder : kConflictBorder;

    auto *column = widgets::newLayout<QVBoxLayout>(this, {12, 10, 12, 10}, 8);
    auto *headline = new QHBoxLayout;
    headline->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("conflict_icon"));
    icon->setPixmap(_permissionDenied ? widgets::iconPixmap(QStringLiteral("lock_outline"), border, kConflictIconSize)
                                      : iconPixmap(QStringLiteral("sync_problem"), border, kConflictIconSize));
    icon->setFixedSize(kConflictIconSize, kConflictIconSize);
    auto *title =
        new QLabel(_permissionDenied ? kitText("syncConflictDeniedTitle") : kitText("syncConflictTitle"), this);
    title->setObjectName(QStringLiteral("conflict_title"));
    title->setWordWrap(true);
    // Aligned to the top, the icon stays beside the first line when the title wraps.
    headline->addWidget(icon, 0, Qt::AlignTop);
    headline->addWidget(title, 1);
    column->addLayout(headline);

    // A refused change ends here with the headline alone; no widget named conflict_actions exists
    // on such a card.
    if (_permissionDenied) {
        return;
    }
    auto *buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("conflict_actions"));
    auto *flow = new FlowLayout(buttons, 8, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(actionButton(kitText("syncConflictKeepLocal"), QStringLiteral("conflict_keep_local"), border, true,
                                 actions.keepLocal, buttons));
    flow->addWidget(actionButton(kitText("syncConflictUseServer"), QStringLiteral("conflict_use_server"), border, true,
                                 actions.useServer, buttons));
    flow->addWidget(actionButton(kitText("syncConflictMergeManually"), QStringLiteral("conflict_merge_manually"),
                                 border, false, actions.mergeManually, buttons));
    column->addWidget(buttons);
}

void InlineSyncConflictCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(_permissionDenied ? kDeniedBorder : kConflictBorder, 1.5));
    painter.setBrush(_permissionDenied ? kDeniedBackground : kConflictBackground);
    // The inset is half the 1.5 pen, which keeps the whole stroke inside the widget: at a width of
    // 300 the outline runs from 0.75 to 299.25 and its ink from 0 to 300.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
}

} // namespace quorvel::widgets
