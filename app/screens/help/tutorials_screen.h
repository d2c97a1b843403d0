#pragma once

#include "screens/help/tutorial_mock_screens.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QStackedWidget;

namespace quorvel {

// Where the tutorial screens lead in the application.
class TutorialsNavigation {
public:
    virtual ~TutorialsNavigation() = default;
    virtual bool offersDrawer() const = 0;
    virtual void openDrawer(QWidget *host, const QString &organizationId, const std::optional<QString> &memberId) = 0;
    // The dashboard in its set-up tutorial mode, pushed over from.
    virtual void openSetupTutorialHome(QWidget *from, const QString &organizationId,
                                       const std::optional<QString> &memberId) = 0;
    // The settings hub in place of from (the tutorials list was the only page).
    virtual void replaceWithSettings(QWidget *from, const QString &organizationId,
                                     const std::optional<QString> &memberId) = 0;
    // The tutorials list as the only page left.
    virtual void resetToTutorials(QWidget *from, const QString &organizationId,
                                  const std::optional<QString> &memberId) = 0;
};

// One page of the feature overview.
struct TutorialStep {
    QString title;
    QString description;
    QStringList keyPoints;
    QString icon;
    QColor accent;
    // The accent's name in the style sheet (its QWidget[tutorialAccent="…"] rules).
    QString accentName;
    QString tip;
    std::optional<TutorialMock> mock;
};

// The thirteen pages in the active language.
QList<TutorialStep> tutorialSteps();

// The page Back or Next leads to from current, or none past either end.
std::optional<int> tutorialPageAfter(int current, int delta, int count);

// The list of tutorials: the feature overview and the club's set-up.
class TutorialsScreen : public QWidget {
    Q_OBJECT

public:
    TutorialsScreen(TutorialsNavigation &navigation, QString organizationId, std::optional<QString> memberId,
                    QWidget *parent = nullptr);

    const QString &organizationId() const { return _organizationId; }
    const std::optional<QString> &memberId() const { return _memberId; }
    void openFeatureOverview();
    void openClubSetup();
    void handleBackToSettings();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TutorialsNavigation &_navigation;
    QString _organizationId;
    std::optional<QString> _memberId;
};

// The paged feature overview: Back and Next only (no swipe), Skip at any time, Done on the last
// page. Without a finish action it closes and the page below shows again; with one, the action
// takes the tutorial page's place.
class TutorialScreen : public QWidget {
    Q_OBJECT

public:
    explicit TutorialScreen(std::function<void(QWidget *tutorial)> onFinish = {}, QWidget *parent = nullptr);

    int currentIndex() const { return _index; }
    int pageCount() const;
    // Without animations (the display setting, or a test) a page change is immediate.
    void setAnimated(bool animated) { _animated = animated; }
    void nextPage();
    void previousPage();
    void finishTutorial();
    QPushButton *backButton() const { return _back; }
    QPushButton *nextButton() const { return _next; }
    QLabel *stepPill() const { return _pill; }
    QWidget *pageWidget(int index) const;

private:
    void goToPage(int page);
    void showIndex(int index);
    void updateChrome();
    QWidget *buildPage(const TutorialStep &step);

    std::function<void(QWidget *)> _onFinish;
    int _index = 0;
    bool _animated = true;
    bool _switching = false;
    bool _finished = false;
    QStackedWidget *_pages = nullptr;
    QGraphicsOpacityEffect *_fade = nullptr;
    QPropertyAnimation *_fadeAnimation = nullptr;
    QLabel *_pill = nullptr;
    QWidget *_dots = nullptr;
    QPushButton *_back = nullptr;
    QPushButton *_next = nullptr;
};

// The last page of the club's set-up tutorial: congratulations, three announced tutorials and the
// way back into the application.
class SetupTutorialCompletionScreen : public QWidget {
    Q_OBJECT

public:
    SetupTutorialCompletionScreen(TutorialsNavigation &navigation, QString organizationId,
                                  std::optional<QString> memberId, QWidget *parent = nullptr);

    void finishTutorialAndReset();

private:
    TutorialsNavigation &_navigation;
    QString _organizationId;
    std::optional<QString> _memberId;
};

} // namespace quorvel
