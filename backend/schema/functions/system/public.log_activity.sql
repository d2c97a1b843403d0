-- One entry of the activity log. The acting user is the session's user (auth.uid()); the client
-- names it only to have a mismatch refused. The organisation must be one the caller belongs to,
-- and a named member must belong to that organisation (or, without one, to any of the caller's).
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

REVOKE ALL ON FUNCTION public.log_activity(p_action text, p_category text, p_entity_type text, p_entity_id text, p_organization_id uuid, p_member_id uuid, p_actor_user_id uuid, p_success boolean, p_source text, p_context jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.log_activity(p_action text, p_category text, p_entity_type text, p_entity_id text, p_organization_id uuid, p_member_id uuid, p_actor_user_id uuid, p_success boolean, p_source text, p_context jsonb) TO anon, authenticated, service_role;
