-- A feature value: one key, "all", or several keys joined with ",".
CREATE OR REPLACE FUNCTION quorvel.is_beta_feature_value(p_value text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT p_value IS NOT NULL AND char_length(p_value) <= 300 AND p_value ~ '^[a-z0-9_]{1,64}(,[a-z0-9_]{1,64})*$'
$$;
