#pragma once

#include "theme/app_theme.h"

#include <QLabel>
#include <QString>
#include <QWidget>

namespace quorvel::office {

// The club office's screens (settings, planning, members, tasks, account, notifications) take their
// text looks from the theme's settings sheet: a label names its look in "officeText", e.g.
// "ink-15-bold" for dark text at 15 px in bold, and the sheet holds the colour and size.
inline constexpr char kOfficeTextProperty[] = "officeText";

inline void setOfficeText(QWidget *widget, const char *look) {
    theme::AppTheme::setStyleProperty(widget, kOfficeTextProperty, QString::fromLatin1(look));
}

inline QLabel *officeLabel(const QString &text, const char *look, const QString &objectName = {},
                           QWidget *parent = nullptr) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setProperty(kOfficeTextProperty, QString::fromLatin1(look));
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
    }
    return label;
}

} // namespace quorvel::office
