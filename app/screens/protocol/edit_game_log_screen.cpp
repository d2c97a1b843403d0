/*
 * Builds and runs the page on which one protocol entry is edited, as a view over an
 * EditGameLogState that holds the form values, the media and the save. Input flows one way: the
 * fields are filled from the state, then connected, and from then on edits go to its setters.
 * Output flows back through the state's changed signal into refresh, which redraws the buttons,
 * the summary and, when their signature differs, the photo grid and audio list. Media actions and
 * saving are coroutines started from clicks without waiting for them; their notices return through
 * the prompt methods at the end. The widgets must exist before the first refresh, and the state is
 * started last.
 */
#include "screens/protocol/edit_game_log_screen.h"

#include "models/game_file.h"
#include "models/game_time_calculator.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/media/game_photo_detail_screen.h"
#include "theme/app_colors.h"
#include "theme/app_theme.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_header_bar.h"
#include "widgets/centred_row.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/keyboard_access.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QString kEditScreenTag = QStringLiteral("EditGameLogScreen");
const QColor kEditNavy(theme::AppColors::brand);
const QColor kEditBlue(theme::AppColors::accentIndigo);
const QColor kEditPurple(theme::AppColors::accentViolet);
const QColor kEditGreen(theme::AppColors::successNotice);
const QColor kEditOrange(theme::AppColors::queued);
const QColor kEditRed(theme::AppColors::danger);
// Side of a square photo tile in pixels. Pictures are scaled to 8 less, 88, and the delete button
// is placed from the same value.
constexpr int kEditTileSize = 96;

// The viewer's photos: the bytes the grid already holds, the others loaded afresh.
class EditorPhotoSource final : public GamePhotoSource {
public:
    // The environment is held weakly because this source is shared with the viewer and does not
    // own what it loads from.
    EditorPhotoSource(EditGameLogEnvironment &env, QHash<QString, QByteArray> known)
        : _env(&env), _known(std::move(known)) {}

    // Looks in the handed-over bytes first and asks the environment only for a photo missing
    // there. An empty array counts as missing, so a photo that was stored empty is loaded again.
    // The parameters are taken by value so that they live in the coroutine while it is suspended.
    QCoro::Task<QByteArray> imageBytes(QString fileId, QString filePath) override {
        const QByteArray held = _known.value(fileId);
        if (!held.isEmpty()) {
            co_return held;
        }
        QPointer<EditGameLogEnvironment> env = _env;
        // With the environment gone there is nothing to load from, and the caller gets an empty
        // array.
        if (!env) {
            co_return QByteArray();
        }
        auto loading = env->photoBytes(fileId, filePath);
        co_return co_await loading;
    }

private:
    QPointer<EditGameLogEnvironment> _env;
    QHash<QString, QByteArray> _known;
};

QString editScreenText(const char *key) {
    return widgets::kitText(key);
}

// Empties a holder before a rebuild. takeAt hands the item over to the caller, and deleting an
// item does not delete its widget, so both are disposed of separately. The widget's deletion is
// deferred because the rebuild may have been set off by a click on a button inside it, whose
// signal is still being delivered.
void clearEditLayout(QVBoxLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Gone from view at once; deleted once the event that rebuilt it has run.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QLabel *editIconLabel(QString icon, const QColor &colour, int size, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(widgets::iconPixmap(icon, colour, size));
    label->setFixedSize(size, size);
    return label;
}

// One line of a choice box: the text shown and the id kept as the item's data.
struct EditChoice {
    QString text;
    QString id;
};

// A choice list led by "none"; the stored id stays selectable, under keptText, when the listed
// choices lack it, so that saving the entry never drops it unasked.
QComboBox *editChoiceBox(const QString &objectName, const QString &accessibleName, const QString &noneText,
                         const QList<EditChoice> &choices, const std::optional<QString> &stored,
                         const QString &keptText, QWidget *parent) {
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setAccessibleName(accessibleName);
    // The "none" line carries no data, which is how editChosenId tells it from a real choice.
    box->addItem(noneText);
    bool listed = false;
    for (const EditChoice &choice : choices) {
        box->addItem(choice.text, choice.id);
        listed = listed || (stored && choice.id == *stored);
    }
    if (stored && !listed) {
        box->addItem(keptText, *stored);
    }
    // findData gives -1 for an unknown id, which max turns into the "none" line. Example: with
    // choices u1 and u2 and a stored u7, the rows are none, u1, u2 and the kept text, so u7 is
    // found at index 3.
    box->setCurrentIndex(stored ? std::max(0, box->findData(*stored)) : 0);
    return box;
}

// The id of the chosen line; none for the leading "none" line.
std::optional<QString> editChosenId(const QComboBox *box) {
    // A line added without data yields an invalid QVariant; even an empty id would be valid and
    // come back as a value.
    const QVariant id = box->currentData();
    return id.isValid() ? std::optional<QString>(id.toString()) : std::nullopt;
}

} // namespace

// The state receives this page as its prompts and as its QObject parent, so it can report notices
// here and is deleted with the page's children. The form is built before the state's signals are
// connected, since refresh writes to widgets that buildForm creates.
EditGameLogScreen::EditGameLogScreen(EditGameLogEnvironment &env, EditGameLogArguments arguments,
                                     std::function<void(const GameLog &)> onSaved, QWidget *parent)
    : QWidget(parent), _state(new EditGameLogState(env, std::move(arguments), *this, this)),
      _onSaved(std::move(onSaved)) {
    setObjectName(QStringLiteral("editGameLogScreen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = widgets::newLayout<QVBoxLayout>(this, {0, 0, 0, 0}, 0);

    auto *bar = new widgets::AppHeaderBar(editScreenText("editLogTitle"), this);
    auto *back = widgets::AppHeaderBar::makeButton(QStringLiteral("arrow_back"), editScreenText("editLogBack"),
                                                   QStringLiteral("protocol_edit_back"), bar);
    bar->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] { emit closeRequested(); });
    // Shares its place in the bar with the busy mark added below; refreshOnce shows one of the two
    // at a time.
    _headerSave =
        widgets::AppHeaderBar::makeButton(QStringLiteral("check_circle_outline"), editScreenText("editLogSave"),
                                          QStringLiteral("protocol_edit_save_header"), bar);
    connect(_headerSave, &QToolButton::clicked, this, [this] { startSave(); });
    bar->addAction(_headerSave);
    _headerBusy = new QLabel(QStringLiteral("…"), bar);
    _headerBusy->setObjectName(QStringLiteral("protocol_edit_busy"));
    _headerBusy->hide();
    bar->addAction(_headerBusy);
    outer->addWidget(bar);

    auto *scroll = widgets::plainScrollArea(this);
    scroll->setWidget(buildForm());
    // The connection's banners sit under the header, as on every page with one.
    outer->addWidget(widgets::AppBackground::wrapInStatusBanners(scroll), 1);

    connect(_state, &EditGameLogState::changed, this, &EditGameLogScreen::refresh);
    // The state replaces the message itself here. The blocker keeps textChanged from firing, so
    // the new text is not sent straight back through setMessage.
    connect(_state, &EditGameLogState::messageReplaced, this, [this](const QString &message) {
        const QSignalBlocker quiet(_message);
        _message->setPlainText(message);
    });
    // The callback runs before the page asks to be closed, because whoever receives closeRequested
    // may delete the page.
    connect(_state, &EditGameLogState::saved, this, [this](const GameLog &entry) {
        if (_onSaved) {
            _onSaved(entry);
        }
        emit closeRequested();
    });
    // Draws the initial state before start can change it. The first pass builds the media areas in
    // any case: a signature contains separators even without photos or clips, so it differs from
    // the empty _shownMedia.
    refresh();
    _state->start();
}

// The state is a child object and is deleted by the QWidget base, after this class's members and
// its prompts base are already gone. Closing it here reaches it while the prompts it refers to
// still exist.
EditGameLogScreen::~EditGameLogScreen() {
    _state->close();
}

// Wraps a body in a card with a tinted head holding the icon and title. The given name becomes the
// card's object name, and the head and title get it with _head and _title appended; rebuildPhotos
// finds its title by that name, so the suffix must stay in step with it.
QWidget *EditGameLogScreen::sectionCard(const QString &title, const QColor &colour, QString icon, QWidget *body,
                                        const char *name) {
    auto *card = new QWidget;
    card->setObjectName(QString::fromLatin1(name));
    card->setAttribute(Qt::WA_StyledBackground);
    // The card, its tinted head and its title take their tone from the sheet, by the card's name.
    theme::AppTheme::setRole(card, "protocolEditCard");
    auto *column = widgets::newLayout<QVBoxLayout>(card, {0, 0, 0, 0}, 0);
    auto *strip = new QWidget(card);
    strip->setObjectName(QString::fromLatin1(name) + QStringLiteral("_head"));
    strip->setAttribute(Qt::WA_StyledBackground);
    auto *head = widgets::newLayout<QHBoxLayout>(strip, {12, 8, 12, 8});
    head->addWidget(editIconLabel(icon, colour, 20, strip));
    auto *heading = new QLabel(title, strip);
    heading->setObjectName(QString::fromLatin1(name) + QStringLiteral("_title"));
    head->addWidget(heading, 1);
    column->addWidget(strip);
    auto *holder = widgets::newLayout<QVBoxLayout>(nullptr, {12, 12, 12, 12});
    holder->addWidget(body);
    column->addLayout(holder);
    // Ties the title to its input field. Bodies that take no focus, such as the game time label
    // and the photo and audio holders, are left without a buddy.
    if (auto *buddyable = qobject_cast<QLabel *>(heading); buddyable && body->focusPolicy() != Qt::NoFocus) {
        buddyable->setBuddy(body);
    }
    return card;
}

// Creates the widgets once; later changes go through refresh. Each input gets its starting value
// before its signal is connected, so filling the form does not count as an edit.
QWidget *EditGameLogScreen::buildForm() {
    const EditGameLogArguments &args = _state->arguments();
    const GameLog &entry = _state->entry();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("editGameLogContent"));
    content->setMaximumWidth(760);
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 12);

    // Summary.
    auto *summary = new QWidget(content);
    summary->setObjectName(QStringLiteral("protocol_edit_summary"));
    summary->setAttribute(Qt::WA_StyledBackground);
    auto *summaryRow = widgets::newLayout<QHBoxLayout>(summary, {14, 12, 14, 12});
    summaryRow->addWidget(editIconLabel(QStringLiteral("description"), kEditNavy, 28, summary));
    auto *summaryText = new QVBoxLayout;
    auto *summaryTitle = new QLabel(editScreenText("editLogTitle"), summary);
    summaryTitle->setObjectName(QStringLiteral("protocol_edit_summary_title"));
    summaryText->addWidget(summaryTitle);
    _summaryLine = new QLabel(summary);
    _summaryLine->setObjectName(QStringLiteral("protocol_edit_summary_line"));
    summaryText->addWidget(_summaryLine);
    summaryRow->addLayout(summaryText, 1);
    column->addWidget(summary);

    // Message.
    _message = new QPlainTextEdit(content);
    _message->setObjectName(QStringLiteral("protocol_edit_message"));
    _message->setPlaceholderText(editScreenText("editLogMessageHint"));
    _message->setAccessibleName(editScreenText("editLogMessage"));
    // Tab moves on to the next field instead of typing a tab, so the form can be walked through by
    // keyboard.
    _message->setTabChangesFocus(true);
    _message->setPlainText(_state->form().message);
    // Six lines of text plus 20 pixels for frame and margins: at a line spacing of 17 the box is
    // 122 high.
    _message->setFixedHeight(_message->fontMetrics().lineSpacing() * 6 + 20);
    connect(_message, &QPlainTextEdit::textChanged, this, [this] { _state->setMessage(_message->toPlainText()); });
    column->addWidget(sectionCard(editScreenText("editLogMessage"), kEditNavy, QStringLiteral("description"), _message,
                                  "protocol_edit_card_message"));

    // Radio partner: the stored unit stays selected even when the game lacks it.
    QList<EditChoice> units;
    for (const Unit &unit : args.units) {
        units.append({unit.name, unit.id});
    }
    _unit = editChoiceBox(QStringLiteral("protocol_edit_unit"), editScreenText("editLogRadioPartner"),
                          editScreenText("editLogNoRadioPartner"), units, entry.unitId,
                          editScreenText("editLogKeptRadioPartner"), content);
    // The new index is ignored and the id read from the box instead, so the "none" line reaches
    // the state as no unit.
    connect(_unit, &QComboBox::currentIndexChanged, this, [this] { _state->setUnitId(editChosenId(_unit)); });
    column->addWidget(sectionCard(editScreenText("editLogRadioPartner"), kEditNavy, QStringLiteral("radio"), _unit,
                                  "protocol_edit_card_unit"));

    // Reporter: likewise the stored member stays when the member list lacks it.
    QList<EditChoice> members;
    for (const Member &member : args.members) {
        members.append({member.displayMemberNumber() + QStringLiteral(" - ") + member.fullName(), member.id});
    }
    _reporter = editChoiceBox(QStringLiteral("protocol_edit_member"), editScreenText("editLogReporter"),
                              editScreenText("editLogNoReporter"), members, entry.memberId,
                              editScreenText("editLogKeptReporter"), content);
    connect(_reporter, &QComboBox::currentIndexChanged, this, [this] { _state->setMemberId(editChosenId(_reporter)); });
    column->addWidget(sectionCard(editScreenText("editLogReporter"), kEditNavy, QStringLiteral("person_outline"),
                                  _reporter, "protocol_edit_card_member"));

    // Date and time side by side.
    auto *when = new QWidget(content);
    auto *whenRow = widgets::newLayout<QHBoxLayout>(when, {0, 0, 0, 0}, 12);
    _date = new QDateEdit(content);
    _date->setObjectName(QStringLiteral("protocol_edit_date"));
    _date->setAccessibleName(editScreenText("editLogDate"));
    _date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    _date->setCalendarPopup(true);
    // Setting the range can already move the editor's default date, so the range and then the
    // form's date are set before the connection. Connected earlier, the in-between date would be
    // written into the form.
    _date->setDateRange(_state->firstDate(), _state->lastDate());
    _date->setDate(_state->form().date);
    connect(_date, &QDateEdit::dateChanged, this, [this](const QDate &date) { _state->setDate(date); });
    whenRow->addWidget(sectionCard(editScreenText("editLogDate"), kEditNavy, QStringLiteral("calendar_today"), _date,
                                   "protocol_edit_card_date"),
                       1);
    _time = new QTimeEdit(_state->form().time, content);
    _time->setObjectName(QStringLiteral("protocol_edit_time"));
    _time->setAccessibleName(editScreenText("editLogTime"));
    _time->setDisplayFormat(QStringLiteral("HH:mm"));
    connect(_time, &QTimeEdit::timeChanged, this, [this](const QTime &time) { _state->setTime(time); });
    whenRow->addWidget(sectionCard(editScreenText("editLogTime"), kEditNavy, QStringLiteral("calendar_today"), _time,
                                   "protocol_edit_card_time"),
                       1);
    column->addWidget(when);

    // The stored game time; it does not follow the time fields.
    auto *gameTime = new QLabel(
        entry.gameTimeSeconds ? GameTimeCalculator::format(entry.gameTimeSeconds) : QStringLiteral("-"), content);
    gameTime->setObjectName(QStringLiteral("protocol_edit_game_time"));
    column->addWidget(sectionCard(editScreenText("editLogGameTime"), kEditGreen, QStringLiteral("sports_soccer"),
                                  gameTime, "protocol_edit_card_game_time"));

    // Stands in for the photo card while the media load; refreshOnce shows one or the other.
    _mediaLoading = new QLabel(editScreenText("editLogLoadingMedia"), content);
    _mediaLoading->setObjectName(QStringLiteral("protocol_edit_media_loading"));
    _mediaLoading->setAlignment(Qt::AlignCenter);
    column->addWidget(_mediaLoading);

    auto *photoBody = new QWidget(content);
    _photoHolder = widgets::newLayout<QVBoxLayout>(photoBody, {0, 0, 0, 0});
    // The title is left empty here because it shows the photo count, which rebuildPhotos writes on
    // each rebuild.
    _photoSection =
        sectionCard(QString(), kEditBlue, QStringLiteral("photo_camera"), photoBody, "protocol_edit_card_photos");
    column->addWidget(_photoSection);

    auto *audioBody = new QWidget(content);
    _audioHolder = widgets::newLayout<QVBoxLayout>(audioBody, {0, 0, 0, 0}, 8);
    _audioSection = sectionCard(editScreenText("editLogAudioFiles"), kEditPurple, QStringLiteral("mic_none"), audioBody,
                                "protocol_edit_card_audio");
    column->addWidget(_audioSection);

    _save = new QPushButton(content);
    _save->setObjectName(QStringLiteral("protocol_edit_save"));
    _save->setIcon(widgets::icon(QStringLiteral("check_circle_outline"), Qt::white, 18));
    _save->setMinimumHeight(44);
    connect(_save, &QPushButton::clicked, this, [this] { startSave(); });
    column->addWidget(_save);
    column->addStretch(1);

    return widgets::centredPage(content, QStringLiteral("editGameLogCentre"));
}

// Runs refreshOnce until a pass ends without a further change. Calls made during a pass only set a
// flag, so several of them lead to a single extra pass and the layouts are never rebuilt from
// within their own rebuild.
void EditGameLogScreen::refresh() {
    // A photo whose bytes are at hand reports a change while its tile is being built; that
    // change is drawn after the build instead of inside it.
    if (_refreshing) {
        _refreshAgain = true;
        return;
    }
    _refreshing = true;
    do {
        // Cleared before the pass, not after it; otherwise a change reported during the pass would
        // be forgotten.
        _refreshAgain = false;
        refreshOnce();
    } while (_refreshAgain);
    _refreshing = false;
}

// The buttons and the summary are cheap and updated on each pass. The tiles and clips are rebuilt
// only when the media signature has moved, so other changes do not decode the pictures again or
// replace the buttons under the pointer.
void EditGameLogScreen::refreshOnce() {
    // An upload or a save swaps the header button for the busy mark, while the lower button is
    // disabled by a save alone.
    const bool busy = _state->saving() || _state->uploading();
    _headerSave->setVisible(!busy);
    _headerBusy->setVisible(busy);
    _save->setEnabled(!_state->saving());
    _save->setText(editScreenText(_state->saving() ? "editLogSaving" : "editLogSave"));
    // Counts of zero are left out: at 14:05 with two photos and no clips the line shows the time
    // and the photo label with 2, and nothing about audio.
    QString line = _state->form().time.toString(QStringLiteral("HH:mm"));
    if (_state->photoCount() > 0) {
        line += QStringLiteral("   ") + editScreenText("editLogPhotos") + QStringLiteral(": ") +
                QString::number(_state->photoCount());
    }
    if (_state->audioCount() > 0) {
        line += QStringLiteral("   ") + editScreenText("editLogAudioFiles") + QStringLiteral(": ") +
                QString::number(_state->audioCount());
    }
    _summaryLine->setText(line);
    _mediaLoading->setVisible(_state->mediaLoading());
    _photoSection->setVisible(!_state->mediaLoading());
    const QString signature = mediaSignature();
    if (signature != _shownMedia) {
        // Stored before the rebuild and computed before it. If a photo's bytes become known while
        // its tile is being built, the next pass finds a 1 where this signature has a 0 and builds
        // the grid again.
        _shownMedia = signature;
        rebuildPhotos();
        rebuildAudio();
    }
}

// Condenses what the photo grid and audio list depend on into one string to compare. A value left
// out of it does not cause a rebuild by itself when it changes, so a tile that shows something new
// needs that value added here. Example: photo p1 with known bytes, clip c3 without transcript or
// retries, nothing running and the backend reachable give p1|1|c3||0|0|||1.
QString EditGameLogScreen::mediaSignature() const {
    QStringList parts;
    for (const GameFile &photo : _state->existingPhotos()) {
        parts << photo.id << QString::number(_state->photoBytesKnown(photo.id) ? 1 : 0);
    }
    for (const EditorQueuedPhoto &photo : _state->queuedPhotos()) {
        parts << photo.id;
    }
    for (const EditorAudioClip &clip : _state->audioClips()) {
        parts << clip.id << clip.transcript.value_or(QString()) << QString::number(_state->retranscribeCount(clip.id));
    }
    // These drive single controls: uploading disables the add tile, the playing clip gets the
    // pause icon, the clip being transcribed shows its busy text, and a reachable backend brings
    // the retranscribe button.
    parts << QString::number(_state->uploading()) << _state->playingClipId().value_or(QString())
          << _state->retranscribingClipId().value_or(QString()) << QString::number(_state->canReachBackend());
    return parts.join(QLatin1Char('|'));
}

// Hands the viewer the synced photos together with the bytes already at hand; the rest it fetches
// through the source. Queued photos are not part of the list, so index counts synced photos alone.
void EditGameLogScreen::openImageFullScreen(int index) {
    std::vector<GameFile> photos;
    QHash<QString, QByteArray> known;
    // Taken by value because the copy is moved into the viewer's list at the end of the round.
    for (GameFile photo : _state->existingPhotos()) {
        if (_state->photoBytesKnown(photo.id)) {
            known.insert(photo.id, _state->photoBytes(photo.id, photo.filePath).value_or(QByteArray()));
        }
        photos.push_back(std::move(photo));
    }
    // The index was fixed when the tile was built and the list may have become shorter since; an
    // index outside it opens nothing.
    if (index < 0 || index >= int(photos.size())) {
        return;
    }
    EditGameLogEnvironment &env = _state->environment();
    auto source = std::make_shared<EditorPhotoSource>(env, std::move(known));
    nav::push(this,
              new FullScreenPhotoViewer(env.shareTarget(), env.temporaryFolder(), std::move(photos), index,
                                        std::move(source)),
              true);
}

// Rebuilds the grid from scratch in a fixed order: synced photos, queued photos, then the add
// tile. Synced photos must stay first, since their grid position doubles as the index for the
// viewer.
void EditGameLogScreen::rebuildPhotos() {
    clearEditLayout(_photoHolder);
    if (auto *title = _photoSection->findChild<QLabel *>(QStringLiteral("protocol_edit_card_photos_title"))) {
        title->setText(QStringLiteral("%1/%2").arg(_state->photoCount()).arg(kEditorPhotoLimit));
    }
    auto *grid = new QWidget;
    auto *layout = widgets::newLayout<QGridLayout>(grid, {0, 0, 0, 0}, 8);
    int index = 0;
    // Fills rows of three from the left and advances index, which it shares with the loops below.
    // Index 4, the fifth tile, lands in row 1, column 1.
    auto place = [&](QWidget *tile) {
        tile->setFixedSize(kEditTileSize, kEditTileSize);
        layout->addWidget(tile, index / 3, index % 3);
        ++index;
    };
    for (const GameFile &photo : _state->existingPhotos()) {
        const QString id = photo.id;
        const QString path = photo.filePath;
        auto *tile = new QToolButton;
        tile->setObjectName(QStringLiteral("protocol_edit_photo_") + id);
        tile->setAccessibleName(editScreenText("editLogPhoto"));
        tile->setIconSize(QSize(kEditTileSize - 8, kEditTileSize - 8));
        theme::AppTheme::setRole(tile, "protocolEditPhoto");
        // Three outcomes are told apart: no value shows the refresh icon, a value that is empty or
        // cannot be decoded shows the error icon, and the rest show the picture. This call may
        // report a change at once, which refresh puts off until the build is over.
        const std::optional<QByteArray> bytes = _state->photoBytes(id, path);
        QPixmap picture;
        if (bytes && !bytes->isEmpty()) {
            picture.loadFromData(*bytes);
        }
        if (!picture.isNull()) {
            // Scaled until the shorter side reaches 88 pixels: a 400 by 300 photo becomes about
            // 117 by 88.
            tile->setIcon(QIcon(picture.scaled(kEditTileSize - 8, kEditTileSize - 8, Qt::KeepAspectRatioByExpanding,
                                               Qt::SmoothTransformation)));
        } else {
            tile->setIcon(widgets::icon(bytes ? QStringLiteral("error_outline") : QStringLiteral("refresh"),
                                        QColor(theme::AppColors::textFaint), 32));
            tile->setIconSize(QSize(32, 32));
        }
        // A child of the tile laid over its corner, not a grid cell. It takes its own clicks, so
        // deleting a photo does not also open the viewer.
        auto *remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("protocol_edit_photo_delete_") + id);
        remove->setAccessibleName(editScreenText("editLogDeletePhoto"));
        remove->setToolTip(editScreenText("editLogDeletePhoto"));
        remove->setIcon(widgets::icon(QStringLiteral("close"), Qt::white, 14));
        remove->setFixedSize(24, 24);
        // The left edge is at 96 - 28 = 68; with a width of 24 the button ends at 92, leaving 4
        // pixels to the right as well as above.
        remove->move(kEditTileSize - 28, 4);
        theme::AppTheme::setRole(remove, "protocolEditPhotoDelete");
        // The id and path are captured as copies, because the photo they came from may be gone
        // from the state by the time of the click.
        connect(remove, &QToolButton::clicked, this, [this, id, path] {
            fireAndForget(_state->deletePhoto(id, path), kEditScreenTag, QStringLiteral("photo delete"));
        });
        // The synced photos come first in the grid: a tile's place is its photo's.
        const int photoIndex = index;
        connect(tile, &QToolButton::clicked, this, [this, photoIndex] { openImageFullScreen(photoIndex); });
        place(tile);
    }
    // Queued photos are drawn from their local file and are plain labels: they neither open the
    // viewer nor offer deletion. When the file is missing or unreadable, an orange camera icon
    // takes the picture's place.
    for (const EditorQueuedPhoto &photo : _state->queuedPhotos()) {
        const QString path = photo.filePath;
        auto *tile = new QLabel;
        tile->setObjectName(QStringLiteral("protocol_edit_queued_photo"));
        tile->setAccessibleName(editScreenText("editLogQueuedPhoto"));
        tile->setAlignment(Qt::AlignCenter);
        QPixmap picture;
        if (!path.isEmpty() && QFile::exists(path)) {
            picture.load(path);
        }
        if (!picture.isNull()) {
            tile->setPixmap(picture.scaled(kEditTileSize - 8, kEditTileSize - 8, Qt::KeepAspectRatioByExpanding,
                                           Qt::SmoothTransformation));
        } else {
            tile->setPixmap(widgets::iconPixmap(QStringLiteral("photo_camera"), kEditOrange, 32));
        }
        auto *badge = new QLabel(editScreenText("editLogSyncBadge"), tile);
        badge->setObjectName(QStringLiteral("protocol_edit_queued_photo_badge"));
        // The badge sits in no layout, so it has to be sized to its text by hand.
        badge->adjustSize();
        badge->move(4, 4);
        place(tile);
    }
    // The add tile disappears when the state accepts no further photo, and stays visible but
    // disabled during an upload.
    if (_state->canAddPhoto()) {
        auto *add = new QToolButton;
        add->setObjectName(QStringLiteral("protocol_edit_add_photo"));
        add->setText(editScreenText("editLogNewPhoto"));
        add->setAccessibleName(editScreenText("editLogAddPhoto"));
        add->setIcon(widgets::icon(QStringLiteral("add"), kEditBlue, 28));
        add->setIconSize(QSize(28, 28));
        add->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        add->setEnabled(!_state->uploading());
        // Parented to the button because setMenu does not take ownership; the menu then goes away
        // with the tile at the next rebuild.
        auto *sources = new QMenu(add);
        QAction *camera = sources->addAction(widgets::icon(QStringLiteral("photo_camera"), kEditNavy, 18),
                                             editScreenText("editLogCamera"));
        camera->setObjectName(QStringLiteral("protocol_edit_camera"));
        QAction *gallery = sources->addAction(widgets::icon(QStringLiteral("folder_open"), kEditNavy, 18),
                                              editScreenText("editLogGallery"));
        gallery->setObjectName(QStringLiteral("protocol_edit_gallery"));
        // The argument picks the source: true for the camera, false for the gallery.
        connect(camera, &QAction::triggered, this,
                [this] { fireAndForget(_state->addPhoto(true), kEditScreenTag, QStringLiteral("camera photo")); });
        connect(gallery, &QAction::triggered, this,
                [this] { fireAndForget(_state->addPhoto(false), kEditScreenTag, QStringLiteral("gallery photo")); });
        add->setMenu(sources);
        add->setPopupMode(QToolButton::InstantPopup);
        place(add);
    }
    // Keeps the three columns at tile width even with fewer tiles, while the empty fourth column
    // takes the spare width so that the tiles stay on the left.
    for (int column = 0; column < 3; ++column) {
        layout->setColumnMinimumWidth(column, kEditTileSize);
    }
    layout->setColumnStretch(3, 1);
    _photoHolder->addWidget(grid);
}

// Rebuilds one block per clip and hides the whole card when there are none. It works on its own
// copy of the list, and the click handlers copy what they need from each clip.
void EditGameLogScreen::rebuildAudio() {
    clearEditLayout(_audioHolder);
    const std::vector<EditorAudioClip> clips = _state->audioClips();
    _audioSection->setVisible(!clips.empty());
    for (const EditorAudioClip &clip : clips) {
        auto *block = new QWidget;
        block->setObjectName(QStringLiteral("protocol_edit_audio_block"));
        block->setAttribute(Qt::WA_StyledBackground);
        // A clip saved only on this device is orange, an uploaded one purple.
        block->setProperty("queued", clip.queued);
        auto *column = widgets::newLayout<QVBoxLayout>(block, {10, 8, 10, 8});
        auto *row = new QHBoxLayout;
        // Compares an optional with an id: when nothing is playing it has no value and matches no
        // clip.
        const bool playing = _state->playingClipId() == clip.id;
        auto *play = new QToolButton(block);
        play->setObjectName(QStringLiteral("protocol_edit_audio_play"));
        play->setAccessibleName(editScreenText(playing ? "editLogPause" : "editLogPlay"));
        play->setToolTip(play->accessibleName());
        play->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
        play->setIconSize(QSize(22, 22));
        connect(play, &QToolButton::clicked, this, [this, clip] { _state->togglePlay(clip); });
        row->addWidget(play);
        auto *texts = new QVBoxLayout;
        auto *title =
            new QLabel(clip.queued ? editScreenText("editLogSavedLocally") : editScreenText("editLogAudio"), block);
        title->setObjectName(QStringLiteral("protocol_edit_audio_title"));
        texts->addWidget(title);
        if (clip.durationSeconds) {
            auto *duration = new QLabel(editScreenText("editLogDuration").arg(*clip.durationSeconds), block);
            duration->setObjectName(QStringLiteral("protocol_edit_audio_duration"));
            texts->addWidget(duration);
        }
        row->addLayout(texts, 1);
        // Deletion is offered for uploaded clips alone; a queued clip can be played but not
        // removed here.
        if (!clip.queued) {
            auto *remove = new QToolButton(block);
            remove->setObjectName(QStringLiteral("protocol_edit_audio_delete"));
            remove->setAccessibleName(editScreenText("editLogDeleteAudio"));
            remove->setToolTip(editScreenText("editLogDeleteAudio"));
            remove->setIcon(widgets::icon(QStringLiteral("delete_outline"), kEditRed, 20));
            const QString id = clip.id;
            connect(remove, &QToolButton::clicked, this, [this, id] {
                fireAndForget(_state->deleteAudio(id), kEditScreenTag, QStringLiteral("audio delete"));
            });
            row->addWidget(remove);
        }
        column->addLayout(row);
        // Transcribing again needs an uploaded clip with a storage path and a reachable backend.
        // Without any one of these the button is absent rather than disabled.
        if (!clip.queued && _state->canReachBackend() && !clip.storagePath.trimmed().isEmpty()) {
            const bool busy = _state->retranscribingClipId() == clip.id;
            // Attempts left for this clip. Once the count reaches the limit this is 0, and the
            // button turns to the limit text, a faint icon and disabled; the checks against 1 also
            // cover a count above the limit.
            const int left = kEditorRetranscribeLimit - _state->retranscribeCount(clip.id);
            auto *again = new QPushButton(block);
            again->setObjectName(QStringLiteral("protocol_edit_retranscribe"));
            again->setText(busy       ? editScreenText("editLogTranscribing")
                           : left < 1 ? editScreenText("editLogRetranscribeLimit")
                                      : editScreenText("editLogRetranscribe").arg(left));
            if (!busy) {
                again->setIcon(widgets::icon(QStringLiteral("refresh"),
                                             left < 1 ? QColor(theme::AppColors::textFaint) : kEditPurple, 16));
            }
            // The button is disabled for the clip being transcribed only; the state decides what a
            // click on another clip does meanwhile.
            again->setEnabled(left >= 1 && !busy);
            const QString id = clip.id;
            const QString path = clip.storagePath;
            connect(again, &QPushButton::clicked, this, [this, id, path] {
                fireAndForget(_state->retranscribe(id, path), kEditScreenTag, QStringLiteral("retranscribe"));
            });
            column->addWidget(again, 0, Qt::AlignLeft);
        }
        // A missing transcript and one of blanks alone are treated alike and get no label, so the
        // dereference below is reached only with a value present.
        if (!clip.transcript.value_or(QString()).trimmed().isEmpty()) {
            auto *transcript = new QLabel(*clip.transcript, block);
            transcript->setObjectName(QStringLiteral("protocol_edit_transcript"));
            transcript->setWordWrap(true);
            column->addWidget(transcript);
        }
        _audioHolder->addWidget(block);
    }
}

// The single entry to saving for the header button, the lower button and Ctrl+S. The check matters
// most for the shortcut, which a disabled button does not hold back; a second call during a save
// does nothing.
void EditGameLogScreen::startSave() {
    if (_state->saving()) {
        return;
    }
    fireAndForget(_state->save(), kEditScreenTag, QStringLiteral("save"));
}

// Receives the keys that the focused field did not use and passed up to its parents. Escape leaves
// like the back button, without saving. Handled keys return before the base class, which would
// pass them further up.
void EditGameLogScreen::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        emit closeRequested();
        return;
    }
    if ((event->modifiers() & Qt::ControlModifier) && event->key() == Qt::Key_S) {
        startSave();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The notices are attached to the top-level window, not to this page. The state calls these three
// through the prompts it was given in the constructor.
void EditGameLogScreen::success(const QString &text) {
    widgets::CustomSnackBar::showSuccess(window(), text);
}

void EditGameLogScreen::info(const QString &text) {
    widgets::CustomSnackBar::showInfo(window(), text);
}

void EditGameLogScreen::error(const QString &text) {
    widgets::CustomSnackBar::showError(window(), text);
}

} // namespace quorvel
