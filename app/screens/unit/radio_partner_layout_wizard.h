#pragma once

#include "screens/unit/radio_partner_layout_wizard_state.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

class QLabel;
class QLineEdit;
class QVariantAnimation;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quorvel {

// The wizard's four steps as circles joined by lines, each with its label: done steps with a
// check, the current one larger with its own icon, later ones grey. Changes of size and colour
// take 250 ms while animations run. It takes no input.
class WizardStepIndicator : public QWidget {
    Q_OBJECT

public:
    WizardStepIndicator(QStringList labels, QStringList glyphs, QWidget *parent = nullptr);

    void setCurrentStep(int step);
    int currentStep() const { return _step; }
    // The circle of step as drawn now: 40 for the current step, 32 for the others.
    qreal circleDiameter(int step) const;
    bool animating() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Look {
        qreal diameter = 32;
        QColor fill;
        QColor glyph;
        QColor label;
        QColor line;
    };
    Look targetLook(int step) const;
    Look lookNow(int step) const;

    QStringList _labels;
    QStringList _glyphs;
    int _step = -1;
    QList<Look> _from;
    QList<Look> _to;
    qreal _progress = 1.0;
    QVariantAnimation *_animation = nullptr;
};

// "Neues Layout erstellen" / "Layout bearbeiten".
class RadioPartnerLayoutWizard : public QWidget {
    Q_OBJECT

public:
    RadioPartnerLayoutWizard(UnitsEnvironment &env, QString organizationId, std::optional<RadioPartnerLayout> layout,
                             QWidget *parent = nullptr);
    ~RadioPartnerLayoutWizard() override;

    RadioPartnerLayoutWizardState &state() { return *_state; }
    QPushButton *nextButton() const { return _next; }
    QPushButton *backButton() const { return _back; }
    QLineEdit *nameField() const { return _name; }
    QWidget *unitTile(const QString &unitId) const;
    QStackedWidget *body() const { return _body; }
    WizardStepIndicator *stepIndicator() const { return _indicator; }

    // Pushes the positioning screen with the selection.
    QWidget *openPositioning();

signals:
    void saved();

private:
    void refresh();
    void rebuildUnitTiles();

    UnitsEnvironment &_env;
    RadioPartnerLayoutWizardState *_state;
    QStackedWidget *_body = nullptr;
    QStackedWidget *_steps = nullptr;
    WizardStepIndicator *_indicator = nullptr;
    QWidget *_boundary = nullptr;
    QLineEdit *_name = nullptr;
    QLabel *_nameError = nullptr;
    QLabel *_counter = nullptr;
    QWidget *_tilesHost = nullptr;
    QVBoxLayout *_tilesColumn = nullptr;
    QString _tilesSignature;
    QLabel *_positionsSet = nullptr;
    QPushButton *_position = nullptr;
    QLabel *_summaryName = nullptr;
    QLabel *_summaryUnits = nullptr;
    QLabel *_summaryPositioning = nullptr;
    QPushButton *_back = nullptr;
    QPushButton *_next = nullptr;
};

} // namespace quorvel
