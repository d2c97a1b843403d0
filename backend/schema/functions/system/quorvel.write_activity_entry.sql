-- The one writer of the log; both procedures check the caller and the named ids here.
CREATE OR REPLACE FUNCTION quorvel.write_activity_entry(
  p_action text, p_category text, p_entity_type text, p_entity_id text, p_organization_id uuid, p_member_id uuid,
  p_actor_user_id uuid, p_success boolean, p_source text, p_context jsonb
) RETURNS uuid
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_actor uuid := auth.uid();
  v_id uuid;
BEGIN
  IF v_actor IS NULL THEN
    RAISE EXCEPTION 'Activity entries need a signed-in user' USING ERRCODE = '42501';
  END IF;
  IF p_actor_user_id IS NOT NULL AND p_actor_user_id <> v_actor THEN
    RAISE EXCEPTION 'The acting user is not the signed-in user' USING ERRCODE = '42501';
  END IF;
  PERFORM quorvel.check_activity_entry(p_action, p_category, p_entity_type, p_entity_id, p_source, p_context);
  IF p_organization_id IS NOT NULL AND NOT quorvel.is_org_member(p_organization_id) THEN
    RAISE EXCEPTION 'Not a member of this organization' USING ERRCODE = '42501';
  END IF;
  IF p_member_id IS NOT NULL AND NOT EXISTS (
    SELECT 1 FROM public.members m
    WHERE m.id = p_member_id
      AND (p_organization_id IS NULL OR m.organization_id = p_organization_id)
      AND quorvel.is_org_member(m.organization_id)
  ) THEN
    RAISE EXCEPTION 'The member is not part of the caller''s organization' USING ERRCODE = '42501';
  END IF;
  INSERT INTO quorvel.activity_log (action, category, entity_type, entity_id, organization_id, member_id,
                                    actor_user_id, success, source, context)
  VALUES (p_action, p_category, p_entity_type, p_entity_id, p_organization_id, p_member_id, v_actor,
          coalesce(p_success, true), p_source, coalesce(p_context, '{}'::jsonb))
  RETURNING id INTO v_id;
  RETURN v_id;
END
$$;

REVOKE ALL ON FUNCTION quorvel.write_activity_entry(p_action text, p_category text, p_entity_type text, p_entity_id text, p_organization_id uuid, p_member_id uuid, p_actor_user_id uuid, p_success boolean, p_source text, p_context jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
