#include "screens/beta/beta_widgets.h"

#include "screens/auth/sign_in_context.h"
#include "screens/auth/sign_in_widgets.h"
#include "screens/beta/beta_screen_states.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/material_icons.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::beta {

QString betaFeatureIcon(const std::optional<BetaFeature> &feature) {
    if (!feature) {
        return QStringLiteral("science_outlined");
    }
    switch (feature->icon) {
    case BetaFeatureIcon::wallpaperOutlined:
        return QStringLiteral("wallpaper_outlined");
    case BetaFeatureIcon::graphicEqOutlined:
        return QStringLiteral("graphic_eq_outlined");
    }
    return QStringLiteral("science_outlined");
}

QFrame *betaCard(const QString &objectName, QVBoxLayout **column) {
    auto *card = new QFrame;
    card->setObjectName(objectName);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(255,255,255,0.95); border: 1px solid "
                                       "rgba(255,255,255,0.7); border-radius: 14px; }")
                            .arg(objectName));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    if (column) {
        *column = layout;
    }
    return card;
}

widgets::AppHeaderBar *betaHeader(QWidget *page, const QString &title, const QString &prefix,
                                  std::function<void()> onMenu, QToolButton **menuButton) {
    auto *bar = new widgets::AppHeaderBar(title, page);
    auto *back = widgets::AppHeaderBar::makeButton(widgets::KitIcon::ArrowBack, betaText("betaBack"),
                                                   prefix + QStringLiteral("_back"), bar);
    bar->setLeading(back);
    QObject::connect(back, &QToolButton::clicked, page, [page] { signin::popTop(page); });
    if (onMenu) {
        auto *menu = widgets::AppHeaderBar::makeButton(widgets::KitIcon::Menu, betaText("betaMenu"),
                                                       prefix + QStringLiteral("_menu"), bar);
        bar->addAction(menu);
        QObject::connect(menu, &QToolButton::clicked, page, [onMenu] { onMenu(); });
        if (menuButton) {
            *menuButton = menu;
        }
    }
    return bar;
}

BetaBody betaScrollBody(const QString &prefix) {
    BetaBody body;
    auto *host = new QWidget;
    auto *hostColumn = new QVBoxLayout(host);
    hostColumn->setContentsMargins(0, 0, 0, 0);
    body.spinner = new signin::BusySpinner(kBetaNavy, 32, host);
    body.spinner->setObjectName(prefix + QStringLiteral("_loading"));
    body.spinner->setAccessibleName(betaText("betaLoading"));
    hostColumn->addWidget(body.spinner, 0, Qt::AlignCenter);
    auto *scroll = new QScrollArea(host);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *content = new QWidget;
    content->setObjectName(prefix + QStringLiteral("_content"));
    content->setStyleSheet(QStringLiteral("QWidget#%1 { background: transparent; }").arg(content->objectName()));
    body.column = new QVBoxLayout(content);
    body.column->setContentsMargins(16, 16, 16, 24);
    body.column->setSpacing(12);
    scroll->setWidget(content);
    hostColumn->addWidget(scroll, 1);
    body.scroll = scroll;
    body.root = new widgets::AppBackground(host);
    return body;
}

QWidget *betaIconTile(widgets::KitIcon icon, const QColor &colour, int size) {
    return betaIconTile(widgets::kitIconName(icon), colour, size);
}

QWidget *betaIconTile(const QString &icon, const QColor &colour, int size) {
    auto *tile = new QLabel;
    tile->setFixedSize(size, size);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(widgets::iconPixmap(icon, colour, size * 3 / 5));
    tile->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,0.12); border-radius: 10px; }")
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue()));
    return tile;
}

} // namespace quorvel::beta
