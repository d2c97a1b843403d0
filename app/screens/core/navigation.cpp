/*
 * Finds the navigator a widget sits in by climbing its parents, then opens or closes pages there.
 * Ready-made pages go through one shared helper, while named routes are first built by the nearest
 * navigator that knows them. Both paths put the page in the stack before fading it in, and fade
 * only if that navigator has animations enabled.
 */
#include "screens/core/navigation.h"

#include "screens/core/app_navigator.h"

#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

namespace quorvel::nav {

AppNavigator *navigatorOf(QWidget *page) {
    // The climb starts at page itself, so a navigator passed in is its own answer; openRoute
    // therefore continues from the navigator's parent widget, or its search would never move
    // outwards.
    for (QObject *object = page; object; object = object->parent()) {
        if (auto *navigator = qobject_cast<AppNavigator *>(object)) {
            return navigator;
        }
    }
    return nullptr;
}

void fadeIn(QWidget *page, int ms) {
    if (ms <= 0 || !page) {
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0);
    // The page takes ownership of the effect and deletes it when another, or null, is set.
    page->setGraphicsEffect(effect);
    auto *animation = new QVariantAnimation(page);
    animation->setDuration(ms);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // With effect as the context object, the connection ends when the effect is deleted, so the
    // captured pointer is not used after that.
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant &value) { effect->setOpacity(value.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

namespace {
// Takes over page in every case: it is handed to how, or deleted when from has no navigator, so
// callers must not touch it after false. A null page becomes an empty widget.
template <typename Open> bool open(QWidget *from, QWidget *page, bool fade, Open how) {
    AppNavigator *navigator = navigatorOf(from);
    if (!page) {
        page = new QWidget;
    }
    if (!navigator) {
        delete page;
        return false;
    }
    how(*navigator, page);
    if (fade && navigator->animationsEnabled()) {
        fadeIn(page, 300);
    }
    return true;
}
} // namespace

void push(QWidget *from, QWidget *page, bool fade) {
    open(from, page, fade, [](AppNavigator &navigator, QWidget *next) { navigator.push(next); });
}

void replace(QWidget *from, QWidget *page, bool fade) {
    open(from, page, fade, [from](AppNavigator &navigator, QWidget *next) {
        // The page that asked is replaced, also when something lies above it.
        if (navigator.isTopmost(from)) {
            navigator.pushReplacement(next);
        } else {
            navigator.push(next);
        }
    });
}

bool replaceAll(QWidget *from, QWidget *page, bool fade) {
    return open(from, page, fade, [](AppNavigator &navigator, QWidget *next) { navigator.resetTo(next); });
}

QWidget *openRoute(QWidget *from, const QString &name, std::any arguments, bool fade, bool replacing) {
    AppNavigator *target = navigatorOf(from);
    RouteSettings settings;
    QWidget *page = nullptr;
    // A nested navigator (a console's own stack) opens the routes of the window's navigator.
    for (AppNavigator *navigator = target; navigator && !page;
         navigator = navigator->parentWidget() ? navigatorOf(navigator->parentWidget()) : nullptr) {
        // The first page built ends the search; settings then travels with it into target, even if
        // an outer navigator built it.
        page = navigator->buildTyped(name, arguments, settings);
    }
    if (!page) {
        return nullptr;
    }
    if (replacing && target->isTopmost(from)) {
        target->pushReplacement(page, std::move(settings));
    } else {
        target->push(page, std::move(settings));
    }
    if (fade && target->animationsEnabled()) {
        fadeIn(page, 300);
    }
    return page;
}

bool popTop(QWidget *from) {
    AppNavigator *navigator = navigatorOf(from);
    return navigator && navigator->pop();
}

bool closeRoute(QWidget *from) {
    // Without a navigator the answer is false, the same as for a bottom page.
    AppNavigator *navigator = navigatorOf(from);
    return navigator && navigator->closeRouteOf(from);
}

} // namespace quorvel::nav
