-- A second account on the same installation finds the row registered by the first one invisible;
-- its insert of the same id is dropped instead of failing, so its registration goes on (the row
-- becomes visible to it through its device session).
CREATE OR REPLACE FUNCTION quorvel.devices_skip_known() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM public.devices d WHERE d.device_id = NEW.device_id) THEN
    RETURN NULL;
  END IF;
  NEW.registered_by := auth.uid();
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS devices_skip_known ON public.devices;
CREATE TRIGGER devices_skip_known BEFORE INSERT ON public.devices
  FOR EACH ROW WHEN (auth.role() <> 'service_role') EXECUTE FUNCTION quorvel.devices_skip_known();
