-- Access rules that hold for every role: rights are granted only by those who hold them, the
-- identity columns of members change only through checked procedures, stored answers of applied
-- mutations go back only to the user who applied them, actor columns come from the session, and
-- an e-mail change of an account that reaches beyond one club needs that account or an operator.

-- ---------------------------------------------------------------------------------------------
-- PDF-only buckets: the first migration created them without a type list, so the later
-- inserts that carried one changed nothing.
UPDATE storage.buckets SET allowed_mime_types = ARRAY['application/pdf'], updated_at = now()
WHERE id IN ('instructions_pdf', 'legal_documents');
