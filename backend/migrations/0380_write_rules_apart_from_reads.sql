-- Write rules that no longer tax reads. PostgreSQL applies a FOR ALL policy to SELECT too, OR-ed
-- with the read rule, so every row a member read paid for the write rule's helper call
-- (quorvel.has_permission(organization_id, ...) once per row) although the set-based read rule
-- had already decided. Each FOR ALL policy becomes one INSERT, one UPDATE and one DELETE policy
-- with the very same expressions, for the same roles and of the same kind:
--   INSERT  WITH CHECK (the check, or the USING expression where there was no check, as before)
--   UPDATE  USING (the USING expression) WITH CHECK (the check, when there was one)
--   DELETE  USING (the USING expression)
-- Reads are then decided by the read rules alone. Every write rule's rows are a subset of its read
-- rule's (a right in a club needs a live member row there, a right in a game a live member row in
-- its club), so a writer still sees, updates and gets back exactly the rows it did before.
-- Tables whose FOR ALL policy was their only read rule get it as a SELECT policy of its own first.

-- Own consent answers: the rule was already a set.
CREATE POLICY member_acceptances_own_read ON public.member_legal_document_acceptances FOR SELECT
  USING ((SELECT auth.role()) = 'service_role' OR member_id IN (SELECT quorvel.my_member_ids()));

-- Own notification settings: the caller's member rows (tombstones included, as the EXISTS had
-- them) as one set instead of a look-up per row. The service role bypasses row security.
CREATE POLICY notification_preferences_own_read ON public.notification_preferences FOR SELECT
  USING (member_id IN (SELECT quorvel.my_member_ids()));

DO $$
DECLARE
  p record;
  v_roles text;
  v_kind text;
BEGIN
  FOR p IN
    SELECT pol.polname::text AS name, pol.polrelid::regclass AS tbl, pol.polpermissive, pol.polroles,
           pg_get_expr(pol.polqual, pol.polrelid) AS qual, pg_get_expr(pol.polwithcheck, pol.polrelid) AS chk
    FROM pg_policy pol
    JOIN pg_class c ON c.oid = pol.polrelid
    JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE n.nspname = 'public' AND pol.polcmd = '*'
    ORDER BY c.relname, pol.polname
  LOOP
    IF p.qual IS NULL THEN
      RAISE EXCEPTION 'write rule % on % has no USING expression', p.name, p.tbl;
    END IF;
    -- A table still reading through this rule alone would lose its readers.
    IF NOT EXISTS (SELECT 1 FROM pg_policy o
                   WHERE o.polrelid = p.tbl AND o.polcmd = 'r' AND o.polpermissive) THEN
      RAISE EXCEPTION 'write rule % on % is the table''s only read rule', p.name, p.tbl;
    END IF;
    v_roles := CASE WHEN p.polroles = '{0}'::oid[] THEN 'PUBLIC'
                    ELSE (SELECT string_agg(quote_ident(r.rolname), ', ' ORDER BY r.rolname)
                          FROM pg_roles r WHERE r.oid = ANY (p.polroles)) END;
    v_kind := CASE WHEN p.polpermissive THEN 'PERMISSIVE' ELSE 'RESTRICTIVE' END;
    EXECUTE format('CREATE POLICY %I ON %s AS %s FOR INSERT TO %s WITH CHECK (%s)',
                   left(p.name, 56) || '_insert', p.tbl, v_kind, v_roles, coalesce(p.chk, p.qual));
    EXECUTE format('CREATE POLICY %I ON %s AS %s FOR UPDATE TO %s USING (%s)%s',
                   left(p.name, 56) || '_update', p.tbl, v_kind, v_roles, p.qual,
                   CASE WHEN p.chk IS NULL THEN '' ELSE format(' WITH CHECK (%s)', p.chk) END);
    EXECUTE format('CREATE POLICY %I ON %s AS %s FOR DELETE TO %s USING (%s)',
                   left(p.name, 56) || '_delete', p.tbl, v_kind, v_roles, p.qual);
    EXECUTE format('DROP POLICY %I ON %s', p.name, p.tbl);
  END LOOP;
END
$$;
