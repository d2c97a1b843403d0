// The Windows program as the smoke test under wine starts it: the same host and application as
// quorvel.exe, with a driver that walks as a first-time user does, from the language choice
// through the club sign-in to the home. Sign-in from QUORVEL_SMOKE_MEMBER and
// QUORVEL_SMOKE_PASSWORD. It prints each step it reached and ends with exit status 0 once the
// home is shown, 1 when a step did not come within its limit.
#include "app_engine.h"
#include "bundled_fonts.h"
#include "posix_platform.h"

#include "main_entry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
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

class SmokeDriver : public QObject {
public:
    SmokeDriver(QString member, QString password) : _member(std::move(member)), _password(std::move(password)) {
        _stepClock.start();
        connect(&_timer, &QTimer::timeout, this, [this] { step(); });
        _timer.start(250);
    }

    int result() const { return _result; }

private:
    enum class Stage { language, startScreen, loginForm, home };

    void say(const char *text) {
        std::printf("[smoke] %s (%lld ms)\n", text, static_cast<long long>(_stepClock.elapsed()));
        std::fflush(stdout);
    }

    void next(Stage stage, const char *reached) {
        say(reached);
        _stage = stage;
        _stepClock.restart();
    }

    void finish(int result, const char *text) {
        say(text);
        _result = result;
        _timer.stop();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    }

    void step() {
        // Each step gets a generous limit: wine on a loaded machine starts slowly.
        if (_stepClock.elapsed() > 120000) {
            finish(1, "FAILED: the next step did not come");
            return;
        }
        switch (_stage) {
        case Stage::language:
            if (auto *card = qobject_cast<QAbstractButton *>(shownSmokeWidget("languageCard_de"))) {
                next(Stage::startScreen, "language choice shown");
                card->click();
            } else if (shownSmokeWidget("startScreenSignIn")) {
                finish(1, "FAILED: the start screen came without the language choice");
            }
            break;
        case Stage::startScreen:
            if (auto *signIn = qobject_cast<QAbstractButton *>(shownSmokeWidget("startScreenSignIn"))) {
                next(Stage::loginForm, "start screen shown");
                signIn->click();
            }
            break;
        case Stage::loginForm: {
            auto *identifier = qobject_cast<QLineEdit *>(shownSmokeWidget("clubLoginIdentifier"));
            auto *password = qobject_cast<QLineEdit *>(shownSmokeWidget("clubLoginPassword"));
            auto *submit = qobject_cast<QAbstractButton *>(shownSmokeWidget("clubLoginSubmit"));
            if (identifier && password && submit) {
                identifier->setText(_member);
                password->setText(_password);
                if (auto *save = qobject_cast<QCheckBox *>(shownSmokeWidget("clubLoginSaveDetails"))) {
                    save->setChecked(false);
                }
                next(Stage::home, "sign-in form filled");
                submit->click();
            }
            break;
        }
        case Stage::home:
            if (shownSmokeWidget("homeFrame")) {
                finish(0, "home shown");
            }
            break;
        }
    }

    QString _member;
    QString _password;
    QTimer _timer;
    QElapsedTimer _stepClock;
    Stage _stage = Stage::language;
    int _result = 1;
};

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    quorvel::QuorvelApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    quorvel::installFrameworkErrorHandler();
    quorvel::host::addBundledFonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    quorvel::installApplicationEnvironment(app);
    SmokeDriver driver(qEnvironmentVariable("QUORVEL_SMOKE_MEMBER"), qEnvironmentVariable("QUORVEL_SMOKE_PASSWORD"));
    quorvel::host::PosixHostPlatform platform(std::move(arguments), quorvel::host::createAppEngine);
    const int hostResult = quorvel::host::RunHostMain(platform);
    return hostResult != 0 ? hostResult : driver.result();
}
