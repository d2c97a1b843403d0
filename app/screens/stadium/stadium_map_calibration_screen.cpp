/*
 * Builds the page on which a user turns a picture into a map, and the sheet that asks for one
 * point's coordinates. The page holds no calibration data of its own: clicks and taps go to the
 * state object, whose signals make the page read it again. The state in turn calls the page
 * through the prompts interface when it needs coordinates, an error notice or the way out.
 * Picking, tapping and saving are started with fireAndForget, so their handlers don't wait for a
 * result.
 */
#include "screens/stadium/stadium_map_calibration_screen.h"

#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_header_bar.h"
#include "widgets/app_sheet.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/geo_map_canvas.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/page_top.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

#include <functional>

namespace quorvel::stadium {

namespace {

const QColor kCalibrationNavy(theme::AppColors::brand);

// Makes a button whose look is chosen by the calibrationButton property, which a style sheet can
// select on; in the code only the icon colour follows it, white on filled and navy on outlined.
// The text doubles as the accessible name, so whoever changes the text later has to set that name
// again, as refresh() does for the save button.
QPushButton *calibrationButton(const QString &text, const QString &glyph, bool filled, const QString &objectName,
                               QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAccessibleName(text);
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    const QColor fg = filled ? QColor(Qt::white) : kCalibrationNavy;
    button->setIcon(widgets::icon(glyph, fg, 20));
    button->setProperty("calibrationButton", filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
    return button;
}

// Makes a wrapping label marked with the calibrationText property for style rules. The text may be
// empty at first, as it is for the labels that refresh() fills.
QLabel *calibrationLabel(const QString &text, const QString &objectName, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setProperty("calibrationText", true);
    return label;
}

} // namespace

// Builds the form in a callback, shows it in a sheet and waits for the sheet's result. The sheet
// hands the pair over as a QPointF, which is turned back into a GeoPosition at the end. Fields,
// error label and save button share one form, so a rejected entry can be corrected without opening
// the sheet again.
QCoro::Task<std::optional<maps::GeoPosition>> promptCalibrationCoordinates(QWidget *host, int pointNumber,
                                                                           CurrentPositionProvider provider) {
    const widgets::AppFormSheet::BodyBuilder body = [provider](widgets::SheetOverlay *sheet) -> QWidget * {
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("calibrationPointForm"));
        auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 10);
        column->addWidget(
            calibrationLabel(widgets::kitText("mapCalPointHint"), QStringLiteral("calibrationPointHint"), form));
        widgets::SheetFieldOptions latOptions;
        latOptions.label = widgets::kitText("mapCalLatitude");
        latOptions.hint = widgets::kitText("mapCalLatitudeHint");
        latOptions.keyboardType = widgets::SheetFieldOptions::Input::SignedDecimal;
        latOptions.autofocus = true;
        auto *latitude = new widgets::AppSheetField(latOptions, form);
        latitude->setObjectName(QStringLiteral("calibrationLatitude"));
        latitude->lineEdit()->setObjectName(QStringLiteral("calibrationLatitudeField"));
        latitude->lineEdit()->setAccessibleName(latOptions.label);
        // The longitude field starts from the latitude options, so it keeps the signed decimal
        // input; what differs is replaced. Autofocus is reset because only one of the two fields
        // should ask for the focus.
        widgets::SheetFieldOptions lngOptions = latOptions;
        lngOptions.label = widgets::kitText("mapCalLongitude");
        lngOptions.hint = widgets::kitText("mapCalLongitudeHint");
        lngOptions.autofocus = false;
        auto *longitude = new widgets::AppSheetField(lngOptions, form);
        longitude->setObjectName(QStringLiteral("calibrationLongitude"));
        longitude->lineEdit()->setObjectName(QStringLiteral("calibrationLongitudeField"));
        longitude->lineEdit()->setAccessibleName(lngOptions.label);
        column->addWidget(latitude);
        column->addWidget(longitude);
        auto *error = new QLabel(form);
        error->setObjectName(QStringLiteral("calibrationPointError"));
        error->setWordWrap(true);
        error->hide();
        auto *gps = calibrationButton(widgets::kitText("mapCalUseGps"), QStringLiteral("my_location"), false,
                                      QStringLiteral("calibrationUseGps"), form);
        column->addWidget(gps);
        column->addWidget(error);
        auto *savePoint =
            new widgets::AppSheetPrimaryButton(widgets::kitText("mapCalSavePoint"), {}, false, std::nullopt, form);
        savePoint->setObjectName(QStringLiteral("calibrationSavePoint"));
        savePoint->setAccessibleName(widgets::kitText("mapCalSavePoint"));
        column->addWidget(savePoint);
        // The sheet can go away while a position is still being looked up. The QPointer turns null
        // when that happens, and the handlers below check it before they use the sheet.
        QPointer<widgets::SheetOverlay> shown(sheet);
        // Takes a text key rather than a text, and both failures share the one label, so a later
        // message replaces the earlier one. It holds a plain pointer to the label and may be
        // called only while the form exists.
        const auto showError = [error](const char *key) {
            error->setText(widgets::kitText(key));
            error->show();
        };
        // The two fields are parsed as a pair: if they give no position, the sheet stays open with
        // the message and the typed text is left as it is.
        savePoint->setOnPressed([shown, latitude, longitude, showError] {
            const std::optional<maps::GeoPosition> pair =
                maps::parseCalibrationFields(latitude->text(), longitude->text());
            if (!pair) {
                showError("mapCalInvalid");
                return;
            }
            if (shown) {
                // Latitude travels as x and longitude as y, so 52.5 and 13.4 become QPointF(52.5,
                // 13.4). The end of promptCalibrationCoordinates() unpacks them in the same order;
                // both places have to change together.
                shown->closeWith(QVariant(QPointF(pair->lat, pair->lng)));
            }
        });
        QObject::connect(gps, &QPushButton::clicked, form, [shown, provider, latitude, longitude, showError] {
            // This coroutine captures nothing and gets all it needs as parameters. Parameters are
            // copied into the coroutine's frame, whereas captures live in the lambda object, which
            // is gone when the click handler returns although the lookup may still be waiting.
            const auto fill = [](QPointer<widgets::SheetOverlay> sheetShown, CurrentPositionProvider source,
                                 QPointer<widgets::AppSheetField> lat, QPointer<widgets::AppSheetField> lng,
                                 std::function<void(const char *)> fail) -> QCoro::Task<void> {
                // With an empty provider the position stays unset, so that case ends in the same
                // message as a lookup that found nothing.
                std::optional<maps::GeoPosition> position;
                if (source) {
                    auto asking = source();
                    position = co_await asking;
                }
                // This check has to come before both outcomes: fail writes to a label of the same
                // form as the fields, so it needs the form alive just as much as setText does.
                if (!sheetShown || !lat || !lng) {
                    co_return;
                }
                if (!position) {
                    fail("mapCalNoPosition");
                    co_return;
                }
                // Six decimals in plain notation, so 48.1234567 is entered as 48.123457. The
                // lookup only fills the fields; the user can still correct them, and the save
                // button parses them like typed input.
                lat->setText(QString::number(position->lat, 'f', 6));
                lng->setText(QString::number(position->lng, 'f', 6));
            };
            fireAndForget(fill(shown, provider, latitude, longitude, showError), StadiumMapCalibrationState::kLogTag,
                          QStringLiteral("gps"));
        });
        return form;
    };
    auto asking = widgets::AppFormSheet::show<QPointF>(host, body, QStringLiteral("info_outline"),
                                                       widgets::kitText("mapCalPointTitle").arg(pointNumber));
    const std::optional<QPointF> pair = co_await asking;
    // No pair means the sheet was left without a saved point, and tapMap() then adds nothing.
    if (!pair) {
        co_return std::nullopt;
    }
    co_return maps::GeoPosition{pair->x(), pair->y()};
}

StadiumMapCalibrationScreen::StadiumMapCalibrationScreen(std::shared_ptr<StadiumMapEnvironment> env,
                                                         QString organizationId, QWidget *parent)
    : QWidget(parent), _env(std::move(env)) {
    // The state gets this page twice: as its prompts, held by reference, and as its QObject
    // parent, which deletes it along with the page. It is made before the widgets because the
    // canvases below read its aspect ratio.
    _state = new StadiumMapCalibrationState(_env, *this, std::move(organizationId), this);
    setObjectName(QStringLiteral("stadiumMapCalibrationScreen"));
    setAttribute(Qt::WA_StyledBackground, true);
    // Leaving is possible in every state, also during a save (which goes on and stores the map).
    const widgets::PageTop top = widgets::addPageTop(this, QString(), widgets::kitText("mapBack"),
                                                     QStringLiteral("calibrationBack"), [this] { _env->close(this); });
    QVBoxLayout *outer = top.column;
    _bar = top.bar;

    auto *content = new QWidget(this);
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 16}, 12);
    // Page 0 is the image step and page 1 the point step. refresh() selects them by index, so the
    // order of the two addWidget calls matters.
    _steps = new QStackedWidget(content);

    // The image step.
    auto *pick = new QWidget;
    auto *pickColumn = widgets::newLayout<QVBoxLayout>(pick, {0, 0, 0, 0});
    pickColumn->addWidget(calibrationLabel(widgets::kitText("mapCalStep1"), QStringLiteral("calibrationStep1"), pick));
    // The image step has two halves, this one without an image and _pickChosen with one; refresh()
    // shows exactly one of them.
    _pickEmpty = new QWidget(pick);
    auto *emptyColumn = new QVBoxLayout(_pickEmpty);
    auto *choose = calibrationButton(widgets::kitText("mapCalChoose"), QStringLiteral("image"), false,
                                     QStringLiteral("calibrationChoose"), _pickEmpty);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(choose, 0, Qt::AlignCenter);
    emptyColumn->addStretch(1);
    pickColumn->addWidget(_pickEmpty, 1);
    _pickChosen = new QWidget(pick);
    auto *chosenColumn = widgets::newLayout<QVBoxLayout>(_pickChosen, {0, 0, 0, 0});
    // Starts without image bytes; showImage() supplies them after a pick.
    _preview = new widgets::GeoMapCanvas(QByteArray(), _state->imageAspectRatio(), {}, {}, _pickChosen);
    _preview->setObjectName(QStringLiteral("calibrationPreview"));
    chosenColumn->addWidget(_preview, 1);
    auto *row = new QHBoxLayout;
    auto *another = calibrationButton(widgets::kitText("mapCalChooseAnother"), QStringLiteral("refresh"), false,
                                      QStringLiteral("calibrationChooseAnother"), _pickChosen);
    auto *next = calibrationButton(widgets::kitText("mapCalNext"), QStringLiteral("arrow_forward"), true,
                                   QStringLiteral("calibrationNext"), _pickChosen);
    row->addWidget(another, 1);
    row->addWidget(next, 1);
    chosenColumn->addLayout(row);
    pickColumn->addWidget(_pickChosen, 1);
    _steps->addWidget(pick);

    // The calibration step.
    auto *calibrate = new QWidget;
    auto *calibrateColumn = widgets::newLayout<QVBoxLayout>(calibrate, {0, 0, 0, 0});
    _instruction = calibrationLabel(QString(), QStringLiteral("calibrationInstruction"), calibrate);
    calibrateColumn->addWidget(_instruction);
    // Shows the same image as the preview, but only this canvas gets markers and a tap handler.
    _canvas = new widgets::GeoMapCanvas(QByteArray(), _state->imageAspectRatio(), {}, {}, calibrate);
    _canvas->setObjectName(QStringLiteral("calibrationCanvas"));
    calibrateColumn->addWidget(_canvas, 1);
    _count = calibrationLabel(QString(), QStringLiteral("calibrationCount"), calibrate);
    _count->setAlignment(Qt::AlignCenter);
    calibrateColumn->addWidget(_count);
    _save = calibrationButton(widgets::kitText("mapCalSave"), QStringLiteral("check"), true,
                              QStringLiteral("calibrationSave"), calibrate);
    calibrateColumn->addWidget(_save);
    _steps->addWidget(calibrate);
    column->addWidget(_steps, 1);
    outer->addWidget(content, 1);

    // Choosing another image runs the same pick as the first choice. A cancelled pick changes
    // nothing, so the current image stays.
    const auto pickImage = [this] {
        fireAndForget(_state->pickImage(), StadiumMapCalibrationState::kLogTag, QStringLiteral("pick"));
    };
    connect(choose, &QPushButton::clicked, this, pickImage);
    connect(another, &QPushButton::clicked, this, pickImage);
    connect(next, &QPushButton::clicked, _state, &StadiumMapCalibrationState::next);
    connect(_save, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->save(), StadiumMapCalibrationState::kLogTag, QStringLiteral("save")); });
    // After a pick the state emits imageChanged before changed, so both canvases have the new
    // image by the time refresh() makes them visible.
    connect(_state, &StadiumMapCalibrationState::imageChanged, this, &StadiumMapCalibrationScreen::showImage);
    connect(_state, &StadiumMapCalibrationState::changed, this, &StadiumMapCalibrationScreen::refresh);
    // No signal has come yet, so the first title, step and visibilities are set by hand.
    refresh();
}

StadiumMapCalibrationScreen::~StadiumMapCalibrationScreen() = default;

QCoro::Task<std::optional<maps::GeoPosition>> StadiumMapCalibrationScreen::askCoordinates(int pointNumber) {
    return promptCalibrationCoordinates(this, pointNumber, _env->currentPosition());
}

void StadiumMapCalibrationScreen::error(const QString &message) {
    widgets::CustomSnackBar::showError(this, message);
}

// The back button closes the page with the same call. What tells a finished calibration from an
// abandoned one is the shared result, which the state sets before it calls this.
void StadiumMapCalibrationScreen::leave() {
    _env->close(this);
}

// Kept apart from refresh(), so that placing a point doesn't hand the image to the canvases again.
void StadiumMapCalibrationScreen::showImage() {
    _preview->setImage(_state->imageBytes(), _state->imageAspectRatio());
    _canvas->setImage(_state->imageBytes(), _state->imageAspectRatio());
}

void StadiumMapCalibrationScreen::refresh() {
    _bar->setTitle(_state->title());
    // Steps 1 to 3 share the second page; only the texts and markers differ between them.
    _steps->setCurrentIndex(_state->step() == 0 ? 0 : 1);
    const bool picked = !_state->imageBytes().isEmpty();
    _pickEmpty->setVisible(!picked);
    _pickChosen->setVisible(picked);
    _instruction->setText(widgets::kitText("mapCalInstruction").arg(_state->pointNumber()));
    const QList<GeoCalibrationPoint> &points = _state->points();
    QList<widgets::GeoMapMarker> markers;
    // Marker ids count from 0 and their labels from 1: the first point is pt0 and shows 1.
    for (int i = 0; i < points.size(); ++i) {
        markers.append({QStringLiteral("pt%1").arg(i), points[i].nx, points[i].ny, QString::number(i + 1),
                        widgets::GeoMarkerWidget::kTeal});
    }
    _canvas->setMarkers(markers);
    // The handler is taken off the canvas once the third point is set or a save runs. tapMap()
    // tests the same condition itself, so a tap already on its way is refused too.
    if (_state->takesTaps()) {
        QPointer<StadiumMapCalibrationState> state(_state);
        _canvas->setOnTap([state](double x, double y) {
            if (state) {
                fireAndForget(state->tapMap(x, y), StadiumMapCalibrationState::kLogTag, QStringLiteral("tap"));
            }
        });
    } else {
        _canvas->setOnTap({});
    }
    const bool saving = _state->saving();
    // The count and the save button take turns: with 0 to 2 points only the count shows, with 3
    // only the button. tapMap() adds no fourth point, so one of them is there in each state.
    _count->setVisible(points.size() < 3);
    _count->setText(widgets::kitText("mapCalPointsSet").arg(points.size()));
    _save->setVisible(points.size() == 3);
    _save->setEnabled(!saving);
    _save->setText(widgets::kitText(saving ? "mapCalSaving" : "mapCalSave"));
    _save->setAccessibleName(_save->text());
}

} // namespace quorvel::stadium
