-- ---------------------------------------------------------------------------------------------
-- The administrator's pushes. No push provider runs beside this backend: a direct push becomes
-- one inbox row of the member, an update notice one inbox row per member with an active device of
-- the platform; "recipients" counts those devices. A member who switched every notification off
-- gets no row.
CREATE OR REPLACE FUNCTION quorvel.push_admin_link(p_value text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_value ~* '^https?://[^\s]+$' AND char_length(p_value) <= 500 THEN p_value END
$$;
