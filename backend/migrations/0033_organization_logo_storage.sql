-- Organisation logos in bucket "images" under "org_icons/<organisation>/": readable by the club's
-- members, written and removed by those who may change the club's data. The organisation folder
-- may name the club by its UUID or its text id. Only known image extensions are stored.
INSERT INTO storage.buckets (id, name, public) VALUES ('images', 'images', false) ON CONFLICT DO NOTHING;

CREATE OR REPLACE FUNCTION quorvel.org_icon_organization(p_name text) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT o.id FROM public.organizations o
  WHERE (storage.foldername(p_name))[1] = 'org_icons' AND cardinality(storage.foldername(p_name)) = 2
    AND (o.id::text = (storage.foldername(p_name))[2] OR o.organization_id = (storage.foldername(p_name))[2])
  LIMIT 1
$$;
REVOKE EXECUTE ON FUNCTION quorvel.org_icon_organization(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.org_icon_organization(text) TO anon, authenticated, service_role;

CREATE POLICY images_org_icons_read ON storage.objects FOR SELECT
  USING (bucket_id = 'images' AND quorvel.is_org_member(quorvel.org_icon_organization(name)));
CREATE POLICY images_org_icons_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'images'
              AND storage.extension(name) IN ('jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'gif', 'bin')
              AND quorvel.has_permission(quorvel.org_icon_organization(name), 'settings_manage_organization_data'));
CREATE POLICY images_org_icons_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'images'
         AND quorvel.has_permission(quorvel.org_icon_organization(name), 'settings_manage_organization_data'))
  WITH CHECK (bucket_id = 'images'
              AND storage.extension(name) IN ('jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'gif', 'bin')
              AND quorvel.has_permission(quorvel.org_icon_organization(name), 'settings_manage_organization_data'));
CREATE POLICY images_org_icons_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'images'
         AND quorvel.has_permission(quorvel.org_icon_organization(name), 'settings_manage_organization_data'));
