#pragma once

#include "screens/planning/seasons_state.h"

#include <QDate>
#include <QWidget>

#include <optional>

class QToolButton;
class QVBoxLayout;

namespace quorvel {

// The organisation's seasons: a tap opens a season's games; members who may manage games create,
// rename, delete and mark the current season. Written offline under the organisation's UUID; a
// season that still has games of the local copy is not deleted.
class SeasonsScreen : public QWidget, private SeasonsPrompts {
    Q_OBJECT

public:
    SeasonsScreen(PlanningEnvironment &env, PlanningNavigation &navigation, QString organizationId,
                  std::optional<QString> memberId, QDate today, QWidget *parent = nullptr);

    SeasonsState *state() const { return _state; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<std::optional<QString>> seasonText(bool editing, QString initial) override;
    QCoro::Task<bool> confirmDeletion(GameSeason season) override;
    void refused() override;
    void showNotice(PlanningNoticeKind kind, const QString &text);
    void open(const GameSeason &season);
    void rebuild();
    QWidget *card(const GameSeason &season, bool current, QWidget *parent);

    PlanningNavigation &_navigation;
    SeasonsState *_state = nullptr;
    QToolButton *_options = nullptr;
    QToolButton *_add = nullptr;
    QVBoxLayout *_list = nullptr;
};

} // namespace quorvel
