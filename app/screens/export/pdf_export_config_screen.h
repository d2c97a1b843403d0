#pragma once

#include "screens/export/pdf_export_config_state.h"
#include "screens/export/pdf_export_environment.h"
#include "utils/completion.h"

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

// The choices of one game's protocol PDF: five panels of switches and column orders, stored on the
// device when a panel opens or closes, when the member leaves, and before a preview or an export.
// The preview shows the protocol built from the game's data; the export closes the screen with the
// settings map as its result. The choices and the work are the state's; the screen shows them and
// forwards the member's input.
class PdfExportConfigScreen : public QWidget {
    Q_OBJECT

public:
    using Result = PdfExportConfigState::Result;

    PdfExportConfigScreen(PdfExportEnvironment &env, QString gameId, QWidget *parent = nullptr);
    ~PdfExportConfigScreen() override;

    // Set once: the settings map when the export closed the screen, none otherwise.
    std::shared_ptr<Completion<Result>> result() const { return _state->result(); }
    PdfExportConfigState &state() const { return *_state; }

private:
    void openPreview(const QByteArray &bytes);
    void showFailure(const QString &message);
    void rebuild();
    QWidget *buildPanel(int place);
    QWidget *buildContentPanel();
    QWidget *buildColumnPanel(PdfColumnPanel panel);
    QWidget *buildOtherPanel();
    QWidget *buildSwitchRow(const QString &mapKey, const QString &title, const QString &subtitle, QWidget *parent,
                            bool handle = false);
    QWidget *buildBottomBar();
    void showBusy();

    PdfExportConfigState *_state = nullptr;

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
};

} // namespace quorvel
