#pragma once

// What the planning screen tests share: the light theme and a language, a window of a size with
// one screen in it, the answer to an open confirmation, and the texts the window shows (the
// snack bar's included).

#include "theme/app_theme.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"

#include "fake_planning_environment.h"

#include "../support/accessibility_walk.h"
#include "../support/coro_test.h"
#include "../support/silent_refresh.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::test {

class PlanningScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        theme::AppTheme::lightTheme(*static_cast<QApplication *>(QCoreApplication::instance()));
        setLanguage(QStringLiteral("en"));
        // The lists reload on the data refresh's notices for the active club, "org-1".
        coordinator =
            installSilentRefresh(refresh, Clock::system(), {QStringLiteral("user-a"), QStringLiteral("org-1")});
    }
    void TearDown() override {
        window.reset();
        drainEvents(std::chrono::milliseconds(20));
        GlobalDataRefresh::setInstance(nullptr);
        widgets::KitEnvironment::setLanguageProvider({});
    }
    void setLanguage(const QString &language) {
        widgets::KitEnvironment::setLanguageProvider([language] { return language; });
    }
    template <typename S, typename... A> S *open(QSize size, A &&...args) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto *screen = new S(std::forward<A>(args)..., window.get());
        screen->resize(size);
        window->show();
        drainEvents(std::chrono::milliseconds(60));
        return screen;
    }
    void answer(bool confirm) {
        drainEvents(std::chrono::milliseconds(300));
        auto *button = window->findChild<QPushButton *>(confirm ? QStringLiteral("app_confirm_accept")
                                                                : QStringLiteral("app_confirm_cancel"));
        ASSERT_TRUE(button);
        button->click();
        drainEvents(std::chrono::milliseconds(300));
    }
    QString shown() const {
        QStringList texts;
        for (auto *bar : window->findChildren<widgets::SnackBarWidget *>()) {
            texts << bar->text();
        }
        for (QLabel *label : window->findChildren<QLabel *>()) {
            if (label->isVisible()) {
                texts << label->text();
            }
        }
        return texts.join(QLatin1Char('|'));
    }

    // The window as it is now: its faults for a reader (data: names that are data, not texts)
    // into faults, and, with $QUORVEL_RENDER_DIR set, a PNG named name_language_WxH.
    void walkAndRender(const QString &language, const QString &name, const QStringList &data, QStringList &faults) {
        for (const QString &fault : AccessibilityWalk{language, data}.faults(window.get())) {
            faults << language + QLatin1Char(' ') + name + QStringLiteral(": ") + fault;
        }
        const QString folder = qEnvironmentVariable("QUORVEL_RENDER_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            window->grab().save(QStringLiteral("%1/%2_%3_%4x%5.png")
                                    .arg(folder, name, language)
                                    .arg(window->width())
                                    .arg(window->height()));
        }
    }

    FakePlanningEnvironment env;
    FakePlanningNavigation navigation;
    std::unique_ptr<QWidget> window;
    GlobalDataRefresh refresh;
    std::shared_ptr<DataRefreshCoordinator> coordinator;
};

} // namespace quorvel::test
