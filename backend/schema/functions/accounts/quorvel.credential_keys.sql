CREATE OR REPLACE FUNCTION quorvel.credential_keys(p_account_key text, p_address text, p_requester uuid)
RETURNS text[] LANGUAGE sql IMMUTABLE AS $$
  SELECT array_remove(ARRAY[p_account_key,
                            CASE WHEN coalesce(p_address, '') <> '' THEN 'address:' || p_address END,
                            CASE WHEN p_requester IS NOT NULL THEN 'requester:' || p_requester::text END], NULL)
$$;
