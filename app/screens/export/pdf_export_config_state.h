#pragma once

#include "screens/export/pdf_export_environment.h"
#include "utils/completion.h"
#include "utils/lifetime_guard.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#ifndef Q_MOC_RUN
#include <qcoro/qcorotask.h>
#endif

#include <array>
#include <memory>
#include <optional>

namespace quorvel {

// The three reorderable column lists of the protocol.
enum class PdfColumnPanel { responsibles, log, checkins };

// The choices of one game's protocol PDF: the switches, the column orders and which of the five
// panels are open, read from and stored on the device, and the preview's protocol built from the
// game's data. The screen shows them and forwards input; every change is announced with
// changed(). Once closed (by the export or the back action) nothing changes any more; the
// choices are stored a last time when the screen goes (dispose).
class PdfExportConfigState : public QObject {
    Q_OBJECT

public:
    using Result = std::optional<Json>;

    PdfExportConfigState(PdfExportEnvironment &env, QString gameId, QObject *parent = nullptr);
    ~PdfExportConfigState() override;

    // Set once: the settings map when the export closed the screen, none otherwise.
    std::shared_ptr<Completion<Result>> result() const { return _result; }
    PdfExportEnvironment &env() const { return _env; }

    QString gameId() const { return _gameId; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool closing() const { return _closing; }
    QString gamedayCommentText() const { return _gamedayCommentText; }
    // A stored switch by its settings-map key ("showReporter"); the five fixed ones are true.
    bool switchValue(const QString &mapKey) const;
    const QStringList &columnOrder(PdfColumnPanel panel) const;
    // Place 1 to 5 in the screen's order.
    bool panelExpanded(int place) const;
    // Which stored category (1 to 5) the panel at place shows.
    static int placeCategory(int place);
    bool panelDisabled(PdfColumnPanel panel) const;
    bool switchChangeable(const QString &mapKey) const;

    // What a tick or untick of a switch's row does; refused (false) while the row cannot change.
    bool setSwitch(const QString &mapKey, bool value);
    // A row moved in a column list, with the indexes as a reorderable list reports them; nothing
    // while the panel is disabled.
    void moveColumn(PdfColumnPanel panel, int oldIndex, int newIndex);
    // Opens or closes the panel at place and stores the choices; a failed store changes nothing.
    void togglePanel(int place);

    void loadSettings();
    QCoro::Task<void> loadGamedayComment();
    // Stores the choices, then builds the protocol from the game's data: previewReady with its
    // bytes, or failed with the message. Nothing while busy or closing.
    QCoro::Task<void> preview();
    // Stores the choices and closes with the settings map; a failed store or comment read keeps
    // the screen open and says nothing. Closes once: a second call meanwhile does nothing.
    QCoro::Task<void> exportSettings();
    // Stores the choices, then closes without a result.
    QCoro::Task<void> back();
    // The screen goes: the running work ends, the choices are stored a last time and an open
    // result is none. Called while the environment still exists; once only.
    void dispose();
    // The settings map of an export or preview (33 entries).
    Json exportSettingsMap(const QString &commentText) const;

signals:
    void changed();
    // Only the busy state of the preview changed.
    void busyChanged();
    void previewReady(const QByteArray &bytes);
    void failed(const QString &message);
    // The result is set; the screen goes.
    void closed();

private:
    // The 31 writes; raises when one of them fails.
    void writeSettings();
    void closeWith(Result result);
    void setBusy(bool busy);

    PdfExportEnvironment &_env;
    QString _gameId;
    QHash<QString, bool> _switches;
    std::array<QStringList, 3> _orders;
    std::array<bool, 5> _panels{};
    bool _loading = true;
    bool _busy = false;
    bool _closing = false;
    bool _disposed = false;
    QString _gamedayCommentText;
    std::shared_ptr<Completion<Result>> _result = std::make_shared<Completion<Result>>();
    LifetimeGuard _lifetime;
};

} // namespace quorvel
