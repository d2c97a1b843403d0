/*
 * Turns a stored log entry into form values, and the form back into an entry or into the payload
 * of a queued create. The form holds only a date and a minute, so editedOccurredAt compares it
 * with a fresh editorFormFor and answers none for an untouched time. Passed on as occurredAt, none
 * makes editedGameLog and editedQueuedCreatePayload keep the stored time. Separately, the audio
 * rows of an entry are merged into one list of clips. The functions share no state and return new
 * values.
 */
#include "services/protocol/edit_game_log_rules.h"

#include "models/record_read.h"
#include "services/outbox/payloads/media_payloads.h"

#include <QDateTime>

namespace quorvel {

// Both prefixes are six characters long, so mid(6) yields the rest: "local_42" gives "42", while a
// bare "local_" fails the length check and gives none.
std::optional<QString> editorQueueOperationId(const QString &logId) {
    if (logId.size() >= 7 && (logId.startsWith(QLatin1String("local_")) || logId.startsWith(QLatin1String("local-")))) {
        return logId.mid(6);
    }
    return std::nullopt;
}

QString audioDeduplicationKey(const QString &storagePath) {
    if (storagePath.isEmpty()) {
        return storagePath;
    }
    const qsizetype slash = storagePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : storagePath.left(slash + 1);
    QString name = slash < 0 ? storagePath : storagePath.mid(slash + 1);
    // A dot at the very start of the name does not count as an extension. For "a/clip_17.m4a" the
    // name becomes "clip_17" and the key "a/clip", the same key as for "a/clip_18.m4a".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        name.truncate(dot);
    }
    const qsizetype underscore = name.lastIndexOf(QLatin1Char('_'));
    // With no underscore, or one only at the start, no stem is left to group by, so the full path
    // with its extension serves as the key.
    if (underscore <= 0) {
        return storagePath;
    }
    return folder + name.left(underscore);
}

bool transcriptMissingOrFailed(const std::optional<QString> &transcript) {
    // The failure phrases are matched anywhere in the text and with exact case, so a transcript
    // that merely contains one also counts as failed.
    const QString text = transcript.value_or(QString());
    return text.isEmpty() || text.contains(QLatin1String("fehlgeschlagen")) ||
           text.contains(QLatin1String("Keine Transkription"));
}

EditorAudioClip EditorAudioClip::fromAudio(const GameLogAudio &audio) {
    return EditorAudioClip{audio.id, audio.storagePath, audio.durationSeconds, audio.transcript, false};
}

std::vector<EditorAudioClip> mergeEditorAudioClips(const std::vector<GameLogAudio> &synced,
                                                   const std::vector<EditorAudioClip> &queued) {
    std::vector<EditorAudioClip> kept;
    // Holds indexes into kept instead of pointers, because push_back may move the elements.
    QHash<QString, std::size_t> slotOfKey;
    for (const GameLogAudio &audio : synced) {
        EditorAudioClip clip = EditorAudioClip::fromAudio(audio);
        const QString key = audioDeduplicationKey(clip.storagePath);
        const auto found = slotOfKey.constFind(key);
        if (found == slotOfKey.cend()) {
            slotOfKey.insert(key, kept.size());
            kept.push_back(std::move(clip));
        } else if (transcriptMissingOrFailed(kept[*found].transcript) && !transcriptMissingOrFailed(clip.transcript)) {
            // Replaces the whole clip, id and path included, yet in the slot of the key's first
            // row, so the order stays. Once a slot has a usable transcript, later rows of that key
            // are dropped.
            kept[*found] = std::move(clip);
        }
    }
    if (!kept.empty()) {
        return kept;
    }
    for (EditorAudioClip clip : queued) {
        clip.queued = true;
        kept.push_back(std::move(clip));
    }
    return kept;
}

EditorForm editorFormFor(const GameLog &entry) {
    const QDateTime local = entry.occurredAt.toQDateTime().toLocalTime();
    EditorForm form;
    form.message = entry.message;
    form.unitId = entry.unitId;
    form.memberId = entry.memberId;
    form.date = local.date();
    // Seconds are cut here, and editedOccurredAt relies on the same cut when it compares.
    form.time = QTime(local.time().hour(), local.time().minute());
    return form;
}

std::optional<Timestamp> editedOccurredAt(const GameLog &entry, const EditorForm &form) {
    // An entry of 14:03:27 opens as 14:03. Leaving 14:03, or changing it and setting it back,
    // gives none; choosing 14:05 gives 14:05:00 local time, converted to UTC.
    const EditorForm opened = editorFormFor(entry);
    if (opened.date == form.date && opened.time == form.time) {
        return std::nullopt;
    }
    const QDateTime local(form.date, QTime(form.time.hour(), form.time.minute()), Qt::LocalTime);
    return Timestamp::fromQDateTime(local).toUtc();
}

QStringList editorChangedFields(const GameLog &entry, const EditorForm &form) {
    QStringList fields;
    if (form.message != entry.message) {
        fields << QStringLiteral("message");
    }
    // A changed date or minute that still resolves to the stored moment is not reported as a
    // change.
    if (const std::optional<Timestamp> at = editedOccurredAt(entry, form);
        at && !at->isAtSameMomentAs(entry.occurredAt)) {
        fields << QStringLiteral("occurredAt");
    }
    if (form.unitId != entry.unitId) {
        fields << QStringLiteral("unitId");
    }
    if (form.memberId != entry.memberId) {
        fields << QStringLiteral("memberId");
    }
    return fields;
}

GameLog editedGameLog(const GameLog &entry, const EditorForm &form, const std::optional<Timestamp> &occurredAt,
                      const std::optional<qint64> &gameTimeSeconds) {
    GameLog edited = entry;
    edited.message = form.message;
    edited.unitId = form.unitId;
    edited.memberId = form.memberId;
    if (occurredAt) {
        edited.occurredAt = occurredAt->toUtc();
        // The game time belongs to the occurred time, so both change together. A gameTimeSeconds
        // of none clears the stored value here, and is ignored when occurredAt is none.
        edited.gameTimeSeconds = gameTimeSeconds;
        edited.gameTimeSource = GameTimeSource::automatic;
    }
    return edited;
}

outbox::payloads::CreateGameLog editedQueuedCreatePayload(const Json &payload, const QString &operationId,
                                                          const EditorForm &form,
                                                          const std::optional<Timestamp> &occurredAt,
                                                          const QStringList &changedFields) {
    auto queued = outbox::payloads::GameLogEntry::fromPayload(payload);
    GameLog &entry = queued.entry;
    // A blank id in the payload falls back to the operation's id, so the entry never leaves here
    // with a blank id unless operationId is blank too.
    if (entry.id.trimmed().isEmpty()) {
        entry.id = operationId;
    }
    entry.message = form.message;
    if (occurredAt) {
        entry.occurredAt = occurredAt->toUtc();
        // The sync computes the game time anew from the new time.
        entry.gameTimeSeconds.reset();
    }
    entry.unitId = form.unitId;
    entry.memberId = form.memberId;
    queued.changedFields = changedFields;
    return outbox::payloads::CreateGameLog{{}, queued};
}

} // namespace quorvel
