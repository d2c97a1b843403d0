#pragma once

#include "screens/export/pdf_export_environment.h"
#include "utils/completion.h"
#include "utils/lifetime_guard.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QCheckBox;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace quorvel {

// The three reorderable column lists of the protocol.
enum class PdfColumnPanel { responsibles, log, checkins };

// The choices of one game's protocol PDF: five panels of switches and column orders, stored on the
// device when a panel opens or closes, when the member leaves, and before a preview or an export.
// The preview builds the protocol here and shows it; the export closes the screen with the
// settings map as its result.
class PdfExportConfigScreen : public QWidget {
    Q_OBJECT

public:
    using Result = std::optional<Json>;

    PdfExportConfigScreen(PdfExportEnvironment &env, QString gameId, QWidget *parent = nullptr);
    ~PdfExportConfigScreen() override;

    // Set once: the settings map when the export closed the screen, none otherwise.
    std::shared_ptr<Completion<Result>> result() const { return _result; }

    QString gameId() const { return _gameId; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    QString gamedayCommentText() const { return _gamedayCommentText; }
    // A stored switch by its settings-map key ("showReporter"); the five fixed ones are true.
    bool switchValue(const QString &mapKey) const;
    const QStringList &columnOrder(PdfColumnPanel panel) const;
    // Place 1 to 5 in the screen's order.
    bool panelExpanded(int place) const;

    // What a tick or untick of a switch's row does; refused (false) while the row cannot change.
    bool setSwitch(const QString &mapKey, bool value);
    // A row moved in a column list, with the indexes as a reorderable list reports them; nothing
    // while the panel is disabled.
    void moveColumn(PdfColumnPanel panel, int oldIndex, int newIndex);
    void togglePanel(int place);
    bool panelDisabled(PdfColumnPanel panel) const;
    bool switchChangeable(const QString &mapKey) const;

    QCoro::Task<void> _loadSettings();
    // The 31 writes; raises when one of them fails.
    QCoro::Task<void> _saveSettings();
    QCoro::Task<void> _loadGamedayComment();
    QCoro::Task<void> _handlePreview();
    QCoro::Task<void> _handleExport();
    // The back action: saved first, then closed without a result.
    QCoro::Task<void> back();
    // The settings map of an export or preview (33 entries).
    Json exportSettingsMap(const QString &commentText) const;

    QPushButton *previewButton() const { return _previewButton; }
    QPushButton *exportButton() const { return _exportButton; }
    QCheckBox *switchBox(const QString &mapKey) const { return _boxes.value(mapKey); }
    QListWidget *columnList(PdfColumnPanel panel) const { return _lists[int(panel)]; }
    QWidget *panelBody(int place) const { return _bodies[place - 1]; }

signals:
    void stateChanged();

private:
    void rebuild();
    QWidget *buildPanel(int place);
    QWidget *buildContentPanel();
    QWidget *buildColumnPanel(PdfColumnPanel panel);
    QWidget *buildOtherPanel();
    QWidget *buildSwitchRow(const QString &mapKey, const QString &title, const QString &subtitle, QWidget *parent,
                            bool handle = false);
    QWidget *buildBottomBar();
    void showBusy();
    bool shown() const;
    void closeWith(Result result);
    void startPanelSave();
    // Every write completes before the next one starts; raises at the first that fails.
    void writeSettings();

    PdfExportEnvironment &_env;
    QString _gameId;
    QHash<QString, bool> _switches;
    std::array<QStringList, 3> _orders;
    std::array<bool, 5> _panels{};
    bool _loading = true;
    bool _busy = false;
    bool _closing = false;
    QString _gamedayCommentText;
    std::shared_ptr<Completion<Result>> _result = std::make_shared<Completion<Result>>();

    QStackedLayout *_stack = nullptr;
    QWidget *_loadingPage = nullptr;
    QWidget *_contentPage = nullptr;
    QVBoxLayout *_panelsColumn = nullptr;
    std::array<QWidget *, 5> _bodies{};
    std::array<QListWidget *, 3> _lists{};
    QHash<QString, QCheckBox *> _boxes;
    QPushButton *_previewButton = nullptr;
    QPushButton *_exportButton = nullptr;
    QWidget *_previewSpinner = nullptr;
    LifetimeGuard _lifetime;
};

} // namespace quorvel
