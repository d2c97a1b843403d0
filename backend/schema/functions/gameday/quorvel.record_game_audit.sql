CREATE OR REPLACE FUNCTION quorvel.record_game_audit() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_old jsonb := CASE WHEN TG_OP IN ('UPDATE', 'DELETE') THEN quorvel.audit_row_data(to_jsonb(OLD)) END;
  v_new jsonb := CASE WHEN TG_OP IN ('INSERT', 'UPDATE') THEN quorvel.audit_row_data(to_jsonb(NEW)) END;
  v_row jsonb := COALESCE(v_new, v_old);
  v_game uuid;
  v_operation text := TG_OP;
BEGIN
  IF TG_OP = 'UPDATE' THEN
    IF (v_old - 'updated_at') = (v_new - 'updated_at') THEN
      RETURN NULL;
    END IF;
    IF v_old ->> 'sync_deleted_at' IS NULL AND v_new ->> 'sync_deleted_at' IS NOT NULL THEN
      v_operation := 'DELETE';
    ELSIF TG_TABLE_NAME = 'game_logs' AND v_old ->> 'deleted_at' IS NULL AND v_new ->> 'deleted_at' IS NOT NULL THEN
      v_operation := 'ARCHIVE';
    ELSIF TG_TABLE_NAME = 'game_logs' AND v_old ->> 'deleted_at' IS NOT NULL AND v_new ->> 'deleted_at' IS NULL THEN
      v_operation := 'RESTORE';
    END IF;
  END IF;
  IF TG_TABLE_NAME = 'games' THEN
    v_game := (v_row ->> 'id')::uuid;
  ELSIF TG_TABLE_NAME = 'game_log_audio' THEN
    SELECT l.game_id INTO v_game FROM public.game_logs l WHERE l.id = (v_row ->> 'game_log_id')::uuid;
  ELSE
    v_game := (v_row ->> 'game_id')::uuid;
  END IF;
  IF v_game IS NULL THEN
    RETURN NULL;
  END IF;
  INSERT INTO quorvel.game_audit_entries (game_id, table_name, operation, row_pk, old_data, new_data, actor_user_id)
  VALUES (v_game, TG_TABLE_NAME, v_operation, v_row ->> 'id', v_old, v_new, auth.uid());
  RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.record_game_audit() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP TRIGGER IF EXISTS zz_game_audit ON public.game_chat_messages;
CREATE TRIGGER zz_game_audit AFTER INSERT OR DELETE OR UPDATE ON public.game_chat_messages FOR EACH ROW EXECUTE FUNCTION quorvel.record_game_audit();

DROP TRIGGER IF EXISTS zz_game_audit ON public.game_files;
CREATE TRIGGER zz_game_audit AFTER INSERT OR DELETE OR UPDATE ON public.game_files FOR EACH ROW EXECUTE FUNCTION quorvel.record_game_audit();

DROP TRIGGER IF EXISTS zz_game_audit ON public.game_log_audio;
CREATE TRIGGER zz_game_audit AFTER INSERT OR DELETE OR UPDATE ON public.game_log_audio FOR EACH ROW EXECUTE FUNCTION quorvel.record_game_audit();

DROP TRIGGER IF EXISTS zz_game_audit ON public.game_logs;
CREATE TRIGGER zz_game_audit AFTER INSERT OR DELETE OR UPDATE ON public.game_logs FOR EACH ROW EXECUTE FUNCTION quorvel.record_game_audit();

DROP TRIGGER IF EXISTS zz_game_audit ON public.game_todos;
CREATE TRIGGER zz_game_audit AFTER INSERT OR DELETE OR UPDATE ON public.game_todos FOR EACH ROW EXECUTE FUNCTION quorvel.record_game_audit();

DROP TRIGGER IF EXISTS zz_game_audit ON public.game_unit_layouts;
CREATE TRIGGER zz_game_audit AFTER INSERT OR DELETE OR UPDATE ON public.game_unit_layouts FOR EACH ROW EXECUTE FUNCTION quorvel.record_game_audit();

DROP TRIGGER IF EXISTS zz_game_audit ON public.game_units;
CREATE TRIGGER zz_game_audit AFTER INSERT OR DELETE OR UPDATE ON public.game_units FOR EACH ROW EXECUTE FUNCTION quorvel.record_game_audit();

DROP TRIGGER IF EXISTS zz_game_audit ON public.games;
CREATE TRIGGER zz_game_audit AFTER INSERT OR DELETE OR UPDATE ON public.games FOR EACH ROW EXECUTE FUNCTION quorvel.record_game_audit();

DROP TRIGGER IF EXISTS zz_game_audit ON public.position_checkin_logs;
CREATE TRIGGER zz_game_audit AFTER INSERT OR DELETE OR UPDATE ON public.position_checkin_logs FOR EACH ROW EXECUTE FUNCTION quorvel.record_game_audit();

DROP TRIGGER IF EXISTS zz_game_audit ON public.position_checkins;
CREATE TRIGGER zz_game_audit AFTER INSERT OR DELETE OR UPDATE ON public.position_checkins FOR EACH ROW EXECUTE FUNCTION quorvel.record_game_audit();
