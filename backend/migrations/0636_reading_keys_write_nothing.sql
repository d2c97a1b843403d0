-- The older reading keys are translated into the newer keys that also write ("can_see_game_data"
-- into "game_manage_data", "can_read_protocol" and "can_export_protocol_pdf" into
-- "game_manage_protocol"), which the screens use to decide what to show. The write rules of the
-- games row and of the protocol ask the member's rights without those translations, so a role that
-- may only read or export writes nothing through them.

CREATE OR REPLACE FUNCTION quorvel.reading_permission_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY['can_see_games_in_menu', 'can_see_game_data', 'can_read_protocol', 'can_export_protocol_pdf',
               'can_read_todo']
$$;

-- The member's expanded rights, the reading keys left out before the expansion.
CREATE OR REPLACE FUNCTION quorvel.writing_permission_keys(p_member_id uuid) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.expand_permission_keys(ARRAY(
    SELECT p.key
    FROM public.member_roles mr
    JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
    JOIN public.role_permissions rp ON rp.role_id = r.id AND rp.sync_deleted_at IS NULL
    JOIN public.permissions p ON p.id = rp.permission_id AND p.sync_deleted_at IS NULL
    WHERE mr.member_id = p_member_id AND mr.sync_deleted_at IS NULL
      AND p.key <> ALL (quorvel.reading_permission_keys())))
$$;

-- Whether the caller may write with any of the keys in a club (p_game_id NULL) or in one of its
-- games, the member's game scope included.
CREATE OR REPLACE FUNCTION quorvel.may_write_with_any(p_organization_id uuid, p_game_id uuid, p_keys text[])
RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid := p_organization_id;
  v_member public.members;
  v_scope public.member_role_game_scopes;
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN true;
  END IF;
  IF p_game_id IS NOT NULL THEN
    SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id AND sync_deleted_at IS NULL;
  END IF;
  IF v_org IS NULL THEN
    RETURN false;
  END IF;
  SELECT * INTO v_member FROM public.members WHERE id = quorvel.current_member_id(v_org);
  IF v_member.id IS NULL
     OR NOT quorvel.keys_grant_any(quorvel.writing_permission_keys(v_member.id), p_keys, v_member.member_number) THEN
    RETURN false;
  END IF;
  IF p_game_id IS NULL THEN
    RETURN true;
  END IF;
  SELECT * INTO v_scope FROM public.member_role_game_scopes WHERE member_id = v_member.id;
  RETURN NOT FOUND OR v_scope.scope_mode = 'all' OR p_game_id = ANY (v_scope.game_ids);
END
$$;

-- The protocol's entries, their audio and files.
CREATE OR REPLACE FUNCTION quorvel.can_write_protocol(p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.may_write_with_any(NULL, p_game_id, '{gameday_protocol_edit,game_manage_protocol}')
$$;

DROP POLICY games_insert ON public.games;
DROP POLICY games_update ON public.games;
CREATE POLICY games_insert ON public.games FOR INSERT
  WITH CHECK (quorvel.may_write_with_any(organization_id, NULL, '{game_manage_data}'));
CREATE POLICY games_update ON public.games FOR UPDATE
  USING (quorvel.may_write_with_any(NULL, id, '{game_manage_data}'))
  WITH CHECK (quorvel.may_write_with_any(organization_id, NULL, '{game_manage_data}'));

REVOKE EXECUTE ON FUNCTION quorvel.writing_permission_keys(uuid), quorvel.may_write_with_any(uuid, uuid, text[])
  FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.writing_permission_keys(uuid), quorvel.may_write_with_any(uuid, uuid, text[])
  TO anon, authenticated, service_role;
