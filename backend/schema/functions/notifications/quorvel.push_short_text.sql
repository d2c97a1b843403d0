-- A short text from the body, or NULL when it is missing, not a text or longer than the limit.
CREATE OR REPLACE FUNCTION quorvel.push_short_text(p_body jsonb, p_key text, p_limit integer) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN char_length(quorvel.account_text(p_body, p_key)) <= p_limit
              THEN btrim(quorvel.account_text(p_body, p_key)) END
$$;
