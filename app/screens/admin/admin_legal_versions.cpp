/*
 * Builds two admin pages for legal documents: one card per document kind and, behind each card,
 * the versions of that kind in one language with preview, upload and removal. Apart from the note
 * being typed, the pages keep no data of their own: a click calls the state object, the state
 * emits changed, and showCards or showVersions redraws from the state's getters. The detail page
 * also serves as the state's prompts, so the state asks it for the removal dialog and hands it a
 * downloaded PDF. Once a detail page is destroyed, the overview loads again.
 */
#include "screens/admin/admin_legal_versions.h"

#include "generated_l10n/app_localizations.h"
#include "screens/admin/admin_screen_parts.h"
#include "screens/admin/admin_system_pages.h"
#include "theme/app_colors.h"
#include "utils/errors.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/layout_clearing.h"
#include "widgets/material_icons.h"
#include "widgets/page_scaffold.h"
#include "widgets/styled_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel::admin {

namespace {

const QString kAdminLegalTag = QStringLiteral("AdminLegalDocuments");

// An empty optional gives the app-asset text instead of a blank, so both halves of the summary
// line are filled.
QString adminLegalPart(const std::optional<LegalDocumentVersion> &version) {
    return version ? activeText("adminLegalVersionNumber").arg(version->versionNumber)
                   : activeText("adminLegalAppAsset");
}

QString adminLegalIcon(IconDataCode code) {
    switch (code) {
    case IconDataCode::privacy:
        return QStringLiteral("privacy_tip");
    case IconDataCode::dpa:
        return QStringLiteral("handshake");
    case IconDataCode::license:
        return QStringLiteral("verified_user");
    case IconDataCode::terms:
        return QStringLiteral("description");
    case IconDataCode::tom:
        return QStringLiteral("security");
    }
    // The switch has no default label, so a compiler can warn when the enumeration gains a value
    // without an icon here. Such a value ends up at this return and gets the same icon as terms.
    return QStringLiteral("description");
}

} // namespace

QString adminLegalTitle(const LegalDocumentDefinition &definition) {
    // The table maps a kind's key to a text key, not to the finished text, so activeText is asked
    // on each call although the table is built once.
    static const QHash<QString, const char *> keys{{QStringLiteral("privacy_policy"), "adminLegalTitlePrivacy"},
                                                   {QStringLiteral("dpa"), "adminLegalTitleDpa"},
                                                   {QStringLiteral("license_agreement"), "adminLegalTitleLicense"},
                                                   {QStringLiteral("terms"), "adminLegalTitleTerms"},
                                                   {QStringLiteral("tom"), "adminLegalTitleTom"}};
    const auto key = keys.find(definition.key);
    // A kind missing from the table keeps the title from its definition. U+00AD is the soft
    // hyphen, an invisible hint for line breaks; it is removed so that the title is plain text.
    return key == keys.end() ? definition.title : activeText(key.value()).remove(QChar(0x00AD));
}

QString adminLegalSummary(const std::optional<LegalDocumentVersion> &german,
                          const std::optional<LegalDocumentVersion> &english) {
    return QStringLiteral("DE: ") + adminLegalPart(german) + QStringLiteral(" | EN: ") + adminLegalPart(english);
}

QString adminLegalDate(const std::optional<Timestamp> &time) {
    if (!time) {
        return QStringLiteral("-");
    }
    // The day depends on the time zone of the machine: 31 March, 23:30 UTC, becomes 01.04. where
    // local time is two hours ahead.
    return time->toQDateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

QString adminLegalSize(std::optional<qint64> bytes) {
    // The test for an empty optional has to come first, since the second half dereferences it.
    if (!bytes || *bytes <= 0) {
        return QStringLiteral("-");
    }
    constexpr qint64 megabyte = 1024 * 1024;
    // The bound itself belongs to the MB branch: 1048576 bytes give "1.0 MB" and 2621440 give "2.5
    // MB". One byte below the bound is still counted in KB and rounds to "1024 KB".
    if (*bytes >= megabyte) {
        // The cast comes before the division; dividing two integers would drop the fraction that
        // the one decimal place shows.
        return QString::number(static_cast<double>(*bytes) / megabyte, 'f', 1) + QStringLiteral(" MB");
    }
    return QString::number(static_cast<double>(*bytes) / 1024, 'f', 0) + QStringLiteral(" KB");
}

// ---- overview ----------------------------------------------------------------------------------

AdminLegalDocumentsScreen::AdminLegalDocumentsScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent)
    : QWidget(parent), _backend(std::move(backend)), _state(new AdminLegalDocumentsState(_backend, this)) {
    setObjectName(QStringLiteral("admin_legal_documents_screen"));
    QVBoxLayout *column = nullptr;
    // This call fills _progress, _content and column through the pointers, so it has to come
    // before the first use of column and before showCards, which uses both members.
    QWidget *body = adminSystemBusyList(activeText("adminLegalLoading"), &_progress, &_content, &column);
    column->addWidget(adminSectionHeader(activeText("adminLegalManagement")));
    auto *cards = new QWidget;
    _cards = widgets::appendListColumn(column, cards, 12);

    auto *page = new AdminPage(activeText("adminMoreLegal"), true, body, nullptr, this);
    // Nothing here can await the load, so the task goes to fireAndForget together with the reason
    // it was started for.
    adminMountLoadingPage(this, page, QStringLiteral("admin_legal_refresh"), [state = _state](const QString &reason) {
        fireAndForget(state->load(), kAdminLegalTag, reason);
    });
    // The state emits changed when a load starts and again when it ends, so this one connection
    // serves both the busy view and the finished cards.
    connect(_state, &AdminLegalDocumentsState::changed, this, [this] { showCards(); });
    connect(_state, &AdminLegalDocumentsState::loadFailed, this,
            [this] { widgets::CustomSnackBar::showError(this, activeText("adminLegalLoadFailed")); });
    // A signal sent before the connections above would have been missed, so the page is drawn once
    // from the state as it stands.
    showCards();
}

// Rebuilds the cards from nothing on each changed signal, so no card has to be matched with its
// earlier self. During a load it returns early: the old cards stay in the layout, hidden with
// _content, until the signal that ends the load, whether it succeeded or failed.
void AdminLegalDocumentsScreen::showCards() {
    const bool loading = _state->loading();
    _progress->setVisible(loading);
    _content->setVisible(!loading);
    if (loading) {
        return;
    }
    widgets::clearLayoutNow(_cards);
    for (const LegalDocumentDefinition &definition : legalDocumentDefinitions()) {
        const auto german = _state->current(definition.key, QStringLiteral("de"));
        const auto english = _state->current(definition.key, QStringLiteral("en"));
        // The German version decides on the consent badge and the English one counts just when
        // there is no German one. With a German version 2 that needs no consent and an English
        // version 3 that does, the badge stays neutral.
        const std::optional<LegalDocumentVersion> deciding = german ? german : english;
        const bool consent = deciding && deciding->requiresConsent;
        AdminListCardSpec spec;
        spec.leading = adminIconCircle(adminLegalIcon(definition.icon));
        spec.title = adminLegalTitle(definition);
        spec.lines = {adminLegalSummary(german, english),
                      activeText("adminLegalVersionCount").arg(_state->count(definition.key))};
        spec.badge = adminBadge(activeText(consent ? "adminLegalConsentRequired" : "adminLegalBase"),
                                consent ? AdminStatus::warning : AdminStatus::neutral);
        spec.objectName = QStringLiteral("admin_legal_card_") + definition.key;
        // The handler runs long after the loop has moved on, so it holds its own copy of the
        // definition.
        spec.onTap = [this, definition] {
            auto *detail = new AdminLegalDocumentDetailScreen(_backend, definition);
            // The overview reads again once the detail page is gone.
            QPointer<AdminLegalDocumentsState> state(_state);
            connect(detail, &QObject::destroyed, this, [state] {
                // The detail page can be destroyed along with this screen, when the state may
                // already be gone. The QPointer is null then and no load is started.
                if (state) {
                    fireAndForget(state->load(), kAdminLegalTag, QStringLiteral("after detail"));
                }
            });
            adminPushPage(this, detail);
        };
        _cards->addWidget(adminListCard(std::move(spec)));
    }
}

// ---- detail ------------------------------------------------------------------------------------

AdminLegalDocumentDetailScreen::AdminLegalDocumentDetailScreen(std::shared_ptr<AdminSystemBackend> backend,
                                                               LegalDocumentDefinition definition, QWidget *parent)
    : QWidget(parent), _backend(std::move(backend)),
      _state(new AdminLegalDocumentDetailState(_backend, std::move(definition), *this, this)) {
    // The state received this object as its prompts while the object was still being constructed.
    // That works because the state's constructor stores them without calling them; a prompt is
    // first needed after a click on a version's button.
    setObjectName(QStringLiteral("admin_legal_detail_screen"));
    QVBoxLayout *column = nullptr;
    QWidget *body = adminSystemBusyList(activeText("adminLegalLoading"), &_progress, &_content, &column);

    auto *languages = new QHBoxLayout;
    languages->setSpacing(8);
    const auto languageTile = [](const char *key, const QString &name) {
        auto *tile = new QPushButton(activeText(key));
        tile->setObjectName(name);
        tile->setCheckable(true);
        tile->setMinimumHeight(40);
        tile->setProperty("shellRole", QStringLiteral("adminLanguageTile"));
        return tile;
    };
    _german = languageTile("adminLegalGerman", QStringLiteral("admin_legal_language_de"));
    _english = languageTile("adminLegalEnglish", QStringLiteral("admin_legal_language_en"));
    languages->addWidget(_german, 1);
    languages->addWidget(_english, 1);
    column->addLayout(languages);

    _note = adminSystemTextArea(QStringLiteral("admin_legal_note"), activeText("adminLegalNote"),
                                activeText("adminLegalNote"), 3);
    _pick = adminSystemPrimaryButton(QStringLiteral("upload_file"), activeText("adminLegalPick"),
                                     QStringLiteral("admin_legal_pick"));
    column->addWidget(adminFormSection(activeText("adminLegalPublish"),
                                       {adminSystemNote(activeText("adminLegalPublishNote")), _note, _pick}));
    column->addWidget(adminSectionHeader(activeText("adminLegalVersions")));
    auto *versions = new QWidget;
    _list = widgets::appendListColumn(column, versions, 12);

    auto *page = new AdminPage(_state->definition().title, true, body, nullptr, this);
    adminMountLoadingPage(
        this, page, QStringLiteral("admin_legal_detail_refresh"),
        [state = _state](const QString &reason) { fireAndForget(state->load(), kAdminLegalTag, reason); });

    connect(_state, &AdminLegalDocumentDetailState::changed, this, [this] { showVersions(); });
    connect(_state, &AdminLegalDocumentDetailState::notice, this, &AdminLegalDocumentDetailScreen::showNotice);
    // The state emits published after the backend has stored the file, so the typed note survives
    // a failed upload or a closed file picker.
    connect(_state, &AdminLegalDocumentDetailState::published, _note, &QPlainTextEdit::clear);
    // A click on the language already chosen goes to the state as well. The state answers with
    // changed, and the tile that the click had just unchecked is checked again.
    connect(_german, &QPushButton::clicked, _state, [this] { _state->selectLanguage(QStringLiteral("de")); });
    connect(_english, &QPushButton::clicked, _state, [this] { _state->selectLanguage(QStringLiteral("en")); });
    // The note is read at the moment of the click, so text typed while the file picker is open
    // does not go into this upload.
    connect(_pick, &QPushButton::clicked, this,
            [this] { fireAndForget(_state->upload(_note->toPlainText()), kAdminLegalTag, QStringLiteral("upload")); });
    showVersions();
}

// The state's remove awaits this answer before it deletes anything, and false ends the removal
// there. The dialog's task is returned as it is, so this function is no coroutine itself. The
// question differs for the current version and an archived one.
QCoro::Task<bool> AdminLegalDocumentDetailScreen::confirmRemoval(LegalDocumentVersion version) {
    widgets::ConfirmOptions options;
    options.confirmLabel = activeText("adminLegalDelete");
    options.cancelLabel = activeText("adminMaintenanceConfirmCancel");
    options.icon = QStringLiteral("delete_outline");
    options.destructive = true;
    return widgets::AppConfirmDialog::show(
        this, activeText("adminLegalDeleteTitle").arg(version.versionNumber),
        activeText(version.isCurrent ? "adminLegalDeleteCurrent" : "adminLegalDeleteOld"), options);
}

// Last step of the state's preview. Bytes and title are moved on to the backend and must not be
// used here afterwards.
void AdminLegalDocumentDetailScreen::showPdf(QByteArray bytes, QString title) {
    _backend->showPdf(this, std::move(bytes), std::move(title));
}

// The text arrives translated and with its values filled in, so the kind merely picks the snack
// bar. Without a default label, a new kind shows nothing until it gets a case here.
void AdminLegalDocumentDetailScreen::showNotice(AdminLegalDocumentDetailState::Notice kind, const QString &text) {
    switch (kind) {
    case AdminLegalDocumentDetailState::Notice::info:
        widgets::CustomSnackBar::showInfo(this, text);
        return;
    case AdminLegalDocumentDetailState::Notice::success:
        widgets::CustomSnackBar::showSuccess(this, text);
        return;
    case AdminLegalDocumentDetailState::Notice::error:
        widgets::CustomSnackBar::showError(this, text);
        return;
    }
}

// Redraws the page from the state on each changed signal. A load hides the whole content, whereas
// an upload or a removal leaves the list in view and acts on the buttons.
void AdminLegalDocumentDetailScreen::showVersions() {
    const bool uploading = _state->uploading();
    const QString &deletingId = _state->deletingId();
    _progress->setVisible(_state->loading());
    _content->setVisible(!_state->loading());
    // Both tiles are set from the state because a click flips a checkable button by itself, even
    // when the state refuses the new language.
    _german->setChecked(_state->language() == QLatin1String("de"));
    _english->setChecked(_state->language() == QLatin1String("en"));
    // Keeps a second upload from being started by a click; the state's upload tests the same flag
    // again.
    _pick->setEnabled(!uploading);
    _pick->setText(activeText(uploading ? "adminLegalUploading" : "adminLegalPick"));
    widgets::clearLayoutNow(_list);
    if (_state->versions().isEmpty()) {
        _list->addWidget(adminCard(new QLabel(activeText("adminLegalNoVersion"))));
    }
    for (const LegalDocumentVersion &version : _state->versions()) {
        AdminListCardSpec spec;
        spec.title = activeText("adminLegalVersionNumber").arg(version.versionNumber);
        spec.lines = {version.fileName,
                      activeText("adminLegalPublished")
                          .arg(adminLegalDate(version.publishedAt), adminLegalSize(version.fileSizeBytes))};
        // Trimming makes a note of nothing but blanks count as none, so the card gets no empty
        // line.
        const QString note = version.notes.value_or(QString()).trimmed();
        if (!note.isEmpty()) {
            spec.lines.append(note);
        }
        spec.badge = adminBadge(activeText(version.isCurrent ? "adminLegalCurrent" : "adminLegalArchive"),
                                version.isCurrent ? AdminStatus::success : AdminStatus::neutral);
        auto *actions = new QWidget;
        auto *row = widgets::newLayout<QHBoxLayout>(actions, {0, 0, 0, 0});
        auto *view = new QToolButton;
        view->setObjectName(QStringLiteral("admin_legal_view_%1").arg(version.versionNumber));
        view->setIcon(widgets::icon(QStringLiteral("picture_as_pdf"), QColor(theme::AppColors::brand), 22));
        view->setToolTip(activeText("adminLegalView"));
        // The icon alone is the same in each row, so the accessible name adds the version title to
        // tell the buttons apart.
        view->setAccessibleName(activeText("adminLegalView") + QLatin1Char(' ') + spec.title);
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("admin_legal_delete_%1").arg(version.versionNumber));
        // The hourglass marks the one row whose version is being deleted.
        remove->setIcon(
            widgets::icon(version.id == deletingId ? QStringLiteral("hourglass_top") : QStringLiteral("delete"),
                          QColor(theme::AppColors::destructive), 22));
        remove->setToolTip(activeText("adminLegalDelete"));
        remove->setAccessibleName(activeText("adminLegalDelete") + QLatin1Char(' ') + spec.title);
        // An empty id means that no removal is running. While one runs, the delete buttons of all
        // rows are off, since the state handles one removal at a time.
        remove->setEnabled(deletingId.isEmpty());
        row->addWidget(view);
        row->addWidget(remove);
        spec.trailing = actions;
        spec.objectName = QStringLiteral("admin_legal_version_%1").arg(version.versionNumber);
        AdminLegalDocumentDetailState *state = _state;
        // The handler copies the version, because a reload replaces the state's list while a
        // preview or removal may still need its entry.
        connect(view, &QToolButton::clicked, state, [state, version] {
            fireAndForget(state->preview(version), kAdminLegalTag, QStringLiteral("preview"));
        });
        connect(remove, &QToolButton::clicked, state,
                [state, version] { fireAndForget(state->remove(version), kAdminLegalTag, QStringLiteral("delete")); });
        _list->addWidget(adminListCard(std::move(spec)));
    }
}

} // namespace quorvel::admin
