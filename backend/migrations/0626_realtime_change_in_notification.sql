-- The notification of a change carries the change itself where it fits the payload limit, so the
-- gateway delivers it without reading it back: that read was a round trip and a statement on the
-- way of every change. Larger changes still announce only their id. The change table is written as
-- before, for the changes read by id and for other gateways.
CREATE OR REPLACE FUNCTION quorvel_realtime.capture() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel_realtime, pg_temp AS $$
DECLARE
  v_change quorvel_realtime.changes;
  v_payload text;
BEGIN
  INSERT INTO quorvel_realtime.changes (schema_name, table_name, type, record, old_record)
  VALUES (TG_TABLE_SCHEMA, TG_TABLE_NAME, TG_OP,
          CASE WHEN TG_OP = 'DELETE' THEN NULL ELSE to_jsonb(NEW) END,
          CASE WHEN TG_OP = 'INSERT' THEN NULL ELSE to_jsonb(OLD) END)
  RETURNING * INTO v_change;
  -- The fields as the gateway's read by id gives them.
  v_payload := pg_catalog.jsonb_build_object(
    'id', v_change.id, 'schema', v_change.schema_name, 'table', v_change.table_name, 'type', v_change.type,
    'record', v_change.record, 'old_record', v_change.old_record,
    'commit_timestamp', pg_catalog.to_char(v_change.commit_timestamp AT TIME ZONE 'UTC',
                                           'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'))::text;
  -- Notification payloads must stay under 8000 bytes.
  IF pg_catalog.octet_length(v_payload) >= 7900 THEN
    v_payload := v_change.id::text;
  END IF;
  PERFORM pg_catalog.pg_notify('quorvel_realtime', v_payload);
  -- Where no gateway prunes (a hosted project runs its own feed), old changes still go away.
  IF pg_catalog.random() < 0.001 THEN
    DELETE FROM quorvel_realtime.changes WHERE commit_timestamp < pg_catalog.now() - interval '1 hour';
  END IF;
  RETURN NULL;
END
$$;
