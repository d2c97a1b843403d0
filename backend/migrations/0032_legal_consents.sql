-- Legal consents of organisations and members: one acceptance row per accepted document version
-- and a log of every accept and revoke. The member in whose name an organisation consents is the
-- caller's member in that organisation, whatever the request names.
--
-- document_version_id refers to legal_document_versions, which a later migration creates; that
-- migration adds the foreign keys (see quorvel.link_consent_document_versions below).

CREATE TABLE public.organization_legal_document_acceptances (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  document_version_id uuid,
  document_key text NOT NULL,
  version_number integer NOT NULL,
  member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  member_name text,
  accepted_at timestamptz NOT NULL DEFAULT now(),
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (organization_id, document_key, version_number)
);

CREATE TABLE public.member_legal_document_acceptances (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  document_version_id uuid,
  document_key text NOT NULL,
  version_number integer NOT NULL,
  accepted_at timestamptz NOT NULL DEFAULT now(),
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (member_id, document_key, version_number)
);

CREATE TABLE public.organization_legal_consent_log (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  member_name text,
  consent_type text NOT NULL,
  action text NOT NULL CHECK (action IN ('accepted', 'revoked')),
  document_version_id uuid,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX organization_legal_consent_log_idx
  ON public.organization_legal_consent_log (organization_id, consent_type, created_at);

CREATE TABLE public.member_legal_document_consent_log (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  document_version_id uuid,
  document_key text NOT NULL,
  action text NOT NULL CHECK (action IN ('accepted', 'revoked')),
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX member_legal_document_consent_log_idx
  ON public.member_legal_document_consent_log (member_id, document_key, created_at);

-- Adds the foreign keys to legal_document_versions once that table exists (the embed of a
-- member's history needs them). Safe to call more than once.
CREATE OR REPLACE FUNCTION quorvel.link_consent_document_versions() RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_table text;
BEGIN
  IF to_regclass('public.legal_document_versions') IS NULL THEN
    RETURN;
  END IF;
  FOREACH v_table IN ARRAY ARRAY['organization_legal_document_acceptances', 'member_legal_document_acceptances',
                                 'organization_legal_consent_log', 'member_legal_document_consent_log'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = v_table || '_document_version_id_fkey') THEN
      EXECUTE format('ALTER TABLE public.%I ADD CONSTRAINT %I FOREIGN KEY (document_version_id) '
                     'REFERENCES public.legal_document_versions (id) ON DELETE SET NULL',
                     v_table, v_table || '_document_version_id_fkey');
    END IF;
  END LOOP;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.link_consent_document_versions() FROM PUBLIC;
SELECT quorvel.link_consent_document_versions();

-- The acting member of an organisation consent comes from the session.
CREATE OR REPLACE FUNCTION quorvel.consent_acting_member() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member public.members%ROWTYPE;
BEGIN
  IF auth.role() IN ('authenticated', 'anon') THEN
    SELECT * INTO v_member FROM public.members WHERE id = quorvel.current_member_id(NEW.organization_id);
    NEW.member_id := v_member.id;
    NEW.member_name := CASE WHEN v_member.id IS NULL THEN NULL
                            ELSE nullif(btrim(coalesce(v_member.first_name, '') || ' ' || coalesce(v_member.last_name, '')), '') END;
  END IF;
  RETURN NEW;
END
$$;
GRANT EXECUTE ON FUNCTION quorvel.consent_acting_member() TO authenticated, service_role;
CREATE TRIGGER consent_acting_member BEFORE INSERT OR UPDATE ON public.organization_legal_document_acceptances
  FOR EACH ROW EXECUTE FUNCTION quorvel.consent_acting_member();
CREATE TRIGGER consent_acting_member BEFORE INSERT OR UPDATE ON public.organization_legal_consent_log
  FOR EACH ROW EXECUTE FUNCTION quorvel.consent_acting_member();

-- The caller's own member row.
CREATE OR REPLACE FUNCTION quorvel.is_own_member(p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR EXISTS (SELECT 1 FROM public.members m
                 WHERE m.id = p_member_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL)
$$;
REVOKE EXECUTE ON FUNCTION quorvel.is_own_member(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.is_own_member(uuid) TO anon, authenticated, service_role;

ALTER TABLE public.organization_legal_document_acceptances ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.member_legal_document_acceptances ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.organization_legal_consent_log ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.member_legal_document_consent_log ENABLE ROW LEVEL SECURITY;

-- Organisation consents: read by the club's members, given by those who may change the club's
-- data (the same right the consent columns on organizations need).
CREATE POLICY org_acceptances_read ON public.organization_legal_document_acceptances FOR SELECT
  USING (quorvel.is_org_member(organization_id));
CREATE POLICY org_acceptances_write ON public.organization_legal_document_acceptances FOR ALL
  USING (quorvel.has_permission(organization_id, 'settings_manage_organization_data'))
  WITH CHECK (quorvel.has_permission(organization_id, 'settings_manage_organization_data'));

CREATE POLICY org_consent_log_read ON public.organization_legal_consent_log FOR SELECT
  USING (quorvel.is_org_member(organization_id));
CREATE POLICY org_consent_log_insert ON public.organization_legal_consent_log FOR INSERT
  WITH CHECK (quorvel.has_permission(organization_id, 'settings_manage_organization_data'));

-- A member's own consents: only that member's user reads and writes them.
CREATE POLICY member_acceptances_own ON public.member_legal_document_acceptances FOR ALL
  USING (quorvel.is_own_member(member_id)) WITH CHECK (quorvel.is_own_member(member_id));
CREATE POLICY member_consent_log_read ON public.member_legal_document_consent_log FOR SELECT
  USING (quorvel.is_own_member(member_id));
CREATE POLICY member_consent_log_insert ON public.member_legal_document_consent_log FOR INSERT
  WITH CHECK (quorvel.is_own_member(member_id));

GRANT SELECT, INSERT, UPDATE, DELETE ON public.organization_legal_document_acceptances,
  public.member_legal_document_acceptances TO authenticated;
GRANT SELECT, INSERT ON public.organization_legal_consent_log, public.member_legal_document_consent_log TO authenticated;
GRANT ALL ON public.organization_legal_document_acceptances, public.member_legal_document_acceptances,
  public.organization_legal_consent_log, public.member_legal_document_consent_log TO service_role;
