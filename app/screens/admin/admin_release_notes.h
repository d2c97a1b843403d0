#pragma once

#include "screens/admin/admin_release_notes_state.h"
#include "screens/admin/admin_system_backend.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quorvel::admin {

// Three or four groups of digits joined by dots, blanks around them allowed; leading zeros are
// dropped ("01.02.003" gives "1.2.3"). Anything else, or a group beyond 64 bits, gives nothing.
std::optional<QString> normalizeReleaseVersionInput(const QString &text);

// A version as its numeric parts and a build number.
struct ReleaseVersionParts {
    QList<qint64> parts;
    qint64 build = 1;

    // Lenient: every piece keeps its digits only (0 where none); an absent build counts as 1.
    static ReleaseVersionParts parse(const QString &version, std::optional<qint64> build);
    // Strict: the version through normalizeReleaseVersionInput and the build as a whole number.
    static std::optional<ReleaseVersionParts> fromInputs(const QString &version, const QString &build);
    int compare(const ReleaseVersionParts &other) const;
    QString version() const;
};

// The next version of a channel: 1.0.0 build 1 without releases there, else the highest one's
// third part plus one (a fourth part dropped), build 1.
ReleaseVersionParts suggestNextReleaseVersion(const QList<AppRelease> &releases, const QString &channel);
// Higher version, then higher build, then newer creation first.
void sortReleasesDescending(QList<AppRelease> &releases);
// Whether a platform row of the release holds its activation back.
bool releaseActivationHeld(const AppRelease &release);

// The form's input as typed.
struct ReleaseFormInput {
    std::optional<QString> id;
    QString version;
    QString build;
    QString channel = QStringLiteral("production");
    QString minimumVersion;
    QString minimumBuild;
    QString whatsNewDe;
    QString whatsNewEn;
    bool mandatory = false;
    bool active = false;
    QStringList platforms; // switched on, in the form's order
    QString androidVersionCode;
};
// The release to save, or the catalogue key of the first check that fails.
struct ReleaseFormCheck {
    const char *refusal = nullptr;
    SupabaseSystemService::ReleaseInput input;
};
ReleaseFormCheck checkReleaseForm(const ReleaseFormInput &form);

class AdminReleaseNotesScreen : public QWidget {
    Q_OBJECT

public:
    explicit AdminReleaseNotesScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent = nullptr);

    void load();
    AdminReleaseNotesState &state() { return *_state; }
    const QList<AppRelease> &releases() const { return _state->releases(); }
    void openForm(std::optional<AppRelease> release);

private:
    void showList();
    void loadEnded();
    void check(const AppRelease &release);
    void remove(const AppRelease &release);

    std::shared_ptr<AdminSystemBackend> _backend;
    AdminReleaseNotesState *_state;
    bool _loading = true;
    QToolButton *_refresh = nullptr;
    QProgressBar *_progress;
    QWidget *_content;
    QVBoxLayout *_list;
    LifetimeGuard _lifetime;
};

class AdminReleaseNoteEditScreen : public QWidget {
    Q_OBJECT

public:
    AdminReleaseNoteEditScreen(std::shared_ptr<AdminSystemBackend> backend, std::optional<AppRelease> release,
                               QList<AppRelease> releases, std::function<void()> saved, QWidget *parent = nullptr);

    QLineEdit *versionField() const { return _version; }
    QLineEdit *buildField() const { return _build; }
    QComboBox *channelBox() const { return _channel; }
    void save();

private:
    ReleaseFormInput input() const;
    void showPlatforms();

    std::shared_ptr<AdminSystemBackend> _backend;
    AdminReleaseNotesState *_state;
    std::optional<AppRelease> _release;
    QList<AppRelease> _releases;
    std::function<void()> _saved;
    bool _saving = false;
    QMap<QString, QString> _statuses;
    QLineEdit *_version;
    QLineEdit *_build;
    QComboBox *_channel;
    QLineEdit *_minimumVersion;
    QLineEdit *_minimumBuild;
    QPlainTextEdit *_de;
    QPlainTextEdit *_en;
    QMap<QString, QCheckBox *> _platforms;
    QMap<QString, QLabel *> _platformLines;
    QWidget *_androidBox;
    QLineEdit *_androidCode;
    QCheckBox *_mandatory;
    QPushButton *_submit;
};

} // namespace quorvel::admin
