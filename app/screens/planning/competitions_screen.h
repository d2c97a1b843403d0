#pragma once

#include "models/competition.h"
#include "services/planning/planning_environment.h"
#include "utils/lifetime_guard.h"

#include <QVariantMap>
#include <QWidget>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

namespace widgets {
class AppHeaderBar;
}

// The organisation's competitions (at most five): search, create, edit name, type and cup rules,
// delete. Written offline; a competition that games of the local copy still name is not deleted.
class CompetitionsScreen : public QWidget {
    Q_OBJECT

public:
    // What a create or edit sheet answers.
    struct SheetResult {
        QString name;
        bool isCup = false;
        QString tieBreakMode;
        bool awayGoalsRule = false;
    };

    CompetitionsScreen(PlanningEnvironment &env, QString organizationId, QWidget *parent = nullptr);

    // The header's menu button, opening the navigation drawer over this screen.
    void offerDrawer(std::function<void(QWidget *host)> openDrawer);

    QCoro::Task<void> load();
    // The create and edit flows; sheet answers the form in place of the member (tests).
    QCoro::Task<void> create(std::optional<SheetResult> sheet = std::nullopt);
    QCoro::Task<void> edit(Competition competition, std::optional<SheetResult> sheet = std::nullopt);
    QCoro::Task<void> remove(Competition competition);

    const std::vector<Competition> &competitions() const { return _competitions; }
    std::vector<Competition> filtered() const;
    QLineEdit *search() const { return _search; }
    bool belowLimit() const;
    QString counterText() const;

signals:
    // A new competition was stored (the set-up tutorial goes on).
    void competitionCreated();

private:
    QCoro::Task<std::optional<SheetResult>> askSheet(std::optional<Competition> competition);
    void rebuild();
    QWidget *card(const Competition &competition, QWidget *parent);

    PlanningEnvironment &_env;
    QString _organizationId;
    std::vector<Competition> _competitions;
    bool _loading = true;
    QLineEdit *_search = nullptr;
    QToolButton *_options = nullptr;
    QToolButton *_menu = nullptr;
    widgets::AppHeaderBar *_bar = nullptr;
    QVBoxLayout *_list = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
