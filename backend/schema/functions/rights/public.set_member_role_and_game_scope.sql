-- The member's one role and its game scope, in one transaction: the roles it takes away must be
-- the caller's to grant as well as the one it gives.
CREATE OR REPLACE FUNCTION public.set_member_role_and_game_scope(p_member_id uuid, p_role_id uuid, p_scope_mode text,
                                                                 p_game_ids uuid[]) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
  v_games uuid[];
BEGIN
  SELECT organization_id INTO v_org FROM public.members WHERE id = p_member_id AND sync_deleted_at IS NULL;
  IF v_org IS NULL OR NOT quorvel.may_change_roles_of(v_org, p_member_id) THEN
    RAISE EXCEPTION 'permission denied to assign roles of this member' USING ERRCODE = '42501';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.roles WHERE id = p_role_id AND organization_id = v_org AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'Role not found in this organization' USING ERRCODE = 'P0002';
  END IF;
  IF NOT quorvel.can_grant_role(v_org, p_role_id) THEN
    RAISE EXCEPTION 'permission denied to grant a role with rights the caller does not hold' USING ERRCODE = '42501';
  END IF;
  IF EXISTS (SELECT 1 FROM public.member_roles mr
             WHERE mr.member_id = p_member_id AND mr.role_id <> p_role_id AND mr.sync_deleted_at IS NULL
               AND NOT quorvel.can_grant_role(v_org, mr.role_id)) THEN
    RAISE EXCEPTION 'permission denied to take a role with rights the caller does not hold' USING ERRCODE = '42501';
  END IF;
  IF p_scope_mode IS NULL OR p_scope_mode NOT IN ('all', 'selected') THEN
    RAISE EXCEPTION 'Invalid scope mode: %', p_scope_mode USING ERRCODE = '22023';
  END IF;
  IF p_scope_mode = 'selected' THEN
    IF cardinality(p_game_ids) > 1000 THEN
      RAISE EXCEPTION 'Too many games' USING ERRCODE = '22023';
    END IF;
    v_games := ARRAY(SELECT DISTINCT g FROM unnest(coalesce(p_game_ids, '{}')) AS g ORDER BY g);
    IF EXISTS (SELECT 1 FROM unnest(v_games) AS g(id)
               WHERE NOT EXISTS (SELECT 1 FROM public.games x WHERE x.id = g.id AND x.organization_id = v_org
                                   AND x.sync_deleted_at IS NULL)) THEN
      RAISE EXCEPTION 'Game not found in this organization' USING ERRCODE = 'P0002';
    END IF;
  ELSE
    v_games := '{}';
  END IF;
  INSERT INTO public.member_roles (member_id, role_id) VALUES (p_member_id, p_role_id)
  ON CONFLICT (member_id, role_id) DO NOTHING;
  DELETE FROM public.member_roles WHERE member_id = p_member_id AND role_id <> p_role_id;
  INSERT INTO public.member_role_game_scopes (member_id, role_id, scope_mode, game_ids, updated_at)
  VALUES (p_member_id, p_role_id, p_scope_mode, v_games, now())
  ON CONFLICT (member_id) DO UPDATE
    SET role_id = EXCLUDED.role_id, scope_mode = EXCLUDED.scope_mode, game_ids = EXCLUDED.game_ids, updated_at = now();
  RETURN quorvel.member_game_scope_json(p_member_id);
END
$$;

REVOKE ALL ON FUNCTION public.set_member_role_and_game_scope(p_member_id uuid, p_role_id uuid, p_scope_mode text, p_game_ids uuid[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.set_member_role_and_game_scope(p_member_id uuid, p_role_id uuid, p_scope_mode text, p_game_ids uuid[]) TO authenticated, service_role;
