-- A layout's unit rows are written with the layout's right, and only with units of its club.
CREATE OR REPLACE FUNCTION quorvel.may_write_layout_unit(p_layout_id uuid, p_unit_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (
    SELECT 1 FROM public.radio_partner_layouts l
    WHERE l.id = p_layout_id AND quorvel.may('write:radio_partner_layouts', l.organization_id, NULL)
      AND (p_unit_id IS NULL OR EXISTS (SELECT 1 FROM public.units u
                                        WHERE u.id = p_unit_id AND u.organization_id = l.organization_id)))
$$;

REVOKE ALL ON FUNCTION quorvel.may_write_layout_unit(p_layout_id uuid, p_unit_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.may_write_layout_unit(p_layout_id uuid, p_unit_id uuid) TO anon, authenticated, service_role;
