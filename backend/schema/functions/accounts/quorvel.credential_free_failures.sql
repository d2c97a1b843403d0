-- How many failures a key may collect before the back-off starts; an address or requester may try
-- more accounts than one account may be tried. A quiet hour forgets the failures.
CREATE OR REPLACE FUNCTION quorvel.credential_free_failures(p_key text) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_key LIKE 'account:%' THEN 5 ELSE 20 END
$$;
