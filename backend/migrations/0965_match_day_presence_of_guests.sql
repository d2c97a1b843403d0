-- Presence on a match day is the caller's own row, written by the rulebook's
-- "write:member_gameday_presence": any member of the club within its game scope, or a guest of the
-- game, whose member row may belong to another club. The row's game must belong to the row's club.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('write:member_gameday_presence', 'write', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('write:member_gameday_presence', 'member', ''),
  ('write:member_gameday_presence', 'guest', '*');

CREATE OR REPLACE FUNCTION quorvel.may_write_gameday_presence(p_member_id uuid, p_organization_id uuid,
                                                              p_game_id uuid)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR (EXISTS (SELECT 1 FROM public.games g
                  WHERE g.id = p_game_id AND g.organization_id = p_organization_id AND g.sync_deleted_at IS NULL)
          AND quorvel.may('write:member_gameday_presence', p_organization_id, p_game_id)
          AND (quorvel.is_own_member(p_member_id, p_organization_id)
               OR EXISTS (SELECT 1 FROM quorvel.my_guest_game_keys() k
                          WHERE k.game_id = p_game_id AND k.member_id = p_member_id)))
$$;
REVOKE EXECUTE ON FUNCTION quorvel.may_write_gameday_presence(uuid, uuid, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.may_write_gameday_presence(uuid, uuid, uuid)
  TO anon, authenticated, service_role;

-- One rule per writing command: a rule FOR ALL would also be asked for every row a member reads.
DROP POLICY IF EXISTS member_gameday_presence_write ON public.member_gameday_presence;
CREATE POLICY member_gameday_presence_insert ON public.member_gameday_presence FOR INSERT
  WITH CHECK (quorvel.may_write_gameday_presence(member_id, organization_id, game_id));
CREATE POLICY member_gameday_presence_update ON public.member_gameday_presence FOR UPDATE
  USING (quorvel.may_write_gameday_presence(member_id, organization_id, game_id))
  WITH CHECK (quorvel.may_write_gameday_presence(member_id, organization_id, game_id));
CREATE POLICY member_gameday_presence_delete ON public.member_gameday_presence FOR DELETE
  USING (quorvel.may_write_gameday_presence(member_id, organization_id, game_id));
-- A guest reads back its own rows (an upsert meets the row it wrote before), not the club's.
CREATE POLICY member_gameday_presence_read_own ON public.member_gameday_presence FOR SELECT
  USING (member_id IN (SELECT quorvel.my_member_ids()));
