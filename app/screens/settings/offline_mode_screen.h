/*
 * Declares the page widget, which owns its state object and also answers that object's request for
 * confirmation. The widget pointers start null and are set during construction, so refresh() may
 * run only after that.
 */
#pragma once

#include "screens/settings/offline_mode_state.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorvel {

// The offline data screen ("Offline-Daten"): what the device holds of the club, its download and
// its removal.
class OfflineModeScreen : public QWidget, private OfflineModePrompts {
    Q_OBJECT

public:
    OfflineModeScreen(OfflineModeEnvironment &env, QString organizationId, QString organizationUuid,
                      std::optional<QString> memberId, QWidget *parent = nullptr);

    OfflineModeState &state() { return *_state; }
    QPushButton *downloadButton() const { return _download; }
    QPushButton *clearButton() const { return _clear; }
    QPushButton *recordsToggle() const { return _recordsToggle; }
    QPushButton *mediaToggle() const { return _mediaToggle; }
    // The shown number of a count key (or "total"), for checks.
    QString countText(const QString &key) const;
    QString syncText() const;
    QString sizeText() const;

private:
    QWidget *buildSection(const QString &objectName, QPushButton **toggle, QWidget **body);
    void refresh();
    // Private like its base: the state reaches it through the OfflineModePrompts reference it was
    // given.
    QCoro::Task<bool> confirmClear(qint64 unsent) override;

    OfflineModeEnvironment &_env;
    // Created in the constructor as a Qt child of the screen, so it must not be deleted by hand.
    OfflineModeState *_state;
    QLabel *_sync = nullptr;
    QLabel *_size = nullptr;
    QLabel *_busy = nullptr;
    QLabel *_recordsTile = nullptr;
    QLabel *_mediaTile = nullptr;
    QPushButton *_recordsToggle = nullptr;
    QPushButton *_mediaToggle = nullptr;
    QWidget *_recordsBody = nullptr;
    QWidget *_mediaBody = nullptr;
    // Number labels by key: the eight count keys, "total" and the four media kinds. The hash does
    // not own them; their parent widgets do.
    QHash<QString, QLabel *> _values;
    QPushButton *_download = nullptr;
    QPushButton *_clear = nullptr;
    QWidget *_progressCard = nullptr;
    QLabel *_percent = nullptr;
    QProgressBar *_bar = nullptr;
    QLabel *_progressLine = nullptr;
    QLabel *_step = nullptr;
};

} // namespace quorvel
