#pragma once

#include "screens/planning/game_editor_state.h"

#include <QDateTime>
#include <QWidget>

#include <optional>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStringListModel;

namespace quorvel {

// Creates one new game of a season, or both legs of a cup tie: the game's data, both teams with
// suggestions from the organisation's games and the club directory, the referee team and the
// radio partner layout. Validated only on save.
class GameEditorScreen : public QWidget, private GameEditorPrompts {
    Q_OBJECT

public:
    // now: the moment the editor opened (the first leg's date until a day is picked).
    GameEditorScreen(PlanningEnvironment &env, PlanningNavigation &navigation, GameEditorPrefill prefill, QDateTime now,
                     QWidget *parent = nullptr);

    GameEditorState *state() const { return _state; }

    // What the date pickers give.
    void pickDate(QDate day);
    void pickReturnDate(QDate day);
    void chooseCompetition(const QString &id);
    void setTwoLegs(bool on);
    void setOwnTeamSide(const QString &side);
    void chooseSecurityCategory(int displayValue);
    void chooseLayout(const QString &value);

    bool twoLegs() const { return _twoLegs; }
    const QDateTime &date() const { return _date; }
    const std::optional<QDateTime> &returnDate() const { return _returnDate; }
    const std::optional<QString> &firstLegLayoutId() const { return _layoutId; }
    const std::optional<QString> &returnLegLayoutId() const { return _returnLayoutId; }
    std::optional<Competition> selectedCompetition() const;
    // The field named (home, homeAbbr, guest, guestAbbr, location, total, guests, referee,
    // assistant1, assistant2, fourth, kickoff, returnKickoff, returnStadium).
    QLineEdit *field(const char *name) const;
    // The message under a field; empty when it passed.
    QString fieldError(const char *name) const;
    QWidget *twoLegSection() const { return _twoLegBox; }
    QString abbreviationCounter(bool home) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Back: at once with nothing typed, else after the question.
    void requestLeave();
    QCoro::Task<bool> confirmAwayStadium() override;
    QCoro::Task<bool> confirmDiscard() override;
    void save();
    GameEditorInput input() const;
    void refreshReturnLegDefaults();
    void fillHomeStadium(bool read, const QString &stadium);
    void loadSuggestions();
    bool hasTypedEntries() const;
    QWidget *buildGameInfoCard();
    QWidget *buildTeamCard(bool home);
    QWidget *buildOfficialsCard();
    QWidget *buildRadioPartnersCard();
    QWidget *buildSaveCard();
    QLineEdit *addField(const char *name, const QString &label, QBoxLayout *into, QWidget *parent);
    void attachSuggestions(QLineEdit *field, std::function<QStringList(const QString &)> options);
    bool validate();
    void setError(const char *name, const QString &message);
    void rebuildCompetitionField();
    void rebuildLayoutPickers();
    void updateTwoLegSection();
    void updateSecondLegHeading();
    void updateCounters();
    void showSaving(bool saving);
    void openCompetitions();
    std::optional<QString> preferredLayoutForSide(const QString &side) const;
    void openDatePicker(bool returnLeg);

    PlanningNavigation &_navigation;
    GameEditorState *_state = nullptr;
    const GameEditorPrefill &_prefill;
    QDateTime _date;
    QString _ownTeamSide;
    std::optional<GameSecurityCategory> _category;
    std::optional<QString> _competitionId;
    bool _twoLegs = false;
    std::optional<QDateTime> _returnDate;
    std::optional<QString> _returnLayoutId;
    std::optional<QString> _layoutId;

    QHash<QString, QLineEdit *> _fields;
    QHash<QString, QLabel *> _errors;
    QLineEdit *_dateText = nullptr;
    QLineEdit *_returnDateText = nullptr;
    QWidget *_competitionHost = nullptr;
    QComboBox *_competitionPicker = nullptr;
    QWidget *_twoLegBox = nullptr;
    QCheckBox *_twoLegSwitch = nullptr;
    QWidget *_twoLegDetails = nullptr;
    QLabel *_twoLegHeading = nullptr;
    QComboBox *_returnLayoutPicker = nullptr;
    QComboBox *_categoryPicker = nullptr;
    QComboBox *_sidePicker = nullptr;
    QWidget *_layoutHost = nullptr;
    QComboBox *_layoutPicker = nullptr;
    QLabel *_homeCounter = nullptr;
    QLabel *_guestCounter = nullptr;
    QPushButton *_saveButton = nullptr;
    QList<QBoxLayout *> _pairs;
    QHash<QString, QString> _openingTexts;
};

} // namespace quorvel
