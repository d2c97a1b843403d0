// The Windows program as the smoke test under wine starts it: the same host and application as
// quorvel.exe, with a driver that first says whether phone numbers are checked by the numbering
// plan, then walks as a first-time user does: the language choice, the club
// sign-in, the home with the club's games; then it waits for a game link, which a second start
// of quorvel.exe hands over, and on the game day that opens it writes one entry for a unit.
// Sign-in from QUORVEL_SMOKE_MEMBER and QUORVEL_SMOKE_PASSWORD, the entry's text from
// QUORVEL_SMOKE_ENTRY; each step's picture goes to the folder QUORVEL_SMOKE_SHOTS (if set). It
// prints each step it reached and, once the entry is written, runs until the file named by
// QUORVEL_SMOKE_STOP exists; exit status 0 then, 1 when a step did not come within its limit.
#include "app_engine.h"
#include "bundled_fonts.h"
#include "windows_host_platform.h"

#include "main_entry.h"
#include "services/accounts/phone_numbers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// The visible widget of that name in any of the application's windows.
QWidget *shownSmokeWidget(const char *name) {
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (QWidget *found : top->findChildren<QWidget *>(QString::fromLatin1(name))) {
            if (found->isVisible()) {
                return found;
            }
        }
    }
    return nullptr;
}

// A unit's tile on the game day ("gameday_unit_" and the unit's id), not its info sheet's parts.
QAbstractButton *shownUnitTile() {
    const QStringList sheet{QStringLiteral("gameday_unit_info"), QStringLiteral("gameday_unit_copy_phone"),
                            QStringLiteral("gameday_unit_no_info")};
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (auto *tile : top->findChildren<QAbstractButton *>()) {
            if (tile->objectName().startsWith(QStringLiteral("gameday_unit_")) && !sheet.contains(tile->objectName()) &&
                tile->isVisible() && tile->isEnabled()) {
                return tile;
            }
        }
    }
    return nullptr;
}

int shownSmokeWidgets(const char *name) {
    int count = 0;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (QWidget *found : top->findChildren<QWidget *>(QString::fromLatin1(name))) {
            count += found->isVisible() ? 1 : 0;
        }
    }
    return count;
}

// The games the home shows: the active gamedays' cards and the rows of the upcoming list.
int shownSmokeGames() {
    int count = shownSmokeWidgets("homeGameCard");
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (auto *list : top->findChildren<QAbstractItemView *>(QStringLiteral("homeUpcomingGames"))) {
            count += list->isVisible() && list->model() ? list->model()->rowCount() : 0;
        }
    }
    return count;
}

class SmokeDriver : public QObject {
public:
    SmokeDriver() {
        _member = qEnvironmentVariable("QUORVEL_SMOKE_MEMBER");
        _password = qEnvironmentVariable("QUORVEL_SMOKE_PASSWORD");
        _entry = qEnvironmentVariable("QUORVEL_SMOKE_ENTRY");
        _shots = qEnvironmentVariable("QUORVEL_SMOKE_SHOTS");
        _stop = qEnvironmentVariable("QUORVEL_SMOKE_STOP");
        _stepClock.start();
        sayPhoneNumberCheck();
        connect(&_timer, &QTimer::timeout, this, [this] { step(); });
        _timer.start(250);
    }

    int result() const { return _result; }

private:
    static constexpr qint64 kSettle = 1000;

    enum class Stage { language, startScreen, loginForm, home, games, link, unit, entryForm, entrySaved, stop };

    void say(const QString &text) {
        std::printf("[smoke] %s (%lld ms)\n", qPrintable(text), static_cast<long long>(_stepClock.elapsed()));
        std::fflush(stdout);
    }

    // A number of valid form that no network assigns (German numbers do not start with 10) tells
    // the numbering plan's check from the form-only one.
    void sayPhoneNumberCheck() {
        const auto mobile =
            quorvel::validInternationalPhoneNumber(QStringLiteral("+49"), QStringLiteral("0151 23456789"));
        const auto unassigned =
            quorvel::validInternationalPhoneNumber(QStringLiteral("+49"), QStringLiteral("0100 1234567"));
        if (mobile == QStringLiteral("+4915123456789") && !unassigned) {
            say(QStringLiteral("phone numbers checked by the numbering plan"));
        } else {
            say(QStringLiteral("phone numbers not checked by the numbering plan (%1, %2)")
                    .arg(mobile.value_or(QStringLiteral("none")), unassigned.value_or(QStringLiteral("none"))));
        }
    }

    void shot(const char *name) {
        if (_shots.isEmpty()) {
            return;
        }
        // The application's window: the largest one shown (its sheets and overlays are inside it).
        QWidget *window = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && (!window || top->width() * top->height() > window->width() * window->height())) {
                window = top;
            }
        }
        if (window) {
            window->grab().save(QDir(_shots).filePath(QStringLiteral("%1.png").arg(QString::fromLatin1(name))));
        }
    }

    void next(Stage stage, const QString &reached, const char *picture = nullptr) {
        say(reached);
        if (picture) {
            shot(picture);
        }
        _stage = stage;
        _stepClock.restart();
        _settled.invalidate();
    }

    // True once the current step's screen has been there for ms: a screen that just came may
    // still be in its transition, and its picture would show the transition.
    bool heldFor(qint64 ms) {
        if (!_settled.isValid()) {
            _settled.start();
        }
        return _settled.elapsed() >= ms;
    }

    void finish(int result, const QString &text) {
        say(text);
        _result = result;
        _timer.stop();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    }

    void step() {
        // Each step gets a generous limit: wine on a loaded machine starts slowly, and the
        // test's second start comes when the script sees the link being waited for.
        const qint64 limit = _stage == Stage::stop ? 300000 : 150000;
        if (_stepClock.elapsed() > limit) {
            shot("failed");
            finish(1, QStringLiteral("FAILED: the next step did not come"));
            return;
        }
        switch (_stage) {
        case Stage::language:
            if (auto *card = qobject_cast<QAbstractButton *>(shownSmokeWidget("languageCard_de"))) {
                if (!heldFor(kSettle)) {
                    break;
                }
                next(Stage::startScreen, QStringLiteral("language choice shown"), "01_language");
                card->click();
            } else if (shownSmokeWidget("startScreenSignIn")) {
                finish(1, QStringLiteral("FAILED: the start screen came without the language choice"));
            }
            break;
        case Stage::startScreen:
            if (auto *signIn = qobject_cast<QAbstractButton *>(shownSmokeWidget("startScreenSignIn"))) {
                if (!heldFor(kSettle)) {
                    break;
                }
                next(Stage::loginForm, QStringLiteral("start screen shown"), "02_start");
                signIn->click();
            }
            break;
        case Stage::loginForm: {
            auto *identifier = qobject_cast<QLineEdit *>(shownSmokeWidget("clubLoginIdentifier"));
            auto *password = qobject_cast<QLineEdit *>(shownSmokeWidget("clubLoginPassword"));
            auto *submit = qobject_cast<QAbstractButton *>(shownSmokeWidget("clubLoginSubmit"));
            if (identifier && password && submit) {
                if (!heldFor(kSettle)) {
                    break;
                }
                identifier->setText(_member);
                password->setText(_password);
                if (auto *save = qobject_cast<QCheckBox *>(shownSmokeWidget("clubLoginSaveDetails"))) {
                    save->setChecked(false);
                }
                next(Stage::home, QStringLiteral("sign-in form filled"), "03_sign_in");
                submit->click();
            }
            break;
        }
        case Stage::home:
            if (shownSmokeWidget("homeFrame")) {
                next(Stage::games, QStringLiteral("home shown"));
            }
            break;
        case Stage::games:
            if (const int games = shownSmokeGames(); games > 0) {
                // A moment more, so the picture shows every card, not the first one alone.
                if (heldFor(3000)) {
                    next(Stage::link, QStringLiteral("home shows %1 games").arg(shownSmokeGames()), "04_home");
                    say(QStringLiteral("waiting for a game link"));
                }
            }
            break;
        case Stage::link:
            if (shownSmokeWidget("gameday_layout")) {
                next(Stage::unit, QStringLiteral("game day opened by the handed-over link"));
            }
            break;
        case Stage::unit:
            if (auto *tile = shownUnitTile()) {
                if (!heldFor(kSettle)) {
                    break;
                }
                next(Stage::entryForm, QStringLiteral("game day shows its units"), "05_game_day");
                tile->click();
            }
            break;
        case Stage::entryForm:
            // Edit stops the overlay's countdown, which would store the entry without the text.
            if (auto *edit = qobject_cast<QAbstractButton *>(shownSmokeWidget("gameday_draft_edit"));
                edit && !_edited) {
                _edited = true;
                edit->click();
            }
            if (auto *message = qobject_cast<QPlainTextEdit *>(shownSmokeWidget("gameday_draft_message"))) {
                if (auto *save = qobject_cast<QAbstractButton *>(shownSmokeWidget("gameday_draft_save"))) {
                    message->setPlainText(_entry);
                    next(Stage::entrySaved, QStringLiteral("entry typed"), "06_entry");
                    save->click();
                }
            }
            break;
        case Stage::entrySaved:
            if (!shownSmokeWidget("gameday_draft_overlay")) {
                next(Stage::stop, QStringLiteral("entry written"), "07_entry_written");
            }
            break;
        case Stage::stop:
            if (!_stop.isEmpty() && QFile::exists(_stop)) {
                finish(0, QStringLiteral("done"));
            }
            break;
        }
    }

    QString _member;
    QString _password;
    QString _entry;
    QString _shots;
    QString _stop;
    QTimer _timer;
    QElapsedTimer _stepClock;
    QElapsedTimer _settled;
    bool _edited = false;
    Stage _stage = Stage::language;
    int _result = 1;
};

// The driver leaves the URL scheme to quorvel.exe, the program users start: it writes its own
// path, and the test checks that the keys name the installed quorvel.exe.
class SmokeHostPlatform : public quorvel::host::WindowsHostPlatform {
public:
    using WindowsHostPlatform::WindowsHostPlatform;
    void registerUrlScheme() override {}
};

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    quorvel::QuorvelApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    quorvel::installFrameworkErrorHandler();
    quorvel::host::addBundledFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    quorvel::installApplicationEnvironment(app);
    SmokeDriver driver;
    SmokeHostPlatform platform(std::move(arguments), quorvel::host::createAppEngine);
    const int hostResult = quorvel::host::RunHostMain(platform);
    return hostResult != 0 ? hostResult : driver.result();
}
