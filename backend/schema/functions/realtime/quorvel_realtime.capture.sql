-- The notification of a change carries the change itself where it fits the payload limit, so the
-- gateway delivers it without reading it back: that read was a round trip and a statement on the
-- way of every change. Larger changes still announce only their id. The change table is written as
-- before, for the changes read by id and for other gateways.
-- The capture runs inside every write to a table with realtime listeners: the notification's text
-- is joined from the row's JSON text rather than built as one more JSON value and written out
-- again, and only the id and time of the kept change are read back. The gateway reads the fields
-- its read by id gives.
CREATE OR REPLACE FUNCTION quorvel_realtime.capture() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel_realtime, pg_temp AS $$
DECLARE
  v_record jsonb;
  v_old jsonb;
  v_id bigint;
  v_at timestamptz;
  v_payload text;
BEGIN
  IF TG_OP <> 'DELETE' THEN
    v_record := to_jsonb(NEW);
  END IF;
  IF TG_OP <> 'INSERT' THEN
    v_old := to_jsonb(OLD);
  END IF;
  INSERT INTO quorvel_realtime.changes (schema_name, table_name, type, record, old_record)
  VALUES (TG_TABLE_SCHEMA, TG_TABLE_NAME, TG_OP, v_record, v_old)
  RETURNING id, commit_timestamp INTO v_id, v_at;
  v_payload := '{"id":' || v_id
    || ',"schema":' || pg_catalog.to_json(TG_TABLE_SCHEMA::text)
    || ',"table":' || pg_catalog.to_json(TG_TABLE_NAME::text)
    || ',"type":' || pg_catalog.to_json(TG_OP::text)
    || ',"record":' || coalesce(v_record::text, 'null')
    || ',"old_record":' || coalesce(v_old::text, 'null')
    || ',"commit_timestamp":"'
    || pg_catalog.to_char(v_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') || '"}';
  -- Notification payloads must stay under 8000 bytes.
  IF pg_catalog.octet_length(v_payload) >= 7900 THEN
    v_payload := v_id::text;
  END IF;
  PERFORM pg_catalog.pg_notify('quorvel_realtime', v_payload);
  -- Where no gateway prunes (a hosted project runs its own feed), old changes still go away.
  IF pg_catalog.random() < 0.001 THEN
    DELETE FROM quorvel_realtime.changes WHERE commit_timestamp < pg_catalog.now() - interval '1 hour';
  END IF;
  RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel_realtime.capture() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel_realtime.capture() TO anon, authenticated, service_role;
