-- A member's live position on match day is written and removed only by the member itself, and
-- only with the share right of the rulebook: the club's "gameday_location_share" within the
-- member's game scope, or the game's guest right "location_share". The row's game must belong to
-- the row's club. Positions and labels stay within sane bounds.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('write:member_live_locations', 'write', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('write:member_live_locations', 'role', 'gameday_location_share'),
  ('write:member_live_locations', 'guest', 'location_share');

CREATE OR REPLACE FUNCTION quorvel.may_share_live_location(p_member_id uuid, p_organization_id uuid, p_game_id uuid)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR (EXISTS (SELECT 1 FROM public.games g
                  WHERE g.id = p_game_id AND g.organization_id = p_organization_id AND g.sync_deleted_at IS NULL)
          AND ((quorvel.is_own_member(p_member_id, p_organization_id)
                AND quorvel.may('write:member_live_locations', p_organization_id, p_game_id))
               OR EXISTS (SELECT 1 FROM quorvel.my_guest_game_keys() k
                          WHERE k.game_id = p_game_id AND k.member_id = p_member_id
                            AND k.key = ANY (quorvel.action_guest_keys('write:member_live_locations')))))
$$;
REVOKE EXECUTE ON FUNCTION quorvel.may_share_live_location(uuid, uuid, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.may_share_live_location(uuid, uuid, uuid) TO anon, authenticated, service_role;

-- Separate write rules, so that reads (the game's feed included) keep only the set-based read rule.
-- Whatever write rules earlier steps left on the table go; the three below are the only ones.
DO $$
DECLARE
  v_policy record;
BEGIN
  FOR v_policy IN SELECT policyname FROM pg_policies
                  WHERE schemaname = 'public' AND tablename = 'member_live_locations' AND cmd <> 'SELECT' LOOP
    EXECUTE format('DROP POLICY %I ON public.member_live_locations', v_policy.policyname);
  END LOOP;
END
$$;
CREATE POLICY member_live_locations_insert ON public.member_live_locations FOR INSERT
  WITH CHECK (quorvel.may_share_live_location(member_id, organization_id, game_id));
CREATE POLICY member_live_locations_update ON public.member_live_locations FOR UPDATE
  USING (quorvel.may_share_live_location(member_id, organization_id, game_id))
  WITH CHECK (quorvel.may_share_live_location(member_id, organization_id, game_id));
CREATE POLICY member_live_locations_delete ON public.member_live_locations FOR DELETE
  USING (quorvel.may_share_live_location(member_id, organization_id, game_id));

ALTER TABLE public.member_live_locations
  ADD CONSTRAINT member_live_locations_latitude_range CHECK (latitude BETWEEN -90 AND 90),
  ADD CONSTRAINT member_live_locations_longitude_range CHECK (longitude BETWEEN -180 AND 180),
  ADD CONSTRAINT member_live_locations_accuracy_range CHECK (accuracy IS NULL OR (accuracy >= 0 AND accuracy < 1e6)),
  ADD CONSTRAINT member_live_locations_norm_range
    CHECK ((norm_x IS NULL OR abs(norm_x) < 1e6) AND (norm_y IS NULL OR abs(norm_y) < 1e6)),
  ADD CONSTRAINT member_live_locations_label_length CHECK (member_label IS NULL OR length(member_label) <= 200);

-- The writer reads its own row back (an upsert meets the row it replaces), also as a guest of a
-- game whose other rows it may not see.
CREATE POLICY member_live_locations_own_read ON public.member_live_locations FOR SELECT
  USING (member_id IN (SELECT quorvel.my_member_ids()));
