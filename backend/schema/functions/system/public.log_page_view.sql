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

REVOKE ALL ON FUNCTION public.log_page_view(p_page_name text, p_organization_id uuid, p_member_id uuid, p_actor_user_id uuid, p_source text, p_context jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.log_page_view(p_page_name text, p_organization_id uuid, p_member_id uuid, p_actor_user_id uuid, p_source text, p_context jsonb) TO anon, authenticated, service_role;
