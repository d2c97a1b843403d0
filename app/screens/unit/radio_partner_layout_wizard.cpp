/*
 * Draws a four-step wizard for a radio partner layout and the animated step indicator above it.
 * The wizard holds hardly any data itself: inputs call the state object, the state emits
 * changed(), and refresh() copies the state back into the widgets. The steps are stacked pages
 * whose order must match the state's step numbers and the indicator's labels. Positions are
 * entered on a separate page that hands its result to the state. The indicator blends each circle
 * from its look at the moment of a step change to the look of the new step.
 */
#include "screens/unit/radio_partner_layout_wizard.h"

#include "screens/unit/radio_partner_layouts_screen.h"
#include "screens/unit/unit_positioning_screen.h"
#include "screens/unit/units_environment.h"
#include "services/repositories/unit_layout_catalogue.h"
#include "services/sync/global_data_refresh.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/app_log.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/data_refresh_boundary.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/page_top.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"
#include "widgets/unit_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace quorvel {

namespace {

const QString kLayoutWizardTag = QStringLiteral("RadioPartnerLayoutWizard");
const QColor kLayoutWizardNavy(theme::AppColors::brand);

// A label's look is one of the sheet's QLabel[wizardText="…"] rules.
QLabel *wizardLabel(const QString &text, const char *look, QWidget *parent, const QString &objectName = {}) {
    return widgets::lookLabel(text, "wizardText", look, parent, objectName);
}

// A step's white card: icon, title and subtitle over the content.
std::pair<QFrame *, QVBoxLayout *> wizardStepCard(const QString &glyph, const char *titleKey, const char *subtitleKey,
                                                  QWidget *parent, QWidget *trailing = nullptr) {
    // Returns the card with its column still open at the bottom, so each step adds its own content
    // under the line.
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("wizardStepCard"));
    auto *column = new QVBoxLayout(card);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setFixedSize(36, 36);
    icon->setAlignment(Qt::AlignCenter);
    icon->setObjectName(QStringLiteral("wizardStepIcon"));
    icon->setPixmap(widgets::icon(glyph, kLayoutWizardNavy, 20).pixmap(20, 20));
    head->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->addWidget(wizardLabel(widgets::kitText(titleKey), "stepTitle", card));
    texts->addWidget(wizardLabel(widgets::kitText(subtitleKey), "stepSubtitle", card));
    head->addLayout(texts, 1);
    if (trailing) {
        head->addWidget(trailing);
    }
    // Attaching the head to the card's column also gives the card a trailing widget made without a
    // parent, as the counter of the units step is.
    column->addLayout(head);
    auto *line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("wizardStepLine"));
    column->addWidget(line);
    return {card, column};
}

// Mixes each channel on a straight line, alpha included: halfway between alpha 0.6 and 1.0 gives
// 0.8. At t = 0 the result is from, at t = 1 it is to.
QColor wizardMix(const QColor &from, const QColor &to, qreal t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t),
                            float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

// A finished task that does nothing, so that the reload callback can return a task in either case.
QCoro::Task<void> wizardNoReload() {
    co_return;
}

} // namespace

WizardStepIndicator::WizardStepIndicator(QStringList labels, QStringList glyphs, QWidget *parent)
    : QWidget(parent), _labels(std::move(labels)), _glyphs(std::move(glyphs)) {
    setObjectName(QStringLiteral("wizardStepIndicator"));
    setFocusPolicy(Qt::NoFocus);
    // The indicator only displays; a click goes through it to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _animation = new QVariantAnimation(this);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setEasingCurve(QEasingCurve::InOutCubic);
    // The animation drives nothing but _progress; sizes and colours are worked out from it while
    // painting.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _progress = value.toReal();
        update();
    });
    // Has to come after the animation is created, because setCurrentStep() stops it.
    setCurrentStep(0);
}

// The look a step has at rest, in the order diameter, fill, glyph, label and line. With step 1
// current, step 0 is a 32 pixel navy circle with a faded label, step 1 is 40 pixels wide, and
// steps 2 and 3 are pale at 32. The line colour is for the connection to the next step on the
// right.
WizardStepIndicator::Look WizardStepIndicator::targetLook(int step) const {
    const QColor navy = kLayoutWizardNavy;
    const QColor pale(theme::AppColors::surfaceEmpty);
    const QColor grey(theme::AppColors::disabledText);
    Look look;
    if (step < _step) {
        QColor faded = navy;
        faded.setAlphaF(0.6f);
        look = {32, navy, Qt::white, faded, navy};
    } else if (step == _step) {
        look = {40, navy, Qt::white, navy, pale};
    } else {
        look = {32, pale, grey, grey, pale};
    }
    return look;
}

// The look to paint at this moment. A circle growing from 32 to 40 has a diameter of 34 at a
// progress of 0.25.
WizardStepIndicator::Look WizardStepIndicator::lookNow(int step) const {
    // Before the first step is set _to is empty, and the resting look stands in.
    if (step >= _to.size()) {
        return targetLook(step);
    }
    const Look &from = _from[step];
    const Look &to = _to[step];
    if (_progress >= 1.0) {
        return to;
    }
    return {from.diameter + (to.diameter - from.diameter) * _progress, wizardMix(from.fill, to.fill, _progress),
            wizardMix(from.glyph, to.glyph, _progress), wizardMix(from.label, to.label, _progress),
            wizardMix(from.line, to.line, _progress)};
}

// Moves the indicator to another step; setting the current one again neither restarts the
// animation nor repaints.
void WizardStepIndicator::setCurrentStep(int step) {
    if (step == _step) {
        return;
    }
    // Taken before _step and _to change, so a step change in the middle of an animation goes on
    // from what is on screen instead of jumping.
    QList<Look> from;
    for (int i = 0; i < _labels.size(); ++i) {
        from.append(lookNow(i));
    }
    const bool first = _step < 0;
    _step = step;
    _to.clear();
    for (int i = 0; i < _labels.size(); ++i) {
        _to.append(targetLook(i));
    }
    // _from and _to must have the same length: lookNow() checks its index against _to and then
    // reads both lists with it.
    _from = from;
    // Screen readers get the label of the current step; a step outside the labels gives an empty
    // name.
    setAccessibleName(_labels.value(step));
    _animation->stop();
    // The first step appears without animation, as there is no earlier one to come from. A
    // duration of zero from the environment takes the same path and goes straight to the final
    // look.
    const int duration = first ? 0 : widgets::KitEnvironment::duration(250);
    if (duration <= 0) {
        _progress = 1.0;
        update();
        return;
    }
    // Set back before the start, so that a paint before the first tick shows the old look and not
    // the finished one.
    _progress = 0.0;
    _animation->setDuration(duration);
    _animation->start();
}

qreal WizardStepIndicator::circleDiameter(int step) const {
    return lookNow(step).diameter;
}

bool WizardStepIndicator::animating() const {
    return _animation->state() == QAbstractAnimation::Running;
}

// The height of 72 holds the circles, centred at 26, and the label boxes, which reach from 50 to
// 68.
QSize WizardStepIndicator::sizeHint() const {
    return {480, 72};
}

QSize WizardStepIndicator::minimumSizeHint() const {
    return {240, 72};
}

// Gives every step a column of equal width and paints lines, circles, glyphs and labels from
// lookNow(). At a width of 480 with four steps a column is 120 wide and the centres lie at 60,
// 180, 300 and 420.
void WizardStepIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int count = int(_labels.size());
    if (count == 0) {
        return;
    }
    const qreal column = qreal(width()) / count;
    const qreal centreY = 26;
    const auto centreX = [column](int i) { return column * (i + 0.5); };
    // The lines first, so that the circles cover their ends.
    for (int i = 0; i + 1 < count; ++i) {
        const Look left = lookNow(i);
        // Each line keeps 4 pixels away from both circles. With the centres at 60 and 180 and
        // diameters of 40 and 32 it runs from 84 to 160, and it follows the circles as they grow
        // or shrink.
        const qreal from = centreX(i) + left.diameter / 2 + 4;
        const qreal to = centreX(i + 1) - lookNow(i + 1).diameter / 2 - 4;
        // In a narrow widget the circles leave no room between them, and the line is left out
        // rather than drawn backwards.
        if (to > from) {
            painter.setPen(QPen(left.line, 2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(from, centreY), QPointF(to, centreY));
        }
    }
    QFont labelFont = font();
    labelFont.setPixelSize(10);
    for (int i = 0; i < count; ++i) {
        const Look look = lookNow(i);
        const QPointF centre(centreX(i), centreY);
        const qreal radius = look.diameter / 2;
        if (i == _step) {
            // A soft shadow under the current step.
            painter.setPen(Qt::NoPen);
            // Three translucent discs, 4.5, 3 and 1.5 pixels larger than the circle and moved 2
            // pixels down. They overlap, so the shadow gets denser towards the circle.
            for (int ring = 3; ring >= 1; --ring) {
                painter.setBrush(theme::withOpacity(kLayoutWizardNavy, 18 / 255.0));
                painter.drawEllipse(centre + QPointF(0, 2), radius + ring * 1.5, radius + ring * 1.5);
            }
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.fill);
        painter.drawEllipse(centre, radius, radius);
        const int glyphSize = qRound(look.diameter / 2);
        // A step already passed shows a check mark in place of its own glyph.
        const QString glyph = i < _step ? QStringLiteral("check") : _glyphs.value(i);
        const QPixmap pixmap = widgets::iconPixmap(glyph, look.glyph, glyphSize);
        // Centring needs logical pixels: a pixmap of 40 pixels at a ratio of 2 covers 20.
        const QSizeF shown = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
        painter.drawPixmap(QPointF(centre.x() - shown.width() / 2, centre.y() - shown.height() / 2), pixmap);
        // Set before the text is shortened below, because bold letters are wider and the metrics
        // must be those of the font drawn.
        labelFont.setBold(i == _step);
        painter.setFont(labelFont);
        painter.setPen(look.label);
        const QRectF labelBox(column * i + 2, centreY + 24, column - 4, 18);
        painter.drawText(labelBox, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetrics(labelFont).elidedText(_labels.value(i), Qt::ElideRight, int(labelBox.width())));
    }
}

// ---------------------------------------------------------------------------------------------

RadioPartnerLayoutWizard::RadioPartnerLayoutWizard(UnitsEnvironment &env, QString organizationId,
                                                   std::optional<RadioPartnerLayout> layout, QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("radioPartnerLayoutWizard"));
    // Read before the layout is moved into the state; afterwards the optional no longer tells what
    // was passed in.
    const bool edit = layout.has_value();
    _state = new RadioPartnerLayoutWizardState(env, std::move(organizationId), std::move(layout), this);
    const widgets::PageTop top =
        widgets::addPageTop(this, widgets::kitText(edit ? "wizardEditTitle" : "wizardCreateTitle"),
                            widgets::kitText("unitsBack"), QStringLiteral("wizardClose"), [this] { _env.close(this); });
    QVBoxLayout *outer = top.column;

    // refresh() picks these pages by number, so the order in which they are added is fixed: 0
    // loading, 1 limit reached, 2 the wizard itself.
    _body = new QStackedWidget(this);
    auto *loadingPage = new QWidget(_body);
    auto *loadingColumn = new QVBoxLayout(loadingPage);
    auto *spinner = new QProgressBar(loadingPage);
    // A range from 0 to 0 makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(200);
    spinner->setTextVisible(false);
    spinner->setAccessibleName(widgets::kitText(edit ? "wizardEditTitle" : "wizardCreateTitle"));
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    loadingColumn->addStretch(1);
    _body->addWidget(loadingPage);
    auto *limit = wizardLabel(widgets::kitText("layoutsMaximum"), "limit", _body, QStringLiteral("wizardLimit"));
    limit->setAlignment(Qt::AlignCenter);
    _body->addWidget(limit);

    auto *main = new QWidget(_body);
    auto *mainColumn = widgets::newLayout<QVBoxLayout>(main, {0, 0, 0, 0});
    auto *banner = new QFrame(main);
    banner->setObjectName(QStringLiteral("wizardBanner"));
    auto *bannerRow = widgets::newLayout<QHBoxLayout>(banner, {16, 12, 16, 12});
    auto *bannerIcon = new QLabel(banner);
    bannerIcon->setFixedSize(40, 40);
    bannerIcon->setAlignment(Qt::AlignCenter);
    bannerIcon->setObjectName(QStringLiteral("wizardBannerIcon"));
    bannerIcon->setPixmap(
        widgets::icon(edit ? QStringLiteral("edit") : QStringLiteral("add_circle_outline"), Qt::white, 24).pixmap(24));
    bannerRow->addWidget(bannerIcon);
    auto *bannerTexts = new QVBoxLayout;
    bannerTexts->addWidget(
        wizardLabel(widgets::kitText(edit ? "wizardEditTitle" : "wizardCreateTitle"), "bannerTitle", banner));
    bannerTexts->addWidget(wizardLabel(widgets::kitText("layoutsSubtitle"), "bannerLine", banner));
    bannerRow->addLayout(bannerTexts, 1);
    mainColumn->addWidget(banner);

    QStringList stepLabels;
    for (const char *key : {"wizardStepName", "wizardStepUnits", "wizardStepPositioning", "wizardStepConfirm"}) {
        stepLabels.append(widgets::kitText(key));
    }
    // Labels and glyphs are matched by position, so both lists need the same order as the pages in
    // _steps.
    _indicator = new WizardStepIndicator(
        stepLabels,
        {QStringLiteral("edit"), QStringLiteral("people"), QStringLiteral("grid_view"), QStringLiteral("check")}, main);
    auto *indicatorRow = widgets::newLayout<QHBoxLayout>(nullptr, {16, 8, 16, 4});
    indicatorRow->addWidget(_indicator);
    mainColumn->addLayout(indicatorRow);

    // The state's step number is used directly as the page index here; a page added elsewhere in
    // the order would show under the wrong step.
    _steps = new QStackedWidget(main);
    // Step 0: the name.
    {
        auto [card, column] = wizardStepCard(QStringLiteral("edit"), "wizardStepName", "wizardNameSubtitle", _steps);
        _name = new QLineEdit(card);
        // The backend stores names of up to 200 characters.
        _name->setMaxLength(200);
        _name->setObjectName(QStringLiteral("wizardName"));
        _name->setPlaceholderText(widgets::kitText("wizardNameHint"));
        _name->setAccessibleName(widgets::kitText("wizardStepName"));
        column->addWidget(_name);
        _nameError = wizardLabel(widgets::kitText("wizardNameTaken"), "error", card, QStringLiteral("wizardNameError"));
        column->addWidget(_nameError);
        column->addStretch(1);
        // textEdited comes from typing only, not from setText(), so refresh() can write the name
        // back without calling the state again.
        connect(_name, &QLineEdit::textEdited, this, [this](const QString &text) { _state->setLayoutName(text); });
        _steps->addWidget(card);
    }
    // Step 1: the radio partners.
    {
        _counter = wizardLabel(QString(), "counter", nullptr, QStringLiteral("wizardCounter"));
        auto [card, column] =
            wizardStepCard(QStringLiteral("people"), "wizardStepUnits", "wizardUnitsSubtitle", _steps, _counter);
        auto *scroll = widgets::plainScrollArea(card);
        // The tiles stand on the card's white, not on the scroll view's own ground.
        scroll->setObjectName(QStringLiteral("wizardTilesScroll"));
        scroll->viewport()->setObjectName(QStringLiteral("wizardTilesViewport"));
        // Made without a parent, as setWidget() hands it to the scroll area.
        _tilesHost = new QWidget;
        _tilesColumn = widgets::newLayout<QVBoxLayout>(_tilesHost, {0, 0, 0, 0}, 6);
        scroll->setWidget(_tilesHost);
        column->addWidget(scroll, 1);
        _steps->addWidget(card);
    }
    // Step 2: the optional positioning.
    {
        auto [card, column] =
            wizardStepCard(QStringLiteral("grid_view"), "wizardStepPositioning", "wizardPositioningSubtitle", _steps);
        column->addWidget(wizardLabel(widgets::kitText("wizardPositioningOptional"), "optional", card));
        _positionsSet = wizardLabel(widgets::kitText("wizardPositionsSet"), "positionsSet", card,
                                    QStringLiteral("wizardPositionsSet"));
        column->addWidget(_positionsSet);
        _position = widgets::primaryButton(widgets::kitText("wizardPositionButton"), kLayoutWizardNavy,
                                           QStringLiteral("wizardPosition"), card);
        _position->setIcon(widgets::icon(QStringLiteral("place"), Qt::white, 18));
        connect(_position, &QPushButton::clicked, this, [this] { openPositioning(); });
        column->addWidget(_position);
        column->addStretch(1);
        _steps->addWidget(card);
    }
    // Step 3: the summary.
    {
        const auto summaryCard =
            wizardStepCard(QStringLiteral("check_circle"), "wizardSummary", "wizardSummarySubtitle", _steps);
        QFrame *card = summaryCard.first;
        QVBoxLayout *column = summaryCard.second;
        // Adds one summary line to the card and returns its empty value label, which refresh()
        // fills.
        const auto row = [card, column](const QString &glyph, const char *labelKey, const QString &objectName) {
            auto *box = new QFrame(card);
            box->setObjectName(QStringLiteral("wizardSummaryRow"));
            auto *line = new QHBoxLayout(box);
            auto *icon = new QLabel(box);
            icon->setPixmap(widgets::icon(glyph, kLayoutWizardNavy, 20).pixmap(20, 20));
            line->addWidget(icon);
            auto *texts = new QVBoxLayout;
            texts->addWidget(wizardLabel(widgets::kitText(labelKey), "summaryLabel", box));
            auto *value = wizardLabel(QString(), "summaryValue", box, objectName);
            texts->addWidget(value);
            line->addLayout(texts, 1);
            column->addWidget(box);
            return value;
        };
        _summaryName = row(QStringLiteral("label"), "wizardSummaryName", QStringLiteral("wizardSummaryName"));
        _summaryUnits = row(QStringLiteral("people"), "wizardSummaryUnitsLabel", QStringLiteral("wizardSummaryUnits"));
        _summaryPositioning =
            row(QStringLiteral("grid_view"), "wizardStepPositioning", QStringLiteral("wizardSummaryPositioning"));
        if (!edit) {
            auto *note = wizardLabel(widgets::kitText("wizardCreateNote"), "note", card);
            note->setAlignment(Qt::AlignCenter);
            note->setWordWrap(true);
            column->addWidget(note);
        }
        column->addStretch(1);
        _steps->addWidget(card);
    }
    auto *stepsHost = new QWidget(main);
    auto *stepsColumn = widgets::newLayout<QVBoxLayout>(stepsHost, {16, 0, 16, 8});
    stepsColumn->addWidget(_steps);
    mainColumn->addWidget(stepsHost, 1);

    auto *nav = new QFrame(main);
    nav->setObjectName(QStringLiteral("wizardNav"));
    auto *navRow = widgets::newLayout<QHBoxLayout>(nav, {16, 10, 16, 10});
    _back = widgets::outlinedButton(widgets::kitText("wizardBack"), QStringLiteral("wizardBack"), nav);
    _back->setIcon(widgets::icon(QStringLiteral("arrow_back"), kLayoutWizardNavy, 18));
    // The buttons do not switch pages themselves: the state changes its step, and the page follows
    // through changed() and refresh().
    connect(_back, &QPushButton::clicked, this, [this] { _state->previousStep(); });
    _next =
        widgets::primaryButton(widgets::kitText("wizardNext"), kLayoutWizardNavy, QStringLiteral("wizardNext"), nav);
    connect(_next, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->nextStep(), kLayoutWizardTag, QStringLiteral("next")); });
    // The stretch factors give the button for going on twice the width of the back button.
    navRow->addWidget(_back, 1);
    navRow->addWidget(_next, 2);
    mainColumn->addWidget(nav);
    _body->addWidget(main);
    // Changes of units and layouts reload the wizard while nothing is entered; otherwise the
    // banner offers the reload. The create wizard keeps what was entered over a reload.
    QPointer<RadioPartnerLayoutWizardState> refreshed(_state);
    // The callback holds a guarded pointer, so a reload asked for after the state is gone ends in
    // the empty task instead of reaching a deleted object.
    _boundary = GlobalDataRefreshBoundary::wrap(
        _state->organizationId(), std::nullopt, {DataRefreshArea::stadium, DataRefreshArea::units},
        [refreshed]() -> QCoro::Task<void> {
            // A create wizard stopped by the limit has no refresh of its own.
            return refreshed && !refreshed->blockedByLimit() ? refreshed->load() : wizardNoReload();
        },
        _body);
    outer->addWidget(new widgets::AppBackground(_boundary, this), 1);

    // Connected before load() is started below, since that coroutine runs up to its first wait at
    // once and may already emit.
    connect(_state, &RadioPartnerLayoutWizardState::changed, this, [this] { refresh(); });
    // The listeners hear of the save first; closing comes last, as nothing of the wizard is used
    // after it.
    connect(_state, &RadioPartnerLayoutWizardState::saved, this, [this] {
        emit saved();
        _env.close(this);
    });
    connect(_state, &RadioPartnerLayoutWizardState::failed, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    connect(_state, &RadioPartnerLayoutWizardState::info, this,
            [this](const QString &message) { widgets::CustomSnackBar::showInfo(this, message); });
    // Puts the widgets into the state's initial condition, so a page is chosen before the load
    // reports anything.
    refresh();
    fireAndForget(_state->load(), kLayoutWizardTag, QStringLiteral("load"));
}

RadioPartnerLayoutWizard::~RadioPartnerLayoutWizard() = default;

// Finds the tile by its object name, which carries the unit's id; null when there is no such tile.
QWidget *RadioPartnerLayoutWizard::unitTile(const QString &unitId) const {
    return _tilesHost->findChild<QWidget *>(QStringLiteral("wizardUnit_") + unitId);
}

// Opens the positioning page with the state's current entries and returns it, or null while no
// unit is selected. The positions come back through onTemplateResult.
QWidget *RadioPartnerLayoutWizard::openPositioning() {
    if (_state->selectedUnitIds().isEmpty()) {
        return nullptr;
    }
    UnitPositioningScreen::Arguments arguments{_state->positioningId(), _state->positioningEntries(),
                                               kLayoutWizardPages};
    UnitPositioningScreen::Actions actions;
    // The page's callback may run after the wizard is gone; the guarded pointer then turns its
    // result into nothing.
    QPointer<RadioPartnerLayoutWizardState> state(_state);
    // Closing goes through the environment directly, so it does not depend on the wizard still
    // being there.
    UnitsEnvironment *env = &_env;
    actions.close = [env](QWidget *self) { env->close(self); };
    actions.onTemplateResult = [state](std::vector<GameUnit> entries) {
        if (state) {
            state->applyPositioning(entries);
        }
    };
    auto *page = new UnitPositioningScreen(std::move(arguments), std::move(actions));
    _env.push(this, page);
    return page;
}

// Copies the whole state into the widgets and runs on every changed(). While loading or at the
// limit it stops after choosing the page, so the step widgets keep their last content.
void RadioPartnerLayoutWizard::refresh() {
    if (auto *boundary = qobject_cast<DataRefreshBoundary *>(_boundary)) {
        // With input on the steps, or a save running, a notice offers the reload instead.
        boundary->setDeferAutomaticReload(_state->hasUnsavedChanges() || _state->isSaving());
    }
    if (_state->isLoading()) {
        _body->setCurrentIndex(0);
        return;
    }
    if (_state->blockedByLimit()) {
        _body->setCurrentIndex(1);
        return;
    }
    _body->setCurrentIndex(2);
    const int step = _state->currentStep();
    _steps->setCurrentIndex(step);
    _indicator->setCurrentStep(step);
    // Written only when it differs: setText() moves the cursor to the end, which would disturb
    // typing in the middle of a name.
    if (_name->text() != _state->layoutName()) {
        _name->setText(_state->layoutName());
    }
    // An empty name gets no message about being taken; whether the wizard may go on is decided by
    // canContinue() below.
    _nameError->setVisible(!_state->layoutName().isEmpty() && _state->isLayoutNameExists(_state->layoutName()));
    const int selected = int(_state->selectedUnitIds().size());
    _counter->setText(widgets::kitText("wizardUnitsCounter").arg(selected).arg(kMaxLayoutUnits));
    // Set as a property for the style sheet, so the counter can look different once the maximum is
    // reached.
    theme::AppTheme::setStyleProperty(_counter, "wizardFull", selected >= kMaxLayoutUnits);
    rebuildUnitTiles();
    const bool positioned = !_state->unitPositions().isEmpty();
    _positionsSet->setVisible(positioned);
    // The same condition as in openPositioning(), which does nothing without a selected unit.
    _position->setEnabled(selected > 0);
    _summaryName->setText(_state->layoutName());
    _summaryUnits->setText(widgets::kitText("wizardSummaryUnits").arg(selected));
    _summaryPositioning->setText(
        widgets::kitText(positioned ? "wizardSummaryPositioningSet" : "wizardSummaryPositioningNotSet"));
    theme::AppTheme::setStyleProperty(_summaryPositioning, "wizardPositioned", positioned);
    _back->setVisible(step > 0);
    // On the last step the same button saves or creates. Its click handler stays the same, because
    // nextStep() is called on every step.
    if (step == RadioPartnerLayoutWizardState::confirmStep) {
        _next->setText(widgets::kitText(_state->isEdit() ? "wizardSave" : "wizardCreate"));
        _next->setIcon(widgets::icon(_state->isEdit() ? QStringLiteral("save") : QStringLiteral("add"), Qt::white, 18));
    } else {
        _next->setText(widgets::kitText("wizardNext"));
        _next->setIcon(widgets::icon(QStringLiteral("arrow_forward"), Qt::white, 18));
    }
    _next->setEnabled(_state->canContinue());
}

// Works in two parts: the tiles are built anew only when the list of units has changed, while the
// selection is painted onto them on every call.
void RadioPartnerLayoutWizard::rebuildUnitTiles() {
    QStringList ids;
    for (const Unit &unit : _state->availableUnits()) {
        ids.append(unit.id + QLatin1Char('/') + unit.name + QLatin1Char('/') + unit.iconUrl.value_or(QString()));
    }
    const QString signature = ids.join(QLatin1Char(';'));
    // The signature is made from the units and not from the selection, so ticking a unit keeps the
    // existing tiles.
    if (signature != _tilesSignature) {
        _tilesSignature = signature;
        // takeAt() only detaches an entry from the layout, so both the entry and its widget have
        // to be disposed of here. The stretch at the end has no widget.
        while (QLayoutItem *item = _tilesColumn->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                // Deletion is put off because this can run inside the click of one of these tiles,
                // whose handler has not returned yet. Until then hide() takes the old tile off the
                // screen.
                widget->deleteLater();
                widget->hide();
            }
            delete item;
        }
        for (const Unit &unit : _state->availableUnits()) {
            auto *tile = new QPushButton(_tilesHost);
            tile->setObjectName(QStringLiteral("wizardUnit_") + unit.id);
            tile->setCheckable(true);
            tile->setAccessibleName(unit.name);
            tile->setMinimumHeight(52);
            tile->setCursor(Qt::PointingHandCursor);
            auto *row = widgets::newLayout<QHBoxLayout>(tile, {10, 6, 10, 6});
            row->addWidget(widgets::UnitIconHelper::buildUnitIconContainer(unit, 36, std::nullopt, std::nullopt, tile));
            auto *texts = new QVBoxLayout;
            texts->addWidget(wizardLabel(unit.name, "unitName", tile, QStringLiteral("wizardUnitName")));
            if (unit.abbreviation && !unit.abbreviation->isEmpty()) {
                texts->addWidget(wizardLabel(*unit.abbreviation, "unitShort", tile));
            }
            row->addLayout(texts, 1);
            auto *check = new QLabel(tile);
            check->setObjectName(QStringLiteral("wizardUnitCheck"));
            row->addWidget(check);
            // The id is copied for the handler, since unit refers to an entry of a list that the
            // state may replace later.
            const QString unitId = unit.id;
            // clicked comes from the user and not from setChecked() below, so showing the
            // selection does not toggle it again.
            connect(tile, &QPushButton::clicked, this, [this, unitId] { _state->toggleUnit(unitId); });
            _tilesColumn->addWidget(tile);
        }
        // Takes up the free height, so that a few tiles stay together at the top.
        _tilesColumn->addStretch(1);
    }
    for (QPushButton *tile : _tilesHost->findChildren<QPushButton *>()) {
        // Cuts the prefix off the object name to get the id back: "wizardUnit_u7" gives "u7". The
        // prefix must stay the same here, where the tile is built and in unitTile().
        const QString unitId = tile->objectName().mid(QStringLiteral("wizardUnit_").size());
        const bool selected = _state->selectedUnitIds().contains(unitId);
        // A checkable button flips itself on a click; this sets it to what the state holds, which
        // is what counts.
        tile->setChecked(selected);
        theme::AppTheme::setStyleProperty(tile, "wizardTile",
                                          selected ? QStringLiteral("selected") : QStringLiteral("plain"));
        if (auto *check = tile->findChild<QLabel *>(QStringLiteral("wizardUnitCheck"))) {
            check->setPixmap(
                widgets::icon(selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                              selected ? kLayoutWizardNavy : QColor(theme::AppColors::textFaint), 22)
                    .pixmap(22, 22));
        }
        // The name label gets the property as well, so that a style rule can match the label
        // itself and not just its tile.
        if (auto *name = tile->findChild<QLabel *>(QStringLiteral("wizardUnitName"))) {
            theme::AppTheme::setStyleProperty(name, "wizardTile",
                                              selected ? QStringLiteral("selected") : QStringLiteral("plain"));
        }
    }
}

} // namespace quorvel
