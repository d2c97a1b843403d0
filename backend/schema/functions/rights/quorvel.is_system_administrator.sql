CREATE OR REPLACE FUNCTION quorvel.is_system_administrator() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
BEGIN
  RETURN auth.role() = 'service_role'
      OR (auth.uid() IS NOT NULL AND EXISTS (SELECT 1 FROM quorvel.system_administrators a WHERE a.user_id = auth.uid()));
END
$$;
