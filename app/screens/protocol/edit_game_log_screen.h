#pragma once

#include "screens/protocol/edit_game_log_state.h"
#include "widgets/material_icons.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimeEdit;
class QToolButton;
class QVBoxLayout;

namespace quorvel {

// The full-page editor of one plain protocol entry: message, radio partner, reporter, date and
// time, with the entry's photos and audio clips below. Saving stores the entry locally and queues
// it for the backend; the page then closes and hands the saved entry to onSaved. Back leaves
// without writing.
class EditGameLogScreen : public QWidget, private EditGameLogPrompts {
    Q_OBJECT

public:
    EditGameLogScreen(EditGameLogEnvironment &env, EditGameLogArguments arguments,
                      std::function<void(const GameLog &)> onSaved, QWidget *parent = nullptr);
    ~EditGameLogScreen() override;

    EditGameLogState &state() { return *_state; }

signals:
    // Asks the navigator to close this page.
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void success(const QString &text) override;
    void info(const QString &text) override;
    void error(const QString &text) override;

    QWidget *buildForm();
    QWidget *sectionCard(const QString &title, const QColor &colour, QString icon, QWidget *body, const char *name);
    void refresh();
    void refreshOnce();
    void rebuildPhotos();
    // The entry's synced photos full-screen, at index.
    void openImageFullScreen(int index);
    void rebuildAudio();
    QString mediaSignature() const;
    void startSave();

    EditGameLogState *_state;
    std::function<void(const GameLog &)> _onSaved;
    QToolButton *_headerSave = nullptr;
    QLabel *_headerBusy = nullptr;
    QLabel *_summaryLine = nullptr;
    QPlainTextEdit *_message = nullptr;
    QComboBox *_unit = nullptr;
    QComboBox *_reporter = nullptr;
    QDateEdit *_date = nullptr;
    QTimeEdit *_time = nullptr;
    QPushButton *_save = nullptr;
    QLabel *_mediaLoading = nullptr;
    QWidget *_photoSection = nullptr;
    QVBoxLayout *_photoHolder = nullptr;
    QWidget *_audioSection = nullptr;
    QVBoxLayout *_audioHolder = nullptr;
    QString _shownMedia;
    bool _refreshing = false;
    bool _refreshAgain = false;
};

} // namespace quorvel
