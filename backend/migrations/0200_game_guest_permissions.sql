-- Guest rights of single games: what a member may do on the game day of a game that its role
-- does not cover (a guest club's steward, an invited private account). Rows are written by the
-- club's administration (service role for now); a member reads only its own rights, through the
-- procedure below, which takes the member from the session.

CREATE TABLE public.game_guest_permissions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  permissions jsonb NOT NULL DEFAULT '{}'::jsonb CHECK (jsonb_typeof(permissions) = 'object'),
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (game_id, member_id)
);
CREATE INDEX game_guest_permissions_member_idx ON public.game_guest_permissions (member_id);

ALTER TABLE public.game_guest_permissions ENABLE ROW LEVEL SECURITY;
-- Own rows only; no write rule, so only the service role writes.
CREATE POLICY game_guest_permissions_read_own ON public.game_guest_permissions FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR member_id IN (SELECT m.id FROM public.members m
                          WHERE m.auth_user_id = (SELECT auth.uid()) AND m.sync_deleted_at IS NULL));

-- The calling account's guest rights in the game: an object of the known keys with boolean
-- values (a key granted by any of the account's members counts), or null when it has none.
-- Unknown keys and non-boolean values in a stored row are left out.
CREATE OR REPLACE FUNCTION public.get_game_guest_permissions(p_game_id uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_result jsonb;
BEGIN
  IF auth.uid() IS NULL OR p_game_id IS NULL THEN
    RETURN NULL;
  END IF;
  SELECT jsonb_object_agg(k.key, k.granted)
    INTO v_result
  FROM (
    SELECT e.key, bool_or((e.value)::text::boolean) AS granted
    FROM public.game_guest_permissions gp
    JOIN public.members m ON m.id = gp.member_id
    CROSS JOIN LATERAL jsonb_each(gp.permissions) e
    WHERE gp.game_id = p_game_id
      AND m.auth_user_id = auth.uid()
      AND m.sync_deleted_at IS NULL
      AND jsonb_typeof(e.value) = 'boolean'
      AND e.key IN ('game_control', 'protocol_view', 'protocol_edit', 'chat', 'stadium_view', 'stadium_edit',
                    'position_qr_checkin', 'todos_view', 'todos_create', 'todos_edit')
    GROUP BY e.key
  ) k;
  RETURN v_result;
END
$$;
REVOKE EXECUTE ON FUNCTION public.get_game_guest_permissions(uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.get_game_guest_permissions(uuid) TO authenticated, service_role;
