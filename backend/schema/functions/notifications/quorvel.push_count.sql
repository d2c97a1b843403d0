-- A whole number from the body within bounds, or NULL.
CREATE OR REPLACE FUNCTION quorvel.push_count(p_body jsonb, p_key text) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN jsonb_typeof(p_body -> p_key) = 'number' AND (p_body ->> p_key) ~ '^[0-9]{1,2}$'
              THEN (p_body ->> p_key)::integer END
$$;
