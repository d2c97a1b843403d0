#include "screens/settings/legal_document_screen.h"

#include "generated_l10n/app_localizations.h"
#include "platform/pdf_share.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/app_navigator.h"
#include "screens/core/navigation.h"
#include "screens/export/pdf_preview_screen.h"
#include "screens/export/pdf_viewer.h"
#include "screens/settings/office_look.h"
#include "screens/settings/page_scaffold.h"
#include "services/supabase/legal_document_operations.h"
#include "theme/app_colors.h"
#include "utils/app_log.h"
#include "utils/fire_and_forget.h"
#include "widgets/app_background.h"
#include "widgets/app_dialog.h"
#include "widgets/app_header_bar.h"
#include "widgets/custom_snack_bar.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"
#include "widgets/material_icons.h"
#include "widgets/styled_box.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

const QColor kLegalNavy(theme::AppColors::brand);
const QColor kLegalRevokedRed(theme::AppColors::destructive);
const QColor kLegalMissingRed(theme::AppColors::dangerDisabled);

QString legalText(const char *key) {
    return widgets::kitText(key);
}

QString legalErrorLine(const std::exception_ptr &error) {
    return widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode());
}

std::optional<QString> legalEntryText(const Json &entry, const char *key) {
    if (!entry.is_object() || !entry.contains(key) || !entry[key].is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(entry[key].get<std::string>()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QWidget *legalBusyIndicator(QWidget *parent, const QString &name) {
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    bar->setAccessibleName(name);
    return bar;
}

} // namespace

QString legalDocumentLanguageFor(const QString &languageCode) {
    return languageCode.trimmed().toLower().startsWith(QLatin1String("en")) ? QStringLiteral("en")
                                                                            : QStringLiteral("de");
}

QString legalDocumentTimeText(const Timestamp &time) {
    return time.toQDateTime().toLocalTime().toString(QStringLiteral("dd.MM.yyyy • HH:mm"));
}

// ---- state ----

LegalDocumentScreenState::LegalDocumentScreenState(LegalDocumentBackend &backend, LegalDocumentArguments arguments,
                                                   QObject *parent)
    : QObject(parent), _backend(backend), _arguments(std::move(arguments)) {}

LegalDocumentScreenState::~LegalDocumentScreenState() {
    _lifetime.invalidate();
}

QCoro::Task<void> LegalDocumentScreenState::loadData(std::optional<QString> languageCode) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString language = languageCode ? *languageCode : _loadedLanguage.value_or(QStringLiteral("de"));
    _loading = true;
    _errorText.reset();
    emit changed();

    const std::optional<LegalDocumentDefinition> definition =
        legalDocumentDefinitionForColumn(_arguments.consentColumn);
    const QString assetPath =
        definition && !definition->assetPath.isEmpty() ? definition->assetPath : _arguments.fallbackAssetPath;
    try {
        _pdfBytes = _backend.loadAsset(assetPath);
    } catch (...) {
        appLog(QStringLiteral("[LegalDocumentScreen] fallback load error: ") +
               quorvel::errorText(std::current_exception()));
        _loading = false;
        _errorText = legalText("legalDocOpenFailed");
        emit changed();
        co_return;
    }
    _loading = false;
    emit changed();

    if (!_backend.reachesPublishedDocuments()) {
        co_return;
    }
    try {
        std::optional<LegalDocumentVersion> version;
        if (definition) {
            auto reading = guarded(alive, _backend.currentVersion(definition->key, language));
            version = co_await reading;
        }
        std::optional<QByteArray> downloaded;
        if (version && version->storagePath && !version->storagePath->isEmpty()) {
            auto downloading = guarded(alive, _backend.download(*version));
            downloaded = co_await downloading;
        }
        // The document in force shows as soon as it is here, whatever the consent reads answer.
        if (downloaded) {
            _pdfBytes = *downloaded;
        }
        _currentVersion = version;
        emit changed();
        LegalConsentTimes times;
        if (isMemberMode()) {
            auto readingTimes = guarded(alive, _backend.memberConsentTimes(*_arguments.memberId, language));
            times = co_await readingTimes;
        } else {
            auto readingTimes = guarded(alive, _backend.organizationConsentTimes(_arguments.organizationId, language));
            times = co_await readingTimes;
        }
        auto readingHistory = guarded(alive, readHistory());
        const Json history = co_await readingHistory;
        _acceptedTime = times.value(_arguments.consentColumn);
        _history = history.is_array() ? history : Json::array();
        emit changed();
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The bundled document stays readable; the consent state stays as it was.
        appLog(QStringLiteral("[LegalDocumentScreen] remote enrichment error: ") +
               quorvel::errorText(std::current_exception()));
    }
}

void LegalDocumentScreenState::languageChanged(const QString &uiLanguageCode) {
    const QString language = legalDocumentLanguageFor(uiLanguageCode);
    if (_loadedLanguage == language) {
        return;
    }
    _loadedLanguage = language;
    fireAndForget(loadData(language), QStringLiteral("LegalDocumentScreen"), QStringLiteral("load"));
}

QCoro::Task<Json> LegalDocumentScreenState::readHistory() {
    if (isMemberMode()) {
        return _backend.memberHistory(_arguments.consentColumn, *_arguments.memberId);
    }
    return _backend.organizationHistory(_arguments.consentColumn, _arguments.organizationId);
}

QCoro::Task<bool> LegalDocumentScreenState::runConsentChange(ConsentSteps steps, const char *failureKey) {
    const LifetimeGuard::Token alive = _lifetime.token();
    const QString language = _loadedLanguage.value_or(QStringLiteral("de"));
    _busy = true;
    emit changed();
    bool done = false;
    try {
        auto changing = (this->*steps)(alive, language);
        co_await changing;
        done = true;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        emit failed(legalText(failureKey).arg(legalErrorLine(std::current_exception())));
    }
    _busy = false;
    emit changed();
    co_return done;
}

QCoro::Task<void> LegalDocumentScreenState::acceptSteps(LifetimeGuard::Token alive, QString language) {
    LegalConsentWrite write;
    if (isMemberMode()) {
        auto accepting =
            guarded(alive, _backend.acceptMember(_arguments.consentColumn, language, *_arguments.memberId));
        write = co_await accepting;
    } else {
        auto accepting = guarded(alive, _backend.acceptOrganization(_arguments.consentColumn, language,
                                                                    _arguments.organizationId, _arguments.memberId));
        write = co_await accepting;
    }
    auto reading = guarded(alive, readHistory());
    const Json history = co_await reading;
    // The time the backend keeps, when it tells it: a repeated acceptance keeps the first.
    _acceptedTime = write.acceptedAt.value_or(_backend.clock().now());
    _history = history.is_array() ? history : Json::array();
    emit succeeded(legalText("legalDocConsentGranted"));
}

QCoro::Task<void> LegalDocumentScreenState::revokeSteps(LifetimeGuard::Token alive, QString language) {
    if (isMemberMode()) {
        auto revoking = guarded(alive, _backend.revokeMember(_arguments.consentColumn, language, *_arguments.memberId));
        co_await revoking;
    } else {
        auto revoking = guarded(alive, _backend.revokeOrganization(_arguments.consentColumn, language,
                                                                   _arguments.memberId, _arguments.organizationId));
        co_await revoking;
    }
    auto reading = guarded(alive, readHistory());
    const Json history = co_await reading;
    _history = history.is_array() ? history : Json::array();
    _acceptedTime.reset();
    emit succeeded(legalText("legalDocConsentRevoked"));
}

QCoro::Task<bool> LegalDocumentScreenState::acceptConsent() {
    return runConsentChange(&LegalDocumentScreenState::acceptSteps, "legalDocConsentFailed");
}

QCoro::Task<bool> LegalDocumentScreenState::revokeConsent() {
    return runConsentChange(&LegalDocumentScreenState::revokeSteps, "legalDocRevokeFailed");
}

// ---- screen ----

LegalDocumentScreen::LegalDocumentScreen(LegalDocumentBackend &backend, LegalDocumentArguments arguments,
                                         QWidget *parent)
    : QWidget(parent), _backend(backend), _state(new LegalDocumentScreenState(backend, std::move(arguments), this)) {
    setObjectName(QStringLiteral("legalDocumentScreen"));
    setAttribute(Qt::WA_StyledBackground);
    auto *outer = page_scaffold::pageColumn(this);

    auto *bar = new widgets::AppHeaderBar(_state->arguments().title, this);
    bar->setCenterTitle(false);
    if (auto *adaptive = bar->adaptiveTitle()) {
        QFont font = adaptive->font();
        font.setBold(true);
        adaptive->setFont(font);
    }
    auto *back = widgets::AppHeaderBar::makeButton(QStringLiteral("arrow_back"), legalText("legalDocBack"),
                                                   QStringLiteral("legal_document_back"), bar);
    back->setFixedWidth(40);
    bar->setLeading(back);
    connect(back, &QToolButton::clicked, this, [this] { nav::popTop(this); });
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!_dialog) {
            nav::popTop(this);
        }
    });
    _info = widgets::AppHeaderBar::makeButton(QStringLiteral("info_outline"), legalText("legalDocConsentInfo"),
                                              QStringLiteral("legal_document_consent_info"), bar);
    bar->addAction(_info);
    connect(_info, &QToolButton::clicked, this, [this] { showConsentInfoDialog(); });
    _share = widgets::AppHeaderBar::makeButton(QStringLiteral("share"), legalText("legalDocShare"),
                                               QStringLiteral("legal_document_share"), bar);
    bar->addAction(_share);
    connect(_share, &QToolButton::clicked, this,
            [this] { fireAndForget(runShare(), QStringLiteral("LegalDocumentScreen"), QStringLiteral("share")); });
    outer->addWidget(bar);

    // The consent is given where the document is read, not only behind the header's info.
    auto *consentBar = new QFrame(this);
    consentBar->setObjectName(QStringLiteral("legal_document_consent_bar"));
    auto *consentRow = widgets::newLayout<QHBoxLayout>(consentBar, {16, 8, 16, 8}, 12);
    _consentLine = new QLabel(consentBar);
    _consentLine->setObjectName(QStringLiteral("legal_document_consent_line"));
    _consentLine->setWordWrap(true);
    consentRow->addWidget(_consentLine, 1);
    _pageAction = widgets::AppPopup::makePrimaryButton(legalText("legalDocAccept"));
    _pageAction->setParent(consentBar);
    _pageAction->setObjectName(QStringLiteral("legal_document_page_action"));
    connect(_pageAction, &QPushButton::clicked, this, [this] { runConsentAction(); });
    consentRow->addWidget(_pageAction);
    outer->addWidget(consentBar);

    auto *bodyHost = new QWidget(this);
    _body = new QStackedLayout(bodyHost);
    _progress = new QWidget(bodyHost);
    auto *progressColumn = new QVBoxLayout(_progress);
    progressColumn->addStretch();
    progressColumn->addWidget(legalBusyIndicator(_progress, legalText("legalDocLoading")), 0, Qt::AlignHCenter);
    progressColumn->addStretch();
    _body->addWidget(_progress);

    _error = new QWidget(bodyHost);
    _error->setObjectName(QStringLiteral("legal_document_error"));
    auto *errorColumn = new QVBoxLayout(_error);
    errorColumn->addStretch();
    auto *errorIcon = new QLabel(_error);
    errorIcon->setPixmap(widgets::iconPixmap(QStringLiteral("error_outline"), kLegalRevokedRed, 40));
    errorIcon->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorIcon);
    _errorLabel = new QLabel(_error);
    _errorLabel->setObjectName(QStringLiteral("legal_document_error_text"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    errorColumn->addWidget(_errorLabel);
    auto *reload = widgets::AppPopup::makePrimaryButton(legalText("legalDocReload"));
    reload->setObjectName(QStringLiteral("legal_document_reload"));
    reload->setAccessibleName(legalText("legalDocReload"));
    connect(reload, &QPushButton::clicked, this, [this] {
        fireAndForget(_state->loadData(), QStringLiteral("LegalDocumentScreen"), QStringLiteral("reload"));
    });
    errorColumn->addWidget(reload, 0, Qt::AlignHCenter);
    errorColumn->addStretch();
    _body->addWidget(_error);

    _viewerHost = new QWidget(bodyHost);
    auto *viewerColumn = widgets::newLayout<QVBoxLayout>(_viewerHost, {0, 0, 0, 0});
    _viewer = new ZoomablePdfViewer(backend.rasterizer(), QByteArray(), _viewerHost);
    _viewer->setDocumentTitle(_state->arguments().title);
    viewerColumn->addWidget(_viewer);
    _body->addWidget(_viewerHost);
    outer->addWidget(widgets::AppBackground::wrapInStatusBanners(bodyHost), 1);

    connect(_state, &LegalDocumentScreenState::changed, this, [this] { refresh(); });
    connect(_state, &LegalDocumentScreenState::succeeded, this, [this](const QString &message) {
        if (_dialog) {
            _dialog->closeWith(QVariant());
        }
        widgets::CustomSnackBar::showSuccess(this, message);
    });
    connect(_state, &LegalDocumentScreenState::failed, this,
            [this](const QString &message) { widgets::CustomSnackBar::showError(this, message); });
    refresh();
    _state->languageChanged(widgets::KitEnvironment::languageCode());
}

LegalDocumentScreen::~LegalDocumentScreen() {
    _lifetime.invalidate();
    emit closed();
}

void LegalDocumentScreen::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        _state->languageChanged(widgets::KitEnvironment::languageCode());
    }
}

void LegalDocumentScreen::refresh() {
    const LegalDocumentScreenState &s = *_state;
    if (s.loading()) {
        _body->setCurrentWidget(_progress);
    } else if (s.errorText()) {
        _errorLabel->setText(*s.errorText());
        _body->setCurrentWidget(_error);
    } else {
        if (_shownBytes != s.pdfBytes()) {
            _shownBytes = s.pdfBytes();
            _viewer->setBytes(_shownBytes);
        }
        _body->setCurrentWidget(_viewerHost);
    }
    _share->setEnabled(!s.pdfBytes().isEmpty());
    const bool missing = !s.acceptedTime().has_value();
    _info->setIcon(widgets::icon(QStringLiteral("info_outline"), missing ? kLegalMissingRed : QColor(Qt::white)));
    _info->setProperty("consentMissing", missing);
    if (_dialogAction) {
        _dialogAction->setEnabled(!s.busy());
        _dialogAction->setText(missing ? legalText("legalDocAccept") : legalText("legalDocRevokeConsent"));
        _dialogAction->setAccessibleName(_dialogAction->text());
    }
    QString line = s.acceptedTime() ? legalText("legalDocAcceptedOn").arg(legalDocumentTimeText(*s.acceptedTime()))
                                    : legalText("legalDocNoConsent");
    if (s.currentVersion()) {
        line = legalText("legalDocVersion").arg(s.currentVersion()->versionNumber) + QStringLiteral(" · ") + line;
    }
    _consentLine->setText(line);
    _pageAction->setEnabled(!s.busy() && !s.loading());
    _pageAction->setText(missing ? legalText("legalDocAccept") : legalText("legalDocRevokeConsent"));
    _pageAction->setAccessibleName(_pageAction->text());
}

void LegalDocumentScreen::runConsentAction() {
    if (_state->busy()) {
        return;
    }
    if (_state->acceptedTime()) {
        fireAndForget(runRevoke(), QStringLiteral("LegalDocumentScreen"), QStringLiteral("revoke"));
    } else {
        fireAndForget(runAccept(), QStringLiteral("LegalDocumentScreen"), QStringLiteral("accept"));
    }
}

QWidget *LegalDocumentScreen::buildDialogContent() {
    const LegalDocumentScreenState &s = *_state;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("legal_document_consent_content"));
    auto *column = widgets::newLayout<QVBoxLayout>(content, {0, 0, 0, 0}, 10);
    QString heading = s.arguments().title;
    if (s.currentVersion()) {
        heading += QStringLiteral(" · ") + legalText("legalDocVersion").arg(s.currentVersion()->versionNumber);
    }
    auto *title = new QLabel(heading, content);
    title->setObjectName(QStringLiteral("legal_document_consent_heading"));
    title->setWordWrap(true);
    office::setOfficeText(title, "navy-bold");
    column->addWidget(title);
    column->addWidget(new QLabel(legalText("legalDocCurrentStatus"), content));
    auto *status =
        new QLabel(s.acceptedTime() ? legalText("legalDocAcceptedOn").arg(legalDocumentTimeText(*s.acceptedTime()))
                                    : legalText("legalDocNoConsent"),
                   content);
    status->setObjectName(QStringLiteral("legal_document_consent_status"));
    status->setWordWrap(true);
    column->addWidget(status);
    if (s.history().is_array() && !s.history().empty()) {
        auto *historyTitle = new QLabel(legalText("legalDocHistory"), content);
        office::setOfficeText(historyTitle, "bold");
        column->addWidget(historyTitle);
        bool first = true;
        for (const Json &entry : s.history()) {
            if (!first) {
                auto *line = new QFrame(content);
                line->setFrameShape(QFrame::HLine);
                line->setObjectName(QStringLiteral("legal_document_history_divider"));
                column->addWidget(line);
            }
            first = false;
            const bool accepted = legalEntryText(entry, "action") == QStringLiteral("accepted");
            auto *row = new QWidget(content);
            row->setObjectName(QStringLiteral("legal_document_history_entry"));
            auto *rowLayout = widgets::newLayout<QHBoxLayout>(row, {0, 0, 0, 0});
            auto *icon = new QLabel(row);
            const QColor tint = accepted ? kLegalNavy : kLegalRevokedRed;
            QPixmap mark =
                widgets::iconPixmap(accepted ? QStringLiteral("check_circle") : QStringLiteral("cancel"), tint, 20);
            if (mark.isNull()) {
                mark = widgets::iconPixmap(accepted ? QStringLiteral("check_circle_outline") : QStringLiteral("close"),
                                           tint, 20);
            }
            icon->setPixmap(mark);
            rowLayout->addWidget(icon, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            auto *label = new QLabel(accepted ? legalText("legalDocAccepted") : legalText("legalDocRevoked"), row);
            office::setOfficeText(label, "semibold");
            texts->addWidget(label);
            QString when = QStringLiteral("–");
            if (const auto created = legalEntryText(entry, "created_at")) {
                if (const auto time = Timestamp::tryParse(*created)) {
                    when = legalDocumentTimeText(*time);
                }
            }
            auto *detail = new QLabel(
                legalEntryText(entry, "member_name").value_or(QStringLiteral("–")) + QStringLiteral(" • ") + when, row);
            detail->setObjectName(QStringLiteral("legal_document_history_detail"));
            office::setOfficeText(detail, "muted");
            texts->addWidget(detail);
            rowLayout->addLayout(texts, 1);
            column->addWidget(row);
        }
    }
    const bool missing = !s.acceptedTime().has_value();
    _dialogAction = widgets::AppPopup::makePrimaryButton(missing ? legalText("legalDocAccept")
                                                                 : legalText("legalDocRevokeConsent"));
    _dialogAction->setObjectName(QStringLiteral("legal_document_consent_action"));
    const QPixmap actionIcon =
        widgets::iconPixmap(missing ? QStringLiteral("check") : QStringLiteral("block"), QColor(Qt::white), 18);
    _dialogAction->setIcon(actionIcon.isNull() ? widgets::icon(missing ? QStringLiteral("check_circle_outline")
                                                                       : QStringLiteral("lock_outline"),
                                                               QColor(Qt::white), 18)
                                               : QIcon(actionIcon));
    _dialogAction->setAccessibleName(_dialogAction->text());
    _dialogAction->setEnabled(!s.busy());
    connect(_dialogAction, &QPushButton::clicked, this, [this] { runConsentAction(); });
    column->addWidget(_dialogAction);
    QPointer<QPushButton> action(_dialogAction);
    connect(content, &QObject::destroyed, this, [this, action] {
        if (!action || action == _dialogAction) {
            _dialogAction = nullptr;
        }
    });
    return content;
}

void LegalDocumentScreen::showConsentInfoDialog() {
    if (_dialog) {
        return;
    }
    widgets::InfoOptions options;
    options.icon = QStringLiteral("info_outline");
    options.content = buildDialogContent();
    options.closeLabel = legalText("legalDocClose");
    _dialog = widgets::AppInfoDialog::open(this, legalText("legalDocConsentStatus"), options);
}

QCoro::Task<void> LegalDocumentScreen::runAccept() {
    auto accepting = guarded(_lifetime.token(), _state->acceptConsent());
    co_await accepting;
}

QCoro::Task<void> LegalDocumentScreen::runRevoke() {
    return page_scaffold::confirmThen(this, _lifetime.token(), legalText("legalDocRevokeTitle"),
                                      legalText("legalDocRevokeMessage").arg(_state->arguments().title),
                                      legalText("legalDocRevoke"), legalText("legalDocCancel"),
                                      [state = _state] { return state->revokeConsent(); });
}

QCoro::Task<void> LegalDocumentScreen::runShare() {
    const LifetimeGuard::Token alive = _lifetime.token();
    try {
        PdfDocumentShare *share = _backend.share();
        if (!share) {
            throw PdfShareFailed(QStringLiteral("Sharing is not available on this device."),
                                 PdfShareFailed::writeFailed);
        }
        auto sharing =
            guarded(alive, share->sharePdf(_state->pdfBytes(), _state->arguments().title + QStringLiteral(".pdf"),
                                           QPointer<QWidget>(window())));
        co_await sharing;
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        widgets::CustomSnackBar::showError(
            this, legalText("legalDocShareFailed").arg(legalErrorLine(std::current_exception())));
    }
}

// ---- preview ----

QCoro::Task<void> openLatestLegalDocumentPreview(QPointer<QWidget> context, LegalDocumentBackend &backend,
                                                 QString documentKey, QString title) {
    const QString language =
        legalDocumentLanguageFor(context ? widgets::KitEnvironment::languageCode() : QStringLiteral("de"));
    QByteArray bytes;
    try {
        const std::optional<LegalDocumentDefinition> definition = legalDocumentDefinitionForKey(documentKey);
        auto reading = backend.currentVersion(documentKey, language);
        const std::optional<LegalDocumentVersion> version = co_await reading;
        QString assetPath;
        if (version && version->fallbackAssetPath && !version->fallbackAssetPath->isEmpty()) {
            assetPath = *version->fallbackAssetPath;
        } else if (definition) {
            assetPath = definition->assetPath;
        }
        if (version && version->storagePath && !version->storagePath->isEmpty()) {
            auto downloading = backend.download(*version);
            bytes = co_await downloading;
        } else if (assetPath.isEmpty()) {
            throw StateError(QStringLiteral("No legal document version available for ") + documentKey);
        } else {
            bytes = backend.loadAsset(assetPath);
        }
    } catch (...) {
        if (context) {
            widgets::CustomSnackBar::showError(context, legalText("legalDocOpenFailed"));
        }
        co_return;
    }
    if (!context) {
        co_return;
    }
    // The preview runs on its own; this call ends once it is shown.
    fireAndForget(PdfPreviewLauncher::openBytes(context, backend.rasterizer(), backend.share(), bytes, title, true),
                  QStringLiteral("LegalDocumentPreview"), QStringLiteral("preview"));
}

} // namespace quorvel
