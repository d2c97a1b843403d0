-- ---------------------------------------------------------------------------------------------
-- Code rows: the club and author from the game and session, known keys with boolean values
-- only, and at most 3 codes per game (direct-invitation rows apart), counted under a lock per game
-- so that two inserts at once cannot pass the limit.
CREATE OR REPLACE FUNCTION quorvel.guest_permissions_valid(p_permissions jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_typeof(p_permissions) = 'object'
     AND NOT EXISTS (SELECT 1 FROM jsonb_each(p_permissions) e
                     WHERE NOT (e.key = ANY (quorvel.guest_permission_keys())) OR jsonb_typeof(e.value) <> 'boolean')
$$;
