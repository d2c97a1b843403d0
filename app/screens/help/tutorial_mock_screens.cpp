#include "screens/help/tutorial_mock_screens.h"

#include "screens/auth/sign_in_context.h"
#include "theme/app_colors.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QColor kMockNavy(theme::AppColors::brand);
const QColor kMockPurple(theme::AppColors::tutorialPurple);
const QColor kMockAmber(theme::AppColors::tutorialAmber);
const QColor kMockDarkAmber(theme::AppColors::tutorialDarkAmber);
const QColor kMockBlue(theme::AppColors::tutorialBlue);
const QColor kMockCyan(theme::AppColors::tutorialCyan);
const QColor kMockCyan300(theme::AppColors::tutorialCyan300);
const QColor kMockRed(theme::AppColors::tutorialRed);
const QColor kMockIndigo(theme::AppColors::tutorialIndigo);
const QColor kMockGreen(theme::AppColors::tutorialGreen);
const QColor kMockTeal(theme::AppColors::tutorialTeal);
const QColor kMockOrange(theme::AppColors::tutorialOrange);
const QColor kMockLightBlue(theme::AppColors::tutorialLightBlue);
const QColor kMockDeepOrange(theme::AppColors::tutorialDeepOrange);
const QColor kMockGrey(theme::AppColors::stadiumGrey500);

QString mockText(const char *key) {
    return widgets::kitText(key);
}

QString mockRgba(const QColor &colour, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(alpha);
}

QLabel *mockIcon(const QString &name, const QColor &colour, int size) {
    auto *label = new QLabel;
    label->setPixmap(widgets::iconPixmap(name, colour, size));
    label->setFixedSize(size, size);
    return label;
}

QLabel *mockLabel(const QString &text, const QString &css) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(css);
    return label;
}

// A button look-alike: a picture of the control, not a control.
QWidget *mockButton(const QString &iconName, const QString &text, const QColor &colour, bool outlined = false) {
    auto *button = new QFrame;
    button->setObjectName(QStringLiteral("tutorialMockButton"));
    button->setStyleSheet(
        outlined ? QStringLiteral("#tutorialMockButton { background: white; border: 1.5px solid %1; "
                                  "border-radius: 10px; }")
                       .arg(colour.name())
                 : QStringLiteral("#tutorialMockButton { background: %1; border-radius: 10px; }").arg(colour.name()));
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    row->addStretch();
    const QColor ink = outlined ? colour : QColor(Qt::white);
    if (!iconName.isEmpty()) {
        row->addWidget(mockIcon(iconName, ink, 18));
    }
    row->addWidget(
        mockLabel(text, QStringLiteral("color: %1; font-weight: 600; font-size: 13px; border: none;").arg(ink.name())));
    row->addStretch();
    return button;
}

// The tinted band a mock's main button sits on.
QWidget *mockBand(QWidget *content, const QColor &colour) {
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("tutorialMockBand"));
    band->setStyleSheet(
        QStringLiteral("#tutorialMockBand { background: %1; border-radius: 12px; }").arg(mockRgba(colour, 0.12)));
    auto *column = new QVBoxLayout(band);
    column->setContentsMargins(10, 8, 10, 8);
    column->addWidget(content);
    return band;
}

// The upward arrow and its call to action below the control a step is about.
QWidget *mockPointer(const QString &text, const QColor &colour) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(0);
    column->addWidget(mockIcon(QStringLiteral("arrow_upward"), colour, 26), 0, Qt::AlignHCenter);
    auto *label = mockLabel(text, QStringLiteral("color: %1; font-weight: bold; font-size: 13px;").arg(colour.name()));
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    return box;
}

// One sample row: icon, title and a second line.
QWidget *mockRow(const QString &iconName, const QColor &colour, const QString &title, const QString &subtitle,
                 QWidget *trailing = nullptr, bool highlighted = false) {
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("tutorialMockRow"));
    row->setStyleSheet(highlighted ? QStringLiteral("#tutorialMockRow { background: %1; border: 2px solid %2; "
                                                    "border-radius: 10px; }")
                                         .arg(mockRgba(colour, 0.10), colour.name())
                                   : QStringLiteral("#tutorialMockRow { background: white; border: 1px solid #E0E0E0; "
                                                    "border-radius: 10px; }"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(10, 8, 10, 8);
    line->setSpacing(10);
    line->addWidget(mockIcon(iconName, colour, 22));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(
        mockLabel(title, QStringLiteral("font-weight: 600; font-size: 13px; color: #212121; border: none;")));
    texts->addWidget(mockLabel(subtitle, QStringLiteral("font-size: 12px; color: #757575; border: none;")));
    line->addLayout(texts, 1);
    if (trailing) {
        line->addWidget(trailing);
    }
    return row;
}

// A switch in a fixed position.
QWidget *mockSwitch(bool on, const QColor &colour) {
    auto *track = new QFrame;
    track->setObjectName(QStringLiteral("tutorialMockSwitch"));
    track->setFixedSize(40, 22);
    track->setStyleSheet(QStringLiteral("#tutorialMockSwitch { background: %1; border-radius: 11px; }")
                             .arg(on ? colour.name() : QStringLiteral("#BDBDBD")));
    auto *knob = new QFrame(track);
    knob->setObjectName(QStringLiteral("tutorialMockKnob"));
    knob->setGeometry(on ? 21 : 3, 3, 16, 16);
    return track;
}

QWidget *mockAddCircle(const QColor &colour) {
    auto *circle = new QLabel;
    circle->setFixedSize(28, 28);
    circle->setAlignment(Qt::AlignCenter);
    circle->setPixmap(widgets::iconPixmap(QStringLiteral("add"), Qt::white, 18));
    circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;").arg(mockRgba(colour, 0.85)));
    return circle;
}

// The frame every mock is drawn in: a white card under a navy title bar.
QWidget *mockFrame(const QString &title, QWidget *body, const QList<QWidget *> &actions = {}) {
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("tutorialMockScreen"));
    card->setAccessibleName(title);
    // The page fades through an opacity effect, and an effect nested in it would not be drawn:
    // a soft border stands in for the shadow.
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("tutorialMockBar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 10, 12, 10);
    barRow->setSpacing(10);
    barRow->addWidget(mockIcon(QStringLiteral("arrow_back"), Qt::white, 20));
    barRow->addWidget(mockLabel(title, QStringLiteral("color: white; font-weight: bold; font-size: 15px;")), 1);
    for (QWidget *action : actions) {
        barRow->addWidget(action);
    }
    column->addWidget(bar);
    auto *bodyHost = new QWidget;
    auto *bodyColumn = new QVBoxLayout(bodyHost);
    bodyColumn->setContentsMargins(14, 12, 14, 14);
    bodyColumn->addWidget(body);
    column->addWidget(bodyHost);
    return card;
}

QWidget *mockColumn(const QList<QWidget *> &parts, int spacing = 10) {
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (QWidget *part : parts) {
        column->addWidget(part);
    }
    return box;
}

QWidget *buildClubIconMock() {
    auto *logo = new QFrame;
    logo->setObjectName(QStringLiteral("tutorialMockLogoOuter"));
    logo->setFixedSize(96, 96);
    logo->setStyleSheet(QStringLiteral("#tutorialMockLogoOuter { background: %1; border-radius: 18px; }")
                            .arg(mockRgba(kMockPurple, 0.12)));
    auto *inner = new QLabel(logo);
    inner->setGeometry(8, 8, 80, 80);
    inner->setAlignment(Qt::AlignCenter);
    inner->setPixmap(widgets::iconPixmap(QStringLiteral("image"), kMockGrey, 40));
    inner->setStyleSheet(
        QStringLiteral("background: #EEEEEE; border: 2px solid %1; border-radius: 14px;").arg(kMockPurple.name()));
    auto *logoRow = new QWidget;
    auto *row = new QHBoxLayout(logoRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(logo);
    row->addStretch();
    auto *hint = mockLabel(mockText("tutMockLogoHint"), QStringLiteral("font-size: 12px; color: #757575;"));
    hint->setAlignment(Qt::AlignHCenter);
    return mockFrame(mockText("tutMockClubSettings"),
                     mockColumn({mockLabel(mockText("tutMockClubLogo"),
                                           QStringLiteral("font-weight: 600; font-size: 13px; color: #212121;")),
                                 logoRow, mockButton(QStringLiteral("upload"), mockText("tutMockUpload"), kMockNavy),
                                 hint, mockPointer(mockText("tutMockClickHere"), kMockPurple)}));
}

QWidget *buildCompetitionsMock() {
    auto *search = new QFrame;
    search->setObjectName(QStringLiteral("tutorialMockSearch"));
    auto *searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(10, 8, 10, 8);
    searchRow->addWidget(mockIcon(QStringLiteral("search"), kMockGrey, 18));
    searchRow->addWidget(mockLabel(mockText("tutMockSearchCompetition"), QStringLiteral("color: #9E9E9E;")), 1);
    // Sample names and the season are the same in every language.
    const QString season = QStringLiteral("2025/26");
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

QLabel *mockChip(const QString &text, const QColor &colour, QWidget *parent) {
    auto *chip = new QLabel(text, parent);
    chip->setAlignment(Qt::AlignCenter);
    chip->setStyleSheet(QStringLiteral("background: %1; color: white; font-weight: bold; font-size: 12px; "
                                       "border-radius: 10px; padding: 4px 10px;")
                            .arg(colour.name()));
    chip->adjustSize();
    return chip;
}

// The layout mock's field: the grid, two placed chips and the label in its middle.
class TutorialLayoutField final : public QFrame {
public:
    TutorialLayoutField() {
        setObjectName(QStringLiteral("tutorialMockField"));
        setFixedHeight(180);
        setStyleSheet(QStringLiteral("#tutorialMockField { background: #FAFAFA; border: 2px solid %1; "
                                     "border-radius: 12px; }")
                          .arg(kMockCyan.name()));
        _grid = new TutorialGridField(this);
        _main = mockChip(QStringLiteral("Main"), kMockCyan, this);
        _assistant = mockChip(QStringLiteral("Ass"), kMockCyan300, this);
        _centre = new QLabel(mockText("tutMockPositionHere"), this);
        _centre->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 4px 10px; "
                                              "font-size: 12px;")
                                   .arg(mockRgba(kMockCyan, 0.15), kMockCyan.darker(130).name()));
        _centre->adjustSize();
    }

protected:
    void resizeEvent(QResizeEvent *) override {
        _grid->setGeometry(rect());
        _grid->lower();
        _main->move(40, 40);
        _assistant->move(width() - 40 - _assistant->width(), 100);
        _centre->move((width() - _centre->width()) / 2, (height() - _centre->height()) / 2);
    }

private:
    TutorialGridField *_grid;
    QLabel *_main;
    QLabel *_assistant;
    QLabel *_centre;
};

QWidget *buildLayoutMock() {
    auto *hint = new QWidget;
    auto *hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->addStretch();
    hintRow->addWidget(mockIcon(QStringLiteral("touch_app"), kMockCyan, 20));
    hintRow->addWidget(mockLabel(mockText("tutMockDragPartners"), QStringLiteral("color: #616161; font-size: 12px;")));
    hintRow->addStretch();
    return mockFrame(
        mockText("tutMockLayouts"),
        mockColumn({new TutorialLayoutField, hint, mockButton(QString(), mockText("tutMockSaveLayout"), kMockCyan)}));
}

QWidget *buildStadiumMock() {
    auto *field = new QFrame;
    field->setObjectName(QStringLiteral("tutorialMockNameField"));
    field->setEnabled(false);
    auto *fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(10, 8, 10, 8);
    fieldRow->addWidget(mockIcon(QStringLiteral("stadium"), kMockGrey, 20));
    fieldRow->addWidget(mockLabel(mockText("tutMockStadiumName"), QStringLiteral("color: #757575;")), 1);
    auto *map = new QLabel;
    map->setObjectName(QStringLiteral("tutorialMockMap"));
    map->setFixedHeight(120);
    map->setAlignment(Qt::AlignCenter);
    QPixmap picture(widgets::iconPixmap(QStringLiteral("map"), QColor(theme::AppColors::stadiumRed200), 64));
    {
        QPainter painter(&picture);
        widgets::paintIcon(painter, QStringLiteral("location_on"), QRectF(16, 8, 32, 32), kMockRed);
    }
    map->setPixmap(picture);
    map->setStyleSheet(QStringLiteral("#tutorialMockMap { background: #FFEBEE; border: 2px solid %1; "
                                      "border-radius: 12px; }")
                           .arg(kMockRed.name()));
    return mockFrame(
        mockText("tutMockStadium"),
        mockColumn({field, map, mockButton(QStringLiteral("add_location"), mockText("tutMockSetOnMap"), kMockRed),
                    mockPointer(mockText("tutMockMarkPosition"), kMockRed)}));
}

QWidget *buildPersonalSettingsMock() {
    auto *hint = new QWidget;
    auto *hintRow = new QHBoxLayout(hint);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->addStretch();
    hintRow->addWidget(mockIcon(QStringLiteral("touch_app"), kMockIndigo, 20));
    hintRow->addWidget(mockLabel(mockText("tutMockSwitchHint"),
                                 QStringLiteral("color: %1; font-size: 12px;").arg(kMockIndigo.name())));
    hintRow->addStretch();
    return mockFrame(mockText("tutMockPersonalSettings"),
                     mockColumn({mockRow(QStringLiteral("notifications"), kMockIndigo, mockText("tutMockNotifications"),
                                         mockText("tutMockNotificationsSub"), mockSwitch(true, kMockIndigo)),
                                 mockRow(QStringLiteral("dark_mode"), kMockIndigo, mockText("tutMockDarkMode"),
                                         mockText("tutMockDarkModeSub"), mockSwitch(false, kMockIndigo)),
                                 mockRow(QStringLiteral("help_outline"), kMockIndigo, mockText("tutMockAppHelp"),
                                         mockText("tutMockAppHelpSub"), mockSwitch(true, kMockIndigo), true),
                                 hint}));
}

QWidget *mockMemberRow(const QString &name, const QString &role) {
    auto *avatar = new QLabel;
    avatar->setFixedSize(32, 32);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setPixmap(widgets::iconPixmap(QStringLiteral("person"), Qt::white, 20));
    avatar->setObjectName(QStringLiteral("tutorialMockAvatar"));
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("tutorialMockRow"));
    row->setStyleSheet(
        QStringLiteral("#tutorialMockRow { background: white; border: 1px solid #E0E0E0; border-radius: 10px; }"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(10, 8, 10, 8);
    line->addWidget(avatar);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(
        mockLabel(name, QStringLiteral("font-weight: 600; font-size: 13px; color: #212121; border: none;")));
    texts->addWidget(mockLabel(role, QStringLiteral("font-size: 12px; color: #757575; border: none;")));
    line->addLayout(texts, 1);
    return row;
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

QWidget *mockSeasonRow(const QString &season, const QString &status, bool active) {
    const QColor colour = active ? kMockTeal : kMockGrey;
    QWidget *badge = nullptr;
    if (active) {
        auto *label = new QLabel(status);
        label->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 8px; padding: 2px 8px; "
                                            "font-size: 11px; font-weight: bold;")
                                 .arg(kMockTeal.name()));
        badge = label;
    }
    auto *row = mockRow(QStringLiteral("calendar_today"), colour, season, status, badge);
    if (active) {
        row->setStyleSheet(QStringLiteral("#tutorialMockRow { background: white; border: 2px solid %1; "
                                          "border-radius: 10px; }")
                               .arg(kMockTeal.name()));
    }
    return row;
}

QWidget *buildGameYearsMock() {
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
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(4);
    const QStringList labels{mockText("tutMockTabProtocol"), mockText("tutMockRadioPartners"),
                             mockText("tutMockTabPlayers"), mockText("tutMockTabSettings")};
    for (int i = 0; i < labels.size(); ++i) {
        auto *tab = new QLabel(labels.at(i));
        tab->setAlignment(Qt::AlignCenter);
        tab->setStyleSheet(i == 0 ? QStringLiteral("background: %1; color: white; font-weight: 600; border-radius: "
                                                   "8px; padding: 6px 2px; font-size: 12px;")
                                        .arg(kMockOrange.name())
                                  : QStringLiteral("color: #616161; padding: 6px 2px; font-size: 12px;"));
        tabRow->addWidget(tab, 1);
    }
    auto *overview = new QFrame;
    overview->setObjectName(QStringLiteral("tutorialMockOverview"));
    auto *column = new QVBoxLayout(overview);
    auto *heading = new QHBoxLayout;
    heading->addWidget(mockIcon(QStringLiteral("dashboard"), kMockOrange, 20));
    heading->addWidget(
        mockLabel(mockText("tutMockProtocolOverview"), QStringLiteral("font-weight: bold; color: #212121;")), 1);
    column->addLayout(heading);
    for (const auto &[time, key] : {std::pair{"14:32", "tutMockKickoff"}, std::pair{"14:45", "tutMockHalftime"}}) {
        auto *line = new QHBoxLayout;
        line->addWidget(mockLabel(QString::fromLatin1(time), QStringLiteral("color: #9E9E9E; font-size: 12px;")));
        line->addWidget(mockLabel(mockText(key), QStringLiteral("color: #212121; font-size: 12px;")), 1);
        column->addLayout(line);
    }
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
    teams->addWidget(mockLabel(mockText("tutMockHomeTeam"), QStringLiteral("font-weight: bold; color: #212121;")), 1);
    teams->addWidget(mockLabel(QStringLiteral("vs"), QStringLiteral("color: #9E9E9E;")));
    auto *away = mockLabel(mockText("tutMockAwayTeam"), QStringLiteral("font-weight: bold; color: #212121;"));
    away->setAlignment(Qt::AlignRight);
    teams->addWidget(away, 1);
    column->addLayout(teams);
    auto *when = mockLabel(QStringLiteral("25.01.2026 | 15:00"), QStringLiteral("color: #757575; font-size: 12px;"));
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
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *tile = new QLabel;
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(widgets::iconPixmap(iconName, Qt::white, 24));
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(kMockDeepOrange.name()));
    column->addWidget(tile, 0, Qt::AlignHCenter);
    auto *label = mockLabel(text, QStringLiteral("font-size: 12px; color: #424242;"));
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    return box;
}

QWidget *buildGamedayOfflineMock() {
    auto *chip = new QFrame;
    chip->setObjectName(QStringLiteral("tutorialMockOfflineChip"));
    chip->setStyleSheet(QStringLiteral("#tutorialMockOfflineChip { background: %1; border-radius: 10px; }")
                            .arg(kMockDeepOrange.name()));
    auto *chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(8, 2, 8, 2);
    chipRow->addWidget(mockIcon(QStringLiteral("cloud_off"), Qt::white, 14));
    chipRow->addWidget(mockLabel(QStringLiteral("Offline"), QStringLiteral("color: white; font-size: 11px;")));
    auto *mode = mockRow(QStringLiteral("wifi_off"), kMockDeepOrange, mockText("tutMockOfflineMode"),
                         mockText("tutMockStoreLocally"), mockSwitch(true, kMockDeepOrange));
    mode->setStyleSheet(QStringLiteral("#tutorialMockRow { background: white; border: 2px solid %1; border-radius: "
                                       "10px; }")
                            .arg(kMockDeepOrange.name()));
    auto *buttons = new QWidget;
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(mockLoggingButton(QStringLiteral("note_add"), mockText("tutMockNote")), 1);
    buttonRow->addWidget(mockLoggingButton(QStringLiteral("warning"), mockText("tutMockIncident")), 1);
    buttonRow->addWidget(mockLoggingButton(QStringLiteral("camera_alt"), mockText("tutMockPhoto")), 1);
    auto *info = new QWidget;
    auto *infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->addWidget(mockIcon(QStringLiteral("info"), kMockGrey, 16));
    infoRow->addWidget(mockLabel(mockText("tutMockSyncsOnline"), QStringLiteral("color: #757575; font-size: 11px;")),
                       1);
    return mockFrame(mockText("tutMockGamedayOffline"), mockColumn({mode, buttons, info}), {chip});
}

} // namespace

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
    return nullptr;
}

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
    QPen pen{QColor(theme::AppColors::stadiumGrey300)};
    pen.setWidthF(0.5);
    painter.setPen(pen);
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
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new widgets::AppHeaderBar(title, this);
    auto *back = widgets::AppHeaderBar::makeButton(widgets::KitIcon::ArrowBack, mockText("tutBack"),
                                                   QStringLiteral("tutorialPlaceholderBack"), bar);
    bar->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] { signin::popTop(this); });
    outer->addWidget(bar);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    auto *card = new QLabel(mockText("tutPlaceholderText"));
    card->setObjectName(QStringLiteral("tutorialPlaceholderText"));
    card->setWordWrap(true);
    card->setAlignment(Qt::AlignCenter);
    card->setMaximumWidth(640);
    card->setStyleSheet(QStringLiteral("#tutorialPlaceholderText { background: rgba(255,255,255,0.95); "
                                       "border-radius: 16px; padding: 24px; font-size: 15px; color: #0F172A; }"));
    column->addStretch();
    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addStretch();
    outer->addWidget(new widgets::AppBackground(body), 1);
}

} // namespace quorvel
