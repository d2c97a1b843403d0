-- Profile pictures: bucket "member-avatars", objects "<organisation>/<member>/profile.<png|webp|jpg>".
-- A member writes and removes only the pictures under the own member row; the club's members read
-- them. The own member row may change its "avatar_path" (and nothing else) without the right to
-- manage members.

INSERT INTO storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
VALUES ('member-avatars', 'member-avatars', false, 5242880, ARRAY['image/png', 'image/webp', 'image/jpeg'])
ON CONFLICT (id) DO NOTHING;

CREATE OR REPLACE FUNCTION storage.is_own_avatar(p_name text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(array_length(storage.foldername(p_name), 1) = 2
                  AND storage.filename(p_name) IN ('profile.png', 'profile.webp', 'profile.jpg')
                  AND EXISTS (SELECT 1 FROM public.members m
                              WHERE m.id = storage.try_uuid((storage.foldername(p_name))[2])
                                AND m.organization_id = storage.try_uuid((storage.foldername(p_name))[1])
                                AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
                                AND m.sync_deleted_at IS NULL), false)
$$;
REVOKE EXECUTE ON FUNCTION storage.is_own_avatar(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION storage.is_own_avatar(text) TO authenticated, service_role;

CREATE POLICY member_avatars_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'member-avatars'
         AND coalesce(quorvel.is_org_member(storage.try_uuid((storage.foldername(name))[1])), false));
CREATE POLICY member_avatars_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id = 'member-avatars' AND storage.is_own_avatar(name));
CREATE POLICY member_avatars_update ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id = 'member-avatars' AND storage.is_own_avatar(name))
  WITH CHECK (bucket_id = 'member-avatars' AND storage.is_own_avatar(name));
CREATE POLICY member_avatars_delete ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id = 'member-avatars' AND storage.is_own_avatar(name));

-- The own row: visible through members_read already; updatable here, limited by the trigger below.
CREATE POLICY members_update_own ON public.members FOR UPDATE TO authenticated
  USING (auth_user_id = (SELECT auth.uid()) AND sync_deleted_at IS NULL)
  WITH CHECK (auth_user_id = (SELECT auth.uid()));

-- Without the right to manage the club's members, an update of the own row may only set the
-- picture path, and only to a path of the own picture or none.
CREATE OR REPLACE FUNCTION quorvel.members_own_update_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF auth.role() = 'service_role' OR current_user NOT IN ('authenticated', 'anon')
     OR quorvel.has_permission(OLD.organization_id, 'settings_manage_members') THEN
    RETURN NEW;
  END IF;
  IF (to_jsonb(NEW) - ARRAY['avatar_path', 'updated_at', 'sync_updated_at', 'sync_revision'])
     IS DISTINCT FROM (to_jsonb(OLD) - ARRAY['avatar_path', 'updated_at', 'sync_updated_at', 'sync_revision']) THEN
    RAISE EXCEPTION 'permission denied: only the profile picture of the own member may be changed'
      USING ERRCODE = '42501';
  END IF;
  IF NEW.avatar_path IS NOT NULL
     AND NEW.avatar_path NOT IN (OLD.organization_id::text || '/' || OLD.id::text || '/profile.png',
                                 OLD.organization_id::text || '/' || OLD.id::text || '/profile.webp',
                                 OLD.organization_id::text || '/' || OLD.id::text || '/profile.jpg') THEN
    RAISE EXCEPTION 'permission denied: avatar_path must be the own picture' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER members_own_update_guard BEFORE UPDATE ON public.members
  FOR EACH ROW EXECUTE FUNCTION quorvel.members_own_update_guard();
