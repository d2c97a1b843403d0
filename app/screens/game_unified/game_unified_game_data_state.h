#pragma once

#include "services/game_unified/game_unified_editing_rules.h"
#include "services/planning/planning_rules.h"
#include "utils/lifetime_guard.h"

#include <QMap>
#include <QObject>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <functional>

namespace quorvel {

class GameUnifiedScreenState;

// The game data form of one workspace: filled from the game, compared with what it was filled
// with, checked and saved local-first, and the suggestions its text fields offer. It outlives the
// tab's widgets, which are rebuilt with the screen.
class GameUnifiedGameDataState : public QObject {
    Q_OBJECT

public:
    // The form's fields that a check can refuse.
    enum class Field { homeTeam, homeAbbreviation, guestTeam, guestAbbreviation, date, gameTime, competition };

    explicit GameUnifiedGameDataState(GameUnifiedScreenState &state);

    const workspace_edit::GameDataForm &form() const { return _form; }
    const workspace_edit::GameDataForm &savedForm() const { return _saved; }
    bool hasChanges() const { return _hasChanges; }
    // Each field's refusal from the last save attempt, by catalogue key.
    const QMap<Field, QString> &fieldErrors() const { return _fieldErrors; }

    // One edit of the form, then the change check.
    void edit(const std::function<void(workspace_edit::GameDataForm &)> &change);
    // The form from the current game; the comment stays. What it holds then counts as saved.
    void fillFromGame();
    // A newer game from the local copy refills the form; while something is unsaved, only the
    // fields the member has not edited.
    void gameChanged();
    void checkIfChanged();
    // The field checks, the kick-off time, the game data and then the comment; the game the save
    // stored becomes the shown one.
    QCoro::Task<void> save();
    QCoro::Task<void> loadComment();
    QCoro::Task<void> loadSuggestions();

    QStringList teamNames() const;
    QString abbreviationFor(const QString &teamName) const;
    const planning::EditorSuggestions &suggestions() const { return _suggestions; }

signals:
    void changed();
    // A field of the form changed (the summary card follows it).
    void formEdited();

private:
    QMap<Field, QString> validate() const;
    void setHasChanges(bool value);

    GameUnifiedScreenState &_state;
    workspace_edit::GameDataForm _form;
    workspace_edit::GameDataForm _saved;
    bool _hasChanges = false;
    QMap<Field, QString> _fieldErrors;
    planning::EditorSuggestions _suggestions;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
