#pragma once

#include "generated_l10n/app_localizations.h"
#include "theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>

// Parts of the account pages (registration, its confirmation, the password resets), which stand on
// plain white instead of the app's background and label themselves from the window's texts.
namespace quorvel::account_page {

inline void paintWhite(QWidget *page) {
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
}

// A page's main action, with a running bar in its middle shown while the action runs.
struct BusyButton {
    QPushButton *button;
    QProgressBar *busy;
};

inline BusyButton busyButton(QWidget *parent, const QString &objectName, const QString &busyName = {}) {
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    auto *busyLayout = new QHBoxLayout(button);
    auto *busy = new QProgressBar(button);
    if (!busyName.isEmpty()) {
        busy->setObjectName(busyName);
    }
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(60, 4);
    busyLayout->addWidget(busy, 0, Qt::AlignCenter);
    return {button, busy};
}

// A flat button in the theme's text look, for the way back or a second try under the main action.
inline QPushButton *flatTextButton(QWidget *parent, const QString &objectName) {
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    theme::AppTheme::setRole(button, "text");
    return button;
}

// The texts of the window that page stands in; fallback while the page is not in one yet.
inline const AppLocalizations &textsOr(const QWidget *page, const AppLocalizations &fallback) {
    try {
        return AppLocalizations::of(page);
    } catch (...) {
        return fallback;
    }
}

// A change after which the page's texts may differ: another language, or another window.
inline bool textsMayHaveChanged(const QEvent *event) {
    return event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange;
}

} // namespace quorvel::account_page
