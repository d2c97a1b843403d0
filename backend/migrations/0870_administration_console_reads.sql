-- The administration console reads across every club, and one notion of who administers the
-- service: the system administrator (an account the operators list in
-- quorvel.system_administrators, the member "0-0" of the system organisation). Publishing legal
-- documents and releases asked a second notion (a flag in the account's app metadata) until now;
-- both now ask the one the console, the maintenance switch and the beta codes already ask.

-- The private-account pool is marked by a flag that is never empty, so that a not-equal filter on
-- it keeps every ordinary organisation (an empty value passes no comparison).
ALTER TABLE public.organizations ADD COLUMN is_private_pool boolean NOT NULL DEFAULT false;

UPDATE public.organizations SET is_private_pool = true WHERE id = '00000000-0000-0000-0000-000000000999';

SELECT quorvel.grant_organization_columns();
