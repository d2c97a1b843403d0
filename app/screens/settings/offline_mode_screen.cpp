/*
 * Builds and runs the page that shows which offline data the device holds for a club and lets the
 * user update or delete it. The constructor creates the state object, lays out the cards, connects
 * the signals and then starts the first status load. After that the state emits changed and
 * refresh() copies its values into the widgets, while the buttons start the state's coroutines.
 * For a deletion the state calls back into confirmClear(), since the screen also serves as its
 * prompts. The layout must be complete before the first refresh(), which uses the widgets without
 * null checks.
 */
#include "screens/settings/offline_mode_screen.h"

#include "screens/auth/sign_in_context.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "theme/app_colors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/form_kit.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/plain_scroll_area.h"
#include "widgets/styled_box.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Names this screen in the three fireAndForget calls; the word passed after it tells download,
// clear and status apart.
const QString kOfflineModeTag = QStringLiteral("OfflineMode");

QString offlineText(const char *key) {
    return widgets::kitText(key);
}

// The label comes back without a parent and gets one once the layout it is added to belongs to a
// widget.
QLabel *offlineIconLabel(const QString &name, const QColor &colour, int size) {
    auto *label = new QLabel;
    label->setPixmap(widgets::iconPixmap(name, colour, size));
    return label;
}

QLabel *offlineLabel(const QString &value, const char *look, const QString &objectName = {}) {
    return office::officeLabel(value, look, objectName);
}

// Both are names of looks in the theme's settings sheet, so a change of colour or size belongs
// there, and a new name here needs a matching rule in that sheet.
constexpr const char *kOfflineTitleCss = "ink-17-bold";
constexpr const char *kOfflineBodyCss = "body-14";

} // namespace

// The environment is kept by reference and must outlive the screen: clicks reach it later, and the
// state's destructor still calls detachListeners() on it.
OfflineModeScreen::OfflineModeScreen(OfflineModeEnvironment &env, QString organizationId, QString organizationUuid,
                                     std::optional<QString> memberId, QWidget *parent)
    : QWidget(parent), _env(env) {
    setObjectName(QStringLiteral("offlineModeScreen"));
    // The screen hands itself over twice: as the prompts, a conversion the private base permits
    // here inside the class, and as the parent, so Qt deletes the state with the screen. This has
    // to come before the connections and the first refresh(), which dereference _state.
    _state = new OfflineModeState(env, *this, std::move(organizationId), std::move(organizationUuid),
                                  std::move(memberId), this);
    auto *outer = page_scaffold::pageColumn(this);
    auto *bar = page_scaffold::backHeaderBar(this, offlineText("offlineModeTitle"), offlineText("offlineModeBack"),
                                             QStringLiteral("offline_mode_back"));
    // The ids are read from the state at the click, because the constructor's own parameters have
    // been moved away by then.
    if (_env.offersDrawer()) {
        page_scaffold::addDrawerButton(this, bar, offlineText("offlineModeMenu"), QStringLiteral("offline_mode_menu"),
                                       [this] { _env.openDrawer(this, _state->organizationId(), _state->memberId()); });
    }
    outer->addWidget(bar);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("offline_mode_content"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {16, 16, 16, 24}, 16);
    auto *centred = new QWidget;
    auto *centredRow = widgets::newLayout<QHBoxLayout>(centred, {0, 0, 0, 0});
    // The limit sits on the inner widget while the row around it may grow, so wide windows get
    // margins instead of stretched cards: in a row 1200 px wide, 190 px stay free on each side.
    content->setMaximumWidth(820);
    centredRow->addWidget(content);
    auto *scroll = widgets::plainScrollArea();
    scroll->setObjectName(QStringLiteral("offline_mode_scroll"));
    scroll->setWidget(centred);
    outer->addWidget(new widgets::AppBackground(scroll), 1);

    // Status offlineCard.
    QVBoxLayout *status = nullptr;
    auto *statusCard = page_scaffold::whiteCard(QStringLiteral("offline_mode_status"), &status);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(offlineIconLabel(QStringLiteral("cloud_download"), QColor(theme::AppColors::brand), 28));
    titleRow->addWidget(offlineLabel(offlineText("offlineModeStatusTitle"), kOfflineTitleCss), 1);
    _busy = offlineLabel(offlineText("offlineModeLoading"), kOfflineBodyCss, QStringLiteral("offline_mode_loading"));
    titleRow->addWidget(_busy);
    status->addLayout(titleRow);
    _sync = offlineLabel(QString(), kOfflineBodyCss, QStringLiteral("offline_mode_sync"));
    _size = offlineLabel(QString(), kOfflineBodyCss, QStringLiteral("offline_mode_size"));
    status->addWidget(_sync);
    status->addWidget(_size);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // Builds one tile and returns only its number label, which refresh() rewrites. The equal
    // stretch gives the tiles the same share of the row. The lambda holds the local tiles by
    // reference, so it can be used only within this constructor.
    const auto summaryTile = [&tiles](const QString &icon, const QString &label, const QString &objectName) {
        auto *tile = new QFrame;
        tile->setObjectName(objectName + QStringLiteral("_tile"));
        tile->setProperty("officeCard", QStringLiteral("offlineTile"));
        auto *row = new QHBoxLayout(tile);
        row->addWidget(offlineIconLabel(icon, QColor(theme::AppColors::focusRing), 24));
        auto *texts = new QVBoxLayout;
        texts->addWidget(offlineLabel(label, "body-13"));
        QLabel *value = offlineLabel(QStringLiteral("0"), "ink-20-bold", objectName);
        texts->addWidget(value);
        row->addLayout(texts, 1);
        tiles->addWidget(tile, 1);
        return value;
    };
    _recordsTile = summaryTile(QStringLiteral("storage"), offlineText("offlineModeDatasets"),
                               QStringLiteral("offline_mode_records"));
    _mediaTile = summaryTile(QStringLiteral("perm_media"), offlineText("offlineModeMedia"),
                             QStringLiteral("offline_mode_media"));
    status->addLayout(tiles);
    column->addWidget(statusCard);

    // Records and media sections.
    column->addWidget(buildSection(QStringLiteral("offline_mode_records_section"), &_recordsToggle, &_recordsBody));
    // The body pointer is set by the buildSection() call just before, so the grid cannot be
    // created earlier.
    auto *records = widgets::newLayout<QGridLayout>(_recordsBody, {4, 0, 4, 0});
    int line = 0;
    // Adds a caption and a number to one grid row and files the number under its key in _values,
    // where refresh() and countText() find it. Keys must differ across both grids: a repeated one
    // would replace the earlier entry, and that earlier label would stay at 0.
    const auto statRow = [this](QGridLayout *grid, int row, const QString &label, const QString &key) {
        grid->addWidget(offlineLabel(label, kOfflineBodyCss), row, 0);
        QLabel *value =
            offlineLabel(QStringLiteral("0"), "ink-14-semibold", QStringLiteral("offline_mode_count_") + key);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(value, row, 1);
        _values.insert(key, value);
    };
    // The eight entries fill rows 0 to 7, so line is 8 afterwards and the total lands below the
    // last count.
    for (const OfflineCountRow &row : offlineCountRows()) {
        statRow(records, line++, offlineText(row.labelKey), QString::fromLatin1(row.key));
    }
    statRow(records, line, offlineText("offlineModeTotalRecords"), QStringLiteral("total"));
    column->addWidget(buildSection(QStringLiteral("offline_mode_media_section"), &_mediaToggle, &_mediaBody));
    auto *media = widgets::newLayout<QGridLayout>(_mediaBody, {4, 0, 4, 0});
    // These four keys are spelled out again in refresh(); one missing here would give it a null
    // label there.
    statRow(media, 0, offlineText("offlineModeAudio"), QStringLiteral("audio"));
    statRow(media, 1, offlineText("offlineModeImages"), QStringLiteral("images"));
    statRow(media, 2, offlineText("offlineModeVideos"), QStringLiteral("videos"));
    statRow(media, 3, offlineText("offlineModeOther"), QStringLiteral("other"));

    // Actions.
    QVBoxLayout *actions = nullptr;
    auto *actionsCard = page_scaffold::whiteCard(QStringLiteral("offline_mode_actions"), &actions);
    _download = widgets::primaryButton(offlineText("offlineModeUpdate"), QColor(theme::AppColors::brand),
                                       QStringLiteral("offline_mode_download"));
    _download->setFixedHeight(46);
    _download->setIcon(widgets::icon(QStringLiteral("download"), Qt::white, 20));
    _clear = new QPushButton(offlineText("offlineModeClear"));
    _clear->setObjectName(QStringLiteral("offline_mode_clear"));
    _clear->setFixedHeight(46);
    _clear->setIcon(widgets::icon(QStringLiteral("delete"), QColor(theme::AppColors::danger), 20));
    actions->addWidget(_download);
    actions->addWidget(_clear);
    column->addWidget(actionsCard);

    // Progress while downloading.
    QVBoxLayout *progress = nullptr;
    // The card stays in the column for good; refresh() hides it whenever no download runs, the
    // first time at the end of this constructor.
    _progressCard = page_scaffold::whiteCard(QStringLiteral("offline_mode_progress"), &progress);
    auto *progressTitle = new QHBoxLayout;
    progressTitle->addWidget(offlineIconLabel(QStringLiteral("sync"), QColor(theme::AppColors::focusRing), 24));
    progressTitle->addWidget(offlineLabel(offlineText("offlineModeInProgress"), kOfflineTitleCss), 1);
    _percent = offlineLabel(QString(), kOfflineTitleCss, QStringLiteral("offline_mode_percent"));
    progressTitle->addWidget(_percent);
    progress->addLayout(progressTitle);
    _bar = new QProgressBar;
    _bar->setObjectName(QStringLiteral("offline_mode_bar"));
    _bar->setAccessibleName(offlineText("offlineModeInProgress"));
    // The bar counts in thousandths, so it can move in steps of 0.1 percent: a fraction of 0.375
    // becomes 375.
    _bar->setRange(0, 1000);
    _bar->setTextVisible(false);
    _bar->setFixedHeight(10);
    progress->addWidget(_bar);
    _progressLine = offlineLabel(QString(), kOfflineBodyCss, QStringLiteral("offline_mode_progress_line"));
    _step = offlineLabel(QString(), kOfflineBodyCss, QStringLiteral("offline_mode_step"));
    progress->addWidget(_progressLine);
    progress->addWidget(_step);
    column->addWidget(_progressCard);
    column->addStretch(1);

    // downloadData() itself checks the connection and whether a download is already running, so
    // the click needs no test of its own.
    connect(_download, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->downloadData(), kOfflineModeTag, QStringLiteral("download")); });
    // This goes through confirmAndClear() because clearData() deletes without asking.
    connect(_clear, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->confirmAndClear(), kOfflineModeTag, QStringLiteral("clear")); });
    connect(_state, &OfflineModeState::changed, this, [this] { refresh(); });
    connect(_state, &OfflineModeState::notice, this, [this](OfflineNoticeKind kind, const QString &message) {
        page_scaffold::showOutcome(this, kind == OfflineNoticeKind::success, message);
    });
    // Fills the labels from the state's defaults before any data is read. The connections above
    // must already stand when the load starts, because loadStatus() emits changed before its first
    // co_await, and that signal makes the loading label appear.
    refresh();
    fireAndForget(_state->loadStatus(), kOfflineModeTag, QStringLiteral("status"));
}

// Returns a card with a toggle button above an empty body and passes both out through the
// pointers, which must not be null; the caller gives the body its layout. The button is checked
// before toggled is connected, so building a section does not call refresh() while other labels
// are still null.
QWidget *OfflineModeScreen::buildSection(const QString &objectName, QPushButton **toggle, QWidget **body) {
    QVBoxLayout *column = nullptr;
    auto *section = page_scaffold::whiteCard(objectName, &column);
    auto *button = new QPushButton;
    button->setObjectName(objectName + QStringLiteral("_toggle"));
    button->setCheckable(true);
    button->setChecked(true);
    button->setProperty("offlineSectionToggle", true);
    column->addWidget(button);
    auto *content = new QWidget;
    column->addWidget(content);
    // The body is the context object, so the connection ends when the body is destroyed. Hiding it
    // is not enough: refresh() has to run too, as it picks the arrow from the button's checked
    // state.
    connect(button, &QPushButton::toggled, content, [this, content](bool open) {
        content->setVisible(open);
        refresh();
    });
    *toggle = button;
    *body = content;
    return section;
}

// A key that was never filed yields a null label and therefore an empty string, not "0".
QString OfflineModeScreen::countText(const QString &key) const {
    QLabel *label = _values.value(key);
    return label ? label->text() : QString();
}

QString OfflineModeScreen::syncText() const {
    return _sync->text();
}

QString OfflineModeScreen::sizeText() const {
    return _size->text();
}

// Rewrites the whole page from the state, on each changed signal and after a section is opened or
// closed. It touches widgets only and never the state, so it cannot set off another changed.
void OfflineModeScreen::refresh() {
    const OfflineModeState &s = *_state;
    _busy->setVisible(s.loading());
    // The conversion to local time happens here because offlineSyncTimeText() formats the time
    // just as it gets it.
    _sync->setText(s.lastSync() ? offlineText("offlineModeLastUpdated") +
                                      offlineSyncTimeText(s.lastSync()->toQDateTime().toLocalTime())
                                : offlineText("offlineModeNeverSynced"));
    _size->setText(offlineText("offlineModeStorageSize") + OfflineDataService::formatBytes(s.dataSize()));
    // One sum feeds the tile, the total row and the section heading, so the three always agree.
    const qint64 total = offlineTotalRecords(s.counts());
    _recordsTile->setText(QString::number(total));
    _mediaTile->setText(QString::number(s.mediaFileCount()));
    // Each lookup finds a label because the constructor filed one for every row of this same list.
    // A key absent from the counts shows 0.
    for (const OfflineCountRow &row : offlineCountRows()) {
        _values.value(QString::fromLatin1(row.key))->setText(QString::number(offlineCount(s.counts(), row.key)));
    }
    _values.value(QStringLiteral("total"))->setText(QString::number(total));
    const OfflineMediaStats &media = s.mediaStats();
    _values.value(QStringLiteral("audio"))->setText(QString::number(media.audioCount));
    _values.value(QStringLiteral("images"))->setText(QString::number(media.imageCount));
    _values.value(QStringLiteral("videos"))->setText(QString::number(media.videoCount));
    _values.value(QStringLiteral("other"))->setText(QString::number(media.otherCount));
    const QString arrowOpen = QStringLiteral("expand_less");
    const QString arrowClosed = QStringLiteral("expand_more");
    _recordsToggle->setText(offlineText("offlineModeDatasetsSection").arg(total));
    _recordsToggle->setIcon(widgets::icon(_recordsToggle->isChecked() ? arrowOpen : arrowClosed,
                                          QColor(theme::AppColors::textPrimary), 20));
    _mediaToggle->setText(
        offlineText("offlineModeMediaSection").arg(OfflineDataService::formatBytes(media.totalBytes)));
    _mediaToggle->setIcon(
        widgets::icon(_mediaToggle->isChecked() ? arrowOpen : arrowClosed, QColor(theme::AppColors::textPrimary), 20));

    const bool downloading = s.downloading();
    widgets::setButtonBusy(_download, downloading,
                           downloading ? offlineText("offlineModeDownloading") : offlineText("offlineModeUpdate"));
    _download->setEnabled(!downloading);
    // Clearing is locked as well, since clearData() returns without any notice while a download
    // runs.
    _clear->setEnabled(!downloading);
    _progressCard->setVisible(downloading);
    // Keeps the value inside the bar's range: a fraction of 1.2 still gives 1000.
    const double fraction = std::clamp(s.fraction(), 0.0, 1.0);
    _percent->setText(offlinePercentText(s.fraction()));
    _bar->setValue(static_cast<int>(fraction * 1000));
    // The second figure never falls below the first: with 1500 bytes completed and a total of 1,
    // both show the text for 1500. Filling both in one arg() call keeps the first text from being
    // searched for placeholders.
    _progressLine->setText(offlineText("offlineModeProgressLine")
                               .arg(OfflineDataService::formatBytes(s.completed()),
                                    OfflineDataService::formatBytes(std::max(s.completed(), s.total()))));
    // The status text stands in until the first progress message arrives, and again whenever a
    // message is empty.
    _step->setText(offlineText("offlineModeCurrentStep") + QStringLiteral(": ") +
                   (s.stepText().isEmpty() ? s.statusText() : s.stepText()));
}

// The state awaits this before it clears anything. With unsent at 0 the question is the plain
// text; with 3, a blank line and a sentence containing the 3 follow. The dialog's own task is
// returned, so its answer reaches the state directly.
QCoro::Task<bool> OfflineModeScreen::confirmClear(qint64 unsent) {
    // The clearing drops the club's queued work with the rest: the question says how much.
    QString message = offlineText("offlineModeClearText");
    if (unsent > 0) {
        message += QStringLiteral("\n\n") + offlineText("offlineModeClearUnsent").arg(unsent);
    }
    widgets::ConfirmOptions options;
    options.confirmLabel = offlineText("offlineModeDelete");
    options.cancelLabel = offlineText("offlineModeCancel");
    return widgets::AppConfirmDialog::show(this, offlineText("offlineModeClearTitle"), message, options);
}

} // namespace quorvel
