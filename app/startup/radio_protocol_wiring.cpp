/*
 * Builds the radio protocol screen from the application's services and opens it as the hub.
 * radioWiringContext packs the repository, the recording service and a set of callbacks into one
 * shared context, and makeRadioProtocolScreen hands that context to a new screen.
 * openRadioProtocolHub first settles whether the member may manage radio names, which can suspend,
 * and then pushes the screen if the opening widget still exists.
 */
#include "startup/radio_protocol_wiring.h"

#include "platform/preference_reads.h"
#include "platform/preferences_store.h"
#include "platform/radio_recorder.h"
#include "screens/auth/sign_in_context.h"
#include "screens/core/navigation.h"
#include "screens/radio_protocol/radio_protocol_hub_screen.h"
#include "services/accounts/account_session.h"
#include "services/local_db/local_database_service.h"
#include "services/mirror/local_first_read_service.h"
#include "services/permissions/effective_permission_service.h"
#include "services/radio_protocol/radio_protocol_local_store.h"
#include "services/radio_protocol/radio_protocol_recording_service.h"
#include "services/radio_protocol/radio_protocol_repository.h"
#include "startup/app_services.h"
#include "startup/backend_services.h"
#include "startup/gateway_core.h"
#include "utils/errors.h"

#include <supabase/client.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace quorvel {

namespace {

// The radio managers' question: the same the backend asks before a radio name is written.
const QString kRadioWiringManageAction = QStringLiteral("write:radio_protocol_aliases");

std::shared_ptr<RadioProtocolScreenContext> radioWiringContext(AppServices &services, BackendServices &backend,
                                                               RadioProtocolDrawerOpener drawer) {
    GatewayCore &core = backend.core();
    // Plain pointers, copied into the callbacks below, because those run after this function has
    // returned. The services and the backend must therefore outlive the context.
    supabase::SupabaseClient *client = &core.client();
    LocalDatabaseService *database = &core.localDatabase();
    Clock *clock = &services.clock();
    LocalFirstReadService *reads = &backend.localFirstReads();
    auto context = std::make_shared<RadioProtocolScreenContext>(RadioProtocolScreenContext{
        backend.radioRepository(),
        backend.radioRecording(),
        services.clock(),
        [database, clock] {
            // Each call makes a new store, owned by the caller, over the same database worker and
            // folder.
            return std::make_unique<RadioProtocolLocalStore>(database->worker(), database->folder(), *clock);
        },
        [client] {
            // Read at call time, so a change of account shows at the next call. Without a session
            // the id is an empty string.
            const auto session = client->auth().currentSession();
            return session ? session->userId() : QString();
        },
        [session = &services.session()] { return session->member().storedMemberId().value_or(QString()); },
        [reads](QString organizationId,
                std::function<void(std::vector<Game>)> onFresh) -> QCoro::Task<std::vector<Game>> {
            // onFresh is called without a check, so the screen has to pass a callable one.
            return reads->getOrganizationGamesLocalFirst(std::move(organizationId), LocalFirstReadService::Millis(0),
                                                         [onFresh](const std::vector<Game> &games) { onFresh(games); });
        },
        &services.pdfShare(),
        [clock]() -> std::unique_ptr<AudioRecorder> {
            // The replay file stands in for the microphone where there is none.
            const QString replay = qEnvironmentVariable(kRadioReplayWavVariable);
            // An unset variable and an empty one both read as empty and select the microphone. The
            // availability check below reads the same variable, so both follow one rule.
            if (!replay.isEmpty()) {
                return std::make_unique<WavFileRecorder>(std::make_unique<WavReplayCapture>(replay, *clock));
            }
            return makeMicrophoneRecorder();
        },
        [] {
            const QString replay = qEnvironmentVariable(kRadioReplayWavVariable);
            // With a replay path set, only that file counts: a path to a missing file gives false
            // even where a microphone is present.
            return replay.isEmpty() ? microphoneAvailable() : QFileInfo::exists(replay);
        },
        QDir::tempPath(),
        std::move(drawer),
    });
    return context;
}

} // namespace

// The screen is created without a parent, so whoever receives it has to take charge of its
// lifetime.
QWidget *makeRadioProtocolScreen(AppServices &services, BackendServices &backend, RadioProtocolDrawerOpener drawer,
                                 QString organizationId, std::optional<QString> memberId, bool canManage) {
    return new RadioProtocolScreen(radioWiringContext(services, backend, std::move(drawer)), std::move(organizationId),
                                   std::move(memberId), canManage);
}

QCoro::Task<void> openRadioProtocolHub(AppServices &services, BackendServices &backend, QPointer<QWidget> from,
                                       RadioProtocolDrawerOpener drawer, QString organizationId,
                                       std::optional<QString> memberId, std::optional<bool> gameSettings) {
    // A given gameSettings is final, whether true or false. The permission service is asked only
    // when it is absent and a member id is known.
    bool canManage = gameSettings.value_or(false);
    // A passed memberId wins over the signed-in member's stored one. If both are missing the id is
    // empty, no question is asked and canManage keeps its starting value. The fallback serves the
    // question alone; the screen receives the original memberId.
    const QString member = memberId.value_or(services.session().member().storedMemberId().value_or(QString()));
    if (!gameSettings && !member.isEmpty()) {
        try {
            auto asking = services.permissions().mayDo(member, kRadioWiringManageAction);
            canManage = co_await asking;
        } catch (...) {
            // An unanswered question counts as no right; the hub still opens for recording.
            canManage = false;
        }
    }
    // Checked after the await, because the opening widget may have been destroyed in the meantime;
    // QPointer then reads as null and nothing is pushed.
    if (!from) {
        co_return;
    }
    nav::push(from,
              makeRadioProtocolScreen(services, backend, std::move(drawer), std::move(organizationId),
                                      std::move(memberId), canManage),
              true);
}

} // namespace quorvel
