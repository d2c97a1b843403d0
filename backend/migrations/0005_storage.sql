-- Object storage: the buckets the application uses and who may read, write and remove which
-- object names. The gateway runs every object request under the caller's role and claims, so
-- these rules on storage.objects decide exactly as on the hosted service. service_role passes
-- them (bucket management, server-side work).

-- User metadata of an upload (x-metadata), kept apart from the system's own metadata.
ALTER TABLE storage.objects ADD COLUMN IF NOT EXISTS user_metadata jsonb;

-- A folder name as a uuid, or null when it is none (a policy must not fail on a stray name).
CREATE OR REPLACE FUNCTION storage.try_uuid(p_text text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_text ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
              THEN p_text::uuid END
$$;
GRANT EXECUTE ON FUNCTION storage.try_uuid(text) TO anon, authenticated, service_role;

INSERT INTO storage.buckets (id, name, public) VALUES
  ('audio', 'audio', false),
  ('images', 'images', false),
  ('legal_documents', 'legal_documents', false),
  ('instructions_pdf', 'instructions_pdf', false)
ON CONFLICT (id) DO NOTHING;

-- images: org_icons/<org>/... (club logos) and stadium_maps/<org>/... (home maps) or
-- stadium_maps/<org>/away_games/<game>/... (away maps). Members of the club read them.
CREATE OR REPLACE FUNCTION storage.can_write_image(p_name text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT CASE (storage.foldername(p_name))[1]
    WHEN 'org_icons' THEN
      quorvel.has_permission(storage.try_uuid((storage.foldername(p_name))[2]), 'settings_manage_organization_data')
    WHEN 'stadium_maps' THEN
      quorvel.has_permission(storage.try_uuid((storage.foldername(p_name))[2]), 'stadium_manage')
      OR ((storage.foldername(p_name))[3] = 'away_games'
          AND quorvel.has_game_permission(storage.try_uuid((storage.foldername(p_name))[4]), 'gameday_stadium_editor'))
    ELSE false
  END
$$;

-- instructions_pdf: <org>/<org>_<position>_... (home positions) and <org>/away_games/<game>/...
CREATE OR REPLACE FUNCTION storage.can_write_instruction_pdf(p_name text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT coalesce(quorvel.has_permission(storage.try_uuid((storage.foldername(p_name))[1]), 'stadium_manage'), false)
      OR ((storage.foldername(p_name))[2] = 'away_games'
          AND coalesce(quorvel.has_game_permission(storage.try_uuid((storage.foldername(p_name))[3]),
                                                   'gameday_stadium_editor'), false))
$$;

-- audio: game_logs/<game>/<entry>_<suffix>.m4a; read and written with the game's protocol rights.
CREATE OR REPLACE FUNCTION storage.audio_game(p_name text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN (storage.foldername(p_name))[1] = 'game_logs'
              THEN storage.try_uuid((storage.foldername(p_name))[2]) END
$$;

CREATE OR REPLACE FUNCTION storage.can_write_audio(p_name text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT storage.audio_game(p_name) IS NOT NULL
     AND (coalesce(quorvel.has_game_permission(storage.audio_game(p_name), 'gameday_protocol_edit'), false)
          OR coalesce(quorvel.has_game_permission(storage.audio_game(p_name), 'game_manage_protocol'), false))
$$;

CREATE OR REPLACE FUNCTION storage.can_read_audio(p_name text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT storage.can_write_audio(p_name)
      OR coalesce(quorvel.has_game_permission(storage.audio_game(p_name), 'gameday_protocol_view'), false)
$$;

GRANT EXECUTE ON FUNCTION storage.can_write_image(text), storage.can_write_instruction_pdf(text),
  storage.audio_game(text), storage.can_write_audio(text), storage.can_read_audio(text)
  TO anon, authenticated, service_role;

CREATE POLICY images_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'images' AND (storage.foldername(name))[1] IN ('org_icons', 'stadium_maps')
         AND coalesce(quorvel.is_org_member(storage.try_uuid((storage.foldername(name))[2])), false));
CREATE POLICY images_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id = 'images' AND coalesce(storage.can_write_image(name), false));
CREATE POLICY images_update ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id = 'images' AND coalesce(storage.can_write_image(name), false))
  WITH CHECK (bucket_id = 'images' AND coalesce(storage.can_write_image(name), false));
CREATE POLICY images_delete ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id = 'images' AND coalesce(storage.can_write_image(name), false));

CREATE POLICY instructions_pdf_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'instructions_pdf'
         AND coalesce(quorvel.is_org_member(storage.try_uuid((storage.foldername(name))[1])), false));
CREATE POLICY instructions_pdf_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id = 'instructions_pdf' AND storage.can_write_instruction_pdf(name));
CREATE POLICY instructions_pdf_update ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id = 'instructions_pdf' AND storage.can_write_instruction_pdf(name))
  WITH CHECK (bucket_id = 'instructions_pdf' AND storage.can_write_instruction_pdf(name));
CREATE POLICY instructions_pdf_delete ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id = 'instructions_pdf' AND storage.can_write_instruction_pdf(name));

CREATE POLICY audio_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'audio' AND storage.can_read_audio(name));
CREATE POLICY audio_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id = 'audio' AND storage.can_write_audio(name));
CREATE POLICY audio_update ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id = 'audio' AND storage.can_write_audio(name))
  WITH CHECK (bucket_id = 'audio' AND storage.can_write_audio(name));
CREATE POLICY audio_delete ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id = 'audio' AND storage.can_write_audio(name));

-- Legal documents are shown before sign-in (registration) as well; they are published by the
-- service role only.
CREATE POLICY legal_documents_read ON storage.objects FOR SELECT TO anon, authenticated
  USING (bucket_id = 'legal_documents');
