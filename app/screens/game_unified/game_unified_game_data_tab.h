#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QCompleter;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStringListModel;
class QVBoxLayout;

namespace quorvel {

struct GameUnit;
class GameUnifiedScreenState;

namespace widgets {
class DialogOverlay;
}
class GameUnifiedGameDataState;

namespace workspace_kit {
class FieldTile;
}

// The game tab below its summary card: the editor of the game's data for members who may edit
// it, the score for those who may only view it, else a notice. The fields write into the game
// data part at once; the save bar shows while the form holds unsaved changes.
class GameUnifiedGameDataTab : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        // The competitions' management; the list is read again when it closes.
        std::function<void()> editCompetitions;
    };

    GameUnifiedGameDataTab(GameUnifiedScreenState &state, bool compact, Actions actions, QWidget *parent = nullptr);

    QPushButton *saveButton() const { return _save; }

private:
    void buildEditor(QVBoxLayout *column);
    void buildReadOnly(QVBoxLayout *column);
    QWidget *buildInfoCard();
    QWidget *buildTeamCard(bool home);
    QWidget *buildScoreCard();
    QWidget *buildOfficialsCard();
    QWidget *buildCommentCard();
    void refreshUnitsCard();
    QLineEdit *textField(const QString &name, const QString &value, std::function<void(const QString &)> store);
    void attachSuggestions(QLineEdit *field, std::function<QStringList(const QString &)> options,
                           std::function<void(const QString &)> picked = {});
    void fillCompetitions();
    void sync();

    GameUnifiedScreenState &_state;
    GameUnifiedGameDataState &_part;
    const bool _compact;
    Actions _actions;
    QLineEdit *_homeTeam = nullptr;
    QLineEdit *_homeShort = nullptr;
    QLabel *_homeShortCount = nullptr;
    QLineEdit *_guestTeam = nullptr;
    QLineEdit *_guestShort = nullptr;
    QLabel *_guestShortCount = nullptr;
    QDateEdit *_date = nullptr;
    QLineEdit *_time = nullptr;
    QComboBox *_competition = nullptr;
    QLabel *_competitionLoading = nullptr;
    QComboBox *_side = nullptr;
    QComboBox *_security = nullptr;
    QLineEdit *_location = nullptr;
    QLineEdit *_total = nullptr;
    QLineEdit *_guests = nullptr;
    QLineEdit *_homeScore = nullptr;
    QLineEdit *_guestScore = nullptr;
    QLineEdit *_referee = nullptr;
    QLineEdit *_assistant1 = nullptr;
    QLineEdit *_assistant2 = nullptr;
    QLineEdit *_fourth = nullptr;
    QPlainTextEdit *_comment = nullptr;
    QWidget *_saveBar = nullptr;
    QPushButton *_save = nullptr;
    QHash<int, workspace_kit::FieldTile *> _tiles;
    QWidget *_unitsHolder = nullptr;
    QString _builtUnitsKey = QStringLiteral("-");
    bool _syncing = false;
};

// The contact of one of the game's units: its responsible person and phone number, the number
// with a copy button; opened over host.
widgets::DialogOverlay *showGameUnitInfoDialog(QWidget *host, GameUnifiedScreenState &state, const GameUnit &unit);

// The away stadium tab: a home game says so, a member without the rights sees a notice, else the
// game's away map editor that makeEditor builds.
QWidget *buildWorkspaceAwayStadiumTab(GameUnifiedScreenState &state, std::function<QWidget *(QWidget *)> makeEditor,
                                      QWidget *parent = nullptr);

} // namespace quorvel
