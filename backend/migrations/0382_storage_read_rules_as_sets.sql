-- Object read rules over the caller's sets, as the table rules are: a folder listing no longer
-- runs a membership or rights helper for every object it passes. Each rule keeps its name, its
-- roles and exactly the objects it let through:
--   quorvel.is_org_member(x)   the service role, or x among quorvel.my_organization_ids()
--                              (a live member row of the caller's account in club x; a null x is
--                              no club)
--   quorvel.can_read_game(x)   x among quorvel.my_readable_game_ids()
--   storage.can_read_audio(n)  the service role, or the object's game among the games where the
--                              caller holds one of the protocol rights
-- The object-name helpers (which club or game a path names) stay: they read the name, not rights.

-- The live games whose club the caller is a member of (every live game for the service role):
-- the games for which quorvel.can_read_game is true.
CREATE FUNCTION quorvel.my_readable_game_ids() RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT g.id FROM public.games g
  WHERE g.sync_deleted_at IS NULL
    AND (auth.role() = 'service_role' OR g.organization_id IN (SELECT quorvel.my_organization_ids()))
$$;

-- The games for which quorvel.has_game_permission(game, key) is true for one of p_keys, for a
-- caller other than the service role: the rights are those of the caller's member row in the
-- game's club, decided once per club, then the member's game scope.
CREATE FUNCTION quorvel.my_game_ids_with_any(p_keys text[]) RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  WITH clubs AS (
    SELECT c.org, quorvel.current_member_id(c.org) AS member
    FROM quorvel.my_organization_ids() AS c(org)
  ), entitled AS (
    SELECT c.org, c.member FROM clubs c
    WHERE EXISTS (SELECT 1 FROM unnest(p_keys) AS k(key) WHERE quorvel.member_has_permission(c.member, k.key))
  )
  SELECT g.id FROM public.games g
  JOIN entitled e ON e.org = g.organization_id
  LEFT JOIN public.member_role_game_scopes s ON s.member_id = e.member
  WHERE g.sync_deleted_at IS NULL
    AND (s.member_id IS NULL OR s.scope_mode = 'all' OR g.id = ANY (s.game_ids))
$$;

REVOKE EXECUTE ON FUNCTION quorvel.my_readable_game_ids(), quorvel.my_game_ids_with_any(text[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.my_readable_game_ids(), quorvel.my_game_ids_with_any(text[])
  TO anon, authenticated, service_role;

DROP POLICY images_read ON storage.objects;
CREATE POLICY images_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'images' AND (storage.foldername(name))[1] IN ('org_icons', 'stadium_maps')
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR storage.try_uuid((storage.foldername(name))[2]) IN (SELECT quorvel.my_organization_ids()),
                      false));

DROP POLICY instructions_pdf_read ON storage.objects;
CREATE POLICY instructions_pdf_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'instructions_pdf'
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR storage.try_uuid((storage.foldername(name))[1]) IN (SELECT quorvel.my_organization_ids()),
                      false));

-- The write rights count as reading, as storage.can_write_audio did.
DROP POLICY audio_read ON storage.objects;
CREATE POLICY audio_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'audio'
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR storage.audio_game(name) IN (SELECT quorvel.my_game_ids_with_any(
                           ARRAY['gameday_protocol_edit', 'game_manage_protocol', 'gameday_protocol_view'])),
                      false));

DROP POLICY audio_objects_read ON storage.objects;
CREATE POLICY audio_objects_read ON storage.objects FOR SELECT
  USING (bucket_id = 'audio'
         AND coalesce(quorvel.audio_object_game(name) IN (SELECT quorvel.my_readable_game_ids()), false));

DROP POLICY images_org_icons_read ON storage.objects;
CREATE POLICY images_org_icons_read ON storage.objects FOR SELECT
  USING (bucket_id = 'images'
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR quorvel.org_icon_organization(name) IN (SELECT quorvel.my_organization_ids()),
                      false));

DROP POLICY stadium_images_read ON storage.objects;
CREATE POLICY stadium_images_read ON storage.objects FOR SELECT
  USING (bucket_id = 'images' AND quorvel.stadium_object_club(name) IS NOT NULL
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR quorvel.stadium_object_club(name) IN (SELECT quorvel.my_organization_ids()),
                      false));

DROP POLICY stadium_instructions_pdf_read ON storage.objects;
CREATE POLICY stadium_instructions_pdf_read ON storage.objects FOR SELECT
  USING (bucket_id = 'instructions_pdf'
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR quorvel.try_uuid((storage.foldername(name))[1]) IN (SELECT quorvel.my_organization_ids()),
                      false));

DROP POLICY member_avatars_read ON storage.objects;
CREATE POLICY member_avatars_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'member-avatars'
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR storage.try_uuid((storage.foldername(name))[1]) IN (SELECT quorvel.my_organization_ids()),
                      false));

DROP POLICY game_files_objects_read ON storage.objects;
CREATE POLICY game_files_objects_read ON storage.objects FOR SELECT
  USING (bucket_id = 'game_files'
         AND coalesce(quorvel.game_file_object_game(name) IN (SELECT quorvel.my_readable_game_ids()), false));
