#pragma once

#include "screens/planning/competitions_state.h"

#include <QWidget>

#include <functional>
#include <optional>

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
class CompetitionsScreen : public QWidget, private CompetitionsPrompts {
    Q_OBJECT

public:
    CompetitionsScreen(PlanningEnvironment &env, QString organizationId, QWidget *parent = nullptr);

    // The header's menu button, opening the navigation drawer over this screen.
    void offerDrawer(std::function<void(QWidget *host)> openDrawer);

    CompetitionsState *state() const { return _state; }

signals:
    // A new competition was stored (the set-up tutorial goes on).
    void competitionCreated();

private:
    QCoro::Task<std::optional<CompetitionSheetResult>>
    competitionSheet(std::optional<Competition> competition) override;
    QCoro::Task<bool> confirmDeletion(Competition competition) override;
    QString counterText() const;
    void rebuild();
    QWidget *card(const Competition &competition, QWidget *parent);

    CompetitionsState *_state = nullptr;
    QLineEdit *_search = nullptr;
    QToolButton *_options = nullptr;
    QToolButton *_menu = nullptr;
    widgets::AppHeaderBar *_bar = nullptr;
    QVBoxLayout *_list = nullptr;
};

} // namespace quorvel
