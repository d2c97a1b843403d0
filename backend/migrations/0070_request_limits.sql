-- Time limits of the API roles, as the hosted service sets them: one slow statement of a client
-- ends with 57014 instead of holding a database connection. A role's settings apply at login
-- only; the REST layer reads them and sets them in each request's transaction.
ALTER ROLE anon SET statement_timeout = '3s';

ALTER ROLE authenticated SET statement_timeout = '8s';
