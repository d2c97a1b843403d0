-- The notification of a change carries the change itself where it fits the payload limit, so the
-- gateway delivers it without reading it back: that read was a round trip and a statement on the
-- way of every change. Larger changes announce only their id and are kept in the change table,
-- where the gateway reads them by id.
-- The capture runs inside every write to a table with realtime listeners, so it does as little as
-- it can: a change that fits its notification is not written to the change table at all (every
-- gateway gets the notification itself; keeping the row was most of the capture's cost, a table
-- row and two index entries per change), its id still comes from the table's sequence, and the
-- rows go out as the JSON text of the row, never built as a JSON value and written out again.
CREATE OR REPLACE FUNCTION quorvel_realtime.capture() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel_realtime, pg_temp AS $$
DECLARE
  v_record text;
  v_old text;
  v_id bigint := pg_catalog.nextval('quorvel_realtime.changes_id_seq'::pg_catalog.regclass);
  v_at timestamptz := pg_catalog.now();
  v_payload text;
BEGIN
  IF TG_OP <> 'DELETE' THEN
    v_record := pg_catalog.row_to_json(NEW)::text;
  END IF;
  IF TG_OP <> 'INSERT' THEN
    v_old := pg_catalog.row_to_json(OLD)::text;
  END IF;
  v_payload := '{"id":' || v_id
    || ',"schema":' || pg_catalog.to_json(TG_TABLE_SCHEMA::text)
    || ',"table":' || pg_catalog.to_json(TG_TABLE_NAME::text)
    || ',"type":"' || TG_OP
    || '","record":' || coalesce(v_record, 'null')
    || ',"old_record":' || coalesce(v_old, 'null')
    || ',"commit_timestamp":"'
    || pg_catalog.to_char(v_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') || '"}';
  -- Notification payloads must stay under 8000 bytes.
  IF pg_catalog.octet_length(v_payload) >= 7900 THEN
    INSERT INTO quorvel_realtime.changes (id, schema_name, table_name, type, record, old_record, commit_timestamp)
    VALUES (v_id, TG_TABLE_SCHEMA, TG_TABLE_NAME, TG_OP, v_record::jsonb, v_old::jsonb, v_at);
    v_payload := v_id::text;
    -- Where no gateway prunes (a hosted project runs its own feed), old changes still go away.
    IF pg_catalog.random() < 0.01 THEN
      DELETE FROM quorvel_realtime.changes WHERE commit_timestamp < pg_catalog.now() - interval '1 hour';
    END IF;
  END IF;
  PERFORM pg_catalog.pg_notify('quorvel_realtime', v_payload);
  RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel_realtime.capture() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel_realtime.capture() TO anon, authenticated, service_role;
