#pragma once

// The backend arguments of the game payloads: what the outbox sends for each stored row.

#include "services/outbox/payloads/game_payloads.h"
#include "services/supabase/outbox_payloads_games.h"

namespace quorvel::outbox::payloads {

// A create without a stored id gets a new one: the backend needs it to recognise a resend.
CreateGameArgs toArgs(const CreateGame &p);
UpdateGameArgs toArgs(const UpdateGame &p);

} // namespace quorvel::outbox::payloads
