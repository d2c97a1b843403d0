#pragma once

#include <QList>
#include <QSizeF>
#include <QString>
#include <QWidget>

namespace quorvel {

// The small pictures of real screens on the feature overview's pages: sample content only, their
// buttons and switches are drawn and do nothing.
enum class TutorialMock {
    clubIconUpload,
    competitions,
    radioPartners,
    radioPartnerLayout,
    stadiumMap,
    personalSettings,
    membersRoles,
    gameYears,
    gameUnified,
    homeGameday,
    gamedayOffline,
};

// The mock in the active language.
QWidget *buildTutorialMock(TutorialMock mock);

// The grid of the layout mock's field: lines every 20 pixels from 0, none on the far edges.
struct TutorialGridLines {
    QList<double> vertical;
    QList<double> horizontal;
};
TutorialGridLines tutorialGridLines(const QSizeF &area);

// The field of thin grey grid lines.
class TutorialGridField : public QWidget {
public:
    explicit TutorialGridField(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The page of a tutorial that is announced but not built yet; its back arrow closes it.
class TutorialPlaceholderScreen : public QWidget {
    Q_OBJECT

public:
    explicit TutorialPlaceholderScreen(const QString &title, QWidget *parent = nullptr);
};

} // namespace quorvel
