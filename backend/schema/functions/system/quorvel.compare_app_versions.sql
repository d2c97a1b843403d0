-- The update decision for an installed application: the newest active release of the channel,
-- compared with the installed version the way the client compares versions (core segments, then
-- the build number after the last "+"; non-digits dropped).
CREATE OR REPLACE FUNCTION quorvel.compare_app_versions(p_a text, p_a_build integer, p_b text, p_b_build integer)
RETURNS integer
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_a int[] := '{}';
  v_b int[] := '{}';
  v_piece text;
  v_x int;
  v_y int;
BEGIN
  FOREACH v_piece IN ARRAY string_to_array(split_part(btrim(coalesce(p_a, '')), '+', 1), '.') LOOP
    v_a := v_a || coalesce(nullif(regexp_replace(v_piece, '[^0-9]', '', 'g'), '')::int, 0);
  END LOOP;
  FOREACH v_piece IN ARRAY string_to_array(split_part(btrim(coalesce(p_b, '')), '+', 1), '.') LOOP
    v_b := v_b || coalesce(nullif(regexp_replace(v_piece, '[^0-9]', '', 'g'), '')::int, 0);
  END LOOP;
  FOR i IN 1 .. greatest(coalesce(array_length(v_a, 1), 0), coalesce(array_length(v_b, 1), 0)) LOOP
    v_x := coalesce(v_a[i], 0);
    v_y := coalesce(v_b[i], 0);
    IF v_x <> v_y THEN
      RETURN CASE WHEN v_x < v_y THEN -1 ELSE 1 END;
    END IF;
  END LOOP;
  RETURN sign(coalesce(p_a_build, 0) - coalesce(p_b_build, 0))::int;
END
$$;
