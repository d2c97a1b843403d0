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
    return QStringLiteral("description");
}

} // namespace

QString adminLegalTitle(const LegalDocumentDefinition &definition) {
    static const QHash<QString, const char *> keys{{QStringLiteral("privacy_policy"), "adminLegalTitlePrivacy"},
                                                   {QStringLiteral("dpa"), "adminLegalTitleDpa"},
                                                   {QStringLiteral("license_agreement"), "adminLegalTitleLicense"},
                                                   {QStringLiteral("terms"), "adminLegalTitleTerms"},
                                                   {QStringLiteral("tom"), "adminLegalTitleTom"}};
    const auto key = keys.find(definition.key);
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
    return time->toQDateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

QString adminLegalSize(std::optional<qint64> bytes) {
    if (!bytes || *bytes <= 0) {
        return QStringLiteral("-");
    }
    constexpr qint64 megabyte = 1024 * 1024;
    if (*bytes >= megabyte) {
        return QString::number(static_cast<double>(*bytes) / megabyte, 'f', 1) + QStringLiteral(" MB");
    }
    return QString::number(static_cast<double>(*bytes) / 1024, 'f', 0) + QStringLiteral(" KB");
}

// ---- overview ----------------------------------------------------------------------------------

AdminLegalDocumentsScreen::AdminLegalDocumentsScreen(std::shared_ptr<AdminSystemBackend> backend, QWidget *parent)
    : QWidget(parent), _backend(std::move(backend)) {
    setObjectName(QStringLiteral("admin_legal_documents_screen"));
    QVBoxLayout *column = nullptr;
    QWidget *body = adminSystemBusyList(activeText("adminLegalLoading"), &_progress, &_content, &column);
    column->addWidget(adminSectionHeader(activeText("adminLegalManagement")));
    auto *cards = new QWidget;
    _cards = widgets::appendListColumn(column, cards, 12);

    auto *page = new AdminPage(activeText("adminMoreLegal"), true, body, nullptr, this);
    adminMountLoadingPage(this, page, QStringLiteral("admin_legal_refresh"),
                          [this](const QString &reason) { fireAndForget(load(), kAdminLegalTag, reason); });
    showCards();
}

QCoro::Task<void> AdminLegalDocumentsScreen::load() {
    auto alive = _lifetime.token();
    _loading = true;
    showCards();
    QHash<QString, std::optional<LegalDocumentVersion>> current;
    QHash<QString, int> counts;
    for (const LegalDocumentDefinition &definition : legalDocumentDefinitions()) {
        int count = 0;
        try {
            auto all = guarded(alive, _backend->legalVersions(definition.key, std::nullopt));
            count = static_cast<int>((co_await all).size());
        } catch (const CancelledException &) {
            throw;
        } catch (...) {
            // A failed read ends the loading with the message instead of a page that loads forever.
            _loading = false;
            showCards();
            widgets::CustomSnackBar::showError(this, activeText("adminLegalLoadFailed"));
            co_return;
        }
        counts.insert(definition.key, count);
        for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
            std::optional<LegalDocumentVersion> found;
            try {
                auto reading = guarded(alive, _backend->currentLegalVersion(definition.key, language));
                found = co_await reading;
            } catch (const CancelledException &) {
                throw;
            } catch (...) {
                found.reset();
            }
            current.insert(definition.key + QLatin1Char(':') + language, found);
        }
    }
    _current = std::move(current);
    _counts = std::move(counts);
    _loading = false;
    showCards();
}

void AdminLegalDocumentsScreen::showCards() {
    _progress->setVisible(_loading);
    _content->setVisible(!_loading);
    if (_loading) {
        return;
    }
    widgets::clearLayoutNow(_cards);
    for (const LegalDocumentDefinition &definition : legalDocumentDefinitions()) {
        const auto german = _current.value(definition.key + QStringLiteral(":de"));
        const auto english = _current.value(definition.key + QStringLiteral(":en"));
        const std::optional<LegalDocumentVersion> deciding = german ? german : english;
        const bool consent = deciding && deciding->requiresConsent;
        AdminListCardSpec spec;
        spec.leading = adminIconCircle(adminLegalIcon(definition.icon));
        spec.title = adminLegalTitle(definition);
        spec.lines = {adminLegalSummary(german, english),
                      activeText("adminLegalVersionCount").arg(_counts.value(definition.key))};
        spec.badge = adminBadge(activeText(consent ? "adminLegalConsentRequired" : "adminLegalBase"),
                                consent ? AdminStatus::warning : AdminStatus::neutral);
        spec.objectName = QStringLiteral("admin_legal_card_") + definition.key;
        spec.onTap = [this, definition] {
            auto *detail = new AdminLegalDocumentDetailScreen(_backend, definition);
            // The overview reads again once the detail page is gone.
            QPointer<AdminLegalDocumentsScreen> self(this);
            connect(detail, &QObject::destroyed, this, [self] {
                if (self) {
                    fireAndForget(self->load(), kAdminLegalTag, QStringLiteral("after detail"));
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
    : QWidget(parent), _backend(std::move(backend)), _definition(std::move(definition)) {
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

    auto *page = new AdminPage(_definition.title, true, body, nullptr, this);
    adminMountLoadingPage(this, page, QStringLiteral("admin_legal_detail_refresh"),
                          [this](const QString &reason) { fireAndForget(load(), kAdminLegalTag, reason); });

    connect(_german, &QPushButton::clicked, this, [this] { selectLanguage(QStringLiteral("de")); });
    connect(_english, &QPushButton::clicked, this, [this] { selectLanguage(QStringLiteral("en")); });
    connect(_pick, &QPushButton::clicked, this,
            [this] { fireAndForget(upload(), kAdminLegalTag, QStringLiteral("upload")); });
    showVersions();
}

void AdminLegalDocumentDetailScreen::selectLanguage(const QString &language) {
    if (_loading || _uploading || language == _language) {
        showVersions();
        return;
    }
    _language = language;
    fireAndForget(load(), kAdminLegalTag, QStringLiteral("language"));
}

QCoro::Task<void> AdminLegalDocumentDetailScreen::load() {
    auto alive = _lifetime.token();
    _loading = true;
    showVersions();
    try {
        auto reading = guarded(alive, _backend->legalVersions(_definition.key, _language));
        _versions = co_await reading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The list stays as it was; a failed reload after a stored change is not that change's failure.
        widgets::CustomSnackBar::showError(this, activeText("adminLegalLoadFailed"));
    }
    _loading = false;
    showVersions();
}

void AdminLegalDocumentDetailScreen::showVersions() {
    _progress->setVisible(_loading);
    _content->setVisible(!_loading);
    _german->setChecked(_language == QLatin1String("de"));
    _english->setChecked(_language == QLatin1String("en"));
    _pick->setEnabled(!_uploading);
    _pick->setText(activeText(_uploading ? "adminLegalUploading" : "adminLegalPick"));
    widgets::clearLayoutNow(_list);
    if (_versions.isEmpty()) {
        _list->addWidget(adminCard(new QLabel(activeText("adminLegalNoVersion"))));
    }
    for (const LegalDocumentVersion &version : _versions) {
        AdminListCardSpec spec;
        spec.title = activeText("adminLegalVersionNumber").arg(version.versionNumber);
        spec.lines = {version.fileName,
                      activeText("adminLegalPublished")
                          .arg(adminLegalDate(version.publishedAt), adminLegalSize(version.fileSizeBytes))};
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
        view->setAccessibleName(activeText("adminLegalView") + QLatin1Char(' ') + spec.title);
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("admin_legal_delete_%1").arg(version.versionNumber));
        remove->setIcon(
            widgets::icon(version.id == _deletingId ? QStringLiteral("hourglass_top") : QStringLiteral("delete"),
                          QColor(theme::AppColors::destructive), 22));
        remove->setToolTip(activeText("adminLegalDelete"));
        remove->setAccessibleName(activeText("adminLegalDelete") + QLatin1Char(' ') + spec.title);
        remove->setEnabled(_deletingId.isEmpty());
        row->addWidget(view);
        row->addWidget(remove);
        spec.trailing = actions;
        spec.objectName = QStringLiteral("admin_legal_version_%1").arg(version.versionNumber);
        connect(view, &QToolButton::clicked, this,
                [this, version] { fireAndForget(preview(version), kAdminLegalTag, QStringLiteral("preview")); });
        connect(remove, &QToolButton::clicked, this,
                [this, version] { fireAndForget(this->remove(version), kAdminLegalTag, QStringLiteral("delete")); });
        _list->addWidget(adminListCard(std::move(spec)));
    }
}

QCoro::Task<void> AdminLegalDocumentDetailScreen::upload() {
    if (_uploading) {
        co_return;
    }
    auto alive = _lifetime.token();
    auto picking = guarded(alive, _backend->pickPdf());
    const std::optional<AdminPickedFile> file = co_await picking;
    if (!file || file->bytes.isEmpty()) {
        co_return;
    }
    _uploading = true;
    showVersions();
    const QString note = _note->toPlainText().trimmed();
    auto publishing = changeThenReload(
        [this, picked = *file, note](LifetimeGuard::Token alive) -> QCoro::Task<void> {
            auto uploading =
                guarded(alive, _backend->uploadLegalVersion(
                                   picked.bytes, _definition.key, picked.name, _language,
                                   note.isEmpty() ? std::nullopt : std::optional<QString>(note), _definition.title));
            const LegalDocumentVersion published = co_await uploading;
            _note->clear();
            widgets::CustomSnackBar::showSuccess(this, activeText("adminLegalPublished2").arg(published.versionNumber));
        },
        "adminLegalUploadFailed");
    co_await publishing;
    _uploading = false;
    showVersions();
}

QCoro::Task<void> AdminLegalDocumentDetailScreen::remove(LegalDocumentVersion version) {
    if (_versions.size() <= 1) {
        widgets::CustomSnackBar::showInfo(this, activeText("adminLegalLastVersion"));
        co_return;
    }
    if (!_deletingId.isEmpty()) {
        co_return;
    }
    auto alive = _lifetime.token();
    widgets::ConfirmOptions options;
    options.confirmLabel = activeText("adminLegalDelete");
    options.cancelLabel = activeText("adminMaintenanceConfirmCancel");
    options.icon = QStringLiteral("delete_outline");
    options.destructive = true;
    auto asking =
        guarded(alive, widgets::AppConfirmDialog::show(
                           this, activeText("adminLegalDeleteTitle").arg(version.versionNumber),
                           activeText(version.isCurrent ? "adminLegalDeleteCurrent" : "adminLegalDeleteOld"), options));
    if (!co_await asking) {
        co_return;
    }
    _deletingId = version.id;
    showVersions();
    auto removing = changeThenReload(
        [this, version](LifetimeGuard::Token alive) -> QCoro::Task<void> {
            auto deleting = guarded(alive, _backend->deleteLegalVersion(version));
            co_await deleting;
            widgets::CustomSnackBar::showSuccess(this, activeText("adminLegalDeleted").arg(version.versionNumber));
        },
        "adminLegalDeleteFailed");
    co_await removing;
    _deletingId.clear();
    showVersions();
}

QCoro::Task<void>
AdminLegalDocumentDetailScreen::changeThenReload(std::function<QCoro::Task<void>(LifetimeGuard::Token alive)> change,
                                                 const char *failedKey) {
    auto alive = _lifetime.token();
    try {
        auto changing = change(alive);
        co_await changing;
        auto reloading = load();
        co_await reloading;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        widgets::CustomSnackBar::showError(this, activeText(failedKey).arg(adminFailureText(std::current_exception())));
    }
}

QCoro::Task<void> AdminLegalDocumentDetailScreen::preview(LegalDocumentVersion version) {
    auto alive = _lifetime.token();
    try {
        auto downloading = guarded(alive, _backend->downloadLegalVersion(version));
        QByteArray bytes = co_await downloading;
        _backend->showPdf(this, std::move(bytes),
                          _definition.title + QStringLiteral(" | ") +
                              activeText("adminLegalVersionNumber").arg(version.versionNumber));
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        widgets::CustomSnackBar::showError(
            this, activeText("adminLegalPreviewFailed").arg(adminFailureText(std::current_exception())));
    }
}

} // namespace quorvel::admin
