/*
 * Builds still pictures of app screens for the tutorial out of ordinary Qt widgets.
 * buildTutorialMock() picks a builder by its enum value; the builder makes rows, buttons and hints
 * with the small helpers, stacks them with mockColumn() and wraps the result in mockFrame(). Looks
 * are left to the style sheet, which finds the parts by object name and accent property, so these
 * strings have to match its rules. Parts made without a parent get one when their layout is
 * installed on a widget. The grid behind the layout mock and a placeholder page are drawn here
 * too.
 */
#include "screens/help/tutorial_mock_screens.h"

#include "screens/auth/sign_in_context.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/icon_label.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// A mock's accent: the colour its icons are drawn in and the name the sheet's accent rules key on.
struct TutorialMockAccent {
    QColor colour;
    // A bare pointer that is read whenever a widget is marked, so it has to point at text that
    // lives as long as the program, as the literals below do.
    const char *name;
};

const TutorialMockAccent kMockNavy{QColor(theme::AppColors::brand), "navy"};
const TutorialMockAccent kMockPurple{QColor(theme::AppColors::accentPurple), "purple"};
const TutorialMockAccent kMockAmber{QColor(theme::AppColors::accentAmber), "amber"};
const TutorialMockAccent kMockDarkAmber{QColor(theme::AppColors::accentAmberDeep), "darkAmber"};
const TutorialMockAccent kMockBlue{QColor(theme::AppColors::accentBlue), "blue"};
const TutorialMockAccent kMockCyan{QColor(theme::AppColors::accentCyan), "cyan"};
// Same colour as kMockCyan under another name: painted icons would match, while the sheet can
// style the two apart. The blue and light blue accents and the red and deep orange ones are paired
// in the same way.
const TutorialMockAccent kMockCyan300{QColor(theme::AppColors::accentCyan), "cyan300"};
const TutorialMockAccent kMockRed{QColor(theme::AppColors::accentRed), "red"};
const TutorialMockAccent kMockIndigo{QColor(theme::AppColors::accentIndigo), "indigo"};
const TutorialMockAccent kMockGreen{QColor(theme::AppColors::accentGreen), "green"};
const TutorialMockAccent kMockTeal{QColor(theme::AppColors::accentTeal), "teal"};
const TutorialMockAccent kMockOrange{QColor(theme::AppColors::warning), "orange"};
const TutorialMockAccent kMockLightBlue{QColor(theme::AppColors::accentBlue), "lightBlue"};
const TutorialMockAccent kMockDeepOrange{QColor(theme::AppColors::accentRed), "deepOrange"};
const TutorialMockAccent kMockGrey{QColor(theme::AppColors::accentGrey), "grey"};

QString mockText(const char *key) {
    return widgets::kitText(key);
}

// Marks a widget with an accent under the property its rules in the sheet ask for.
void setMockAccent(QWidget *widget, const TutorialMockAccent &accent, const char *property = "tutorialAccent") {
    // Set while the mock is being built, before it is first shown. Qt does not apply property
    // selectors again by itself when a property changes on a widget that is already styled, so a
    // later change would need a repolish.
    widget->setProperty(property, QString::fromLatin1(accent.name));
}

// A text of a mock; its look is the sheet's rule for the object name.
QLabel *mockLabel(const QString &text, const QString &objectName) {
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    // Wrapping lets a longer translation grow downwards instead of forcing the mock wider.
    label->setWordWrap(true);
    return label;
}

// A button look-alike: a picture of the control, not a control.
QWidget *mockButton(const QString &iconName, const QString &text, const TutorialMockAccent &accent,
                    bool outlined = false) {
    auto *button = new QFrame;
    button->setObjectName(QStringLiteral("tutorialMockButton"));
    // Filled and outlined buttons use different properties, so the sheet can tell them apart
    // although they share an object name and accent names.
    setMockAccent(button, accent, outlined ? "tutorialMockOutline" : "tutorialAccent");
    auto *row = widgets::newLayout<QHBoxLayout>(button, {14, 8, 14, 8}, 8);
    // This stretch and the one after the label share the spare width, which keeps icon and text
    // together in the middle.
    row->addStretch();
    // A pixmap is not coloured by the sheet, so the icon's ink is chosen here: white for the
    // filled form, the accent itself for the outlined one.
    const QColor ink = outlined ? accent.colour : QColor(Qt::white);
    if (!iconName.isEmpty()) {
        row->addWidget(widgets::iconLabel(iconName, ink, 18));
    }
    auto *label = mockLabel(text, QStringLiteral("tutorialMockButtonText"));
    // The text of a filled button gets no accent property and keeps the plain look of its object
    // name.
    if (outlined) {
        setMockAccent(label, accent);
    }
    row->addWidget(label);
    row->addStretch();
    return button;
}

// The tinted band a mock's main button sits on.
QWidget *mockBand(QWidget *content, const TutorialMockAccent &accent) {
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("tutorialMockBand"));
    // The band and the button inside it may carry the same accent name; their object names keep
    // the sheet's rules for them separate.
    setMockAccent(band, accent);
    auto *column = widgets::newLayout<QVBoxLayout>(band, {10, 8, 10, 8});
    column->addWidget(content);
    return band;
}

// The upward arrow and its call to action below the control a step is about.
QWidget *mockPointer(const QString &text, const TutorialMockAccent &accent) {
    auto *box = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(box, {0, 2, 0, 0}, 0);
    // Icon and text are centred separately: the icon by its place in the column, the text by the
    // label's own alignment, because the label can be as wide as the column.
    column->addWidget(widgets::iconLabel(QStringLiteral("arrow_upward"), accent.colour, 26), 0, Qt::AlignHCenter);
    auto *label = mockLabel(text, QStringLiteral("tutorialMockPointer"));
    setMockAccent(label, accent);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    return box;
}

// One sample row: icon, title and a second line.
// One sample row: a leading picture, title and a second line, and what trails them.
QFrame *mockRowAround(QWidget *leading, const QString &title, const QString &subtitle, QWidget *trailing = nullptr) {
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("tutorialMockRow"));
    auto *line = widgets::newLayout<QHBoxLayout>(row, {10, 8, 10, 8});
    line->addWidget(leading);
    // Has no parent yet; the two labels become children of the row when this layout joins the line
    // below.
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(mockLabel(title, QStringLiteral("tutorialMockRowTitle")));
    texts->addWidget(mockLabel(subtitle, QStringLiteral("tutorialMockRowSubtitle")));
    // The texts take all spare width, which pushes a trailing widget to the right edge and gives
    // wrapped lines the most room.
    line->addLayout(texts, 1);
    // A null trailing widget means the row ends with its texts.
    if (trailing) {
        line->addWidget(trailing);
    }
    return row;
}

QFrame *mockRow(const QString &iconName, const TutorialMockAccent &accent, const QString &title,
                const QString &subtitle, QWidget *trailing = nullptr, bool highlighted = false) {
    QFrame *row = mockRowAround(widgets::iconLabel(iconName, accent.colour, 22), title, subtitle, trailing);
    // Icon rows set their own gap here; rows made directly with mockRowAround(), such as the
    // member rows, keep the gap newLayout() gives by default.
    row->layout()->setSpacing(10);
    // The highlight has a property of its own, apart from the outline that callers may set on the
    // returned row, so the sheet can style either one.
    if (highlighted) {
        setMockAccent(row, accent, "tutorialMockHighlight");
    }
    return row;
}

// A switch in a fixed position.
QWidget *mockSwitch(bool on, const TutorialMockAccent &accent) {
    auto *track = new QFrame;
    track->setObjectName(QStringLiteral("tutorialMockSwitch"));
    track->setFixedSize(40, 22);
    // A switch that is off carries no accent, so accent rules do not match it and it keeps the
    // neutral track.
    if (on) {
        setMockAccent(track, accent);
    }
    auto *knob = new QFrame(track);
    knob->setObjectName(QStringLiteral("tutorialMockKnob"));
    // Placed by hand, since the track has a fixed size and no layout. On: 21 + 16 leaves 3 of the
    // 40 pixels at the right; off: 3 are left at the left side. Vertically 3 + 16 + 3 makes the
    // full 22. A change of the track's size needs new numbers here.
    knob->setGeometry(on ? 21 : 3, 3, 16, 16);
    return track;
}

QWidget *mockAddCircle(const TutorialMockAccent &accent) {
    auto *circle = new QLabel;
    circle->setObjectName(QStringLiteral("tutorialMockAddCircle"));
    setMockAccent(circle, accent);
    circle->setFixedSize(28, 28);
    circle->setAlignment(Qt::AlignCenter);
    // An 18 pixel icon centred in the 28 pixel circle leaves 5 pixels on each side.
    circle->setPixmap(widgets::iconPixmap(QStringLiteral("add"), Qt::white, 18));
    return circle;
}

// The frame every mock is drawn in: a white card under a navy title bar.
QWidget *mockFrame(const QString &title, QWidget *body, const QList<QWidget *> &actions = {}) {
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("tutorialMockScreen"));
    // The card is a bare frame to assistive tools, so the title serves as its name as well as the
    // bar's text.
    card->setAccessibleName(title);
    // The page fades through an opacity effect, and an effect nested in it would not be drawn:
    // a soft border stands in for the shadow.
    auto *column = widgets::newLayout<QVBoxLayout>(card, {0, 0, 0, 0}, 0);
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("tutorialMockBar"));
    auto *barRow = widgets::newLayout<QHBoxLayout>(bar, {12, 10, 12, 10}, 10);
    barRow->addWidget(widgets::iconLabel(QStringLiteral("arrow_back"), Qt::white, 20));
    // The title's stretch takes the spare width, so the actions end up at the right end of the bar
    // in list order.
    barRow->addWidget(mockLabel(title, QStringLiteral("tutorialMockBarTitle")), 1);
    for (QWidget *action : actions) {
        barRow->addWidget(action);
    }
    column->addWidget(bar);
    // The column has no margins so that the bar reaches the card's edges; the body gets its inset
    // from this extra host instead.
    auto *bodyHost = new QWidget;
    auto *bodyColumn = widgets::newLayout<QVBoxLayout>(bodyHost, {14, 12, 14, 14});
    bodyColumn->addWidget(body);
    column->addWidget(bodyHost);
    return card;
}

// Stacks the parts from top to bottom in list order. The box becomes their parent, so a part
// belongs in one column only and must not be deleted by the caller afterwards.
QWidget *mockColumn(const QList<QWidget *> &parts, int spacing = 10) {
    auto *box = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0}, spacing);
    for (QWidget *part : parts) {
        column->addWidget(part);
    }
    return box;
}

QWidget *buildClubIconMock() {
    auto *logo = new QFrame;
    logo->setObjectName(QStringLiteral("tutorialMockLogoOuter"));
    logo->setFixedSize(96, 96);
    auto *inner = new QLabel(logo);
    inner->setObjectName(QStringLiteral("tutorialMockLogoInner"));
    // A child without a layout: 8 + 80 + 8 fills the 96 pixels of the outer frame and leaves an
    // even ring of 8 around the picture.
    inner->setGeometry(8, 8, 80, 80);
    inner->setAlignment(Qt::AlignCenter);
    inner->setPixmap(widgets::iconPixmap(QStringLiteral("image"), kMockGrey.colour, 40));
    // The logo has a fixed size, so it sits in a row of its own where two equal stretches hold it
    // in the middle.
    auto *logoRow = new QWidget;
    auto *row = widgets::newLayout<QHBoxLayout>(logoRow, {0, 0, 0, 0});
    row->addStretch();
    row->addWidget(logo);
    row->addStretch();
    auto *hint = mockLabel(mockText("tutMockLogoHint"), QStringLiteral("tutorialMockRowSubtitle"));
    hint->setAlignment(Qt::AlignHCenter);
    return mockFrame(mockText("tutMockClubSettings"),
                     mockColumn({mockLabel(mockText("tutMockClubLogo"), QStringLiteral("tutorialMockRowTitle")),
                                 logoRow, mockButton(QStringLiteral("upload"), mockText("tutMockUpload"), kMockNavy),
                                 hint, mockPointer(mockText("tutMockClickHere"), kMockPurple)}));
}

QWidget *buildCompetitionsMock() {
    // A frame with an icon and faint text stands in for a search box, so it takes no typing and no
    // focus of a text field.
    auto *search = new QFrame;
    search->setObjectName(QStringLiteral("tutorialMockSearch"));
    auto *searchRow = widgets::newLayout<QHBoxLayout>(search, {10, 8, 10, 8});
    searchRow->addWidget(widgets::iconLabel(QStringLiteral("search"), kMockGrey.colour, 18));
    searchRow->addWidget(mockLabel(mockText("tutMockSearchCompetition"), QStringLiteral("tutorialMockFaint")), 1);
    // Sample names and the season are the same in every language.
    const QString season = QStringLiteral("2025/26");
    // Adding is shown in two places, as the round action in the title bar and as the button with
    // the pointer under it. The button is the outlined form, so its icon is drawn in amber and not
    // in white.
    return mockFrame(
        mockText("tutMockCompetitions"),
        mockColumn(
            {search, mockRow(QStringLiteral("emoji_events"), kMockAmber, QStringLiteral("Bundesliga"), season),
             mockRow(QStringLiteral("emoji_events"), kMockAmber, QStringLiteral("DFB Pokal"), season),
             mockBand(mockButton(QStringLiteral("add_circle"), mockText("tutMockAddCompetition"), kMockAmber, true),
                      kMockAmber),
             mockPointer(mockText("tutMockTapHere"), kMockDarkAmber)}),
        {mockAddCircle(kMockAmber)});
}

QWidget *buildRadioPartnersMock() {
    // Built like the competitions mock but with a filled button. The row titles are fixed sample
    // texts, while the channel lines below them come from the translated texts.
    return mockFrame(
        mockText("tutMockRadioPartners"),
        mockColumn(
            {mockRow(QStringLiteral("radio"), kMockBlue, QStringLiteral("Main Commentator"),
                     mockText("tutMockChannel1")),
             mockRow(QStringLiteral("radio"), kMockBlue, QStringLiteral("Assistant Ref"), mockText("tutMockChannel2")),
             mockBand(mockButton(QStringLiteral("add"), mockText("tutMockAddRadioPartner"), kMockBlue), kMockBlue),
             mockPointer(mockText("tutMockTapHere"), kMockBlue)}),
        {mockAddCircle(kMockBlue)});
}

// Needs its parent at once, because a chip is placed by coordinates and no layout will adopt it.
QLabel *mockChip(const QString &text, const TutorialMockAccent &accent, QWidget *parent) {
    auto *chip = new QLabel(text, parent);
    chip->setObjectName(QStringLiteral("tutorialMockChip"));
    setMockAccent(chip, accent);
    chip->setAlignment(Qt::AlignCenter);
    // No layout sizes the chip either; without this its width would not fit the text, and
    // resizeEvent() relies on that width.
    chip->adjustSize();
    return chip;
}

// The layout mock's field: the grid, two placed chips and the label in its middle.
class TutorialLayoutField final : public QFrame {
public:
    TutorialLayoutField() {
        setObjectName(QStringLiteral("tutorialMockField"));
        // Only the height is fixed. The width comes from the column around the field, so whatever
        // depends on it is placed in resizeEvent().
        setFixedHeight(180);
        _grid = new TutorialGridField(this);
        _main = mockChip(QStringLiteral("Main"), kMockCyan, this);
        _assistant = mockChip(QStringLiteral("Ass"), kMockCyan300, this);
        // Made without mockLabel(), so its text does not wrap and adjustSize() gives it the width
        // of the whole line.
        _centre = new QLabel(mockText("tutMockPositionHere"), this);
        _centre->setObjectName(QStringLiteral("tutorialMockFieldCentre"));
        _centre->adjustSize();
    }

protected:
    void resizeEvent(QResizeEvent *) override {
        _grid->setGeometry(rect());
        // Keeps the grid at the bottom of the stack, so its lines do not run across the chips and
        // the label.
        _grid->lower();
        _main->move(40, 40);
        // Mirrors the other chip's distance of 40 from the left: in a field 300 wide, a chip 30
        // wide goes to x = 230 and ends 40 before the right edge.
        _assistant->move(width() - 40 - _assistant->width(), 100);
        // Half of the space left over on each axis: a label 20 high in the field's 180 starts at y
        // = 80.
        _centre->move((width() - _centre->width()) / 2, (height() - _centre->height()) / 2);
    }

private:
    // This and the three labels are children of the field, which deletes them; the pointers serve
    // to place them on a resize.
    TutorialGridField *_grid;
    QLabel *_main;
    QLabel *_assistant;
    QLabel *_centre;
};

QWidget *buildLayoutMock() {
    auto *hint = new QWidget;
    auto *hintRow = widgets::newLayout<QHBoxLayout>(hint, {0, 0, 0, 0});
    hintRow->addStretch();
    hintRow->addWidget(widgets::iconLabel(QStringLiteral("touch_app"), kMockCyan.colour, 20));
    hintRow->addWidget(mockLabel(mockText("tutMockDragPartners"), QStringLiteral("tutorialMockHint")));
    hintRow->addStretch();
    // The save button passes an empty icon name, so mockButton() leaves the icon out and centres
    // the text alone.
    return mockFrame(
        mockText("tutMockLayouts"),
        mockColumn({new TutorialLayoutField, hint, mockButton(QString(), mockText("tutMockSaveLayout"), kMockCyan)}));
}

QWidget *buildStadiumMock() {
    auto *field = new QFrame;
    field->setObjectName(QStringLiteral("tutorialMockNameField"));
    // Disabling the frame disables the icon and text in it too, so the sheet's rules for the
    // disabled state can apply to them.
    field->setEnabled(false);
    auto *fieldRow = widgets::newLayout<QHBoxLayout>(field, {10, 8, 10, 8});
    fieldRow->addWidget(widgets::iconLabel(QStringLiteral("stadium"), kMockGrey.colour, 20));
    fieldRow->addWidget(mockLabel(mockText("tutMockStadiumName"), QStringLiteral("tutorialMockFieldText")), 1);
    auto *map = new QLabel;
    map->setObjectName(QStringLiteral("tutorialMockMap"));
    map->setFixedHeight(120);
    map->setAlignment(Qt::AlignCenter);
    QPixmap picture(widgets::iconPixmap(QStringLiteral("map"), QColor(theme::AppColors::dangerDisabled), 64));
    {
        // The inner block ends the painter before the picture is given to the label; a pixmap
        // should not be passed on while a painter is still active on it.
        QPainter painter(&picture);
        // The pin is laid over the 64 pixel map: 16 + 32 + 16 centres it across, and a top of 8
        // puts its lower edge at 40, a little below the middle.
        widgets::paintIcon(painter, QStringLiteral("location_on"), QRectF(16, 8, 32, 32), kMockRed.colour);
    }
    map->setPixmap(picture);
    return mockFrame(
        mockText("tutMockStadium"),
        mockColumn({field, map, mockButton(QStringLiteral("add_location"), mockText("tutMockSetOnMap"), kMockRed),
                    mockPointer(mockText("tutMockMarkPosition"), kMockRed)}));
}

QWidget *buildPersonalSettingsMock() {
    auto *hint = new QWidget;
    auto *hintRow = widgets::newLayout<QHBoxLayout>(hint, {0, 0, 0, 0});
    hintRow->addStretch();
    hintRow->addWidget(widgets::iconLabel(QStringLiteral("touch_app"), kMockIndigo.colour, 20));
    auto *hintText = mockLabel(mockText("tutMockSwitchHint"), QStringLiteral("tutorialMockHint"));
    // The text takes its colour from the sheet through the property, while the icon beside it was
    // painted in the accent directly.
    setMockAccent(hintText, kMockIndigo);
    hintRow->addWidget(hintText);
    hintRow->addStretch();
    // The last row is the one marked as highlighted. Of the three switches the middle one is off,
    // so it shows the neutral track next to two accented ones.
    return mockFrame(mockText("tutMockPersonalSettings"),
                     mockColumn({mockRow(QStringLiteral("notifications"), kMockIndigo, mockText("tutMockNotifications"),
                                         mockText("tutMockNotificationsSub"), mockSwitch(true, kMockIndigo)),
                                 mockRow(QStringLiteral("dark_mode"), kMockIndigo, mockText("tutMockDarkMode"),
                                         mockText("tutMockDarkModeSub"), mockSwitch(false, kMockIndigo)),
                                 mockRow(QStringLiteral("help_outline"), kMockIndigo, mockText("tutMockAppHelp"),
                                         mockText("tutMockAppHelpSub"), mockSwitch(true, kMockIndigo), true),
                                 hint}));
}

// Goes straight to mockRowAround() because the leading picture is a white icon on a styled square,
// not a plain accent icon. The 20 pixel icon leaves 6 pixels on each side of the 32 pixel square.
QWidget *mockMemberRow(const QString &name, const QString &role) {
    auto *avatar = new QLabel;
    avatar->setFixedSize(32, 32);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setPixmap(widgets::iconPixmap(QStringLiteral("person"), Qt::white, 20));
    avatar->setObjectName(QStringLiteral("tutorialMockAvatar"));
    return mockRowAround(avatar, name, role);
}

QWidget *buildMembersMock() {
    // Fictitious sample members; the role names read the same in both languages.
    return mockFrame(
        mockText("tutMockMembersRoles"),
        mockColumn({mockMemberRow(QStringLiteral("Lena Berger"), QStringLiteral("Administrator")),
                    mockMemberRow(QStringLiteral("Jonas Keller"), QStringLiteral("Moderator")),
                    mockBand(mockButton(QStringLiteral("group"), mockText("tutMockAddMember"), kMockGreen), kMockGreen),
                    mockPointer(mockText("tutMockTapHere"), kMockGreen)}));
}

// An active season gets a teal icon, an outline and a badge that repeats the status shown in the
// second line. Any other season gets a grey icon and no badge.
QWidget *mockSeasonRow(const QString &season, const QString &status, bool active) {
    // Stays null for a season that is not active, and mockRowAround() then adds nothing behind the
    // texts.
    QWidget *badge = nullptr;
    if (active) {
        auto *label = new QLabel(status);
        label->setObjectName(QStringLiteral("tutorialMockBadge"));
        badge = label;
    }
    QFrame *row = mockRow(QStringLiteral("calendar_today"), active ? kMockTeal : kMockGrey, season, status, badge);
    if (active) {
        // Set after the row is built, as mockRow() itself knows only the highlight; the outline is
        // a separate property on the same frame.
        setMockAccent(row, kMockTeal, "tutorialMockOutline");
    }
    return row;
}

QWidget *buildGameYearsMock() {
    // The two rows show both forms of mockSeasonRow(), the current season above a completed one.
    return mockFrame(
        mockText("tutMockGameYears"),
        mockColumn({mockSeasonRow(QStringLiteral("2025/2026"), mockText("tutMockActive"), true),
                    mockSeasonRow(QStringLiteral("2024/2025"), mockText("tutMockCompleted"), false),
                    mockBand(mockButton(QStringLiteral("sports_soccer"), mockText("tutMockAddGameYear"), kMockTeal),
                             kMockTeal),
                    mockPointer(mockText("tutMockTapHere"), kMockTeal)}));
}

QWidget *buildGameUnifiedMock() {
    auto *tabs = new QWidget;
    auto *tabRow = widgets::newLayout<QHBoxLayout>(tabs, {0, 0, 0, 0}, 4);
    // The second tab reuses the title text of the radio partners mock, so both pictures call that
    // area by the same name.
    const QStringList labels{mockText("tutMockTabProtocol"), mockText("tutMockRadioPartners"),
                             mockText("tutMockTabPlayers"), mockText("tutMockTabSettings")};
    for (int i = 0; i < labels.size(); ++i) {
        auto *tab = new QLabel(labels.at(i));
        tab->setObjectName(QStringLiteral("tutorialMockTab"));
        // A boolean that is true for the first tab alone, so the sheet can draw exactly one tab as
        // the current one.
        tab->setProperty("tutorialMockCurrent", i == 0);
        tab->setAlignment(Qt::AlignCenter);
        // Equal stretch factors share the row's spare width evenly among the tabs.
        tabRow->addWidget(tab, 1);
    }
    auto *overview = new QFrame;
    overview->setObjectName(QStringLiteral("tutorialMockOverview"));
    auto *column = new QVBoxLayout(overview);
    auto *heading = new QHBoxLayout;
    heading->addWidget(widgets::iconLabel(QStringLiteral("dashboard"), kMockOrange.colour, 20));
    heading->addWidget(mockLabel(mockText("tutMockProtocolOverview"), QStringLiteral("tutorialMockStrong")), 1);
    column->addLayout(heading);
    // The times are fixed sample texts, while the second value is a key that is looked up for the
    // language. The lines appear in the order of this list.
    for (const auto &[time, key] : {std::pair{"14:32", "tutMockKickoff"}, std::pair{"14:45", "tutMockHalftime"}}) {
        // Joins the overview's column at the end of the pass, and its labels become children of
        // the overview then.
        auto *line = new QHBoxLayout;
        line->addWidget(mockLabel(QString::fromLatin1(time), QStringLiteral("tutorialMockTime")));
        line->addWidget(mockLabel(mockText(key), QStringLiteral("tutorialMockLine")), 1);
        column->addLayout(line);
    }
    // Drawn in white because it goes into the dark title bar as an action, where the pointer's
    // text about the PDF refers to it.
    auto *pdf = new QLabel;
    pdf->setPixmap(widgets::iconPixmap(QStringLiteral("picture_as_pdf"), Qt::white, 22));
    return mockFrame(mockText("tutMockGameDetails"),
                     mockColumn({tabs, overview, mockPointer(mockText("tutMockPdfHint"), kMockOrange)}), {pdf});
}

QWidget *buildHomeGamedayMock() {
    auto *game = new QFrame;
    game->setObjectName(QStringLiteral("tutorialMockGame"));
    auto *column = new QVBoxLayout(game);
    auto *teams = new QHBoxLayout;
    // Both team names have the same stretch, so neither is favoured for width and the "vs" stays
    // between them.
    teams->addWidget(mockLabel(mockText("tutMockHomeTeam"), QStringLiteral("tutorialMockStrong")), 1);
    teams->addWidget(mockLabel(QStringLiteral("vs"), QStringLiteral("tutorialMockFaint")));
    auto *away = mockLabel(mockText("tutMockAwayTeam"), QStringLiteral("tutorialMockStrong"));
    // The away team lies against the right edge, opposite the home team, which keeps the default
    // left alignment.
    away->setAlignment(Qt::AlignRight);
    teams->addWidget(away, 1);
    column->addLayout(teams);
    // A fixed sample text that is not formatted by locale, so it reads the same in each language.
    auto *when = mockLabel(QStringLiteral("25.01.2026 | 15:00"), QStringLiteral("tutorialMockRowSubtitle"));
    when->setAlignment(Qt::AlignHCenter);
    column->addWidget(when);
    return mockFrame(
        mockText("tutMockStartGameday"),
        mockColumn({game,
                    mockBand(mockButton(QStringLiteral("play_circle"), mockText("tutMockStartGame"), kMockLightBlue),
                             kMockLightBlue),
                    mockPointer(mockText("tutMockTapHere"), kMockLightBlue)}));
}

QWidget *mockLoggingButton(const QString &iconName, const QString &text) {
    auto *box = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(box, {0, 0, 0, 0}, 4);
    auto *tile = new QLabel;
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    // The 24 pixel icon is centred in the 48 pixel tile, with 12 pixels around it; its white ink
    // relies on the sheet giving the tile a darker ground.
    tile->setPixmap(widgets::iconPixmap(iconName, Qt::white, 24));
    tile->setObjectName(QStringLiteral("tutorialMockTile"));
    // Aligned on its own so that the fixed-size tile stays above the middle of its label, however
    // wide the column gets.
    column->addWidget(tile, 0, Qt::AlignHCenter);
    auto *label = mockLabel(text, QStringLiteral("tutorialMockTileLabel"));
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    return box;
}

QWidget *buildGamedayOfflineMock() {
    // Small chip for the title bar; it is handed to mockFrame() as an action at the end and
    // belongs to the bar from then on.
    auto *chip = new QFrame;
    chip->setObjectName(QStringLiteral("tutorialMockOfflineChip"));
    auto *chipRow = widgets::newLayout<QHBoxLayout>(chip, {8, 2, 8, 2});
    chipRow->addWidget(widgets::iconLabel(QStringLiteral("cloud_off"), Qt::white, 14));
    chipRow->addWidget(mockLabel(QStringLiteral("Offline"), QStringLiteral("tutorialMockChipText")));
    QFrame *mode = mockRow(QStringLiteral("wifi_off"), kMockDeepOrange, mockText("tutMockOfflineMode"),
                           mockText("tutMockStoreLocally"), mockSwitch(true, kMockDeepOrange));
    // Marks the whole row with the outline property, as the active season's row does; the switch
    // inside has its own accent already.
    setMockAccent(mode, kMockDeepOrange, "tutorialMockOutline");
    auto *buttons = new QWidget;
    auto *buttonRow = widgets::newLayout<QHBoxLayout>(buttons, {0, 0, 0, 0});
    // The three tiles get equal stretch, so they stay evenly spread when the mock changes width.
    buttonRow->addWidget(mockLoggingButton(QStringLiteral("note_add"), mockText("tutMockNote")), 1);
    buttonRow->addWidget(mockLoggingButton(QStringLiteral("warning"), mockText("tutMockIncident")), 1);
    buttonRow->addWidget(mockLoggingButton(QStringLiteral("camera_alt"), mockText("tutMockPhoto")), 1);
    auto *info = new QWidget;
    auto *infoRow = widgets::newLayout<QHBoxLayout>(info, {0, 0, 0, 0});
    infoRow->addWidget(widgets::iconLabel(QStringLiteral("info"), kMockGrey.colour, 16));
    infoRow->addWidget(mockLabel(mockText("tutMockSyncsOnline"), QStringLiteral("tutorialMockInfo")), 1);
    return mockFrame(mockText("tutMockGamedayOffline"), mockColumn({mode, buttons, info}), {chip});
}

} // namespace

// Returns a new widget without a parent on each call, so the caller has to put it in a layout or
// take ownership. The switch has no default on purpose of the enum: a compiler that warns about
// unhandled values can then point out a missing case.
QWidget *buildTutorialMock(TutorialMock mock) {
    switch (mock) {
    case TutorialMock::clubIconUpload:
        return buildClubIconMock();
    case TutorialMock::competitions:
        return buildCompetitionsMock();
    case TutorialMock::radioPartners:
        return buildRadioPartnersMock();
    case TutorialMock::radioPartnerLayout:
        return buildLayoutMock();
    case TutorialMock::stadiumMap:
        return buildStadiumMock();
    case TutorialMock::personalSettings:
        return buildPersonalSettingsMock();
    case TutorialMock::membersRoles:
        return buildMembersMock();
    case TutorialMock::gameYears:
        return buildGameYearsMock();
    case TutorialMock::gameUnified:
        return buildGameUnifiedMock();
    case TutorialMock::homeGameday:
        return buildHomeGamedayMock();
    case TutorialMock::gamedayOffline:
        return buildGamedayOfflineMock();
    }
    // Reached only by a value outside the cases above, so a caller should be ready for null.
    return nullptr;
}

// Positions start at 0 and go up in steps of 20, with the far edge left out. An area 50 wide and
// 180 high gives x = 0, 20, 40 and nine y values from 0 to 160; a width or height of zero gives no
// lines in that direction.
TutorialGridLines tutorialGridLines(const QSizeF &area) {
    TutorialGridLines lines;
    for (double x = 0; x < area.width(); x += 20) {
        lines.vertical.append(x);
    }
    for (double y = 0; y < area.height(); y += 20) {
        lines.horizontal.append(y);
    }
    return lines;
}

void TutorialGridField::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QPen pen{QColor(theme::AppColors::inputBorder)};
    // A width of half a pixel needs the floating-point setter; setWidth() takes whole numbers.
    pen.setWidthF(0.5);
    painter.setPen(pen);
    // Worked out anew from the current size on each paint, so a resize leaves no stale positions
    // to update.
    const TutorialGridLines lines = tutorialGridLines(QSizeF(size()));
    for (double x : lines.vertical) {
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    for (double y : lines.horizontal) {
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
}

TutorialPlaceholderScreen::TutorialPlaceholderScreen(const QString &title, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tutorialPlaceholderScreen"));
    QVBoxLayout *outer = page_scaffold::pageColumn(this);
    // Added first and without a stretch, so the header keeps its own height above the body.
    outer->addWidget(
        page_scaffold::backHeaderBar(this, title, mockText("tutBack"), QStringLiteral("tutorialPlaceholderBack")));
    auto *body = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(body, {24, 24, 24, 24});
    auto *card = new QLabel(mockText("tutPlaceholderText"));
    card->setObjectName(QStringLiteral("tutorialPlaceholderText"));
    card->setWordWrap(true);
    card->setAlignment(Qt::AlignCenter);
    // Keeps the lines readable on a wide window; on a narrow one the text wraps below this width.
    card->setMaximumWidth(640);
    // Together with the stretch after the card, this holds the text at mid-height.
    column->addStretch();
    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addStretch();
    // The background wraps the body and takes all height left under the header.
    outer->addWidget(new widgets::AppBackground(body), 1);
}

} // namespace quorvel
