/*
 * Builds a fixed page in its constructor: a header bar with a back button and an optional menu
 * button, above a centred card holding an icon and a notice. Nothing is loaded or redrawn later;
 * what remains active is the two click handlers, which leave the page or call the drawer callback
 * with the ids stored at construction.
 */
#include "screens/gameday/position_qr_scanner_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "theme/app_colors.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

PositionQrScannerScreen::PositionQrScannerScreen(QString organizationId, QString memberId, OpenDrawer openDrawer,
                                                 QWidget *parent)
    : QWidget(parent), _organizationId(std::move(organizationId)), _memberId(std::move(memberId)),
      _openDrawer(std::move(openDrawer)) {
    setObjectName(QStringLiteral("positionQrScannerScreen"));
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);

    auto *bar = new widgets::AppHeaderBar(widgets::kitText("scannerTitle"), this);
    auto *back = widgets::AppHeaderBar::makeButton(QStringLiteral("arrow_back"), widgets::kitText("scannerBack"),
                                                   QStringLiteral("positionQrScannerBack"), bar);
    bar->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] { nav::popTop(this); });
    // Calling an empty std::function throws std::bad_function_call, so the button and its
    // connection are made only when a callback was given, and the click handler needs no check of
    // its own.
    if (_openDrawer) {
        auto *menu = widgets::AppHeaderBar::makeButton(QStringLiteral("menu"), widgets::kitText("scannerMenu"),
                                                       QStringLiteral("positionQrScannerMenu"), bar);
        bar->addAction(menu);
        connect(menu, &QToolButton::clicked, this, [this] { _openDrawer(this, _organizationId, _memberId); });
    }
    outer->addWidget(bar);

    auto *body = new QWidget;
    auto *centre = widgets::newLayout<QVBoxLayout>(body, {24, 24, 24, 24});
    auto *card = new QFrame(body);
    card->setObjectName(QStringLiteral("positionQrScannerNotice"));
    card->setMaximumWidth(520);
    auto *column = widgets::newLayout<QVBoxLayout>(card, {28, 28, 28, 28}, 14);
    auto *icon = new QLabel(card);
    icon->setPixmap(widgets::iconPixmap(QStringLiteral("no_photography"), QColor(theme::AppColors::brand), 56));
    icon->setAlignment(Qt::AlignCenter);
    icon->setObjectName(QStringLiteral("positionQrScannerIcon"));
    column->addWidget(icon);
    auto *notice = new QLabel(widgets::kitText("scannerUnavailable"), card);
    notice->setObjectName(QStringLiteral("positionQrScannerText"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    column->addWidget(notice);
    // Equal stretches above and below the card hold it in the vertical middle at any window
    // height.
    centre->addStretch(1);
    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    // The stretch factor of 1 gives the body the height that the header bar leaves.
    outer->addWidget(new widgets::AppBackground(body, this), 1);
}

} // namespace quorvel
