-- The legal consent calls and the support request have their rows in the rulebook; the club's
-- consent calls ask it instead of naming their key themselves.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('procedure:accept_organization_legal_consent', 'procedure', true),
  ('procedure:revoke_organization_legal_consent', 'procedure', true),
  ('procedure:accept_member_legal_consent', 'procedure', true),
  ('procedure:revoke_member_legal_consent', 'procedure', true),
  ('procedure:send_contact_support_request', 'procedure', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('procedure:accept_organization_legal_consent', 'role', 'settings_legal_documents'),
  ('procedure:revoke_organization_legal_consent', 'role', 'settings_legal_documents'),
  ('procedure:accept_member_legal_consent', 'member', ''),
  ('procedure:revoke_member_legal_consent', 'member', ''),
  ('procedure:send_contact_support_request', 'member', '');
