-- ---------------------------------------------------------------------------------------------
-- Member identity: the number (the owner is "<club>-1"), the club and the sign-in user of a member
-- row are set by the procedures that create and remove members, never by a client's own write.
-- A client-created row has no sign-in user, so it cannot borrow an account made for someone else.
CREATE OR REPLACE FUNCTION quorvel.members_guard_identity() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF NEW.auth_user_id IS NOT NULL OR quorvel.is_owner_member_number(NEW.member_number) THEN
      RAISE EXCEPTION 'member numbers and sign-in users are assigned by the member procedures'
        USING ERRCODE = '42501';
    END IF;
  ELSIF NEW.member_number IS DISTINCT FROM OLD.member_number OR NEW.auth_user_id IS DISTINCT FROM OLD.auth_user_id
        OR NEW.organization_id IS DISTINCT FROM OLD.organization_id OR NEW.id IS DISTINCT FROM OLD.id THEN
    RAISE EXCEPTION 'member numbers and sign-in users are changed by the member procedures only'
      USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.members_guard_identity() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.members_guard_identity() TO anon, authenticated, service_role;

DROP TRIGGER IF EXISTS members_guard_identity ON public.members;
CREATE TRIGGER members_guard_identity BEFORE INSERT OR UPDATE ON public.members
  FOR EACH ROW EXECUTE FUNCTION quorvel.members_guard_identity();
