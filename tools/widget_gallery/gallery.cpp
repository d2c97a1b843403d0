// The widget gallery: renders every kit component to a PNG so that its look can be reviewed.
// Writes into the folder given as its argument, by default "gallery" in the build folder.
#include "startup/app_services.h"
#include "theme/app_theme.h"
#include "widgets/app_dialog.h"
#include "widgets/app_sheet.h"
#include "widgets/behaviour_components.h"
#include "widgets/color_picker.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/kit_environment.h"
#include "widgets/list_screen_kit.h"
#include "widgets/page_transitions.h"

#include "platform/preferences_store.h"
#include "widgets/app_background.h"
#include "widgets/styled_box.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

using namespace quorvel;
using namespace quorvel::widgets;

namespace {

// main may replace the build-time default before the first page is rendered. The folder has to
// exist by then, because saving an image does not create it.
QString kDir = QStringLiteral(QUORVEL_GALLERY_DIR);

// Throws rather than exits, so main can report the page by name and go on with the next one. The
// text names the condition that failed.
void require(bool condition, const char *what) {
    if (!condition) {
        throw std::runtime_error(what);
    }
}

// Delivers the pending events first, so that layouts and posted updates have taken effect before
// the widget is grabbed. A picture of the same name is overwritten.
static void save(QWidget *widget, const QString &name) {
    QCoreApplication::processEvents();
    const QPixmap shot = widget->grab();
    require(!(shot.isNull()), "shot.isNull()");
    require(shot.save(kDir + QLatin1Char('/') + name + QStringLiteral(".png")),
            "shot.save(kDir + QLatin1Char('/') + name + QStringLiteral(\".png\"))");
}

// The texts are taken modulo 5, so a sixth card would show the first title and detail again. The
// returned widget has no parent; the caller has to pass it on.
static QWidget *cards(int count) {
    auto *list = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(list, {16, 4, 16, 16}, 12);
    const char *titles[] = {"FC Nordstadt – SV Hafen 09", "Polizeibesprechung Block C", "Ordnerdienst Osttribüne",
                            "Funkprobe Kanal 3", "Nachbesprechung"};
    const char *details[] = {"Sa., 14.03. · 15:30 Uhr · Heimspiel", "Kategorie II · 12 Einheiten", "Check-in 13:45 Uhr",
                             "Vor Einlass", "Mo., 16.03. · 10:00 Uhr"};
    for (int i = 0; i < count; ++i) {
        ListItemCardConfig card;
        // The literals hold umlauts and dashes as UTF-8 bytes, so they are decoded explicitly.
        card.title = ListItemCard::titleLabel(QString::fromUtf8(titles[i % 5]));
        card.detailLines = {ListItemCard::detailLabel(QString::fromUtf8(details[i % 5]))};
        card.onTap = [] {};
        column->addWidget(new ListItemCard(card));
    }
    // Takes up the spare height, which keeps the cards together at the top instead of spreading
    // them over the column.
    column->addStretch(1);
    return list;
}

// The screen comes back already shown and without a parent, so each caller deletes it.
// renderTransitionsDrawerAndFarewell lays out its frames for exactly this size of 420 by 760.
static BaseListScreen *listScreen(const QString &title = QStringLiteral("Spiele")) {
    BaseListScreenConfig config;
    config.title = title;
    config.menuItems = {{QStringLiteral("calendar_today"),
                         QStringLiteral("Saison wählen"),
                         QStringLiteral("season"),
                         std::nullopt,
                         {}}};
    // A function that makes the drawer's content, not the widget itself; openDrawer() is called on
    // one of these screens further down.
    config.drawer = [] { return new QLabel(QStringLiteral("Menü")); };
    auto *header = new QWidget;
    auto *headerLayout = widgets::newLayout<QVBoxLayout>(header, {16, 16, 16, 12});
    headerLayout->addWidget(new ListScreenSearchBar(QStringLiteral("Spiele suchen"), {}));
    config.header = header;
    config.body = cards(5);
    auto *screen = new BaseListScreen(config);
    screen->resize(420, 760);
    screen->show();
    return screen;
}

// Puts the three kinds of snack bar below each other in one picture. Each takes a band of 150 px,
// at y = 0, 150 and 300, which fills the height of 450; a fourth would need a taller sheet.
void renderSnackBars() {
    QImage sheet(420, 3 * 150, QImage::Format_ARGB32);
    QPainter painter(&sheet);
    int y = 0;
    const auto shoot = [&](auto show, const QString &text) {
        // Lives for one call only, so each shot starts on a fresh host without the snack bar
        // before it.
        QWidget host;
        auto *layout = widgets::newLayout<QVBoxLayout>(&host, {0, 0, 0, 0});
        layout->addWidget(new AppBackground(new QWidget));
        host.resize(420, 150);
        host.show();
        show(&host, text);
        QCoreApplication::processEvents();
        painter.drawPixmap(0, y, host.grab());
        y += 150;
    };
    shoot(&CustomSnackBar::showSuccess, QStringLiteral("Spiel gespeichert."));
    shoot(&CustomSnackBar::showInfo, QStringLiteral("Du bist offline. Änderungen werden später übertragen."));
    // The cast names one exact signature, because an auto parameter cannot be deduced from an
    // overloaded name. The text has the wording of a PostgreSQL row-level security error rather
    // than of a message written for users.
    shoot(static_cast<void (*)(QWidget *, const QString &)>(&CustomSnackBar::showError),
          QStringLiteral("new row violates row-level security policy for table \"games\""));
    // Ended before the sheet is saved, so no painter is still active on the image.
    painter.end();
    require(sheet.save(kDir + QStringLiteral("/snack_bars.png")),
            "sheet.save(kDir + QStringLiteral(\"/snack_bars.png\"))");
}

void renderListScreen() {
    auto *screen = listScreen();
    save(screen, QStringLiteral("list_screen"));
    delete screen;
}

void renderListScreenOnRedBackground() {
    // Set before the screen is built, and on the service that the whole application shares.
    AppBackgroundService::current()->setBackground(AppBackgroundVariant::red);
    auto *screen = listScreen(QStringLiteral("Einheiten"));
    save(screen, QStringLiteral("list_screen_red"));
    delete screen;
    // Put back, since the pages rendered after this one use the same service.
    AppBackgroundService::current()->setBackground(AppBackgroundVariant::standard);
}

// Takes the same open dialog at two widths, 420 and then 340, to show how it adapts to a narrow
// screen.
void renderConfirmDialog() {
    auto *screen = listScreen();
    AppConfirmDialog::open(screen, QStringLiteral("Spiel löschen?"),
                           QStringLiteral("Das Spiel und alle Protokolleinträge werden endgültig gelöscht."));
    save(screen, QStringLiteral("confirm_dialog"));
    screen->resize(340, 640);
    // save() processes the events of the resize first, so the picture shows the new layout.
    save(screen, QStringLiteral("confirm_dialog_narrow"));
    delete screen;
}

// Gives each dialog a list screen of its own, so the first is gone before the second is taken.
void renderInfoDialog() {
    auto *screen = listScreen();
    auto *rows = new QWidget;
    auto *column = widgets::newLayout<QVBoxLayout>(rows, {0, 0, 0, 0});
    column->addWidget(new AppInfoRow(QStringLiteral("Anstoß"), QStringLiteral("Sa., 14.03.2026, 15:30 Uhr"),
                                     QStringLiteral("calendar_today")));
    column->addWidget(new AppInfoRow(QStringLiteral("Einsatzleitung"), QStringLiteral("Maria Schneider"),
                                     QStringLiteral("person_outline")));
    column->addWidget(new AppInfoRow(QStringLiteral("Kategorie"),
                                     QStringLiteral("II – erhöhtes Risiko, Gästeblock getrennt anreisend"),
                                     QStringLiteral("shield")));
    InfoOptions options;
    options.icon = QStringLiteral("info_outline");
    options.content = rows;
    AppInfoDialog::open(screen, QStringLiteral("Spielinformationen"), options);
    save(screen, QStringLiteral("info_dialog"));
    delete screen;
    auto *other = listScreen();
    UnauthorizedDialog::show(other, QStringLiteral("Nur die Einsatzleitung darf Spiele löschen."));
    save(other, QStringLiteral("unauthorized_dialog"));
    delete other;
}

void renderFormSheet() {
    auto *screen = listScreen();
    // The content comes from a function that receives the overlay. It is left unnamed here, as
    // nothing in this form closes the sheet; renderColorPicker makes use of it.
    AppFormSheet::open(
        screen,
        [](SheetOverlay *) {
            auto *form = new QWidget;
            auto *column = widgets::newLayout<QVBoxLayout>(form, {0, 0, 0, 0}, 14);
            SheetFieldOptions name;
            name.label = QStringLiteral("Name der Einheit");
            name.initialValue = QStringLiteral("Ordnerdienst Ost");
            name.maxLength = 40;
            column->addWidget(new AppSheetField(name));
            // Has a hint but no initial value, so the picture shows an empty field beside a filled
            // one.
            SheetFieldOptions code;
            code.label = QStringLiteral("Funkrufname");
            code.hint = QStringLiteral("z. B. Florian 2");
            code.prefixIcon = QStringLiteral("search");
            column->addWidget(new AppSheetField(code));
            column->addSpacing(6);
            column->addWidget(new AppSheetPrimaryButton(
                QStringLiteral("Speichern"), [] {}, false, QStringLiteral("check_circle_outline")));
            return form;
        },
        QStringLiteral("shield"), QStringLiteral("Einheit bearbeiten"));
    save(screen, QStringLiteral("form_sheet"));
    delete screen;
}

void renderBusyButtonAndPicker() {
    auto *screen = listScreen();
    QList<QWidget *> rows;
    for (const char *side : {"Heimmannschaft", "Gastmannschaft", "Neutral"}) {
        rows.append(new QLabel(QString::fromUtf8(side)));
    }
    AppPickerSheet::open(screen, rows, QStringLiteral("Seite wählen"), QStringLiteral("shield"));
    save(screen, QStringLiteral("picker_sheet"));
    delete screen;

    // Lives on the stack and takes its buttons with it at the end of the function, unlike the
    // screens, which are deleted by hand.
    QWidget box;
    auto *column = widgets::newLayout<QVBoxLayout>(&box, {20, 20, 20, 20});
    // Three states of one button: with the flag after the callback set, with a callback, and with
    // no callback at all.
    column->addWidget(new AppSheetPrimaryButton(
        QStringLiteral("Speichern"), [] {}, true));
    column->addWidget(new AppSheetPrimaryButton(QStringLiteral("Speichern"), [] {}));
    column->addWidget(new AppSheetPrimaryButton(QStringLiteral("Ohne Aktion"), {}));
    auto *outlined = new QPushButton(QStringLiteral("Abbrechen"));
    theme::AppTheme::setRole(outlined, "outlined");
    column->addWidget(outlined);
    auto *text = new QPushButton(QStringLiteral("Mehr erfahren"));
    theme::AppTheme::setRole(text, "text");
    column->addWidget(text);
    box.resize(380, 320);
    box.show();
    save(&box, QStringLiteral("buttons"));
}

void renderColorPicker() {
    auto *screen = listScreen();
    AppFormSheet::open(
        screen,
        [](SheetOverlay *sheet) {
            widgets::ColorPickerConfig config;
            config.presets = widgets::AppColorPickerContent::standardPresets();
            // This constructor ignores the alpha byte and reads red 0x00, green 0x5C and blue
            // 0xA9, which toHex turns into "#005ca9".
            config.initialColor = QColor(0xFF005CA9);
            config.applyLabel = QStringLiteral("Übernehmen");
            config.toHex = [](const QColor &c) { return c.name(); };
            // QColor reads more than six hex digits: "#abc" and names such as "red" are accepted
            // too. Text it cannot read gives an invalid colour and so no value.
            config.parseHex = [](const QString &t) -> std::optional<QColor> {
                const QColor c(t);
                return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
            };
            // Closes the sheet with the chosen colour as its result. The pointer is the one the
            // sheet handed to this function; the picture is taken without applying anything.
            config.onApply = [sheet](const QColor &c) { sheet->closeWith(c); };
            return new widgets::AppColorPickerContent(config);
        },
        QStringLiteral("palette"), QStringLiteral("Vereinsfarbe"));
    save(screen, QStringLiteral("color_picker"));
    delete screen;
}

void renderEmptyListAndGrid() {
    BaseListScreenConfig config;
    config.title = QStringLiteral("Funkpartner");
    config.body = new EmptyListWidget(QStringLiteral("folder_open"), QStringLiteral("Noch keine Funkpartner"),
                                      QStringLiteral("Lege den ersten Funkpartner an, um die Kanäle zu planen."),
                                      QStringLiteral("Funkpartner anlegen"), [] {});
    // A local object, so it must not be deleted like the screens from listScreen().
    BaseListScreen empty(config);
    empty.resize(420, 640);
    empty.show();
    save(&empty, QStringLiteral("empty_list"));

    QList<QWidget *> tiles;
    for (const char *name : {"Spiele", "Einheiten", "Stadion", "Funk", "Protokoll", "Aufgaben"}) {
        ListItemCardConfig card;
        card.title = ListItemCard::titleLabel(QString::fromUtf8(name));
        card.trailingIcon = QStringLiteral("chevron_right");
        tiles.append(new ListItemCard(card));
    }
    QWidget page;
    auto *column = widgets::newLayout<QVBoxLayout>(&page, {0, 0, 0, 0});
    auto *inner = new QWidget;
    auto *innerLayout = widgets::newLayout<QVBoxLayout>(inner, {16, 16, 16, 16});
    innerLayout->addWidget(new ResponsiveGrid(tiles));
    // Keeps the grid at the top when the page is higher than its tiles.
    innerLayout->addStretch(1);
    // The background wraps the padded content, so it reaches the edges of the picture while the
    // tiles keep their margin of 16.
    column->addWidget(new AppBackground(inner));
    page.resize(420, 360);
    page.show();
    save(&page, QStringLiteral("grid"));
}

// Renders each background variant side by side into one sheet, then a header bar with a leading
// button and an action as a picture of its own.
void renderBackgroundsAndHeaderPattern() {
    const auto &variants = appBackgroundVariants();
    // Room for seven columns of 150 px. Variant i is drawn 140 px wide at i * 150 + 5, so the
    // seventh covers 905 to 1045 of 1050; an eighth would start at 1055, outside the sheet.
    QImage sheet(7 * 150, 260, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font = theme::AppTheme::baseFont();
    painter.setFont(font);
    // Each variant's own service, so the application's choice stays as it is.
    QTemporaryDir scratch;
    // Keeps its file in a folder that is removed at the end of the function. Both are declared
    // outside the loop and so outlive each service made from them.
    PreferencesStore prefs(scratch.filePath(QStringLiteral("backgrounds.json")));
    for (int i = 0; i < variants.size(); ++i) {
        AppBackgroundService service(prefs);
        service.setBackground(variants.at(i).variant);
        auto *content = new QLabel(variants.at(i).titleGerman);
        content->setAlignment(Qt::AlignCenter);
        theme::AppTheme::setRole(content, "titleLarge");
        // Declared after the service it is given, so it is destroyed first and never outlives it.
        AppBackground background(content, nullptr, &service);
        background.resize(140, 240);
        background.show();
        QCoreApplication::processEvents();
        painter.drawPixmap(i * 150 + 5, 10, background.grab());
    }
    painter.end();
    require(sheet.save(kDir + QStringLiteral("/backgrounds.png")),
            "sheet.save(kDir + QStringLiteral(\"/backgrounds.png\"))");
    AppBackgroundService::current()->setBackground(AppBackgroundVariant::standard);

    AppHeaderBar bar(QStringLiteral("Spieltag"));
    bar.setLeading(
        AppHeaderBar::makeButton(QStringLiteral("arrow_back"), QStringLiteral("Zurück"), QStringLiteral("b")));
    bar.addAction(AppHeaderBar::makeButton(QStringLiteral("menu"), QStringLiteral("Menü"), QStringLiteral("m")));
    bar.resize(420, AppHeaderBar::preferredHeight);
    bar.show();
    save(&bar, QStringLiteral("header_bar"));
}

// Composes three still frames of page transitions from two grabbed pages, then shows the open
// drawer and the farewell overlay.
void renderTransitionsDrawerAndFarewell() {
    auto *screen = listScreen();
    // Grabbed before the drawer is opened on the same screen further down, so the frames show the
    // plain list.
    const QPixmap list = screen->grab();
    BaseListScreenConfig config;
    config.title = QStringLiteral("Start");
    config.body = new EmptyListWidget(QStringLiteral("shield"), QStringLiteral("Willkommen"),
                                      QStringLiteral("Melde dich an."), QStringLiteral("Anmelden"), [] {});
    BaseListScreen start(config);
    start.resize(420, 760);
    start.show();
    const QPixmap startShot = start.grab();
    const PageRoute fade{PageTransitionKind::Fade, 350};
    const PageRoute slideOut{PageTransitionKind::SlideOut, 350};
    const PageRoute bottom{PageTransitionKind::SlideFromBottom, 400};
    // Each frame is 420 px wide and starts 430 px after the one before, at 0, 430 and 860, which
    // leaves a grey strip of 10 px to its right.
    QImage frames(3 * 430, 760, QImage::Format_ARGB32);
    frames.fill(Qt::lightGray);
    QPainter painter(&frames);
    QPixmap frame(420, 760);
    {
        // The block ends this painter before the pixmap is drawn into the sheet and before the
        // next one begins, since a paint device takes one painter at a time.
        QPainter p(&frame);
        PageTransitions::paintFrame(p, frame.rect(), list, fade, startShot, fade, 0.5);
    }
    painter.drawPixmap(0, 0, frame);
    {
        QPainter p(&frame);
        // The same moment as in the first frame, but with the start page on the route that slides
        // in from the bottom.
        PageTransitions::paintFrame(p, frame.rect(), list, fade, startShot, bottom, 0.5);
    }
    painter.drawPixmap(430, 0, frame);
    {
        QPainter p(&frame);
        // Here the list has the route that slides out, a little before the middle.
        PageTransitions::paintFrame(p, frame.rect(), list, slideOut, startShot, fade, 0.4);
    }
    painter.drawPixmap(860, 0, frame);
    painter.end();
    require(frames.save(kDir + QStringLiteral("/transitions.png")),
            "frames.save(kDir + QStringLiteral(\"/transitions.png\"))");

    // main has switched animations off, so the drawer can be grabbed right after it is opened.
    screen->openDrawer();
    save(screen, QStringLiteral("drawer"));
    delete screen;

    auto *farewellHost = listScreen();
    auto *farewell = new LogoutAnimationOverlay(farewellHost, [] {});
    // Stopped before the progress is set by hand; a running animation would overwrite the 0.25 on
    // its next step.
    farewell->animation()->stop();
    farewell->setProgressForPreview(0.25);
    save(farewellHost, QStringLiteral("farewell"));
    delete farewellHost;
}

} // namespace

int main(int argc, char **argv) {
    // Keeps a platform chosen by the caller and falls back to rendering without a display. It has
    // to come before QApplication, which reads the variable.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (argc > 1) {
        // QApplication has already removed its own options from argc and argv, so the first one
        // left is the folder.
        kDir = QString::fromLocal8Bit(argv[1]);
    }
    // Declared before the services and therefore destroyed after them, so the preferences file
    // keeps its folder as long as they live.
    QTemporaryDir scratch;
    AppServices::Options options;
    options.preferencesPath = scratch.filePath(QStringLiteral("preferences.json"));
    AppServices services(std::move(options));
    // Applied before any page is built, so the widgets are created with the theme in place.
    theme::AppTheme::lightTheme(app);
    // A page is grabbed right after it opens its dialog or sheet, without time for an animation to
    // run.
    KitEnvironment::setAnimationsEnabledProvider([] { return false; });
    // Comes after the argument has been read, so the folder created is the one the pictures go to.
    QDir().mkpath(kDir);
    AppBackgroundService::current()->setBackground(AppBackgroundVariant::standard);

    // Pages run in this order, and a new one needs a row here. The name serves only for the
    // message about a failure.
    const std::pair<const char *, void (*)()> pages[] = {
        {"SnackBars", &renderSnackBars},
        {"ListScreen", &renderListScreen},
        {"ListScreenOnRedBackground", &renderListScreenOnRedBackground},
        {"ConfirmDialog", &renderConfirmDialog},
        {"InfoDialog", &renderInfoDialog},
        {"FormSheet", &renderFormSheet},
        {"BusyButtonAndPicker", &renderBusyButtonAndPicker},
        {"ColorPicker", &renderColorPicker},
        {"EmptyListAndGrid", &renderEmptyListAndGrid},
        {"BackgroundsAndHeaderPattern", &renderBackgroundsAndHeaderPattern},
        {"TransitionsDrawerAndFarewell", &renderTransitionsDrawerAndFarewell},
    };
    int failures = 0;
    // Each page has its own try, so one that throws is counted and the remaining ones are still
    // rendered.
    for (const auto &[name, render] : pages) {
        try {
            render();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "widget gallery: %s failed: %s\n", name, error.what());
            ++failures;
        }
    }
    // Counts render functions, not files: the eleven rows write more than eleven pictures, as
    // several save two or more. With one failure it prints 10, although pictures saved before the
    // failure remain in the folder.
    std::printf("widget gallery: %d pages written to %s\n", int(std::size(pages)) - failures, qPrintable(kDir));
    return failures == 0 ? 0 : 1;
}
