#pragma once

// What a rendered window shows a person: the controls that stand outside it, whether it drew
// anything at all, and the texts that can be read in it.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace quorvel::test {

// The buttons and fields that stand (partly) outside the window and are not in a scroll area,
// each as "class 'name' at x,y wxh".
inline QStringList cutOffControls(QWidget *window) {
    QStringList cut;
    for (QWidget *control : window->findChildren<QWidget *>()) {
        if (!control->isVisibleTo(window) ||
            !(qobject_cast<QAbstractButton *>(control) || qobject_cast<QLineEdit *>(control))) {
            continue;
        }
        bool scrolls = false;
        for (QWidget *up = control->parentWidget(); up && up != window && !scrolls; up = up->parentWidget()) {
            scrolls = qobject_cast<QAbstractScrollArea *>(up) != nullptr;
        }
        const QRect box(control->mapTo(window, QPoint(0, 0)), control->size());
        if (!scrolls && !window->rect().contains(box)) {
            cut << QStringLiteral("%1 '%2' at %3,%4 %5x%6")
                       .arg(QString::fromLatin1(control->metaObject()->className()), control->objectName())
                       .arg(box.x())
                       .arg(box.y())
                       .arg(box.width())
                       .arg(box.height());
        }
    }
    return cut;
}

// How many colours a sample of every fourth pixel holds: a page that drew nothing has one or two.
inline int colourCount(const QImage &image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size();
}

// The texts of the labels, buttons and fields visible in window, in tree order.
inline QStringList shownTexts(QWidget *window) {
    QStringList texts;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window)) {
            continue;
        }
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            text = label->text();
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            text = button->text();
        } else if (auto *field = qobject_cast<QLineEdit *>(widget)) {
            text = field->text().isEmpty() ? field->placeholderText() : field->text();
        }
        if (!text.trimmed().isEmpty()) {
            texts << text;
        }
    }
    return texts;
}

// The wanted texts that no visible label, button or field of window contains.
inline QStringList missingTexts(QWidget *window, const QStringList &wanted) {
    const QString shown = shownTexts(window).join(QLatin1Char('\n'));
    QStringList missing;
    for (const QString &text : wanted) {
        if (!shown.contains(text)) {
            missing << text;
        }
    }
    return missing;
}

} // namespace quorvel::test
