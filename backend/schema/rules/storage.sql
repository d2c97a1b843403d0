-- storage.buckets

-- Bucket rows carry no secrets; which objects a caller sees is decided on storage.objects.
DROP POLICY IF EXISTS buckets_readable ON storage.buckets;
CREATE POLICY buckets_readable ON storage.buckets FOR SELECT USING (true);

-- storage.objects

DROP POLICY IF EXISTS images_read ON storage.objects;
CREATE POLICY images_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'images' AND (storage.foldername(name))[1] IN ('org_icons', 'stadium_maps')
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR storage.try_uuid((storage.foldername(name))[2]) IN (SELECT quorvel.my_organization_ids()),
                      false));

DROP POLICY IF EXISTS instructions_pdf_read ON storage.objects;
CREATE POLICY instructions_pdf_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'instructions_pdf'
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR storage.try_uuid((storage.foldername(name))[1]) IN (SELECT quorvel.my_organization_ids()),
                      false));

-- The write rights count as reading, as storage.can_write_audio did.
DROP POLICY IF EXISTS audio_read ON storage.objects;
CREATE POLICY audio_read ON storage.objects FOR SELECT TO authenticated
  USING (((bucket_id = 'audio'::text) AND COALESCE(((( SELECT auth.role() AS role) = 'service_role'::text) OR (storage.audio_game(name) IN ( SELECT quorvel.my_game_ids_for('read:audio'::text) AS my_game_ids_for))), false)));

-- Legal documents are shown before sign-in (registration) as well; they are published by the
-- service role only.
DROP POLICY IF EXISTS legal_documents_read ON storage.objects;
CREATE POLICY legal_documents_read ON storage.objects FOR SELECT TO anon, authenticated
  USING (bucket_id = 'legal_documents');

DROP POLICY IF EXISTS audio_objects_read ON storage.objects;
CREATE POLICY audio_objects_read ON storage.objects FOR SELECT
  USING (bucket_id = 'audio' AND coalesce(quorvel.audio_object_game(name) IN (
           SELECT quorvel.my_game_ids_for('read:audio')), false));

DROP POLICY IF EXISTS audio_objects_insert ON storage.objects;
CREATE POLICY audio_objects_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'audio' AND quorvel.can_write_protocol(quorvel.audio_object_game(name)));

DROP POLICY IF EXISTS audio_objects_update ON storage.objects;
CREATE POLICY audio_objects_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'audio' AND quorvel.can_write_protocol(quorvel.audio_object_game(name)))
  WITH CHECK (bucket_id = 'audio' AND quorvel.can_write_protocol(quorvel.audio_object_game(name)));

DROP POLICY IF EXISTS audio_objects_delete ON storage.objects;
CREATE POLICY audio_objects_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'audio' AND quorvel.can_write_protocol(quorvel.audio_object_game(name)));

DROP POLICY IF EXISTS images_org_icons_read ON storage.objects;
CREATE POLICY images_org_icons_read ON storage.objects FOR SELECT
  USING (bucket_id = 'images'
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR quorvel.org_icon_organization(name) IN (SELECT quorvel.my_organization_ids()),
                      false));

DROP POLICY IF EXISTS images_org_icons_insert ON storage.objects;
CREATE POLICY images_org_icons_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'images'
              AND storage.extension(name) IN ('jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'gif', 'bin')
              AND quorvel.may('write:organization_logo', quorvel.org_icon_organization(name), NULL));

DROP POLICY IF EXISTS images_org_icons_update ON storage.objects;
CREATE POLICY images_org_icons_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'images'
         AND quorvel.may('write:organization_logo', quorvel.org_icon_organization(name), NULL))
  WITH CHECK (bucket_id = 'images'
              AND storage.extension(name) IN ('jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'gif', 'bin')
              AND quorvel.may('write:organization_logo', quorvel.org_icon_organization(name), NULL));

DROP POLICY IF EXISTS images_org_icons_delete ON storage.objects;
CREATE POLICY images_org_icons_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'images'
         AND quorvel.may('write:organization_logo', quorvel.org_icon_organization(name), NULL));

DROP POLICY IF EXISTS stadium_images_read ON storage.objects;
CREATE POLICY stadium_images_read ON storage.objects FOR SELECT
  USING (bucket_id = 'images' AND quorvel.stadium_object_club(name) IS NOT NULL
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR quorvel.stadium_object_club(name) IN (SELECT quorvel.my_organization_ids()),
                      false));

DROP POLICY IF EXISTS stadium_images_insert ON storage.objects;
CREATE POLICY stadium_images_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'images' AND quorvel.can_write_stadium_object(bucket_id, name));

DROP POLICY IF EXISTS stadium_images_update ON storage.objects;
CREATE POLICY stadium_images_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'images' AND quorvel.can_write_stadium_object(bucket_id, name))
  WITH CHECK (bucket_id = 'images' AND quorvel.can_write_stadium_object(bucket_id, name));

DROP POLICY IF EXISTS stadium_images_delete ON storage.objects;
CREATE POLICY stadium_images_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'images' AND quorvel.can_write_stadium_object(bucket_id, name));

DROP POLICY IF EXISTS stadium_instructions_pdf_read ON storage.objects;
CREATE POLICY stadium_instructions_pdf_read ON storage.objects FOR SELECT
  USING (bucket_id = 'instructions_pdf'
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR quorvel.try_uuid((storage.foldername(name))[1]) IN (SELECT quorvel.my_organization_ids()),
                      false));

DROP POLICY IF EXISTS stadium_instructions_pdf_insert ON storage.objects;
CREATE POLICY stadium_instructions_pdf_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'instructions_pdf' AND quorvel.can_write_stadium_object(bucket_id, name));

DROP POLICY IF EXISTS stadium_instructions_pdf_update ON storage.objects;
CREATE POLICY stadium_instructions_pdf_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'instructions_pdf' AND quorvel.can_write_stadium_object(bucket_id, name))
  WITH CHECK (bucket_id = 'instructions_pdf' AND quorvel.can_write_stadium_object(bucket_id, name));

DROP POLICY IF EXISTS stadium_instructions_pdf_delete ON storage.objects;
CREATE POLICY stadium_instructions_pdf_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'instructions_pdf' AND quorvel.can_write_stadium_object(bucket_id, name));

DROP POLICY IF EXISTS legal_document_files_read ON storage.objects;
CREATE POLICY legal_document_files_read ON storage.objects FOR SELECT USING (bucket_id = 'legal_documents');

DROP POLICY IF EXISTS legal_document_files_insert ON storage.objects;
CREATE POLICY legal_document_files_insert ON storage.objects FOR INSERT
  WITH CHECK (((bucket_id = 'legal_documents'::text) AND ( SELECT quorvel.is_system_administrator() AS is_system_administrator)));

DROP POLICY IF EXISTS legal_document_files_update ON storage.objects;
CREATE POLICY legal_document_files_update ON storage.objects FOR UPDATE
  USING (((bucket_id = 'legal_documents'::text) AND ( SELECT quorvel.is_system_administrator() AS is_system_administrator)))
  WITH CHECK (((bucket_id = 'legal_documents'::text) AND ( SELECT quorvel.is_system_administrator() AS is_system_administrator)));

DROP POLICY IF EXISTS legal_document_files_delete ON storage.objects;
CREATE POLICY legal_document_files_delete ON storage.objects FOR DELETE
  USING (((bucket_id = 'legal_documents'::text) AND ( SELECT quorvel.is_system_administrator() AS is_system_administrator)));

DROP POLICY IF EXISTS member_avatars_read ON storage.objects;
CREATE POLICY member_avatars_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'member-avatars'
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR storage.try_uuid((storage.foldername(name))[1]) IN (SELECT quorvel.my_organization_ids()),
                      false));

DROP POLICY IF EXISTS member_avatars_insert ON storage.objects;
CREATE POLICY member_avatars_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id = 'member-avatars' AND storage.is_own_avatar(name));

DROP POLICY IF EXISTS member_avatars_update ON storage.objects;
CREATE POLICY member_avatars_update ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id = 'member-avatars' AND storage.is_own_avatar(name))
  WITH CHECK (bucket_id = 'member-avatars' AND storage.is_own_avatar(name));

DROP POLICY IF EXISTS member_avatars_delete ON storage.objects;
CREATE POLICY member_avatars_delete ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id = 'member-avatars' AND storage.is_own_avatar(name));

-- The stored photos and recordings follow their rows.
DROP POLICY IF EXISTS game_files_objects_read ON storage.objects;
CREATE POLICY game_files_objects_read ON storage.objects FOR SELECT
  USING (bucket_id = 'game_files' AND coalesce(quorvel.game_file_object_game(name) IN (
           SELECT quorvel.my_game_ids_for('read:photos')), false));

DROP POLICY IF EXISTS game_files_objects_insert ON storage.objects;
CREATE POLICY game_files_objects_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'game_files' AND quorvel.can_write_protocol(quorvel.game_file_object_game(name)));

DROP POLICY IF EXISTS game_files_objects_update ON storage.objects;
CREATE POLICY game_files_objects_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'game_files' AND quorvel.can_write_protocol(quorvel.game_file_object_game(name)))
  WITH CHECK (bucket_id = 'game_files' AND quorvel.can_write_protocol(quorvel.game_file_object_game(name)));

DROP POLICY IF EXISTS game_files_objects_delete ON storage.objects;
CREATE POLICY game_files_objects_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'game_files' AND quorvel.can_write_protocol(quorvel.game_file_object_game(name)));

-- The stored photos (<game id>/<file>) and recordings (game_logs/<game id>/<file>).
DROP POLICY IF EXISTS game_files_objects_guest_read ON storage.objects;
CREATE POLICY game_files_objects_guest_read ON storage.objects FOR SELECT
  USING (bucket_id = 'game_files' AND coalesce(quorvel.game_file_object_game(name) IN (
           SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_view', 'protocol_edit'])), false));

DROP POLICY IF EXISTS game_files_objects_guest_insert ON storage.objects;
CREATE POLICY game_files_objects_guest_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'game_files' AND coalesce(quorvel.game_file_object_game(name) IN (
                SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false));

DROP POLICY IF EXISTS game_files_objects_guest_update ON storage.objects;
CREATE POLICY game_files_objects_guest_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'game_files' AND coalesce(quorvel.game_file_object_game(name) IN (
           SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false))
  WITH CHECK (bucket_id = 'game_files' AND coalesce(quorvel.game_file_object_game(name) IN (
                SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false));

DROP POLICY IF EXISTS audio_objects_guest_read ON storage.objects;
CREATE POLICY audio_objects_guest_read ON storage.objects FOR SELECT
  USING (bucket_id = 'audio' AND coalesce(quorvel.audio_object_game(name) IN (
           SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_view', 'protocol_edit'])), false));

DROP POLICY IF EXISTS audio_objects_guest_insert ON storage.objects;
CREATE POLICY audio_objects_guest_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'audio' AND coalesce(quorvel.audio_object_game(name) IN (
                SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false));

DROP POLICY IF EXISTS audio_objects_guest_update ON storage.objects;
CREATE POLICY audio_objects_guest_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'audio' AND coalesce(quorvel.audio_object_game(name) IN (
           SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false))
  WITH CHECK (bucket_id = 'audio' AND coalesce(quorvel.audio_object_game(name) IN (
                SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false));

-- Uploaded unit icons: "units_icons/<club>/<file>". The club's members read them; who manages
-- the radio partners writes them.
DROP POLICY IF EXISTS units_icons_read ON storage.objects;
CREATE POLICY units_icons_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'images' AND (storage.foldername(name))[1] = 'units_icons'
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR storage.try_uuid((storage.foldername(name))[2]) IN (SELECT quorvel.my_organization_ids()),
                      false));

DROP POLICY IF EXISTS units_icons_insert ON storage.objects;
CREATE POLICY units_icons_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id = 'images' AND (storage.foldername(name))[1] = 'units_icons'
              AND coalesce(quorvel.may('write:units_icons', storage.try_uuid((storage.foldername(name))[2]), NULL),
                           false));

DROP POLICY IF EXISTS units_icons_update ON storage.objects;
CREATE POLICY units_icons_update ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id = 'images' AND (storage.foldername(name))[1] = 'units_icons'
         AND coalesce(quorvel.may('write:units_icons', storage.try_uuid((storage.foldername(name))[2]), NULL), false))
  WITH CHECK (bucket_id = 'images' AND (storage.foldername(name))[1] = 'units_icons'
              AND coalesce(quorvel.may('write:units_icons', storage.try_uuid((storage.foldername(name))[2]), NULL),
                           false));

DROP POLICY IF EXISTS units_icons_delete ON storage.objects;
CREATE POLICY units_icons_delete ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id = 'images' AND (storage.foldername(name))[1] = 'units_icons'
         AND coalesce(quorvel.may('write:units_icons', storage.try_uuid((storage.foldername(name))[2]), NULL), false));

DROP POLICY IF EXISTS radio_audio_objects_read ON storage.objects;
CREATE POLICY radio_audio_objects_read ON storage.objects FOR SELECT
  USING (((bucket_id = 'radio-protocol-audio'::text) AND quorvel.radio_may('read:radio_protocol'::text, storage.try_uuid((storage.foldername(name))[1])) AND quorvel.radio_session_in_my_scope(storage.try_uuid((storage.foldername(name))[2]))));

DROP POLICY IF EXISTS radio_audio_objects_insert ON storage.objects;
CREATE POLICY radio_audio_objects_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'radio-protocol-audio' AND array_length(storage.foldername(name), 1) = 2
              AND quorvel.radio_session_org(storage.try_uuid((storage.foldername(name))[2]))
                  = storage.try_uuid((storage.foldername(name))[1])
              AND quorvel.radio_session_is_mine(storage.try_uuid((storage.foldername(name))[2]))
              AND quorvel.radio_may('write:radio_protocol_segments', storage.try_uuid((storage.foldername(name))[1])));

DROP POLICY IF EXISTS radio_enrollment_objects_read ON storage.objects;
CREATE POLICY radio_enrollment_objects_read ON storage.objects FOR SELECT
  USING (bucket_id = 'radio-profile-enrollment'
         AND quorvel.radio_may('write:radio_protocol_voice_profiles', storage.try_uuid((storage.foldername(name))[1])));

DROP POLICY IF EXISTS radio_enrollment_objects_insert ON storage.objects;
CREATE POLICY radio_enrollment_objects_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'radio-profile-enrollment' AND array_length(storage.foldername(name), 1) = 1
              AND quorvel.radio_may('write:radio_protocol_voice_profiles', storage.try_uuid((storage.foldername(name))[1])));

DROP POLICY IF EXISTS radio_enrollment_objects_delete ON storage.objects;
CREATE POLICY radio_enrollment_objects_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'radio-profile-enrollment'
         AND quorvel.radio_may('write:radio_protocol_voice_profiles', storage.try_uuid((storage.foldername(name))[1])));

-- The home map's image, and an away map's only of the guest's own game.
DROP POLICY IF EXISTS stadium_images_guest_read ON storage.objects;
CREATE POLICY stadium_images_guest_read ON storage.objects FOR SELECT
  USING (bucket_id = 'images' AND coalesce(quorvel.stadium_object_club(name) IN (SELECT quorvel.my_guest_checkin_clubs())
                                          AND (quorvel.away_object_game(bucket_id, name) IS NULL
                                               OR quorvel.away_object_game(bucket_id, name) IN (
                                                    SELECT quorvel.my_guest_game_ids_for('read:checkins'))), false));
