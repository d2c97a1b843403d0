#pragma once

#include "services/accounts/session_mutation_scope.h"
#include "services/supabase/supabase_service.h"

#include <supabase/http_client.h>

#include <qcoro/qcorotask.h>

#include <QString>

namespace quorvel {

// Transcripts of recorded clips through the backend's server function "transcribe-audio". One
// instance for the process, bound to the backend client; it keeps no other state.
class AudioTranscriptionService {
public:
    static inline const QString kFunction = QStringLiteral("transcribe-audio");
    static inline const QString kNoSpeech = QStringLiteral("Kein Text erkannt");
    // Codes of its own failures, for the screens that show them.
    static inline const QString kNoSessionCode = QStringLiteral("transcription_no_session");
    static inline const QString kEmptyCode = QStringLiteral("transcription_empty");
    static inline const QString kFormatCode = QStringLiteral("transcription_format");
    static inline const QString kFailedCode = QStringLiteral("transcription_failed");

    explicit AudioTranscriptionService(SupabaseService &gateway) : _gateway(gateway) {}

    static AudioTranscriptionService &instance();
    static void setInstance(AudioTranscriptionService *service);

    // The trimmed, non-empty transcript of a recording in the bucket "audio". A status outside
    // 2xx passes on as the client's function error; the sync worker sorts that one itself.
    QCoro::Task<QString> transcribeAudioFromStoragePath(QString storagePath, SessionScopePtr scope = nullptr);
    // Texts of at most two characters and the phrases recognisers produce for silence become
    // "Kein Text erkannt"; anything else is trimmed. The phrases match case-sensitively.
    static QString cleanTranscript(const QString &text);

private:
    supabase::HeaderList _authHeaders() const;

    SupabaseService &_gateway;
};

} // namespace quorvel
