-- A statement that takes as long as asked, and the time limit a request runs under; applied to the
-- test template only.
CREATE FUNCTION public.test_sleep(p_seconds double precision) RETURNS void
LANGUAGE sql AS $$ SELECT pg_sleep(p_seconds) $$;

CREATE FUNCTION public.test_statement_timeout() RETURNS text
LANGUAGE sql STABLE AS $$ SELECT current_setting('statement_timeout') $$;
