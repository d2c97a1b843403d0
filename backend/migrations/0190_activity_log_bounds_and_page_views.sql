-- The activity log takes bounded entries only, and records page views.
--
-- log_activity keeps its contract (the acting user is the session's, a named other actor is
-- refused) and now also refuses unknown categories, malformed action and entity names, long
-- texts and oversized context maps, so that no client can fill the log with arbitrary data.

CREATE OR REPLACE FUNCTION quorvel.check_activity_entry(
  p_action text, p_category text, p_entity_type text, p_entity_id text, p_source text, p_context jsonb
) RETURNS void
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF p_action IS NULL OR p_action !~ '^[a-z][a-z0-9_]{0,63}$' THEN
    RAISE EXCEPTION 'Malformed action' USING ERRCODE = '22023';
  END IF;
  IF p_category IS NULL OR p_category NOT IN ('protocol', 'game', 'competition', 'unit', 'stadium', 'pdf', 'role',
                                              'organization', 'member', 'chat', 'todo', 'auth', 'page_view') THEN
    RAISE EXCEPTION 'Unknown category' USING ERRCODE = '22023';
  END IF;
  IF p_entity_type IS NOT NULL AND p_entity_type !~ '^[a-z][a-z0-9_]{0,63}$' THEN
    RAISE EXCEPTION 'Malformed entity type' USING ERRCODE = '22023';
  END IF;
  IF length(p_entity_id) > 200 OR length(p_source) > 64 THEN
    RAISE EXCEPTION 'Text too long' USING ERRCODE = '22001';
  END IF;
  IF p_context IS NOT NULL AND (jsonb_typeof(p_context) <> 'object' OR octet_length(p_context::text) > 16384) THEN
    RAISE EXCEPTION 'Context must be an object of at most 16 KB' USING ERRCODE = '22023';
  END IF;
END
$$;
REVOKE ALL ON FUNCTION quorvel.check_activity_entry(text, text, text, text, text, jsonb) FROM PUBLIC;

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
REVOKE ALL ON FUNCTION quorvel.write_activity_entry(text, text, text, text, uuid, uuid, uuid, boolean, text, jsonb)
  FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.log_activity(
  p_action text,
  p_category text,
  p_entity_type text DEFAULT NULL,
  p_entity_id text DEFAULT NULL,
  p_organization_id uuid DEFAULT NULL,
  p_member_id uuid DEFAULT NULL,
  p_actor_user_id uuid DEFAULT NULL,
  p_success boolean DEFAULT true,
  p_source text DEFAULT NULL,
  p_context jsonb DEFAULT '{}'::jsonb
) RETURNS uuid
LANGUAGE sql SECURITY DEFINER SET search_path = public, pg_temp SET statement_timeout = '5s' AS $$
  SELECT quorvel.write_activity_entry(p_action, p_category, p_entity_type, p_entity_id, p_organization_id,
                                      p_member_id, p_actor_user_id, p_success, p_source, p_context)
$$;

-- A screen was opened. Only the pages that record their views are admitted.
CREATE OR REPLACE FUNCTION public.log_page_view(
  p_page_name text,
  p_organization_id uuid DEFAULT NULL,
  p_member_id uuid DEFAULT NULL,
  p_actor_user_id uuid DEFAULT NULL,
  p_source text DEFAULT NULL,
  p_context jsonb DEFAULT '{}'::jsonb
) RETURNS uuid
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp SET statement_timeout = '5s' AS $$
BEGIN
  IF p_page_name IS NULL OR p_page_name NOT IN ('admin_settings_screen') THEN
    RAISE EXCEPTION 'Unknown page' USING ERRCODE = '22023';
  END IF;
  RETURN quorvel.write_activity_entry('page_view', 'page_view', 'page', p_page_name, p_organization_id, p_member_id,
                                      p_actor_user_id, true, p_source, p_context);
END
$$;
REVOKE ALL ON FUNCTION public.log_page_view(text, uuid, uuid, uuid, text, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.log_page_view(text, uuid, uuid, uuid, text, jsonb) TO authenticated, service_role;
