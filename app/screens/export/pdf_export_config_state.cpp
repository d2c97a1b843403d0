/*
 * Holds the choices for one game's protocol PDF and carries out the work behind the screen:
 * loading, saving, previewing, exporting and leaving. Values live in memory in _switches, _orders
 * and _panels; setters change them and emit changed, and writeSettings() stores the full set.
 * Preview, export and back each save first, then the preview gathers the game's data for a
 * generated PDF while the other two end in closeWith(). _busy keeps a second preview or an export
 * from starting during a preview, and _closing stops later actions once the screen is on its way
 * out. Asynchronous reads are tied to _lifetime, which dispose() invalidates.
 */
#include "screens/export/pdf_export_config_state.h"

#include "platform/preference_reads.h"
#include "screens/auth/sign_in_context.h"
#include "services/accounts/account_session.h"
#include "services/core/service_errors.h"
#include "services/export/protocol_batch_export.h"
#include "services/export/protocol_export_settings.h"
#include "utils/app_log.h"
#include "widgets/friendly_error.h"
#include "widgets/kit_environment.h"

namespace quorvel {

namespace {

// Which stored category each place on the screen shows: places 1..5 hold categories 1, 3, 2, 5, 4.
constexpr std::array<int, 5> kPdfStatePlaceCategory = {1, 3, 2, 5, 4};

// Switches in this list count as on everywhere: switchValue() returns true for them,
// switchChangeable() refuses them, and the exported map sets them to true regardless of what
// _switches holds.
const QStringList &pdfStateFixedSwitches() {
    return ProtocolExportSettingsService::unstoredSwitches();
}

// The first-panel switch that a column panel depends on.
QString pdfStatePanelSwitch(PdfColumnPanel panel) {
    switch (panel) {
    case PdfColumnPanel::responsibles:
        return QStringLiteral("exportResponsibles");
    case PdfColumnPanel::log:
        return QStringLiteral("exportEventLog");
    case PdfColumnPanel::checkins:
        return QStringLiteral("exportCheckinCheckoutLogs");
    }
    return {};
}

// A part the protocol can do without: a failed read is logged and leaves the part empty, while a
// closed screen's cancellation goes on up.
template <typename T> QCoro::Task<T> pdfOptionalPart(QCoro::Task<T> read, const char *part) {
    try {
        T value = co_await read;
        co_return value;
    } catch (const CancelledException &) {
        throw;
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[ERROR] preview ") + QLatin1String(part) + QStringLiteral(": ") +
               QString::fromUtf8(error.what()));
    }
    co_return T{};
}

} // namespace

// Fills in the defaults straight away, so the getters have values before loadSettings() has run.
// It also enters the known keys, which switchChangeable() uses to reject names it does not know.
PdfExportConfigState::PdfExportConfigState(PdfExportEnvironment &env, QString gameId, QObject *parent)
    : QObject(parent), _env(env), _gameId(std::move(gameId)) {
    for (const auto &entry : ProtocolExportSettingsService::switches()) {
        _switches.insert(entry.mapKey, entry.defaultValue);
    }
    for (int i = 0; i < 3; ++i) {
        _orders[size_t(i)] = ProtocolExportSettingsService::columnOrders()[size_t(i)].defaultValue;
    }
}

PdfExportConfigState::~PdfExportConfigState() {
    // Covers a state that is destroyed without dispose() having been called. Nothing is saved on
    // this path.
    _lifetime.invalidate();
    _result->setValue(std::nullopt);
}

void PdfExportConfigState::dispose() {
    if (_disposed) {
        return;
    }
    // The flag is set first so that a second call neither saves again nor touches the result.
    _disposed = true;
    _lifetime.invalidate();
    // The disposal's save; its failure changes nothing.
    try {
        // The screen calls dispose() from its destructor, where an escaping exception would end
        // the program. A failed save is therefore caught and logged.
        writeSettings();
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[ERROR] PdfExportConfigScreen dispose save: ") + QString::fromUtf8(error.what()));
    }
    _result->setValue(std::nullopt);
}

// Expects a place from 1 to 5 and does not check it. Place 4 reads index 3 of the table and gives
// category 5, the check-ins.
int PdfExportConfigState::placeCategory(int place) {
    return kPdfStatePlaceCategory[size_t(place - 1)];
}

bool PdfExportConfigState::switchValue(const QString &mapKey) const {
    if (pdfStateFixedSwitches().contains(mapKey)) {
        return true;
    }
    return _switches.value(mapKey, false);
}

const QStringList &PdfExportConfigState::columnOrder(PdfColumnPanel panel) const {
    return _orders[size_t(panel)];
}

// Expansion is stored by category, so a panel keeps its saved state even if its place on screen
// changes. Place 2 maps to category 3 and reads _panels[2].
bool PdfExportConfigState::panelExpanded(int place) const {
    return _panels[size_t(placeCategory(place) - 1)];
}

bool PdfExportConfigState::panelDisabled(PdfColumnPanel panel) const {
    return !switchValue(pdfStatePanelSwitch(panel));
}

// Decides whether the member may change a switch at present. The checks go from general to
// specific: fixed or unknown keys first, then the panel the column belongs to, then single
// switches that depend on another. setSwitch() asks again, so the rule holds even for a call that
// arrives after the checkbox was drawn.
bool PdfExportConfigState::switchChangeable(const QString &mapKey) const {
    if (pdfStateFixedSwitches().contains(mapKey) || !_switches.contains(mapKey)) {
        return false;
    }
    // Lists the columns that lock when their panel is disabled. The four columns marked as
    // required in the screen's tables, such as showRealTime and showCheckinTime, are not in it.
    static const QHash<QString, PdfColumnPanel> columnSwitches = {
        {QStringLiteral("showResponsibleAbbreviation"), PdfColumnPanel::responsibles},
        {QStringLiteral("showResponsibleName"), PdfColumnPanel::responsibles},
        {QStringLiteral("showResponsiblePhone"), PdfColumnPanel::responsibles},
        {QStringLiteral("showResponsibleSignature"), PdfColumnPanel::responsibles},
        {QStringLiteral("showGameTime"), PdfColumnPanel::log},
        {QStringLiteral("showReporter"), PdfColumnPanel::log},
        {QStringLiteral("showRadioPartner"), PdfColumnPanel::log},
        {QStringLiteral("showAttachmentColumn"), PdfColumnPanel::log},
        {QStringLiteral("showCheckinEventType"), PdfColumnPanel::checkins},
        {QStringLiteral("showCheckinPosition"), PdfColumnPanel::checkins},
        {QStringLiteral("showCheckinPositionNumber"), PdfColumnPanel::checkins},
        {QStringLiteral("showCheckinMember"), PdfColumnPanel::checkins},
        {QStringLiteral("showCheckinSource"), PdfColumnPanel::checkins},
    };
    const auto it = columnSwitches.find(mapKey);
    if (it != columnSwitches.end() && panelDisabled(*it)) {
        return false;
    }
    if (mapKey == QLatin1String("showResponsiblePhone")) {
        return switchValue(QStringLiteral("showResponsibleName"));
    }
    if (mapKey == QLatin1String("showReporterAbbreviation")) {
        return switchValue(QStringLiteral("showReporter"));
    }
    if (mapKey == QLatin1String("showExporterDescriptionInSignature")) {
        return switchValue(QStringLiteral("exportSignatureField"));
    }
    return true;
}

bool PdfExportConfigState::setSwitch(const QString &mapKey, bool value) {
    if (!switchChangeable(mapKey)) {
        return false;
    }
    _switches[mapKey] = value;
    // The one dependent write: no phone without the responsible person.
    if (mapKey == QLatin1String("showResponsibleName") && !value) {
        // Turning the responsible person back on does not restore the phone column; it stays off
        // until ticked again. This write goes past switchChangeable(), which would already refuse
        // the phone key here.
        _switches[QStringLiteral("showResponsiblePhone")] = false;
    }
    emit changed();
    return true;
}

// Takes positions as the list model reports them: the old index, and the row before which the item
// was dropped. Moves in a disabled panel or from an index outside the order are dropped without a
// signal.
void PdfExportConfigState::moveColumn(PdfColumnPanel panel, int oldIndex, int newIndex) {
    if (panelDisabled(panel)) {
        return;
    }
    QStringList &order = _orders[size_t(panel)];
    if (oldIndex < 0 || oldIndex >= order.size()) {
        return;
    }
    // Removing the item shifts everything behind it up by one, so a downward move needs a
    // correction. With a, b, c, d and a move from 0 to 3, the target becomes 2, and the order ends
    // as b, c, a, d. An upward move needs none.
    if (oldIndex < newIndex) {
        newIndex -= 1;
    }
    const QString id = order.takeAt(oldIndex);
    // The size is taken after the removal, so the upper bound is the end of the shortened list and
    // the insert then appends.
    order.insert(qBound(0, newIndex, int(order.size())), id);
    emit changed();
}

void PdfExportConfigState::togglePanel(int place) {
    const size_t category = size_t(placeCategory(place) - 1);
    _panels[category] = !_panels[category];
    // The signal comes before the save, so the panel opens or closes even when storing fails.
    emit changed();
    try {
        writeSettings();
    } catch (const std::exception &error) {
        // A failed save after a panel toggle is ignored; the screen goes on.
        appLog(QStringLiteral("[ERROR] PdfExportConfigScreen panel save: ") + QString::fromUtf8(error.what()));
    }
}

// Reads the stored values over the defaults and ends the loading phase. It runs synchronously, and
// its closing signal makes the screen build its panels before this method returns.
void PdfExportConfigState::loadSettings() {
    PreferencesStore &prefs = _env.preferences();
    for (const auto &entry : ProtocolExportSettingsService::switches()) {
        _switches[entry.mapKey] = preference::readBool(prefs, entry.preferenceKey).value_or(entry.defaultValue);
    }
    for (int i = 0; i < 3; ++i) {
        const auto &entry = ProtocolExportSettingsService::columnOrders()[size_t(i)];
        std::optional<QStringList> stored;
        try {
            // A value stored under this key with a different type is treated like a missing one,
            // so the default order applies instead of the load failing.
            stored = prefs.getStringList(entry.preferenceKey);
        } catch (const PreferenceTypeError &) {
            stored.reset();
        }
        // An empty stored order keeps the default; any other is used as stored.
        _orders[size_t(i)] = stored && !stored->isEmpty() ? *stored : entry.defaultValue;
    }
    for (int category = 1; category <= 5; ++category) {
        _panels[size_t(category - 1)] =
            preference::readBool(prefs, QStringLiteral("pdf_category_%1_expanded").arg(category)).value_or(false);
    }
    // Cleared before the signal, because the screen's rebuild() checks loading() and would
    // otherwise go back to its loading page.
    _loading = false;
    emit changed();
}

// Stores all switches, orders and panel states, not just the one that changed. The first key that
// cannot be stored throws, and those written before it stay written. Callers decide what that
// means: preview() and exportSettings() stop, while back(), togglePanel() and dispose() log it and
// carry on.
void PdfExportConfigState::writeSettings() {
    PreferencesStore &prefs = _env.preferences();
    const auto written = [](bool ok, const QString &key) {
        if (!ok) {
            throw StateError(QStringLiteral("The export setting %1 could not be stored").arg(key));
        }
    };
    for (const auto &entry : ProtocolExportSettingsService::switches()) {
        written(prefs.setBool(entry.preferenceKey, _switches.value(entry.mapKey, entry.defaultValue)),
                entry.preferenceKey);
    }
    for (int i = 0; i < 3; ++i) {
        const auto &entry = ProtocolExportSettingsService::columnOrders()[size_t(i)];
        written(prefs.setStringList(entry.preferenceKey, _orders[size_t(i)]), entry.preferenceKey);
    }
    for (int category = 1; category <= 5; ++category) {
        const QString key = QStringLiteral("pdf_category_%1_expanded").arg(category);
        written(prefs.setBool(key, _panels[size_t(category - 1)]), key);
    }
}

// Fetches the comment early so that _gamedayCommentText can stand in later. preview() and
// exportSettings() read it again and use this copy when their own read returns no comment.
QCoro::Task<void> PdfExportConfigState::loadGamedayComment() {
    const LifetimeGuard::Token alive = _lifetime.token();
    std::optional<QString> comment;
    try {
        auto reading = guarded(alive, _env.sources().getGameGamedayComment(_gameId));
        comment = co_await reading;
    } catch (const CancelledException &) {
        throw;
    } catch (const std::exception &) {
        // Without the comment the text stays empty; nothing is shown.
        co_return;
    }
    // A comment that arrives while the screen is closing is dropped, so no rebuild is set off on a
    // page about to be popped.
    if (!_closing) {
        _gamedayCommentText = comment.value_or(QString());
        emit changed();
    }
}

// Builds the settings map used both for the preview and as the result of the export. Values are
// first collected in any order and then copied key by key as mapKeyOrder() lists them. A new entry
// must therefore be added to that list as well, or it will not reach the map.
Json PdfExportConfigState::exportSettingsMap(const QString &commentText) const {
    Json values = Json::object();
    for (const auto &entry : ProtocolExportSettingsService::switches()) {
        values[entry.mapKey.toStdString()] = _switches.value(entry.mapKey, entry.defaultValue);
    }
    // Comes after the loop over the switches so that the fixed ones end up true whatever that loop
    // wrote for them.
    for (const QString &key : pdfStateFixedSwitches()) {
        values[key.toStdString()] = true;
    }
    for (int i = 0; i < 3; ++i) {
        Json list = Json::array();
        for (const QString &id : _orders[size_t(i)]) {
            list.push_back(id.toStdString());
        }
        values[ProtocolExportSettingsService::columnOrders()[size_t(i)].mapKey.toStdString()] = list;
    }
    values["gamedayCommentText"] = commentText.toStdString();
    // The protocol is a German document whatever the interface's language.
    values["gamedayCommentSectionTitle"] = "Kommentar";
    Json map = Json::object();
    for (const QString &key : ProtocolExportSettingsService::mapKeyOrder()) {
        map[key.toStdString()] = values[key.toStdString()];
    }
    return map;
}

void PdfExportConfigState::setBusy(bool busy) {
    _busy = busy;
    emit busyChanged();
}

// Saves the choices, gathers the protocol's data one read after another and emits the finished PDF
// through previewReady. Game, logs, units, members and the comment are required, and an error in
// any of them ends the preview with a message. Check-ins, competition and reporter names go
// through pdfOptionalPart() and may be absent. After each read _closing is checked, since the
// member can leave while it is under way.
QCoro::Task<void> PdfExportConfigState::preview() {
    if (_busy || _closing) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    PdfExportEnvironment &env = _env;
    const QString gameId = _gameId;
    setBusy(true);
    // The environment goes with the screen: each read ends a closed screen's preview, and one that
    // was left for the export ends after it.
    try {
        // Inside the try block, so a failed save is reported like a failed read and no preview is
        // made.
        writeSettings();
        auto gameRead = guarded(alive, env.getGame(gameId));
        // The game comes first because later reads need its organizationId and competitionId.
        const Game game = co_await gameRead;
        if (_closing) {
            co_return;
        }
        auto logsRead = guarded(alive, env.getGameLogs(gameId));
        const std::vector<GameLog> logs = co_await logsRead;
        if (_closing) {
            co_return;
        }
        auto unitsRead = guarded(alive, env.sources().getGameUnitsLocalFirst(gameId, game.organizationId));
        const std::vector<GameUnit> units = co_await unitsRead;
        if (_closing) {
            co_return;
        }
        auto membersRead = guarded(alive, env.sources().getMembersLocalFirst(game.organizationId));
        const std::vector<Member> members = co_await membersRead;
        if (_closing) {
            co_return;
        }
        auto commentRead = guarded(alive, env.sources().getGameGamedayComment(gameId));
        std::optional<QString> comment = co_await commentRead;
        if (_closing) {
            co_return;
        }
        const QString commentText = comment.value_or(_gamedayCommentText);

        // The protocol goes on without its check-in table rows.
        auto checkinsRead = pdfOptionalPart(
            guarded(alive, env.sources().getPositionCheckinLogsForGame(gameId, game.organizationId)), "check-ins");
        QList<Json> checkins = co_await checkinsRead;
        if (_closing) {
            co_return;
        }
        std::optional<Competition> competition;
        // A game without a competition, or with an empty id, skips the read and leaves the
        // competition unset.
        if (game.competitionId && !game.competitionId->isEmpty()) {
            auto competitionRead =
                pdfOptionalPart(guarded(alive, env.sources().getCompetition(*game.competitionId)), "competition");
            competition = co_await competitionRead;
        }
        if (_closing) {
            co_return;
        }

        // Reporters the club's members lack (the game's guests) print by their names.
        auto reportersRead =
            pdfOptionalPart(guarded(alive, env.sources().getGameReporterNames(gameId)), "reporter names");
        const QHash<QString, QString> reporters = co_await reportersRead;
        if (_closing) {
            co_return;
        }

        ProtocolPdfRequest request;
        for (const Member &member : members) {
            request.memberNames.insert(member.id, member.firstName + QLatin1Char(' ') + member.lastName);
            request.members.push_back(member);
        }
        // Member names were entered first and take precedence; a reporter's name is added only
        // when the id has none yet.
        for (auto it = reporters.cbegin(); it != reporters.cend(); ++it) {
            if (!request.memberNames.contains(it.key())) {
                request.memberNames.insert(it.key(), it.value());
            }
        }
        // The exporter is the signed-in member only: another member's name never goes into the
        // signature line or the audit entry.
        const std::optional<QString> memberId = env.account().member().storedMemberId();
        // Without a stored member id, or when the id is not among the club's members, no exporter
        // is assigned here.
        if (memberId) {
            for (const Member &member : members) {
                if (member.id == *memberId) {
                    request.exporter = member;
                    break;
                }
            }
        }
        request.checkins = std::move(checkins);
        request.competition = std::move(competition);
        // The map is built from the switches as they stand now, after the reads, so a change made
        // while the preview was loading is still included.
        request.settings = exportSettingsMap(commentText);
        request.game = game;
        request.logs = QList<GameLog>(logs.begin(), logs.end());
        request.gameUnits = QList<GameUnit>(units.begin(), units.end());
        request.writeAuditLog = true;
        auto generating = guarded(alive, env.generateProtocolPdf(std::move(request)));
        QByteArray bytes = co_await generating;
        if (!_closing) {
            emit previewReady(bytes);
        }
    } catch (const CancelledException &) {
        throw;
    } catch (...) {
        // The exception is captured as a pointer because this handler accepts any type, and
        // friendlyErrorText() turns it into a message in the interface's language.
        const std::exception_ptr error = std::current_exception();
        if (!_closing) {
            emit failed(widgets::kitText("pdfConfigPreviewError") +
                        widgets::friendlyErrorText(error, widgets::KitEnvironment::languageCode()));
        }
    }
    // Reached after success and after a reported error. A cancellation leaves through the rethrow
    // above and an early return skips this too, since then the screen is closing or gone.
    if (!_closing) {
        setBusy(false);
    }
}

// Saves, fetches the latest comment and closes the screen with the settings map as its result. It
// produces no PDF itself.
QCoro::Task<void> PdfExportConfigState::exportSettings() {
    if (_busy || _closing) {
        co_return;
    }
    const LifetimeGuard::Token alive = _lifetime.token();
    // Closed once, with one result: a second tap or the back action meanwhile does nothing.
    _closing = true;
    try {
        writeSettings();
        auto commentRead = guarded(alive, _env.sources().getGameGamedayComment(_gameId));
        const std::optional<QString> comment = co_await commentRead;
        closeWith(exportSettingsMap(comment.value_or(_gamedayCommentText)));
    } catch (const CancelledException &) {
        throw;
    } catch (const std::exception &error) {
        // The screen stays open and shows nothing.
        appLog(QStringLiteral("[ERROR] exportSettings: ") + QString::fromUtf8(error.what()));
        // Reopens the way for another export, a preview or the back action, which would all return
        // at once if the flag stayed set.
        _closing = false;
    }
}

// Unlike preview() and exportSettings(), this does not look at _busy, so the member can leave
// during a running preview. That preview notices _closing after its current read and stops without
// a signal.
QCoro::Task<void> PdfExportConfigState::back() {
    if (_closing) {
        co_return;
    }
    _closing = true;
    try {
        writeSettings();
    } catch (const std::exception &error) {
        // The choices stay in memory for this session; the member still gets out.
        appLog(QStringLiteral("[ERROR] PdfExportConfigScreen back save: ") + QString::fromUtf8(error.what()));
    }
    // An empty result tells the caller that the screen was left without an export.
    closeWith(std::nullopt);
    co_return;
}

// The result is set before closed is emitted, because that signal makes the screen pop itself and
// whoever waits for it must find the value in place.
void PdfExportConfigState::closeWith(Result result) {
    _closing = true;
    _result->setValue(std::move(result));
    emit closed();
}

} // namespace quorvel
